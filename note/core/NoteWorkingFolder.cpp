#include "NoteWorkingFolder.h"

#include "FileClaim.h"
#include "FilenameHelper.h"
#include "NoteAppServices.h"
#include "NoteLog.h"
#include "UserDefaults.h"
#include "UserFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVariant>

#include <functional>

namespace {

// Bounds of the search for a missing file.
constexpr int kLocateMaxDepth = 8;
constexpr int kLocateMaxEntries = 20000;
constexpr int kLocateMaxSearches = 32;
// Numbered names tried for a file whose name is taken in the working folder.
constexpr int kMaxFreeNameTries = 1000;

// Same size and the same bytes.
bool sameContents(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 16;
    while (!fa.atEnd()) {
        const QByteArray left = fa.read(chunk);
        if (left.isEmpty() || left != fb.read(chunk))
            return false;
    }
    return true;
}

} // namespace

NoteWorkingFolder::NoteWorkingFolder() : m_temporaryFiles(UserFolders::temporaryFilesFolder())
{
    if (!QDir().mkpath(m_temporaryFiles))
        qCWarning(lcNote) << "Error = could not create" << m_temporaryFiles;
}

QString NoteWorkingFolder::canonicalOrAbsolute(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A path that does not exist yet: resolve its folder.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + '/' + info.fileName();
}

bool NoteWorkingFolder::isInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = canonicalOrAbsolute(path);
    const QString f = canonicalOrAbsolute(folder);
    return p.startsWith(f + '/');
}

// A plain file name: not empty, no folder separator (of this system or another), not "." or "..".
bool NoteWorkingFolder::isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && name != "." && name != "..";
}

bool NoteWorkingFolder::copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    bool ok = true;
    const QDir source(from);
    for (const QFileInfo &entry :
         source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString dest = to + '/' + entry.fileName();
        if (entry.isSymLink())
            continue;
        if (entry.isDir())
            ok = copyFolder(entry.filePath(), dest) && ok;
        else
            ok = QFile::copy(entry.filePath(), dest) && ok;
    }
    return ok;
}

void NoteWorkingFolder::adopt(const QString &path)
{
    qCInfo(lcNote) << "Autosave path change:" << path;
    if (path.isEmpty()) {
        m_path.clear();
        return;
    }
    if (!m_path.isEmpty() && m_path != path) {
        if (!QFileInfo::exists(path))
            QDir().mkpath(path);
        const QDir old(m_path);
        for (const QFileInfo &entry :
             old.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QString dest = path + '/' + entry.fileName();
            if (QFileInfo::exists(dest) || entry.isSymLink())
                continue;
            // A failed copy is skipped: the old folder stays in place for the caller.
            if (entry.isDir())
                copyFolder(entry.filePath(), dest);
            else
                QFile::copy(entry.filePath(), dest);
        }
    }
    m_path = path;
}

bool NoteWorkingFolder::isInsideTemporaryFiles(const QString &path) const
{
    return isInside(path, m_temporaryFiles);
}

bool NoteWorkingFolder::deleteWorkingFolder(const QString &path) const
{
    // Only a folder inside TemporaryFiles is ever deleted with a note.
    if (!isInsideTemporaryFiles(path)) {
        qCWarning(lcNote) << "Not deleting a folder outside TemporaryFiles" << path;
        return false;
    }
    if (!QFileInfo::exists(path)) {
        qCInfo(lcNote) << "Already deleted!" << path;
        return true;
    }
    qCInfo(lcNote) << "DELT4" << path;
    if (QDir(path).removeRecursively())
        return true;
    // Read-only entries block the removal: make everything writable and try once more.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::ExeOwner);
    while (it.hasNext()) {
        const QString entry = it.next();
        QFile::setPermissions(entry, QFile::permissions(entry) | QFile::WriteOwner);
    }
    if (QDir(path).removeRecursively())
        return true;
    UserDefaults::standard().setObjectForKey(QStringLiteral("failed_delete"), path);
    qCWarning(lcNote) << "VITAL final fail of delete for" << path;
    return false;
}

