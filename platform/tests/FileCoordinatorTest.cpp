/*
 * Checks which coordinated reads and writes may run together, and which notices reach the
 * presenters registered for a path. Access is tried from several threads, nested in one thread,
 * and against a lock file held through a separate descriptor. Presenters without a queue record
 * into a plain list, while those with one are called on its thread and record under a mutex. The
 * registered presenters and the timeout are shared by all coordinators, so tests that add
 * presenters remove them again, and a guard restores the timeout.
 */
#include "FileCoordinator.h"

#include "FilePresenterQueue.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Notes each callback as a short text in one list, so a single comparison checks both kind and
// order. The list has no lock: this presenter names no operation queue, and the tests read it on
// the thread that does the coordinated writes and runs the event loop.
class RecordingPresenter : public FilePresenter
{
public:
    explicit RecordingPresenter(QString path) : m_path(std::move(path)) {}
    QString presentedItemPath() const override { return m_path; }
    void savePresentedItemChanges() override { events << QStringLiteral("save"); }
    void accommodatePresentedItemDeletion() override { events << QStringLiteral("delete"); }
    void presentedItemDidChange() override { events << QStringLiteral("changed"); }
    void presentedSubitemDidChangeAtPath(const QString &path) override
    {
        events << QStringLiteral("subitem ") + QFileInfo(path).fileName();
    }
    // The stored path is left alone, so after a move this presenter still names the old place. A
    // test that goes on after a move has to allow for that.
    void presentedItemDidMoveToPath(const QString &path) override
    {
        events << QStringLiteral("moved ") + QFileInfo(path).fileName();
    }
    QStringList events;

private:
    QString m_path;
};

// Sets the shared time limit for a scope. The old value is read in the initialiser, before the
// body sets the new one, and the destructor puts it back even when an ASSERT leaves the test
// early.
struct TimeoutGuard
{
    explicit TimeoutGuard(int ms) : old(FileCoordinator::timeoutMs()) { FileCoordinator::setTimeoutMs(ms); }
    ~TimeoutGuard() { FileCoordinator::setTimeoutMs(old); }
    int old;
};

// Holds `path` from another thread until released.
class Holder : public QThread
{
public:
    Holder(QString path, bool write) : m_path(std::move(path)), m_write(write) {}
    void run() override
    {
        FileCoordinator coordinator;
        // Runs while the access is granted: held tells the test so, and the access lasts until the
        // test sets release.
        auto hold = [this](const QString &) {
            held = true;
            while (!release)
                QThread::msleep(1);
        };
        if (m_write)
            coordinator.coordinateWriting(m_path, FileCoordinator::WritingForReplacing, hold);
        else
            coordinator.coordinateReading(m_path, FileCoordinator::ReadingWithoutChanges, hold);
    }
    // Atomic, because the test's thread and this one use both flags without a lock.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};

private:
    QString m_path;
    bool m_write;
};

// Asks through a new coordinator and returns whether the read was allowed. The block writes to a
// local variable, which works because the call does not return before the block is finished. It
// also checks that the answer is true exactly when the block ran.
bool tryRead(const QString &path)
{
    bool ran = false;
    const bool answer = FileCoordinator().coordinateReading(path, FileCoordinator::ReadingWithoutChanges,
                                                            [&](const QString &) { ran = true; });
    EXPECT_EQ(answer, ran);
    return answer;
}

bool tryWrite(const QString &path)
{
    bool ran = false;
    const bool answer = FileCoordinator().coordinateWriting(path, FileCoordinator::WritingForReplacing,
                                                            [&](const QString &) { ran = true; });
    EXPECT_EQ(answer, ran);
    return answer;
}

