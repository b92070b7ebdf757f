#pragma once
#include <QString>
#include <functional>
#include <vector>

class FilePresenterQueue;
class QThread;

// An object that shows a file or folder to the user (an open note, the container manager) and
// wants to hear when someone else coordinates access to it or changes it behind our back (another
// process). Register with FileCoordinator::addFilePresenter and remove before destruction.
// A presenter with an operation queue hears every callback there, one at a time and in order;
// the coordinator waits for the save and deletion callbacks before it writes, and no callback
// runs once removeFilePresenter has returned. Without a queue, callbacks for coordinated access
// run on the thread of the coordinating caller and changes seen by the file-system watcher on
// the application's thread. Watcher changes are gathered over a short pause (a folder hears of
// the entries directly inside it, a subfolder also when entries come or go in it, as
// presentedSubitemDidChangeAtPath). presentedItemPath is asked from any thread.
class FilePresenter
{
public:
    virtual ~FilePresenter() = default;
    // Absolute path of the presented item; empty presents nothing.
    virtual QString presentedItemPath() const = 0;
    // Where callbacks run; null: see above. Read once at addFilePresenter and fixed while
    // registered.
    virtual FilePresenterQueue *presentedItemOperationQueue() const { return nullptr; }
    // Another writer is about to write the item: save pending edits now (synchronously).
    virtual void savePresentedItemChanges() {}
    // Another writer is about to delete the item.
    virtual void accommodatePresentedItemDeletion() {}
    // Another reader is about to read the item (or the folder it lies in). The presenter steps
    // aside and calls `reader`, before it returns, with what it wants run once the read is over
    // (may be empty); the coordinator runs that, like any callback, after the reader's access.
    using Reacquirer = std::function<void()>;
    virtual void relinquishPresentedItemToReader(const std::function<void(Reacquirer)> &reader)
    {
        reader({});
    }
    virtual void presentedItemDidChange() {}
    // Something at `path` inside the presented folder changed.
    virtual void presentedSubitemDidChangeAtPath(const QString &path) { (void)path; }
    virtual void presentedItemDidMoveToPath(const QString &path) { (void)path; }
};

// Coordinated access to files and folders: readers share an item, a writer has it alone. Within
// the process, per-item reader/writer locks (an item conflicts with the folders above it and the
// items below it); across processes, advisory lock files (flock) on the exact item under the
// runtime folder. A thread may nest coordinated access to items it already holds. Access that
// cannot be had before the timeout, or whose presenters do not save or step aside within it, is
// refused: the accessor does not run and the call answers false. Usable from any thread; each
// call blocks its caller.
class FileCoordinator
{
public:
    enum ReadingOption
    {
        ReadingWithoutChanges = 0x1
    };
    enum WritingOption
    {
        WritingForDeleting = 0x1,
        WritingForMoving = 0x2,
        WritingForMerging = 0x4,
        WritingForReplacing = 0x8,
    };

    // The presenter (may be null) is not told of this coordinator's own access.
    explicit FileCoordinator(FilePresenter *filePresenter = nullptr);

    static void addFilePresenter(FilePresenter *presenter);
    static void removeFilePresenter(FilePresenter *presenter);

    // How long a coordinated access waits for its items; 30000 ms unless changed (tests).
    static void setTimeoutMs(int milliseconds);
    static int timeoutMs();

    using Accessor = std::function<void(const QString &path)>;
    using PairAccessor = std::function<void(const QString &first, const QString &second)>;

    bool coordinateReading(const QString &path, int readingOptions, const Accessor &accessor,
                           QString *errorText = nullptr);
    bool coordinateWriting(const QString &path, int writingOptions, const Accessor &accessor,
                           QString *errorText = nullptr);
    bool coordinateReadingAndWriting(const QString &readPath, int readingOptions, const QString &writePath,
                                     int writingOptions, const PairAccessor &accessor,
                                     QString *errorText = nullptr);
    bool coordinateWritingBoth(const QString &firstPath, int firstOptions, const QString &secondPath,
                               int secondOptions, const PairAccessor &accessor, QString *errorText = nullptr);

    // Tells the presenters of the old item (or of anything inside it) where it went. A mover
    // calls this inside its writing accessor after a successful move.
    void itemAtPathDidMoveToPath(const QString &oldPath, const QString &newPath);

    // The resolved absolute form used to compare items: symbolic links resolved as far as the
    // path exists, the rest cleaned.
    static QString canonicalItemPath(const QString &path);
    // The advisory lock file shared with other processes for an item (canonical path).
    static QString lockFilePathForItem(const QString &canonicalPath);

    // Whether `thread` is inside a coordinated access right now, waiting for presenters or locks
    // or running its accessor. A presenter callback that wants that thread must not wait for it.
    static bool isCoordinating(const QThread *thread);

private:
    struct Request
    {
        QString path;
        bool write = false;
        int options = 0;
    };
    bool coordinate(const std::vector<Request> &requests, const std::function<void()> &work,
                    QString *errorText);

    FilePresenter *m_presenter = nullptr;
};
