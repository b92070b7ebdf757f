/*
 * Moves one note between its working folder and its note file under coordinated access, and
 * answers the file presenter callbacks for the path it presents. updatePresentedURL registers that
 * path after stopPresenting has withdrawn the old one. Callbacks read the path under a mutex.
 * Those that touch the note's content are posted to the main thread: the save waits for its turn
 * there, while a move is posted without waiting.
 */
#include "Note_icloud_helper.h"

#include "CloudNoteMetadata.h"
#include "CloudWindowServices.h"
#include "FileKinds.h"
#include "FilePresenterQueue.h"
#include "MyDocument.h"
#include "NoteLog.h"
#include "NoteStorage.h"
#include "TarLibrary.h"
#include "iCloudManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QUrl>

Note_icloud_helper::Note_icloud_helper(MyDocument *note) : QObject(note), m_note(note) {}

Note_icloud_helper::~Note_icloud_helper()
{
    // Runs while the queue and the mutex still exist, since members are destroyed only after this
    // body.
    stopPresenting();
    qCInfo(lcNote) << "IC776 note presenter released";
}

bool Note_icloud_helper::iCloudEnabled() const
{
    return iCloudManager::iCloudEnabled();
}

bool Note_icloud_helper::isICloudPath(const QString &path) const
{
    return iCloudManager::isICloudPath(path);
}

bool Note_icloud_helper::coordinatedOverwriteFromTo(const QString &source, const QString &destination)
{
    // Applies to both directions: a working folder being unpacked into must carry a note extension
    // too.
    if (!IsNoteFile(QFileInfo(destination).suffix())) {
        qCWarning(lcNote) << "IC776 trying to tar to an invalid directory" << destination;
        return false;
    }
    bool missing = false;
    bool packing = false;
    bool done = false;
    // Ignores the path it is handed and works on source and destination; its outcome comes back
    // through the captured flags, read after the coordinator returns.
    auto transfer = [&](const QString &) {
        const QFileInfo from(source);
        if (!from.exists()) {
            qCWarning(lcNote) << "IC776 It does not!" << source;
            missing = true;
        } else if (from.isDir()) {
            packing = true;
            done = TarLibrary::tarFolderTo(source, destination);
        } else {
            done = TarLibrary::untarFileTo(source, destination);
        }
    };
    // Our own coordinator does not ask this presenter to save: the note is the one writing.
    FileCoordinator coordinator(this);
    QString reason;
    // Only one side is claimed: the destination for writing when it lies in the container,
    // otherwise the source for reading.
    const bool intoContainer = iCloudManager::isICloudPath(destination);
    const bool coordinated =
        intoContainer ? coordinator.coordinateWriting(destination, 0, transfer, &reason)
                      : coordinator.coordinateReading(source, FileCoordinator::ReadingWithoutChanges,
                                                      transfer, &reason);
    if (!coordinated) {
        qCWarning(lcNote) << "IC776 coordinated transfer refused" << source << destination << reason;
        return false;
    }
    if (missing)
        return false;
    if (!done) {
        qCWarning(lcNote) << "IC776 transfer failed" << source << destination;
        return false;
    }
    // Other machines list the note from its summary: it describes only a file that was written.
    if (packing && intoContainer) {
        // A summary that cannot be stored is only logged: the note file is already written, so the
        // result stays true.
        const QString name = iCloudManager::noteListFileNameFromPath(destination);
        if (!CloudNoteMetadata::saveXMLMetaWithName(source, name))
            qCWarning(lcNote) << "IC776 note summary not stored" << name;
    }
    return true;
}

void Note_icloud_helper::updatePresentedURL(const QString &path)
{
    // Must come first, so that the path never changes under a live registration; with an empty
    // path this is all that happens.
    stopPresenting();
    if (path.isEmpty())
        return;
    // A note's property list stands for the note folder that holds it.
    const QFileInfo info(path);
    // For example ".../Autosave_3.x/note.xml" presents ".../Autosave_3.x".
    const QString presented = info.suffix() == QLatin1String("xml") ? info.absolutePath() : path;
    {
        // The lock ends before the registration below: presentedItemPath takes the same
        // non-recursive mutex and would deadlock if asked during it.
        QMutexLocker lock(&m_pathMutex);
        m_presentedURL = presented;
    }
    if (!m_iCloudOpQueue)
        m_iCloudOpQueue = std::make_unique<FilePresenterQueue>(QStringLiteral("Note presenter"));
    FileCoordinator::addFilePresenter(this);
    m_registered = true;
}