TEST(FileCoordinatorTest, ReadersShareWritersExcludeAcrossThreadsAndFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("Biology.syllabind");
    const QString folder = dir.filePath("Biology.syllabind");
    const QString file = folder + "/a.memo";
    // A refused try waits this long before it gives up, so a short limit keeps the refusals below
    // quick.
    TimeoutGuard timeout(150);

    {
        Holder reader(file, false);
        reader.start();
        // Without this wait the tries could come before the reader has its access, and the writes
        // would be let through.
        while (!reader.held)
            QThread::msleep(1);
        EXPECT_TRUE(tryRead(file));
        EXPECT_FALSE(tryWrite(file));
        EXPECT_FALSE(tryWrite(folder)); // the folder holds the item being read
        // Only items on the same path get in each other's way; a sibling folder can be written
        // during the read.
        EXPECT_TRUE(tryWrite(dir.filePath("Chemistry.syllabind")));
        // The release has to come before the wait, or run() would not end. The wait has to come
        // before the closing brace, because destroying a QThread that is still running aborts the
        // program.
        reader.release = true;
        reader.wait();
    }
    {
        Holder writer(folder, true);
        writer.start();
        while (!writer.held)
            QThread::msleep(1);
        // The reverse of the case above: there a read inside the folder kept out a writer of the
        // folder, here a writer of the folder keeps out a read inside it.
        EXPECT_FALSE(tryRead(file));
        writer.release = true;
        writer.wait();
    }
    EXPECT_TRUE(tryWrite(file));
}

TEST(FileCoordinatorTest, WaitingWriterRunsOnceTheReaderIsDone)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("note.tonequill");
    // No shorter time limit is set in this test, so the default one has to outlast the 50 ms until
    // the release.
    Holder reader(file, false);
    reader.start();
    while (!reader.held)
        QThread::msleep(1);
    QThread *releaser = QThread::create([&] {
        QThread::msleep(50); // the reader holds on a while, so that the writer below has to wait
        reader.release = true;
    });
    releaser->start();
    EXPECT_TRUE(tryWrite(file));
    releaser->wait();
    reader.wait();
    delete releaser;
}

TEST(FileCoordinatorTest, SameThreadMayNestAccess)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("n.tonequill");
    TimeoutGuard timeout(150);
    FileCoordinator coordinator;
    bool inner = false;
    // The inner write wants the very file the outer read holds, which would be refused from
    // another thread. The read of the parent folder is tried only if that write succeeded, so
    // inner is true only when both were allowed.
    EXPECT_TRUE(coordinator.coordinateReading(
        file, 0, [&](const QString &) { inner = tryWrite(file) && tryRead(dir.path()); }));
    EXPECT_TRUE(inner);
    // Everything was released: another thread can write now.
    bool other = false;
    // This has to be another thread: the current one may nest, so it could write even if some
    // access had been left held.
    QThread *t = QThread::create([&] { other = tryWrite(file); });
    t->start();
    t->wait();
    delete t;
    EXPECT_TRUE(other);
}

TEST(FileCoordinatorTest, AnotherProcessHoldingTheLockFileRefusesAccess)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("shared.tonequill");
    TimeoutGuard timeout(100);
    // A lock taken through an open file description of its own stands for another process.
    const QByteArray lockPath =
        QFile::encodeName(FileCoordinator::lockFilePathForItem(FileCoordinator::canonicalItemPath(file)));
    // O_CREAT makes the lock file when no coordinated access has made it yet.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // A shared lock stands for a reader elsewhere: it lets in other shared locks and keeps out an
    // exclusive one. So the read below passes and the write does not.
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    EXPECT_TRUE(tryRead(file));
    EXPECT_FALSE(tryWrite(file));
    ::close(fd);
    // Closing the only descriptor of that open file description dropped the lock, so the same
    // write now goes through.
    EXPECT_TRUE(tryWrite(file));
}

