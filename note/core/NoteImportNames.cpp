/*
 * Decides from a path or address which kind of import it is, and builds the names used for it.
 * Routing looks only at the text, never at the file's contents. Copy names run from freshCopyName
 * through copyName to capToBytes, which shortens by UTF-8 bytes without splitting a character.
 */
#include "NoteImportNames.h"

#include "FileKinds.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <QUuid>

namespace {

// Drops the last character (both halves of a surrogate pair).
void chopCharacter(QString &text)
{
    text.chop(text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() ? 2 : 1);
}

QString extensionOf(const QString &pathOrURL)
{
    const QUrl url(pathOrURL);
    // A file URL is turned into a local path first; a plain path is used as given.
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrURL;
    return QFileInfo(path).suffix();
}

} // namespace

bool NoteImportNames::isWebAddress(const QString &pathOrURL)
{
    return pathOrURL.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

NoteImportNames::Route NoteImportNames::routeFor(const QString &pathOrURL)
{
    // Tested before the extension, so a web address ending in ".pdf" still goes to Video.
    if (isWebAddress(pathOrURL))
        return Route::Video;
    const QString extension = extensionOf(pathOrURL);
    if (extension.contains(QLatin1String("epub"), Qt::CaseInsensitive) ||
        extension.contains(QLatin1String("ibooks"), Qt::CaseInsensitive))
        return Route::EpubBook;
    if (IsPDFFile(extension))
        return Route::PdfBook;
    if (IsAudioOrCafFile(extension))
        return Route::Audio;
    if (IsVideoFile(extension))
        return Route::Video;
    if (!extension.isEmpty()) {
        // Movie kinds beyond our own list (".webm", ".mkv", ".avi"...), by name only.
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
        if (type.name().startsWith(QLatin1String("video/")))
            return Route::Video;
    }
    return Route::None;
}

QString NoteImportNames::capToBytes(const QString &name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    const QString suffix = QFileInfo(name).suffix();
    const QString tail = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const qsizetype tailBytes = tail.toUtf8().size();
    QString stem = name.chopped(tail.size());
    // With maxBytes 20, ".pdf" takes 4 bytes, under the half of 10, so the stem shrinks to at most
    // 16 bytes and the extension survives.
    if (tailBytes >= maxBytes / 2) {
        // An extension this long would crowd out the name: cut the whole name instead.
        stem = name;
        while (!stem.isEmpty() && stem.toUtf8().size() > maxBytes)
            chopCharacter(stem);
        return stem;
    }
    while (!stem.isEmpty() && stem.toUtf8().size() + tailBytes > maxBytes)
        chopCharacter(stem);
    return stem + tail;
}

QString NoteImportNames::copyName(const QString &uuid, const QString &fileName, int keep)
{
    QString name = fileName;
    // Names of 17 or more UTF-16 units keep their first `keep` units plus the extension: with keep
    // 7, "Lecture recording.m4a" becomes "Lecture.m4a". keep must be at least 1 and no more than
    // the name's length, since the unit at cut - 1 is read.
    if (name.size() >= 17) {
        qsizetype cut = keep;
        // Cutting after a high surrogate would leave half a character, so the cut moves one unit
        // back.
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name = name.left(cut) + QLatin1Char('.') + QFileInfo(fileName).suffix();
    }
    return capToBytes(uuid + name);
}

QString NoteImportNames::freshCopyName(const QString &fileName, int keep)
{
    return copyName(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), fileName, keep);
}

QString NoteImportNames::titleFromFileName(const QString &fileName)
{
    QString name = fileName;
    const int semicolon = name.lastIndexOf(';');
    if (semicolon >= 0)
        name = name.mid(semicolon + 1);
    const int dot = name.lastIndexOf('.');
    // "A;Part 1.2.pdf" gives "Part 1.2"; a leading dot is not taken as an extension, so ".notes"
    // stays whole.
    return dot > 0 ? name.left(dot) : name;
}