void Note_icloud_helper::stopPresenting()
{
    if (m_registered) {
        // A callback waiting for the main thread gives up; removal waits for it to return.
        m_unpresenting = true;
        FileCoordinator::removeFilePresenter(this);
        // Lowered again so that callbacks of a later registration wait normally.
        m_unpresenting = false;
        m_registered = false;
    }
    // Cleared after the removal, so a callback still finishing can read the path it was called
    // for.
    QMutexLocker lock(&m_pathMutex);
    m_presentedURL.clear();
}

QString Note_icloud_helper::presentedItemPath() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_presentedURL;
}

void Note_icloud_helper::showSavePanel(const QString &proposedName)
{
    CloudWindowServices *windows = CloudWindowServices::current();
    if (!windows || !m_note) {
        qCWarning(lcNote) << "IC776 no save panel onto the shared folder";
        return;
    }
    windows->showSavePanel(*m_note, proposedName);
}

bool Note_icloud_helper::runOnMainThreadAndWait(const std::function<void()> &task, const char *what)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    const QThread *mainThread = app->thread();
    // A queued task could never run while this same thread waits for it, so it is run directly.
    if (QThread::currentThread() == mainThread) {
        task();
        return true;
    }
    // 0 waiting, 1 taken by the main thread, 2 given up here.
    struct Handoff
    {
        std::atomic<int> state{0};
        QSemaphore done;
    };
    // Shared by both sides, because the queued call may still run after this function has given up
    // and returned.
    auto handoff = std::make_shared<Handoff>();
    QMetaObject::invokeMethod(
        this,
        [handoff, task] {
            // Whoever changes the state from 0 first wins, so a task given up by the waiter is not
            // run later.
            int waiting = 0;
            if (!handoff->state.compare_exchange_strong(waiting, 1))
                return;
            task();
            handoff->done.release();
        },
        Qt::QueuedConnection);
    // The writer waits for this callback only as long as its own timeout.
    const QDeadlineTimer deadline(FileCoordinator::timeoutMs() / 2);
    // Wakes at least every 10 ms to look again at the three reasons for giving up.
    while (!handoff->done.tryAcquire(1, 10)) {
        if (!m_unpresenting && !FileCoordinator::isCoordinating(mainThread) && !deadline.hasExpired())
            continue;
        int waiting = 0;
        // If the exchange fails, the task is already running and uses the caller's state, so the
        // loop keeps waiting for its release.
        if (handoff->state.compare_exchange_strong(waiting, 2)) {
            qCWarning(lcNote) << "IC776" << what << "left to the note's next save: the main thread is busy";
            return false;
        }
        // The main thread has started the task: it finishes it.
    }
    return true;
}

void Note_icloud_helper::savePresentedItemChanges()
{
    // Stopping a take and saving touch the note's bars and page: main thread only.
    runOnMainThreadAndWait(
        [this] {
            if (m_note)
                m_note->storage().saveDocumentBeforeCrossWritten();
        },
        "save before another writer");
}

void Note_icloud_helper::accommodatePresentedItemDeletion()
{
    qCInfo(lcNote) << "IC776 presented item is being deleted" << presentedItemPath();
}

void Note_icloud_helper::presentedItemDidChange()
{
    qCInfo(lcNote) << "IC776 presented item changed" << presentedItemPath();
}

void Note_icloud_helper::presentedSubitemDidChangeAtPath(const QString &path)
{
    qCInfo(lcNote) << "IC776 presented subitem changed" << path;
}

void Note_icloud_helper::presentedItemDidMoveToPath(const QString &path)
{
    qCInfo(lcNote) << "IC776 presented item moved to" << path;
    // Posted without waiting, so the path is captured by value; the note is checked again when the
    // call runs.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            if (m_note)
                m_note->storage().fileMovedTo(QUrl::fromLocalFile(path));
        },
        Qt::QueuedConnection);
}

void Note_icloud_helper::relinquishPresentedItemToReader(const std::function<void(Reacquirer)> &reader)
{
    // The note outlives every callback of this presenter: it stops presenting before it goes.
    MyDocument *note = m_note.data();
    qCInfo(lcNote) << "IC776 relinquishPresentedItemToReader" << presentedItemPath();
    if (!note) {
        // The reader is still called when the note is gone, with an empty reacquirer, so that it
        // is not left waiting.
        reader({});
        return;
    }
    // Lowered before the reader starts; it is raised again when the reader calls the function
    // passed to it.
    note->storage().setPresentedURLIsWritable(false);
    reader([note] { note->storage().setPresentedURLIsWritable(true); });
}