TEST(FileCoordinatorTest, PresentersHearOfOtherWritersOnly)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("S.syllabind");
    const QString folder = dir.filePath("S.syllabind");
    const QString note = folder + "/n.tonequill";
    RecordingPresenter notePresenter(note), folderPresenter(folder), own(note);
    FileCoordinator::addFilePresenter(&notePresenter);
    FileCoordinator::addFilePresenter(&folderPresenter);
    FileCoordinator::addFilePresenter(&own);

    // Made on behalf of own, which is therefore left out of its notices, although it presents the
    // same note as notePresenter.
    FileCoordinator coordinator(&own);
    // While the block runs the note's presenter has been asked to save and nothing else, so the
    // writer finds its changes on disk. The word "changed" follows once the block has returned.
    coordinator.coordinateWriting(note, FileCoordinator::WritingForReplacing, [&](const QString &) {
        EXPECT_EQ(notePresenter.events, QStringList{"save"});
    });
    EXPECT_EQ(notePresenter.events, (QStringList{"save", "changed"}));
    // A write to an item inside the folder does not ask the folder's presenter to save; it only
    // hears which item changed.
    EXPECT_EQ(folderPresenter.events, QStringList{"subitem n.tonequill"});
    EXPECT_TRUE(own.events.isEmpty());

    notePresenter.events.clear();
    // The writer has to report the move itself, with the old and the new path. The presenter of a
    // note inside the folder is then told the note's own new path, and it hears "moved" in place
    // of "changed".
    coordinator.coordinateWriting(folder, FileCoordinator::WritingForMoving, [&](const QString &) {
        QDir().rename(folder, dir.filePath("T.syllabind"));
        coordinator.itemAtPathDidMoveToPath(folder, dir.filePath("T.syllabind"));
    });
    EXPECT_EQ(notePresenter.events, (QStringList{"save", "moved n.tonequill"}));

    // The presenters live on the stack and were registered by address, so they have to be removed
    // before the test returns.
    FileCoordinator::removeFilePresenter(&notePresenter);
    FileCoordinator::removeFilePresenter(&folderPresenter);
    FileCoordinator::removeFilePresenter(&own);
}

// Rewrites the file in place: opening with Truncate keeps the existing file and only replaces its
// bytes. The rename used further down puts a different file under the name, which a watch has to
// handle separately.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(FileCoordinatorTest, PresentersHearOfChangesMadeBehindTheCoordinator)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("S.syllabind/Photos");
    const QString folder = dir.filePath("S.syllabind");
    const QString note = folder + "/n.tonequill";
    const QString other = folder + "/o.tonequill";
    writeBytes(note, "one");
    writeBytes(other, "one");
    RecordingPresenter notePresenter(note), otherPresenter(other), folderPresenter(folder);
    FileCoordinator::addFilePresenter(&notePresenter);
    FileCoordinator::addFilePresenter(&otherPresenter);
    FileCoordinator::addFilePresenter(&folderPresenter);

    // A write through the coordinator is told by the coordinator alone, never again by the watcher.
    FileCoordinator coordinator;
    coordinator.coordinateWriting(note, FileCoordinator::WritingForReplacing,
                                  [&](const QString &path) { writeBytes(path, "two"); });
    // Drops the folder's notice of the coordinated write. If the watcher told that write again, an
    // extra entry would turn up in the comparison below.
    folderPresenter.events.clear();

    // Another process rewrites a file in place.
    writeBytes(other, "changed elsewhere");
    // qWaitFor runs the event loop while it waits and returns as soon as the condition holds. The
    // minute is only an upper limit for a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !otherPresenter.events.isEmpty(); }, 60000));
    EXPECT_EQ(otherPresenter.events, QStringList{"changed"});
    // Still two entries, both from the coordinated write. A third would mean that the watcher had
    // repeated it.
    EXPECT_EQ(notePresenter.events, (QStringList{"save", "changed"}));
    EXPECT_EQ(folderPresenter.events, QStringList{"subitem o.tonequill"});

    // Another process replaces a file by renaming a new one over it (a safe save); a burst of
    // such changes within the pause is one notice.
    folderPresenter.events.clear();
    for (const QByteArray &bytes : {QByteArray("three"), QByteArray("four")}) {
        writeBytes(folder + "/.n.tmp", bytes);
        ASSERT_EQ(
            ::rename(QFile::encodeName(folder + "/.n.tmp").constData(), QFile::encodeName(note).constData()),
            0);
    }
    // The list held "save" and "changed" before. Two replacements in quick succession add one
    // entry, giving 3 and not 4.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notePresenter.events.size() == 3; }, 60000));
    EXPECT_EQ(notePresenter.events.last(), "changed");
    // The temporary file .n.tmp was written and renamed twice in the watched folder, yet the
    // folder's presenter hears of the note only.
    EXPECT_EQ(folderPresenter.events, QStringList{"subitem n.tonequill"});

    // The watch follows the replacement: a later in-place change is heard too, and a change
    // inside a subfolder reaches the folder's presenter as a change of that subfolder.
    folderPresenter.events.clear();
    writeBytes(note, "five");
    writeBytes(folder + "/Photos/p.jpg", "jpeg");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return notePresenter.events.size() == 4 && folderPresenter.events.size() == 2; }, 60000));
    // The two changes may be told in either order, so the list is sorted before it is compared.
    folderPresenter.events.sort();
    EXPECT_EQ(folderPresenter.events, (QStringList{"subitem Photos", "subitem n.tonequill"}));

    FileCoordinator::removeFilePresenter(&notePresenter);
    FileCoordinator::removeFilePresenter(&otherPresenter);
    FileCoordinator::removeFilePresenter(&folderPresenter);
}

