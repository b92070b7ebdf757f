#include "FileCoordinator.h"

#include "FilePresenterQueue.h"
#include "PlatformLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// One addFilePresenter. A queued call holds `calling` while it runs and is dropped once
// `registered` is false, so removal waits for a running call and none runs after it.
struct RegistrationState
{
    QRecursiveMutex calling; // a callback may remove its own presenter
    bool registered = true;
};

struct Registration
{
    FilePresenter *presenter = nullptr;
    FilePresenterQueue *queue = nullptr;
    std::shared_ptr<RegistrationState> state;
};

struct PresenterList
{
    QMutex mutex;
    std::vector<Registration> presenters;
};

PresenterList &presenterList()
{
    static PresenterList list;
    return list;
}

std::atomic<int> coordinationTimeoutMs{30000};

// Threads inside coordinate(), with their nesting depth.
struct CoordinatingThreads
{
    QMutex mutex;
    QHash<const QThread *, int> depth;
};

CoordinatingThreads &coordinatingThreads()
{
    static CoordinatingThreads threads;
    return threads;
}

// Marks the calling thread as coordinating for its lifetime.
class CoordinatingMark
{
public:
    CoordinatingMark() : m_thread(QThread::currentThread())
    {
        CoordinatingThreads &threads = coordinatingThreads();
        QMutexLocker lock(&threads.mutex);
        ++threads.depth[m_thread];
    }
    ~CoordinatingMark()
    {
        CoordinatingThreads &threads = coordinatingThreads();
        QMutexLocker lock(&threads.mutex);
        if (--threads.depth[m_thread] <= 0)
            threads.depth.remove(m_thread);
    }
    CoordinatingMark(const CoordinatingMark &) = delete;
    CoordinatingMark &operator=(const CoordinatingMark &) = delete;

private:
    const QThread *m_thread;
};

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

std::vector<Registration> presentersSnapshot()
{
    PresenterList &list = presenterList();
    QMutexLocker lock(&list.mutex);
    return list.presenters;
}

bool stillRegistered(const Registration &r)
{
    PresenterList &list = presenterList();
    QMutexLocker lock(&list.mutex);
    return std::any_of(list.presenters.begin(), list.presenters.end(),
                       [&](const Registration &x) { return x.state == r.state; });
}

// Calls one presenter: on its queue when it has one (waiting for the call when `wait`), else on
// this thread. False when a waited call did not finish within the coordination timeout.
bool deliver(const Registration &r, std::function<void(FilePresenter *)> call, bool wait)
{
    if (!r.queue) {
        call(r.presenter);
        return true;
    }
    auto task = [presenter = r.presenter, state = r.state, call = std::move(call)] {
        QMutexLocker lock(&state->calling);
        if (state->registered)
            call(presenter);
    };
    if (!wait) {
        r.queue->post(std::move(task));
        return true;
    }
    return r.queue->runAndWait(std::move(task), coordinationTimeoutMs.load());
}

// What the watcher last saw of a presented item: enough of stat() to tell a rewrite or a
// replacement, and for a folder the same of each entry directly inside it.
struct ItemStat
{
    bool exists = false;
    bool isDir = false;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const ItemStat &) const = default;
};

struct ItemSnapshot
{
    ItemStat item;
    QMap<QString, ItemStat> entries; // folders only, keyed by entry name
    bool operator==(const ItemSnapshot &) const = default;
};

ItemStat statItem(const QString &path)
{
    struct stat st;
    ItemStat out;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return out;
    out.exists = true;
    out.isDir = S_ISDIR(st.st_mode);
    out.inode = st.st_ino;
    out.size = st.st_size;
    out.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return out;
}

ItemSnapshot snapshotItem(const QString &path)
{
    ItemSnapshot snap;
    snap.item = statItem(path);
    if (snap.item.isDir) {
        const QStringList names =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names)
            snap.entries.insert(name, statItem(path + QLatin1Char('/') + name));
    }
    return snap;
}

