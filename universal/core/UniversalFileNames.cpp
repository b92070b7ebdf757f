/*
 * Builds the names under which imported files are kept and makes the copies. copyInto checks the
 * source, makes the folder, then asks importedName for a name with a fresh UUID until one is free,
 * and returns that name without the folder. importedName shortens by UTF-16 units according to the
 * import kind and hands the result to cutToBytes, which applies the byte limit. The UUID comes
 * first and the cuts take from the end, so the part that makes a name unique stays whole.
 */
#include "UniversalFileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "UniversalLog.h"

namespace {

// The extension after the last dot, and the part before it (a leading dot starts no extension).
void splitName(const QString &name, QString *stem, QString *extension)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // With "a.tar.gz" the stem is "a.tar" and the extension "gz"; ".notes" is all stem.
    if (dot <= 0) {
        *stem = name;
        extension->clear();
        return;
    }
    *stem = name.left(dot);
    *extension = name.mid(dot + 1);
}

// Cuts `text` to at most `count` UTF-16 units without splitting a surrogate pair.
QString leftWhole(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    // A high surrogate in the last kept place has its other half beyond the cut, so the result is
    // one unit shorter than asked.
    if (count > 0 && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

void fail(QString *errorText, const QString &reason)
{
    if (errorText)
        *errorText = reason;
}

} // namespace

QString UniversalFileNames::newUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString UniversalFileNames::legelLengthName(const QString &name)
{
    if (name.size() < 91)
        return name;
    QString stem;
    QString extension;
    splitName(name, &stem, &extension);
    // For a PDF the UUID is part of the stem, so 36 of the 85 units are its own and 49 remain for
    // the source's name.
    const QString cut = leftWhole(stem, 85);
    return extension.isEmpty() ? cut : cut + QLatin1Char('.') + extension;
}

QString UniversalFileNames::cutToBytes(const QString &name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    QString stem;
    QString extension;
    splitName(name, &stem, &extension);
    const QString tail = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // With the default of 99 the limit here is 49 bytes, dot included.
    if (tail.toUtf8().size() >= maxBytes / 2) {
        // An extension this long leaves too little of the name: the whole name is cut instead.
        stem = name;
        while (!stem.isEmpty() && stem.toUtf8().size() > maxBytes)
            stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
        return stem;
    }
    const qsizetype tailBytes = tail.toUtf8().size();
    // Measured again after each cut, since a UTF-16 unit may stand for one, two or three bytes and
    // a surrogate pair for four.
    while (!stem.isEmpty() && stem.toUtf8().size() + tailBytes > maxBytes)
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    return stem + tail;
}

QString UniversalFileNames::importedName(const QString &uuid, const QString &sourceFileName,
                                         UniversalAddress::ImportKind kind)
{
    QString name;
    switch (kind) {
    case UniversalAddress::ImportKind::Epub:
        name = uuid + QStringLiteral(".pdf");
        break;
    case UniversalAddress::ImportKind::PDF:
        name = legelLengthName(uuid + sourceFileName);
        break;
    case UniversalAddress::ImportKind::Preview:
    case UniversalAddress::ImportKind::Media: {
        QString part = sourceFileName;
        // The length tested includes the extension, while the 13 characters kept are counted from
        // the start: "abcdefghijklmnopq.mov" becomes "abcdefghijklm.mov".
        if (part.size() >= 17) {
            QString stem;
            QString extension;
            splitName(part, &stem, &extension);
            part = leftWhole(part, 13) + QLatin1Char('.') + extension;
        }
        name = uuid + part;
        break;
    }
    }
    return cutToBytes(name);
}

QString UniversalFileNames::importProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QObject::tr("The file \"%1\" does not exist.").arg(info.fileName());
    if (!info.isFile())
        return QObject::tr("\"%1\" is not a file that can be imported.").arg(info.fileName());
    if (!info.isReadable())
        return QObject::tr("The file \"%1\" cannot be read.").arg(info.fileName());
    if (info.size() > kMaxImportBytes)
        return QObject::tr("The file \"%1\" is too large to be kept in a note.").arg(info.fileName());
    return {};
}

QString UniversalFileNames::copyInto(const QString &source, const QString &folder,
                                     UniversalAddress::ImportKind kind, QString *errorText)
{
    if (const QString problem = importProblem(source); !problem.isEmpty()) {
        qCWarning(lcUniversal) << "import refused" << source << problem;
        fail(errorText, problem);
        return {};
    }
    // mkpath also succeeds when the folder is there already.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        qCWarning(lcUniversal) << "import failed: no working folder" << folder;
        fail(errorText, QObject::tr("The note's working folder cannot be made."));
        return {};
    }
    const QString sourceName = QFileInfo(source).fileName();
    const QDir dir(folder);
    // A UUID that is taken already (never in practice) gets another; nothing is written over.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString name = importedName(newUUIDString(), sourceName, kind);
        const QString destination = dir.filePath(name);
        if (QFileInfo::exists(destination))
            continue;
        QFile file(source);
        // QFile::copy does not replace an existing file either, so a file that appears after the
        // check above makes the copy fail.
        if (!file.copy(destination)) {
            qCWarning(lcUniversal) << "import failed: copy" << source << "to" << destination
                                   << file.errorString();
            fail(errorText, QObject::tr("The file \"%1\" could not be copied into the note: %2")
                                .arg(sourceName, file.errorString()));
            return {};
        }
        // errorText is left as it was on success, so callers must judge by the returned name.
        return name;
    }
    qCWarning(lcUniversal) << "import failed: no free name in" << folder;
    fail(errorText, QObject::tr("The file \"%1\" could not be copied into the note.").arg(sourceName));
    return {};
}