// A presenter with its own operation queue; records each callback with the thread it ran on.
class QueuedPresenter : public FilePresenter
{
public:
    explicit QueuedPresenter(QString path) : m_path(std::move(path)) {}
    QString presentedItemPath() const override { return m_path; }
    FilePresenterQueue *presentedItemOperationQueue() const override { return &queue; }
    void savePresentedItemChanges() override
    {
        // Keeps the queue's thread busy until the test clears the flag, so the request to save
        // stays unanswered.
        while (blockSave)
            QThread::msleep(1);
        // Asked from the presenter's thread about the writer's thread, at the moment the writer
        // waits for this save.
        if (writerThread)
            writerWasCoordinating = FileCoordinator::isCoordinating(writerThread);
        record("save");
    }
    void presentedItemDidChange() override
    {
        // Removal comes before the record, so the callback already under way still leaves its
        // "changed" in the list.
        if (removeSelfOnChange)
            FileCoordinator::removeFilePresenter(this);
        record("changed");
    }
    void presentedSubitemDidChangeAtPath(const QString &path) override
    {
        record("subitem " + QFileInfo(path).fileName());
    }
    void presentedItemDidMoveToPath(const QString &path) override
    {
        record("moved " + QFileInfo(path).fileName());
    }
    void relinquishPresentedItemToReader(const std::function<void(Reacquirer)> &reader) override
    {
        record("relinquish");
        // Calling reader says that this presenter has stepped aside. The function handed over is
        // called back after the read and records "reacquire".
        reader([this] { record("reacquire"); });
    }

    // Returns a copy made under the lock, since the queue's thread may add an entry while the test
    // compares.
    QStringList events() const
    {
        QMutexLocker lock(&mutex);
        return m_events;
    }
    QSet<QThread *> threads() const
    {
        QMutexLocker lock(&mutex);
        return m_threads;
    }

    // Mutable, because presentedItemOperationQueue() is const but has to give out a pointer
    // through which the queue can be changed.
    mutable FilePresenterQueue queue{QStringLiteral("presenter")};
    std::atomic<bool> blockSave{false};
    // A plain bool, unlike the flags around it, so it has to be set before the presenter is
    // registered and not changed after that.
    bool removeSelfOnChange = false;
    std::atomic<const QThread *> writerThread{nullptr};
    std::atomic<bool> writerWasCoordinating{false};

private:
    void record(const QString &event)
    {
        QMutexLocker lock(&mutex);
        m_events << event;
        // A set keeps one entry per thread, so a size of 1 shows that the callbacks all ran on the
        // same thread.
        m_threads.insert(QThread::currentThread());
    }
    QString m_path;
    mutable QMutex mutex;
    QStringList m_events;
    QSet<QThread *> m_threads;
};

