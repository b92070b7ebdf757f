/*
 * Decides what becomes of working folders left on disk and tidies up the empty ones.
 * actionForFolder only gives a verdict, from the folder's name, content and modification time,
 * while clearInterruptedImport and removeEmptyFolders do delete. All three pass over symbolic
 * links. canonicalPath brings paths to a comparable form, on which isInside relies.
 */
#include "WorkingFolders.h"

#include "ShellLog.h"

#include <QDir>
#include <QFileInfo>

namespace {
bool isEmptyFolder(const QString &path)
{
    // Hidden and system entries count as content, so a folder holding only a dot file is not
    // empty.
    return QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}
} // namespace

bool WorkingFolders::hasWorkingFolderExtension(const QString &name)
{
    // Only the part after the last dot is searched, and a partial match is enough:
    // "Lesson.Wharlow-2" qualifies, a folder named plainly "wharlow" does not.
    const QString extension = QFileInfo(name).suffix();
    for (const char *kind : {"tonequill", "reelquist", "folianne", "wharlow"})
        if (extension.contains(QLatin1String(kind), Qt::CaseInsensitive))
            return true;
    return false;
}

WorkingFolders::Action WorkingFolders::actionForFolder(const QString &path, const QDateTime &cutOff,
                                                       const QDateTime &now)
{
    const QFileInfo info(path);
    // A link could point anywhere; only real folders are ever reopened or deleted.
    if (info.isSymLink() || !info.isDir() || isEmptyFolder(path))
        return Action::Leave;
    if (!hasWorkingFolderExtension(info.fileName()))
        return Action::Leave;
    const QDateTime modified = info.lastModified();
    // Tested before the age, so a folder at or after the cut-off is reopened however old it is.
    // Between the two limits it is left alone, also at exactly MaximumAgeSeconds.
    if (modified >= cutOff) {
        qCInfo(lcShell) << path << "is new enough for autoopen";
        return Action::Reopen;
    }
    if (modified.secsTo(now) > MaximumAgeSeconds) {
        qCInfo(lcShell) << path << "is old enough to be deleted";
        return Action::Delete;
    }
    return Action::Leave;
}

bool WorkingFolders::clearInterruptedImport(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return false;
    // Removed before the emptiness test, so a folder that held nothing but the unpacked book
    // counts as empty.
    const QFileInfo unpacked(path + QStringLiteral("/epub_tmp"));
    if (unpacked.isDir() && !unpacked.isSymLink()) {
        const bool removed = QDir(unpacked.filePath()).removeRecursively();
        qCInfo(lcShell) << "removed the unpacked book of an interrupted import" << unpacked.filePath()
                        << removed;
    }
    if (!isEmptyFolder(path))
        return true;
    // rmdir fails on a folder with content, so a file that arrives after the test is not lost. The
    // result is false even if the removal fails, as there is no note to open.
    const bool removed = QDir().rmdir(path);
    qCInfo(lcShell) << "working folder holds no note, removed" << path << removed;
    return false;
}

int WorkingFolders::removeEmptyFolders(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    int removed = 0;
    // Only direct subfolders are listed: one that holds just another empty folder is not empty and
    // stays.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !isEmptyFolder(entry.filePath()))
            continue;
        if (QDir(folder).rmdir(entry.fileName()))
            ++removed;
    }
    return removed;
}

QString WorkingFolders::canonicalPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    // Empty for a path that does not exist. If "/a/link" leads to "/b", a missing "/a/link/new"
    // then becomes "/b/new" below; if its folder is missing too, the path is only made absolute
    // and cleaned, with links unresolved.
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A path that does not exist (yet): its folder resolved, its own name kept.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty())
        return folder + QLatin1Char('/') + info.fileName();
    return QDir::cleanPath(info.absoluteFilePath());
}

bool WorkingFolders::isInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = canonicalPath(path);
    const QString f = canonicalPath(folder);
    // The added slash keeps "/notes2/x" from counting as inside "/notes", and a folder is not
    // inside itself.
    return p.startsWith(f + QLatin1Char('/')) && p.size() > f.size() + 1;
}