QString parentFolder(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool writeHeldOverlapping(const QString &path);

// Tells presenters of changes made behind the coordinator's back (other processes, tools): a
// QFileSystemWatcher on each presented item, its folder and, for a folder, the entries directly
// inside it. Events are gathered for kWatchDebounceMs and compared with the last snapshot, so a
// burst of writes is one notice and the coordinator's own writes (which refresh the snapshot
// before they release the item) are not told twice. Lives on the application's thread and calls
// presenters there; the snapshots are shared with coordinating threads under m_mutex.
class PresenterWatch : public QObject
{
public:
    static constexpr int kWatchDebounceMs = 150;

    // Made on the application's thread at the first need; null without an application object
    // (no event loop to deliver on) and, off that thread, until it was made there.
    static PresenterWatch *instance()
    {
        static QPointer<PresenterWatch> watch;
        static QMutex creating;
        QMutexLocker lock(&creating);
        QCoreApplication *app = QCoreApplication::instance();
        if (!watch && app && QThread::currentThread() == app->thread())
            watch = new PresenterWatch(app);
        return watch;
    }

    // Brings the watched paths in line with the registered presenters. Any thread.
    static void scheduleResync()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        if (QThread::currentThread() == app->thread()) {
            instance()->resync();
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [] {
                if (PresenterWatch *watch = instance())
                    watch->resync();
            },
            Qt::QueuedConnection);
    }

    // After a coordinated write, before its items are released: the new state is ours.
    void refreshOverlapping(const QString &written)
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_snapshots.begin(); it != m_snapshots.end(); ++it)
            if (overlaps(it.key(), written) || parentFolder(it.key()) == written)
                it.value() = snapshotItem(it.key());
    }

private:
    explicit PresenterWatch(QObject *parent) : QObject(parent)
    {
        m_debounce.setSingleShot(true);
        m_debounce.setInterval(kWatchDebounceMs);
        connect(&m_debounce, &QTimer::timeout, this, [this] { flush(); });
        auto dirty = [this](const QString &path) {
            m_dirty.insert(path);
            m_debounce.start();
        };
        connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, dirty);
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, dirty);
    }

    void resync();
    void flush();

    QFileSystemWatcher m_watcher;
    QTimer m_debounce;
    QSet<QString> m_dirty;                    // watched paths with events since the last flush
    QMutex m_mutex;                           // guards m_snapshots
    QHash<QString, ItemSnapshot> m_snapshots; // canonical presented path -> last seen
};

} // namespace

namespace {

bool writeHeldOverlapping(const QString &path)
{
    LockTable &table = lockTable();
    QMutexLocker lock(&table.mutex);
    for (const Hold &h : table.holds)
        if (h.write && overlaps(h.path, path))
            return true;
    return false;
}

void PresenterWatch::resync()
{
    QSet<QString> presented;
    for (const Registration &r : presentersSnapshot()) {
        const QString path = FileCoordinator::canonicalItemPath(r.presenter->presentedItemPath());
        if (!path.isEmpty())
            presented.insert(path);
    }
    QSet<QString> wanted;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_snapshots.begin(); it != m_snapshots.end();) {
            if (presented.contains(it.key()))
                ++it;
            else
                it = m_snapshots.erase(it);
        }
        for (const QString &path : presented) {
            if (!m_snapshots.contains(path))
                m_snapshots.insert(path, snapshotItem(path));
            const ItemSnapshot &snap = m_snapshots.value(path);
            wanted.insert(parentFolder(path));
            if (snap.item.exists)
                wanted.insert(path);
            // Entries too: a folder watch hears of entries coming and going, not of their writes.
            for (auto e = snap.entries.cbegin(); e != snap.entries.cend(); ++e)
                wanted.insert(path + QLatin1Char('/') + e.key());
        }
    }
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    QStringList stale;
    for (const QString &path : watched)
        if (!wanted.contains(path))
            stale << path;
    if (!stale.isEmpty())
        m_watcher.removePaths(stale);
    QStringList fresh;
    for (const QString &path : wanted)
        if (!watched.contains(path) && QFileInfo::exists(path))
            fresh << path;
    if (!fresh.isEmpty())
        m_watcher.addPaths(fresh); // a path that cannot be watched is skipped
}