TEST(FileCoordinatorTest, QueuedPresenterHearsOffTheCallersThreadInOrder)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("S.syllabind");
    const QString folder = dir.filePath("S.syllabind");
    const QString note = folder + "/n.tonequill";
    QueuedPresenter presenter(note);
    FileCoordinator::addFilePresenter(&presenter);

    FileCoordinator coordinator;
    for (int i = 0; i < 2; ++i) {
        coordinator.coordinateWriting(note, FileCoordinator::WritingForReplacing, [&](const QString &) {
            // The save was waited for; the change notice comes after the write.
            EXPECT_EQ(presenter.events().count("save"), i + 1);
        });
    }
    coordinator.coordinateWriting(folder, FileCoordinator::WritingForMoving, [&](const QString &) {
        QDir().rename(folder, dir.filePath("T.syllabind"));
        coordinator.itemAtPathDidMoveToPath(folder, dir.filePath("T.syllabind"));
    });
    // Two writes give "save" and "changed" each, and the move gives "save" and "moved", so six
    // entries are due. The last may still be on the queue when the call returns, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.events().size() == 6; }, 60000));
    EXPECT_EQ(presenter.events(),
              (QStringList{"save", "changed", "save", "changed", "save", "moved n.tonequill"}));
    ASSERT_EQ(presenter.threads().size(), 1);
    EXPECT_NE(*presenter.threads().begin(), QThread::currentThread());
    EXPECT_TRUE(presenter.queue.runAndWait([&] { EXPECT_TRUE(presenter.queue.isCurrentThread()); }, 5000));
    FileCoordinator::removeFilePresenter(&presenter);
}

TEST(FileCoordinatorTest, PresenterStepsAsideForAReaderAndComesBackAfter)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("S.syllabind");
    const QString folder = dir.filePath("S.syllabind");
    const QString note = folder + "/n.tonequill";
    writeBytes(note, "n");
    QueuedPresenter presenter(note);
    FileCoordinator::addFilePresenter(&presenter);

    // A reader of the note, and one of the folder it lies in: each time the presenter has stepped
    // aside before the read and comes back after it.
    FileCoordinator coordinator;
    for (const QString &read : {note, folder})
        EXPECT_TRUE(coordinator.coordinateReading(read, 0, [&](const QString &) {
            // During the read the presenter has stepped aside once more than it has come back: 1
            // against 0 for the note, then 2 against 1 for the folder. The second round also shows
            // that coming back from the first read was handled before the new request.
            EXPECT_EQ(presenter.events().count("relinquish"), presenter.events().count("reacquire") + 1);
        }));
    // Coming back runs on the presenter's queue and may lag behind the end of the read, so the
    // fourth entry has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.events().size() == 4; }, 60000));
    EXPECT_EQ(presenter.events(), (QStringList{"relinquish", "reacquire", "relinquish", "reacquire"}));

    // Its own reads, and reads of other items, leave it alone.
    FileCoordinator own(&presenter);
    EXPECT_TRUE(own.coordinateReading(note, 0, [](const QString &) {}));
    EXPECT_TRUE(coordinator.coordinateReading(dir.filePath("other"), 0, [](const QString &) {}));
    QTest::qWait(50); // nothing more may arrive
    EXPECT_EQ(presenter.events().size(), 4);
    FileCoordinator::removeFilePresenter(&presenter);
}

