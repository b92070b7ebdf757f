#include "FileCoordinator.h"

#include "PlatformLog.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One item held by one thread. Nested access by the same thread to the same item adds depth.
struct Hold
{
    QString path;
    Qt::HANDLE thread = nullptr;
    bool write = false;
    int depth = 0;
    int lockFd = -1; // advisory lock shared with other processes, -1 when none
};

struct LockTable
{
    QMutex mutex;
    QWaitCondition changed;
    std::vector<Hold> holds;
};

LockTable &lockTable()
{
    static LockTable table;
    return table;
}

struct PresenterList
{
    QMutex mutex;
    std::vector<FilePresenter *> presenters;
};

PresenterList &presenterList()
{
    static PresenterList list;
    return list;
}

std::atomic<int> coordinationTimeoutMs{30000};

bool isSameOrInside(const QString &item, const QString &folder)
{
    return item == folder ||
           (item.startsWith(folder) && item.size() > folder.size() &&
            (folder.endsWith(QLatin1Char('/')) || item.at(folder.size()) == QLatin1Char('/')));
}

bool overlaps(const QString &a, const QString &b)
{
    return isSameOrInside(a, b) || isSameOrInside(b, a);
}

// Where the advisory lock files live: the user's runtime folder, looked up once.
const QString &lockFolder()
{
    static const QString folder = [] {
        QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (base.isEmpty())
            base = QDir::tempPath();
        const QString path = base + QLatin1String("/tonequill-coordination");
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

// Opens (creating) the lock file of an item and takes the flock within the deadline.
int takeProcessLock(const QString &item, bool write, const QDeadlineTimer &deadline, QString *reason)
{
    const QByteArray lockPath = QFile::encodeName(FileCoordinator::lockFilePathForItem(item));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Without a lock file we still coordinate within the process.
        qCWarning(lcPlatform) << "cannot open coordination lock file for" << item << strerror(errno);
        return -1;
    }
    const int operation = (write ? LOCK_EX : LOCK_SH) | LOCK_NB;
    for (;;) {
        if (::flock(fd, operation) == 0)
            return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            qCWarning(lcPlatform) << "cannot lock coordination lock file for" << item << strerror(errno);
            ::close(fd);
            return -1;
        }
        if (deadline.hasExpired()) {
            ::close(fd);
            if (reason)
                *reason = QStringLiteral("another process holds %1").arg(item);
            return -2;
        }
        QThread::msleep(5);
    }
}

std::vector<FilePresenter *> presentersSnapshot()
{
    PresenterList &list = presenterList();
    QMutexLocker lock(&list.mutex);
    return list.presenters;
}

} // namespace

FileCoordinator::FileCoordinator(FilePresenter *filePresenter) : m_presenter(filePresenter) {}

void FileCoordinator::addFilePresenter(FilePresenter *presenter)
{
    if (!presenter)
        return;
    PresenterList &list = presenterList();
    QMutexLocker lock(&list.mutex);
    if (std::find(list.presenters.begin(), list.presenters.end(), presenter) == list.presenters.end())
        list.presenters.push_back(presenter);
}

void FileCoordinator::removeFilePresenter(FilePresenter *presenter)
{
    PresenterList &list = presenterList();
    QMutexLocker lock(&list.mutex);
    list.presenters.erase(std::remove(list.presenters.begin(), list.presenters.end(), presenter),
                          list.presenters.end());
}

void FileCoordinator::setTimeoutMs(int milliseconds)
{
    coordinationTimeoutMs = std::max(0, milliseconds);
}

int FileCoordinator::timeoutMs()
{
    return coordinationTimeoutMs.load();
}

QString FileCoordinator::canonicalItemPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Resolve the longest existing leading part; keep the missing rest as written.
    QString head = clean;
    QString tail;
    while (!head.isEmpty()) {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty())
            return tail.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + tail);
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        const QString last = head.mid(slash + 1);
        tail = tail.isEmpty() ? last : last + QLatin1Char('/') + tail;
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
        if (head == QLatin1String("/") && QFileInfo(head).canonicalFilePath().isEmpty())
            break;
    }
    return clean;
}

