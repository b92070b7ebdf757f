#include "TimelineDropImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <climits>
#include <functional>
#include <unistd.h>

#include "FileKinds.h"
#include "NewNoteRequest.h"
#include "NoteDocumentFactory.h"
#include "OrganizerLog.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "iCloudManager.h"

namespace {

QString freshItemName(const char *extension)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') +
           QLatin1String(extension);
}

// "name.ext", "name 2.ext", "name 3.ext", ...
QString candidateName(const QString &name, int n)
{
    if (n < 2)
        return name;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString extension = info.suffix();
    return extension.isEmpty() ? QStringLiteral("%1 %2").arg(base).arg(n)
                               : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension);
}

// Tries `claim` on "name", "name 2", ... in `folder` until it succeeds; `claim` answers false
// when it could not create the entry. A failure with the entry present means the name was taken
// (perhaps just now, by another writer): the next one is tried. Answers the path claimed, or
// empty when the creation failed for another reason.
QString claimFreeName(const QString &folder, const QString &name,
                      const std::function<bool(const QString &)> &claim)
{
    for (int n = 1; n < 10000; ++n) {
        const QString path = folder + QLatin1Char('/') + candidateName(name, n);
        const QFileInfo existing(path);
        if (existing.exists() || existing.isSymLink())
            continue;
        if (claim(path))
            return path;
        const QFileInfo after(path);
        if (!after.exists() && !after.isSymLink())
            return {};
    }
    return {};
}

bool writeMetadata(const QString &itemFolder, const QVariantMap &metadata)
{
    const QString path = itemFolder + QStringLiteral("/metadata.xml");
    return iCloudManager::theManager().coordinateWriteBlockOfURL(
        [&metadata](const QString &p) {
            QString why;
            if (PropertyList::writeFile(p, metadata, &why))
                return true;
            qCWarning(lcOrganizer) << "item metadata not written" << p << why;
            return false;
        },
        path);
}

} // namespace

TimelineDropImport::TimelineDropImport(const QString &classPath, NoteDocumentFactory *factory)
    : m_classPath(classPath), m_factory(factory)
{
}

QString TimelineDropImport::cleanedName(const QString &name)
{
    // Control characters go first, so that none can hide a separator or a ".." from the rules after.
    QString clean = name;
    clean.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    static const QRegularExpression separators(QStringLiteral("%2[fF]|%5[cC]|[/\\\\]"));
    clean.replace(separators, QStringLiteral("-"));
    auto tidy = [](QString &text) {
        while (text.contains(QLatin1String("..")))
            text.replace(QLatin1String(".."), QLatin1String("."));
        while (!text.isEmpty() && (text.front() == QLatin1Char('.') || text.front().isSpace()))
            text.remove(0, 1);
    };
    tidy(clean);
    // Cuts text to at most `bytes` bytes of UTF-8, after a whole character. No character takes
    // less than one byte, so the first cut is safe and the loop short.
    auto cut = [](QString &text, qsizetype bytes) {
        if (text.size() > bytes)
            text.truncate(text.at(bytes - 1).isHighSurrogate() ? bytes - 1 : bytes);
        while (!text.isEmpty() && text.toUtf8().size() > bytes)
            text.chop(text.size() > 1 && text.back().isLowSurrogate() ? 2 : 1);
    };
    // Far below the file system's 255 bytes, leaving room for " 9999": at most 170 bytes of base
    // name, a dot and 20 bytes of extension.
    if (clean.toUtf8().size() > 200) {
        const QFileInfo info(clean);
        QString extension = info.suffix();
        cut(extension, 20);
        QString base = info.completeBaseName();
        cut(base, 170);
        clean = extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
        // A base cut just after a dot meets the extension's dot.
        tidy(clean);
    }
    return clean.isEmpty() ? QStringLiteral("Untitled") : clean;
}

bool TimelineDropImport::isWebAddress(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("ftp")) &&
           !url.host().isEmpty();
}

QUrl TimelineDropImport::urlFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QRegularExpression(QStringLiteral("\\s"))))
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isLocalFile() || isWebAddress(url))
        return url;
    return {};
}

