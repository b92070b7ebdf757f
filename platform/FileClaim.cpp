/*
 * Makes files, folders, links and renames by system calls that fail when the target name exists,
 * so the kernel decides who gets a name. Failed calls go through one errno translation that
 * separates a taken name from a real error. Copying builds on the link operation: the data goes
 * into a temporary file, and the last step links it under the wanted name.
 */
#include "FileClaim.h"

#include "PlatformLog.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A taken name is an expected outcome, so it is neither logged nor described in errorText; callers
// must look at the result and not at the text.
FileClaim::Result fromErrno(int error, const char *what, const QString &path, QString *errorText)
{
    if (error == EEXIST || error == ENOTEMPTY)
        return FileClaim::Result::Taken;
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    qCWarning(lcPlatform) << what << "failed" << path << reason;
    if (errorText)
        *errorText = reason;
    return FileClaim::Result::Failed;
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

FileClaim::Result FileClaim::createEmptyFile(const QString &path, QString *errorText, Identity *identity)
{
    // The mode 0666 is narrowed by the process umask. O_EXCL also refuses a symbolic link at the
    // name, even a dangling one.
    const int fd =
        ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return fromErrno(errno, "exclusive create", path, errorText);
    // If fstat fails, the claim still counts as done and *identity keeps the value the caller
    // passed in.
    struct stat info = {};
    if (identity && ::fstat(fd, &info) == 0)
        *identity = {quint64(info.st_dev), quint64(info.st_ino)};
    ::close(fd);
    return Result::Done;
}

bool FileClaim::releaseEmptyFile(const QString &path, const Identity &identity)
{
    const QByteArray name = native(path);
    struct stat info = {};
    // lstat looks at the name itself, so a symbolic link put there since fails the regular file
    // test instead of being followed. Device and inode together tell the claimed file from another
    // empty file under the same name.
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0 ||
        quint64(info.st_dev) != identity.device || quint64(info.st_ino) != identity.inode)
        return false;
    return ::unlink(name.constData()) == 0;
}

FileClaim::Result FileClaim::makeFolder(const QString &path, QString *errorText)
{
    if (::mkdir(native(path).constData(), 0777) != 0)
        return fromErrno(errno, "exclusive mkdir", path, errorText);
    return Result::Done;
}

FileClaim::Result FileClaim::renameNoReplace(const QString &from, const QString &to, QString *errorText)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return Result::Done;
    // Saved at once, because the lstat below may overwrite errno and the original error is the one
    // to report for a folder.
    const int error = errno;
    // A file system without the flag: a file can still go by link and unlink, a folder cannot.
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return fromErrno(error, "rename without replacing", to, errorText);
    struct stat info = {};
    if (::lstat(source.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return fromErrno(error, "rename without replacing", to, errorText);
    // link() also fails with EEXIST on a taken name, so the fallback keeps the promise not to
    // replace. Unlike the rename it takes two steps, and the file has both names for a moment.
    if (::link(source.constData(), target.constData()) != 0)
        return fromErrno(errno, "link for rename", to, errorText);
    // The file is already under its new name, so a failure here is logged and the result stays
    // Done.
    if (::unlink(source.constData()) != 0)
        qCWarning(lcPlatform) << "renamed by link, but the old name stays" << from << std::strerror(errno);
    return Result::Done;
}

FileClaim::Result FileClaim::linkNoReplace(const QString &from, const QString &to, QString *errorText)
{
    if (::link(native(from).constData(), native(to).constData()) != 0)
        return fromErrno(errno, "link", to, errorText);
    return Result::Done;
}

FileClaim::Result FileClaim::copyFile(const QString &from, const QString &to, QString *errorText)
{
    // Saves copying data for a name already taken; the link at the end is what decides. exists()
    // follows links and is false for a dangling one, hence the second test.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return Result::Taken;
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform) << "copy failed: cannot read" << from << in.errorString();
        if (errorText)
            *errorText = in.errorString();
        return Result::Failed;
    }
    const QFileInfo target(to);
    // Placed in the target's folder because a hard link cannot cross file systems. For "/a/b.txt"
    // the template is "/a/.b.txt.XXXXXX.part", with the X's replaced by a unique part.
    QTemporaryFile out(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                       QStringLiteral(".XXXXXX.part"));
    if (!out.open()) {
        qCWarning(lcPlatform) << "copy failed: no temporary file beside" << to << out.errorString();
        if (errorText)
            *errorText = out.errorString();
        return Result::Failed;
    }
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray block = in.read(kChunk);
        // An empty block before the end of the input means the read failed. A file of 2.5 MiB
        // arrives as blocks of 1, 1 and 0.5 MiB; an empty file skips the loop and gives an empty
        // copy.
        if (block.isEmpty() || out.write(block) != block.size()) {
            const QString reason = block.isEmpty() ? in.errorString() : out.errorString();
            qCWarning(lcPlatform) << "copy failed" << from << to << reason;
            if (errorText)
                *errorText = reason;
            return Result::Failed;
        }
    }
    // flush() hands Qt's buffer to the system and fsync() then pushes it to the disk, so the name
    // does not appear before the data is written out.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        qCWarning(lcPlatform) << "copy failed: could not write" << out.fileName() << out.errorString();
        if (errorText)
            *errorText = out.errorString();
        return Result::Failed;
    }
    // A temporary file is created readable and writable by its owner alone; without this the copy
    // would keep those permissions instead of the source's.
    out.setPermissions(in.permissions());
    // The temporary file goes with `out` whatever the link did.
    return linkNoReplace(out.fileName(), to, errorText);
}
