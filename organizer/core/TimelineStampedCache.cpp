/*
 * Takes the stamps that tell whether a note file changed, and prepares the two folder levels a
 * cache file lies in.
 */
#include "TimelineStampedCache.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

std::optional<TimelineStamp> TimelineStamp::of(const QString &path, bool *isDir)
{
    // stat follows symbolic links, so a linked note gets the stamp of its target.
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    if (isDir)
        *isDir = S_ISDIR(st.st_mode);
    return TimelineStamp{qint64(st.st_size),
                         qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec)};
}

bool timelineCacheFolderReady(const QString &file)
{
    const QString own = QFileInfo(file).absolutePath();
    const QString top = QFileInfo(own).absolutePath();
    // The permissions are set on each call, so folders that already existed are narrowed too.
    return QDir().mkpath(own) &&
           QFile::setPermissions(top, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
           QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