bool TimelineDropImport::isFromSubjectOrContainer(const QString &path)
{
    const QString container = iCloudManager::ubiquitousURL();
    if (!container.isEmpty() && path.contains(container, Qt::CaseInsensitive))
        return true;
    // No file has a longer path, and each step up below reads the whole path again.
    if (path.size() > PATH_MAX)
        return false;
    // Any folder above the item that is a subject (active or archived), up to the top: the root,
    // or whatever stops having a parent (":/" answers itself as its own parent).
    QString dir = QFileInfo(path).absolutePath();
    while (!dir.isEmpty() && dir != QLatin1String("/")) {
        const QString extension = QFileInfo(dir).suffix();
        if (extension.contains(QLatin1String("syllabind"), Qt::CaseInsensitive) ||
            extension.contains(QLatin1String("classarchive"), Qt::CaseInsensitive))
            return true;
        const QString parent = QFileInfo(dir).absolutePath();
        if (parent == dir)
            break;
        dir = parent;
    }
    return false;
}

QList<QUrl> TimelineDropImport::droppedURLs(const QMimeData *mime)
{
    if (!mime)
        return {};
    QList<QUrl> urls;
    for (const QUrl &url : mime->urls()) {
        if (url.isValid())
            urls << url;
    }
    if (urls.isEmpty() && mime->hasText()) {
        const QUrl url = urlFromText(mime->text());
        if (!url.isEmpty())
            urls << url;
    }
    return urls;
}

DropImportResult TimelineDropImport::importURL(const QUrl &url) const
{
    if (!url.isLocalFile()) {
        if (!isWebAddress(url)) {
            qCInfo(lcOrganizer) << "dropped text is not an address; nothing added" << url.toString();
            return {DropImportResult::Kind::NotAnAddress,
                    {},
                    QObject::tr("Only files and web addresses can be added to a subject. The dropped "
                                "text was not added.")};
        }
        return makeLinkItem(url);
    }
    const QString source = QDir::cleanPath(url.toLocalFile());
    // Only a path from the root names a file of the disk: a relative one would be read from
    // wherever the program was started, and one starting with ":" names the program's own
    // resources ("file::/x" is a local file URL whose path is ":/x").
    if (!source.startsWith(QLatin1Char('/'))) {
        qCWarning(lcOrganizer) << "dropped path is not a full path of the disk; refused" << source;
        return failed(url.fileName());
    }
    const QFileInfo info(source);
    if (QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(m_classPath)) {
        qCInfo(lcOrganizer) << "Dragged on to self" << source;
        return {};
    }
    if (!info.exists()) {
        qCWarning(lcOrganizer) << "dropped file does not exist" << source;
        return failed(info.fileName());
    }
    // A device, pipe or socket has no end to copy up to.
    if (!info.isFile() && !info.isDir()) {
        qCWarning(lcOrganizer) << "dropped entry is neither a file nor a folder; refused" << source;
        return failed(info.fileName());
    }
    const QString extension = info.suffix();
    if (IsNoteFile(extension))
        return copyNote(source);
    if (info.isFile() && (IsAudioOrCafFile(extension) || IsVideoFile(extension) || IsPDFFile(extension))) {
        // A kind the application cannot make a note of yet is kept as an attached file, so the
        // drop still brings it into the subject.
        if (m_factory && !m_factory->opensAsNote(source)) {
            qCInfo(lcOrganizer) << "no note for this kind yet; attached as a file" << source;
            return makeFileItem(source);
        }
        return openAsNote(source);
    }
    if (info.isDir()) {
        qCInfo(lcOrganizer) << "folder dropped; not imported" << source;
        return {DropImportResult::Kind::Folder,
                {},
                QObject::tr("Tonequill does not import folders. Drag one or more files to the timeline "
                            "to add them.")};
    }
    return makeFileItem(source);
}

DropImportResult TimelineDropImport::failed(const QString &name) const
{
    return {DropImportResult::Kind::Failed,
            {},
            QObject::tr("\"%1\" could not be added to the subject.").arg(name)};
}