QString NoteWorkingFolder::gatherFile(const QString &path, const QString &folder, bool copying,
                                      QString *error) const
{
    QString dest = folder + '/' + QFileInfo(path).fileName();
    if (path == dest || canonicalOrAbsolute(path) == canonicalOrAbsolute(dest))
        return dest;
    // Only a file of the note's own working folder is ever moved. From anywhere else (the user's
    // files, TemporaryFiles, another note's working folder) it is copied, so that no other note
    // and no folder of the user's loses a file to this one.
    const bool moving = isInside(path, m_path);
    // Moves and copies never replace what is at dest: both end in a no-replace rename or link
    // of a complete file, so a half-copied file never shows under its name.
    auto place = [&](const QString &to) {
        FileClaim::Result placed =
            moving ? FileClaim::renameNoReplace(path, to) : FileClaim::copyFile(path, to);
        if (moving && placed == FileClaim::Result::Failed) {
            placed = FileClaim::copyFile(path, to);
            if (placed == FileClaim::Result::Done)
                QFile::remove(path);
        }
        return placed;
    };
    FileClaim::Result placed = FileClaim::Result::Failed;
    if (QFileInfo(path).isFile()) {
        // A name already in the folder: the same recording gathered before stays as it is; a
        // different file keeps its name and this one takes the next free one ("take#2.caf").
        if (QFileInfo(dest).isFile() && !QFileInfo(dest).isSymLink() && sameContents(path, dest))
            return dest;
        const QString wanted = dest;
        for (int k = 2; k < kMaxFreeNameTries; ++k) {
            placed = place(dest);
            if (placed != FileClaim::Result::Taken)
                break;
            dest = FilenameHelper::pathForPathDuplicateNum(wanted, k);
        }
        if (placed == FileClaim::Result::Taken)
            dest = wanted;
    }
    if (placed != FileClaim::Result::Done && error) {
        const int code = moving ? (copying ? 1 : 3) : 2;
        *error = QStringLiteral("%1-error moving audio file from \"%2\" to \"%3\" %4\n")
                     .arg(code)
                     .arg(path, dest,
                          QFileInfo::exists(dest) ? QStringLiteral("destination exists")
                                                  : QStringLiteral("file not found or not copied"));
    }
    return dest;
}

QStringList NoteWorkingFolder::gatherFiles(QStringList &paths, const QString &folder, bool copying,
                                           NoteAppServices *app) const
{
    QStringList names;
    QString report;
    QString lastFailing;
    for (QString &entry : paths) {
        QString error;
        const QString dest = gatherFile(entry, folder, copying, &error);
        if (!error.isEmpty()) {
            report += error;
            lastFailing = QFileInfo(dest).fileName();
            if (app)
                app->findAudioFileErrorMessage(dest, error);
        }
        entry = dest;
        names.append(QFileInfo(dest).fileName());
    }
    if (!report.isEmpty()) {
        qCWarning(lcNote).noquote() << report;
        if (app)
            app->audioErrorReportForKey(report, lastFailing);
    }
    return names;
}

void NoteWorkingFolder::restoreMissingFiles(const QVariantMap &d) const
{
    QStringList expected;
    for (const QVariant &v : d.value("recordFileNames").toList())
        expected << QFileInfo(v.toString()).fileName();
    for (const QVariant &v : d.value("videoPlayList").toList()) {
        const QString url = v.toString();
        if (url.startsWith("file://"))
            expected << QFileInfo(QUrl(url).path()).fileName();
    }
    for (const QVariant &v : d.value("universalView").toMap().value("urlList").toList()) {
        const QString url = v.toMap().value("url").toString();
        if (url.startsWith("file://"))
            expected << QFileInfo(QUrl(url).path()).fileName();
        // Imported files are named by a pseudo-address at the start of the entry; a web address
        // that merely carries one in its query names no file, and "video://" names a web video.
        else if (url.startsWith("localfile://") || url.startsWith("previewItem://"))
            expected << url.mid(url.lastIndexOf('/') + 1);
    }
    for (const QVariant &v : d.value("webView").toMap().value("urlList").toList()) {
        const QString url = v.toMap().value("url").toString();
        if (url.startsWith("file://"))
            expected << QFileInfo(QUrl(url).path()).fileName();
    }
    const QString searchRoot = UserFolders::supportFolder();
    // Other notes' working folders are theirs: a note naming one of their takes gets nothing.
    const QString othersFolders = QDir::cleanPath(UserFolders::temporaryFilesFolder());
    int searches = 0;
    for (const QString &name : expected) {
        if (!isPlainFileName(name) || QFileInfo::exists(m_path + '/' + name))
            continue;
        // A damaged list of thousands of names must not stall every save.
        if (++searches > kLocateMaxSearches) {
            qCWarning(lcNote) << "No replacement searched for" << name << "(too many missing files)";
            continue;
        }
        const QString found = locateFileInFolder(name, searchRoot, othersFolders);
        if (found.isEmpty()) {
            qCInfo(lcNote) << "No replacement found for" << name;
            continue;
        }
        const bool ok = QFile::copy(found, m_path + '/' + name);
        qCInfo(lcNote) << "copied replacment from" << found << "to" << m_path + '/' + name << "error:" << !ok;
    }
}

QString NoteWorkingFolder::locateFileInFolder(const QString &name, const QString &folder,
                                              const QString &skipped)
{
    if (!isPlainFileName(name))
        return {};
    int budget = kLocateMaxEntries;
    std::function<QString(const QString &, int)> search = [&](const QString &dir, int depth) -> QString {
        const QFileInfoList entries =
            QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (--budget < 0)
                return {};
            if (entry.isSymLink())
                continue;
            if (entry.isDir()) {
                if (depth < kLocateMaxDepth && QDir::cleanPath(entry.filePath()) != skipped) {
                    const QString hit = search(entry.filePath(), depth + 1);
                    if (!hit.isEmpty())
                        return hit;
                }
            } else if (entry.fileName() == name) {
                return dir + '/' + entry.fileName();
            }
        }
        return {};
    };
    return search(folder, 0);
}