void PresenterWatch::flush()
{
    const QSet<QString> dirty = std::exchange(m_dirty, {});
    struct Notice
    {
        QString presented;
        bool itemChanged = false;
        QStringList subitems;
    };
    std::vector<Notice> notices;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_snapshots.begin(); it != m_snapshots.end(); ++it) {
            const QString &path = it.key();
            bool touched = false;
            for (const QString &d : dirty)
                if (d == path || d == parentFolder(path) || parentFolder(d) == path)
                    touched = true;
            if (!touched)
                continue;
            if (writeHeldOverlapping(path)) {
                // Being written through the coordinator: its presenters hear of it from there.
                m_dirty.insert(path);
                continue;
            }
            ItemSnapshot now = snapshotItem(path);
            if (now == it.value())
                continue;
            Notice notice{path, false, {}};
            const ItemSnapshot &was = it.value();
            if (now.item.exists != was.item.exists || now.item.isDir != was.item.isDir ||
                now.item.inode != was.item.inode || !now.item.isDir) {
                notice.itemChanged = true;
            } else {
                QSet<QString> names;
                for (auto e = was.entries.cbegin(); e != was.entries.cend(); ++e)
                    names.insert(e.key());
                for (auto e = now.entries.cbegin(); e != now.entries.cend(); ++e)
                    names.insert(e.key());
                for (const QString &name : names)
                    if (was.entries.value(name) != now.entries.value(name))
                        notice.subitems << path + QLatin1Char('/') + name;
                notice.subitems.sort();
            }
            it.value() = std::move(now);
            if (notice.itemChanged || !notice.subitems.isEmpty())
                notices.push_back(std::move(notice));
        }
    }
    if (!m_dirty.isEmpty())
        m_debounce.start();

    for (const Notice &notice : notices) {
        // Looked up again for each call: a presenter may remove itself (or another) from a callback.
        for (const Registration &r : presentersSnapshot()) {
            if (!stillRegistered(r))
                continue;
            if (FileCoordinator::canonicalItemPath(r.presenter->presentedItemPath()) != notice.presented)
                continue;
            if (notice.itemChanged) {
                deliver(
                    r, [](FilePresenter *p) { p->presentedItemDidChange(); }, false);
            } else {
                for (const QString &sub : notice.subitems)
                    deliver(
                        r, [sub](FilePresenter *p) { p->presentedSubitemDidChangeAtPath(sub); }, false);
            }
        }
    }
    // A watch follows an inode: a file replaced by rename is watched afresh.
    QStringList rewatch;
    for (const Notice &notice : notices) {
        rewatch << notice.presented;
        for (const QString &sub : notice.subitems)
            rewatch << sub;
    }
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    rewatch.removeIf([&](const QString &path) { return !watched.contains(path); });
    if (!rewatch.isEmpty())
        m_watcher.removePaths(rewatch);
    resync();
}

} // namespace

FileCoordinator::FileCoordinator(FilePresenter *filePresenter) : m_presenter(filePresenter) {}

void FileCoordinator::addFilePresenter(FilePresenter *presenter)
{
    if (!presenter)
        return;
    PresenterList &list = presenterList();
    QMutexLocker lock(&list.mutex);
    if (std::none_of(list.presenters.begin(), list.presenters.end(),
                     [&](const Registration &r) { return r.presenter == presenter; }))
        list.presenters.push_back(
            {presenter, presenter->presentedItemOperationQueue(), std::make_shared<RegistrationState>()});
    lock.unlock();
    PresenterWatch::scheduleResync();
}