DropImportResult TimelineDropImport::copyNote(const QString &source) const
{
    const QFileInfo info(source);
    const QString name = cleanedName(info.fileName());
    QString made;
    if (info.isDir()) {
        // A note package travels as one packed file: packed in a private scratch folder beside
        // the destination, then linked under the first free name, so no half-written note is
        // ever listed and nothing already there is replaced.
        QTemporaryDir scratch(m_classPath + QStringLiteral("/.drop-XXXXXX"));
        if (!scratch.isValid()) {
            qCWarning(lcOrganizer) << "no scratch folder for packing" << m_classPath << scratch.errorString();
            return failed(info.fileName());
        }
        const QString packed = scratch.filePath(name);
        if (!TarLibrary::tarFolderTo(source, packed) || !QFileInfo(packed).isFile()) {
            qCWarning(lcOrganizer) << "note package not packed" << source;
            return failed(info.fileName());
        }
        made = claimFreeName(m_classPath, name, [&packed](const QString &path) {
            return ::link(QFile::encodeName(packed).constData(), QFile::encodeName(path).constData()) == 0;
        });
    } else {
        const QString from = info.isSymLink() ? info.canonicalFilePath() : source;
        made = claimFreeName(m_classPath, name, [&from](const QString &path) {
            return iCloudManager::theManager().coordinateCopyOfSourceDestination(from, path);
        });
    }
    if (made.isEmpty()) {
        qCWarning(lcOrganizer) << "note not copied into the subject" << source << m_classPath;
        return failed(info.fileName());
    }
    return {DropImportResult::Kind::NoteCopied, made, {}};
}

DropImportResult TimelineDropImport::openAsNote(const QString &source) const
{
    if (!m_factory) {
        qCWarning(lcOrganizer) << "nothing opens dropped files as notes" << source;
        return failed(QFileInfo(source).fileName());
    }
    bool opened = false;
    {
        // The note reads the request while it is made; the scope puts it back to rest on every
        // way out.
        NewNoteRequestScope scope;
        scope.clearSubjectOnExit();
        scope.request().importing = true;
        scope.request().subject = m_classPath;
        try {
            opened = m_factory->openFile(source);
        } catch (...) {
            qCWarning(lcOrganizer) << "opening a dropped file failed" << source;
        }
    }
    if (!opened) {
        qCWarning(lcOrganizer) << "dropped file not opened as a note" << source;
        return failed(QFileInfo(source).fileName());
    }
    return {DropImportResult::Kind::OpenedAsNote, {}, {}};
}

DropImportResult TimelineDropImport::makeFileItem(const QString &source) const
{
    const QFileInfo info(source);
    const QString folder = m_classPath + QLatin1Char('/') + freshItemName("file");
    if (!QDir().mkdir(folder)) {
        qCWarning(lcOrganizer) << "item folder not made" << folder;
        return failed(info.fileName());
    }
    const QString name = cleanedName(info.fileName());
    // A dropped link brings the file it names, never a link out of the subject.
    const QString from = info.isSymLink() ? info.canonicalFilePath() : source;
    const QString copied = claimFreeName(folder, name, [&from](const QString &path) {
        return iCloudManager::theManager().coordinateCopyOfSourceDestination(from, path);
    });
    const QVariantMap metadata{{QStringLiteral("title"), QFileInfo(name).completeBaseName()},
                               {QStringLiteral("fulltext"), QString()},
                               {QStringLiteral("isAssignment"), 0},
                               {QStringLiteral("myCreationDate"), PropertyList::nowSinceReferenceDate()}};
    if (copied.isEmpty() || !writeMetadata(folder, metadata)) {
        qCWarning(lcOrganizer) << "file not added to the subject" << source << folder;
        QDir(folder).removeRecursively();
        return failed(info.fileName());
    }
    return {DropImportResult::Kind::FileItem, folder, {}};
}

DropImportResult TimelineDropImport::makeLinkItem(const QUrl &url) const
{
    const QString address = url.toString(QUrl::FullyEncoded);
    const QString folder = m_classPath + QLatin1Char('/') + freshItemName("link");
    if (!iCloudManager::theManager().coordinateCreatingFolder(folder)) {
        qCWarning(lcOrganizer) << "link folder not made" << folder;
        return failed(address);
    }
    const QVariantMap metadata{{QStringLiteral("title"), address},
                               {QStringLiteral("fulltext"), QString()},
                               {QStringLiteral("isAssignment"), 0},
                               {QStringLiteral("weblink"), address},
                               {QStringLiteral("myCreationDate"), PropertyList::nowSinceReferenceDate()}};
    if (!writeMetadata(folder, metadata)) {
        QDir(folder).removeRecursively();
        return failed(address);
    }
    return {DropImportResult::Kind::LinkItem, folder, {}};
}