TEST(FileCoordinatorTest, RemovedQueuedPresenterHearsNothingMore)
{
    QTemporaryDir dir;
    const QString note = dir.filePath("n.tonequill");
    // Presents the folder and not the note, so the write below does not ask it to save. That
    // matters here: its queue is held up, and a save would be waited for in vain.
    QueuedPresenter presenter(dir.path());
    FileCoordinator::addFilePresenter(&presenter);
    std::atomic<bool> busy{true};
    // Occupies the queue, so the notice of the write has to line up behind this task.
    presenter.queue.post([&] {
        while (busy)
            QThread::msleep(1);
    });
    FileCoordinator().coordinateWriting(note, FileCoordinator::WritingForReplacing, [](const QString &) {});
    FileCoordinator::removeFilePresenter(&presenter); // the notice is still waiting in the queue
    busy = false;
    // The empty task lines up behind the notice. Once it has run, the notice has had its turn, and
    // an empty list shows that it was dropped.
    EXPECT_TRUE(presenter.queue.runAndWait([] {}, 5000));
    EXPECT_TRUE(presenter.events().isEmpty());
}

TEST(FileCoordinatorTest, PresenterThatDoesNotSaveInTimeRefusesTheWrite)
{
    QTemporaryDir dir;
    const QString note = dir.filePath("n.tonequill");
    QueuedPresenter presenter(note);
    FileCoordinator::addFilePresenter(&presenter);
    // The limit also covers the wait for presenters to save, so the refusal comes after about 100
    // ms.
    TimeoutGuard timeout(100);
    presenter.blockSave = true;
    bool ran = false;
    QString reason;
    EXPECT_FALSE(FileCoordinator().coordinateWriting(
        note, FileCoordinator::WritingForReplacing, [&](const QString &) { ran = true; }, &reason));
    // A presenter that has not answered stops the write before it starts; the block is not called
    // at all.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(reason.contains("did not answer"));
    // The save is still looping on the queue's thread. It has to be let go before the presenter
    // and its queue are destroyed at the end of the test.
    presenter.blockSave = false;
    FileCoordinator::removeFilePresenter(&presenter);
}

TEST(FileCoordinatorTest, QueuedPresenterMayRemoveItselfFromItsCallback)
{
    QTemporaryDir dir;
    const QString note = dir.filePath("n.tonequill");
    QueuedPresenter presenter(note);
    presenter.removeSelfOnChange = true;
    FileCoordinator::addFilePresenter(&presenter);
    FileCoordinator().coordinateWriting(note, FileCoordinator::WritingForReplacing, [](const QString &) {});
    FileCoordinator().coordinateWriting(note, FileCoordinator::WritingForReplacing, [](const QString &) {});
    // Waits until everything queued before this has run, so notices of the second write would be
    // in the list by now.
    EXPECT_TRUE(presenter.queue.runAndWait([] {}, 5000));
    // The second write found it gone.
    EXPECT_EQ(presenter.events(), (QStringList{"save", "changed"}));
}

// A presenter that waits for the writer's thread can see that the writer is waiting for it.
TEST(FileCoordinatorTest, WriterIsSeenCoordinatingWhileItsPresentersSave)
{
    QTemporaryDir dir;
    const QString note = dir.filePath("n.tonequill");
    QueuedPresenter presenter(note);
    presenter.writerThread = QThread::currentThread();
    FileCoordinator::addFilePresenter(&presenter);
    // Asked at four points: false before the write, true while the presenter saves, true inside
    // the block, and false again once the call has returned.
    EXPECT_FALSE(FileCoordinator::isCoordinating(QThread::currentThread()));
    bool inside = false;
    FileCoordinator().coordinateWriting(note, FileCoordinator::WritingForReplacing, [&](const QString &) {
        inside = FileCoordinator::isCoordinating(QThread::currentThread());
    });
    // Already true during the save, before the block starts: a thread counts as coordinating while
    // it still waits for presenters, not only while it has the access.
    EXPECT_TRUE(presenter.writerWasCoordinating);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(FileCoordinator::isCoordinating(QThread::currentThread()));
    FileCoordinator::removeFilePresenter(&presenter);
}

} // namespace