void FileCoordinator::removeFilePresenter(FilePresenter *presenter)
{
    PresenterList &list = presenterList();
    QMutexLocker lock(&list.mutex);
    std::shared_ptr<RegistrationState> state;
    auto found = std::find_if(list.presenters.begin(), list.presenters.end(),
                              [&](const Registration &r) { return r.presenter == presenter; });
    if (found != list.presenters.end()) {
        state = found->state;
        list.presenters.erase(found);
    }
    lock.unlock();
    if (state) {
        // Waits for a queued call under way (unless it is this one), then drops the rest.
        QMutexLocker calling(&state->calling);
        state->registered = false;
    }
    PresenterWatch::scheduleResync();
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

bool FileCoordinator::isCoordinating(const QThread *thread)
{
    CoordinatingThreads &threads = coordinatingThreads();
    QMutexLocker lock(&threads.mutex);
    return threads.depth.contains(thread);
}

bool FileCoordinator::coordinate(const std::vector<Request> &requests, const std::function<void()> &work,
                                 QString *errorText)
{
    const CoordinatingMark mark;
    std::vector<Request> items;
    for (const Request &r : requests)
        items.push_back({canonicalItemPath(r.path), r.write, r.options});

    // Presenters of written items save or step aside first, before any lock is taken: they may
    // coordinate themselves while doing it. One that does not answer in time refuses the access.
    const std::vector<Registration> presenters = presentersSnapshot();
    for (const Request &r : items) {
        if (!r.write)
            continue;
        for (const Registration &reg : presenters) {
            if (reg.presenter == m_presenter)
                continue;
            const QString presented = canonicalItemPath(reg.presenter->presentedItemPath());
            if (presented.isEmpty() || !isSameOrInside(presented, r.path))
                continue;
            const bool deleting = r.options & WritingForDeleting;
            const bool answered = deliver(
                reg,
                [deleting](FilePresenter *p) {
                    if (deleting)
                        p->accommodatePresentedItemDeletion();
                    else
                        p->savePresentedItemChanges();
                },
                true);
            if (!answered) {
                const QString reason = QStringLiteral("the presenter of %1 did not answer").arg(presented);
                qCWarning(lcPlatform) << "coordinated access refused:" << reason;
                if (errorText)
                    *errorText = reason;
                return false;
            }
        }
    }

    // Presenters of read items step aside for the reader; what they want back runs after it. One
    // that does not answer in time is not waited for: a read changes nothing of theirs.
    struct Reacquire
    {
        Registration registration;
        FilePresenter::Reacquirer run;
    };
    auto reacquirers = std::make_shared<std::vector<Reacquire>>();
    auto reacquirersMutex = std::make_shared<QMutex>();
    for (const Request &r : items) {
        if (r.write)
            continue;
        for (const Registration &reg : presenters) {
            if (reg.presenter == m_presenter)
                continue;
            const QString presented = canonicalItemPath(reg.presenter->presentedItemPath());
            if (presented.isEmpty() || !isSameOrInside(presented, r.path))
                continue;
            const bool answered = deliver(
                reg,
                [reg, reacquirers, reacquirersMutex](FilePresenter *p) {
                    p->relinquishPresentedItemToReader(
                        [reg, reacquirers, reacquirersMutex](FilePresenter::Reacquirer run) {
                            if (!run)
                                return;
                            QMutexLocker lock(reacquirersMutex.get());
                            reacquirers->push_back({reg, std::move(run)});
                        });
                },
                true);
            if (!answered)
                qCInfo(lcPlatform) << "the presenter of" << presented << "did not step aside for a reader";
        }
    }
    auto reacquire = [reacquirers, reacquirersMutex] {
        std::vector<Reacquire> due;
        {
            QMutexLocker lock(reacquirersMutex.get());
            due.swap(*reacquirers);
        }
        for (Reacquire &r : due)
            deliver(
                r.registration, [run = std::move(r.run)](FilePresenter *) { run(); }, false);
    };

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
        reacquire();
        qCWarning(lcPlatform) << "coordinated access refused:" << reason;
        if (errorText)
            *errorText = reason;
        return false;
    }

    work();
    reacquire();
    if (PresenterWatch *watch = PresenterWatch::instance())
        for (const Request &r : items)
            if (r.write)
                watch->refreshOverlapping(r.path);
    release();
    bool wrote = false;
    for (const Request &r : items)
        wrote = wrote || r.write;
    if (wrote) // a save-as or a move may have given a presenter its item
        PresenterWatch::scheduleResync();

    for (const Request &r : items) {
        if (!r.write || (r.options & (WritingForDeleting | WritingForMoving)))
            continue;
        for (const Registration &reg : presentersSnapshot()) {
            if (reg.presenter == m_presenter)
                continue;
            const QString presented = canonicalItemPath(reg.presenter->presentedItemPath());
            if (presented.isEmpty())
                continue;
            const QString written = r.path;
            if (isSameOrInside(presented, written))
                deliver(
                    reg, [](FilePresenter *p) { p->presentedItemDidChange(); }, false);
            else if (isSameOrInside(written, presented))
                deliver(
                    reg, [written](FilePresenter *p) { p->presentedSubitemDidChangeAtPath(written); }, false);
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
    for (const Registration &reg : presentersSnapshot()) {
        if (reg.presenter == m_presenter)
            continue;
        const QString presented = canonicalItemPath(reg.presenter->presentedItemPath());
        if (presented.isEmpty() || !isSameOrInside(presented, from))
            continue;
        const QString moved = to + presented.mid(from.size());
        deliver(
            reg, [moved](FilePresenter *p) { p->presentedItemDidMoveToPath(moved); }, false);
    }
    PresenterWatch::scheduleResync();
}