QString FileCoordinator::lockFilePathForItem(const QString &canonicalPath)
{
    const QByteArray hash =
        QCryptographicHash::hash(canonicalPath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return lockFolder() + QLatin1Char('/') + QString::fromLatin1(hash);
}

bool FileCoordinator::coordinate(const std::vector<Request> &requests, const std::function<void()> &work,
                                 QString *errorText)
{
    std::vector<Request> items;
    for (const Request &r : requests)
        items.push_back({canonicalItemPath(r.path), r.write, r.options});

    // Presenters of written items save or step aside first, before any lock is taken: they may
    // coordinate themselves while doing it.
    const std::vector<FilePresenter *> presenters = presentersSnapshot();
    for (const Request &r : items) {
        if (!r.write)
            continue;
        for (FilePresenter *p : presenters) {
            if (p == m_presenter)
                continue;
            const QString presented = canonicalItemPath(p->presentedItemPath());
            if (presented.isEmpty() || !isSameOrInside(presented, r.path))
                continue;
            if (r.options & WritingForDeleting)
                p->accommodatePresentedItemDeletion();
            else
                p->savePresentedItemChanges();
        }
    }

    const Qt::HANDLE self = QThread::currentThreadId();
    const QDeadlineTimer deadline(coordinationTimeoutMs.load());
    LockTable &table = lockTable();
    QString reason;
    {
        QMutexLocker lock(&table.mutex);
        auto conflicts = [&] {
            for (const Request &r : items)
                for (const Hold &h : table.holds)
                    if (h.thread != self && (r.write || h.write) && overlaps(r.path, h.path))
                        return true;
            return false;
        };
        while (conflicts()) {
            if (!table.changed.wait(&table.mutex, deadline)) {
                if (conflicts()) {
                    reason = QStringLiteral("timed out waiting for %1").arg(items.front().path);
                    break;
                }
            }
        }
        if (reason.isEmpty()) {
            for (const Request &r : items) {
                auto held = std::find_if(table.holds.begin(), table.holds.end(),
                                         [&](const Hold &h) { return h.thread == self && h.path == r.path; });
                if (held != table.holds.end()) {
                    ++held->depth;
                    held->write = held->write || r.write;
                } else {
                    table.holds.push_back({r.path, self, r.write, 1, -1});
                }
            }
        }
    }

    auto release = [&] {
        QMutexLocker lock(&table.mutex);
        for (const Request &r : items) {
            auto held = std::find_if(table.holds.begin(), table.holds.end(),
                                     [&](const Hold &h) { return h.thread == self && h.path == r.path; });
            if (held == table.holds.end())
                continue;
            if (--held->depth == 0) {
                if (held->lockFd >= 0)
                    ::close(held->lockFd); // closing drops the flock
                table.holds.erase(held);
            }
        }
        table.changed.wakeAll();
    };

    if (reason.isEmpty()) {
        // Other processes: one flock per item this thread did not hold before.
        for (const Request &r : items) {
            Hold *hold = nullptr;
            {
                QMutexLocker lock(&table.mutex);
                for (Hold &h : table.holds)
                    if (h.thread == self && h.path == r.path && h.depth == 1 && h.lockFd < 0)
                        hold = &h;
            }
            if (!hold)
                continue;
            const int fd = takeProcessLock(r.path, r.write, deadline, &reason);
            if (fd == -2)
                break;
            QMutexLocker lock(&table.mutex);
            for (Hold &h : table.holds)
                if (h.thread == self && h.path == r.path)
                    h.lockFd = fd;
        }
        if (!reason.isEmpty())
            release();
    }

    if (!reason.isEmpty()) {
        qCWarning(lcPlatform) << "coordinated access refused:" << reason;
        if (errorText)
            *errorText = reason;
        return false;
    }

    work();
    release();

    for (const Request &r : items) {
        if (!r.write || (r.options & (WritingForDeleting | WritingForMoving)))
            continue;
        for (FilePresenter *p : presentersSnapshot()) {
            if (p == m_presenter)
                continue;
            const QString presented = canonicalItemPath(p->presentedItemPath());
            if (presented.isEmpty())
                continue;
            if (isSameOrInside(presented, r.path))
                p->presentedItemDidChange();
            else if (isSameOrInside(r.path, presented))
                p->presentedSubitemDidChangeAtPath(r.path);
        }
    }
    return true;
}

bool FileCoordinator::coordinateReading(const QString &path, int readingOptions, const Accessor &accessor,
                                        QString *errorText)
{
    return coordinate(
        {{path, false, readingOptions}}, [&] { accessor(path); }, errorText);
}

bool FileCoordinator::coordinateWriting(const QString &path, int writingOptions, const Accessor &accessor,
                                        QString *errorText)
{
    return coordinate(
        {{path, true, writingOptions}}, [&] { accessor(path); }, errorText);
}

bool FileCoordinator::coordinateReadingAndWriting(const QString &readPath, int readingOptions,
                                                  const QString &writePath, int writingOptions,
                                                  const PairAccessor &accessor, QString *errorText)
{
    return coordinate(
        {{readPath, false, readingOptions}, {writePath, true, writingOptions}},
        [&] { accessor(readPath, writePath); }, errorText);
}

bool FileCoordinator::coordinateWritingBoth(const QString &firstPath, int firstOptions,
                                            const QString &secondPath, int secondOptions,
                                            const PairAccessor &accessor, QString *errorText)
{
    return coordinate(
        {{firstPath, true, firstOptions}, {secondPath, true, secondOptions}},
        [&] { accessor(firstPath, secondPath); }, errorText);
}

void FileCoordinator::itemAtPathDidMoveToPath(const QString &oldPath, const QString &newPath)
{
    const QString from = canonicalItemPath(oldPath);
    const QString to = canonicalItemPath(newPath);
    for (FilePresenter *p : presentersSnapshot()) {
        if (p == m_presenter)
            continue;
        const QString presented = canonicalItemPath(p->presentedItemPath());
        if (presented.isEmpty() || !isSameOrInside(presented, from))
            continue;
        p->presentedItemDidMoveToPath(to + presented.mid(from.size()));
    }
}
