// The sync monitor of iCloudManager: item status and downloads, the update loop thread, the
// metadata lookups with their back-off and the watch on the key-value store.
#include "iCloudManager.h"

#include "CloudBackend.h"
#include "CloudFileStatus.h"
#include "CloudLog.h"
#include "CloudUpdateTarget.h"
#include "CloudWindowServices.h"
#include "UbiquitousKeyValueStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

namespace {

// The two short intervals drive repeating timers: one re-reads the status of an item being
// downloaded, the other repeats a download request. The back-off and recheck intervals further
// down are single shots.
constexpr double kStatusPollSeconds = 4.0;
constexpr double kDownloadRetrySeconds = 2.0;
constexpr double kFirstBackOffSeconds = 15.0;
constexpr double kLaterBackOffSeconds = 300.0;
constexpr double kDeletionRecheckSeconds = 15.0;
// scheduleUpdateFor does not wake the loop, so this pause is also the time a newly queued path may
// wait before an idle loop sees it.
constexpr int kLoopPauseMs = 200;
constexpr int kMaxDownloadTries = 150; // five minutes of asking every 2 s

// QFileInfo::exists follows symbolic links and is false for a link whose target is missing. The
// second test makes such a link count as present, so it is not taken for a deleted item.
bool existsOrLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The suffix is the part after the last dot of the last path component. "Bio.syllabind" is
// therefore a subject, while "Bio.syllabind/Cells.tonequill", a file inside it, is not.
bool isSubjectPath(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.contains(QLatin1String("syllabind"), Qt::CaseInsensitive) ||
           suffix.contains(QLatin1String("classarchive"), Qt::CaseInsensitive);
}

// A NoteListName is given as it is; a path is named.
QString nameOfText(const QString &text)
{
    return text.contains(QLatin1Char('/')) ? iCloudManager::noteListFileNameFromPath(text) : text;
}

// Answers false when there is no application object, so callers then take the path meant for other
// threads.
bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

// Creates the main loop clock on first use unless setTimers has supplied another. It takes m_lock
// itself, which is why the methods here call it before taking that lock or after letting it go.
// The reference lasts until setTimers puts another clock in place.
CloudTimers &iCloudManager::timers()
{
    QMutexLocker lock(&m_lock);
    if (!m_clock)
        m_clock = std::make_unique<MainLoopCloudTimers>();
    return *m_clock;
}

void iCloudManager::setTimers(std::unique_ptr<CloudTimers> clock)
{
    QMutexLocker lock(&m_lock);
    // The old clock's waits end with it; their tables are emptied so new requests start afresh.
    m_timers.clear();
    m_downloadTimers.clear();
    m_clock = std::move(clock);
}

// --- status ---

int iCloudManager::loadStatusForURL(const QString &path) const
{
    if (!iCloudEnabled())
        return ICLOUD_DISABLED;
    // An item that has not arrived is represented on disk by its placeholder, so the questions
    // below go to that one. If neither exists, the original path is kept and the backend decides.
    QString item = path;
    if (!existsOrLink(item)) {
        const QString placeholder = CloudBackend::placeholderPathForItem(item);
        if (existsOrLink(placeholder))
            item = placeholder;
    }
    CloudBackend &backend = CloudBackend::current();
    bool ok = false;
    // The call has to stand before "&& ok", since it is the call that fills ok. An unreadable
    // conflict state counts as no conflict.
    if (backend.hasUnresolvedConflicts(item, &ok) && ok)
        return ICLOUD_CONFLICT;
    const bool downloaded = backend.isDownloaded(item, &ok);
    if (!ok) {
        qCDebug(lcCloudTrace).noquote()
            << QStringLiteral("Failed to get NSURLUbiquitousItemIsDownloadedKey for %1 with error: %2")
                   .arg(item, QStringLiteral("unreadable"));
        return ICLOUD_SYCNED;
    }
    if (downloaded)
        return ICLOUD_SYCNED;
    const bool downloading = backend.isDownloading(item, &ok);
    if (!ok) {
        qCDebug(lcCloudTrace).noquote()
            << QStringLiteral("Failed to get NSURLUbiquitousItemIsDownloadingKey %1").arg(item);
        return ICLOUD_SYCNED;
    }
    return downloading ? ICLOUD_DOWNLOAD_IN_PROGRESS : ICLOUD_DOWNLOAD_NEEDED;
}

int iCloudManager::loadStatusForFile(const QString &noteListNameOrPath) const
{
    if (!iCloudEnabled())
        return ICLOUD_DISABLED;
    const QString path = iCloudDirPath(noteListNameOrPath);
    if (path.isEmpty())
        return ICLOUD_SYCNED; // a refused name: nothing to wait for
    return loadStatusForURL(path);
}

// Looks the status up afresh, stores it under the note's name and returns it. Unlike
// loadStatusForFile it has a side effect: a download in progress also gets a poller, which keeps
// the stored value current afterwards.
int iCloudManager::loadStatusForNote(const QString &noteListNameOrPath)
{
    if (!iCloudEnabled())
        return ICLOUD_DISABLED;
    int status = loadStatusForFile(noteListNameOrPath);
    // Any code that sorts below ICLOUD_SYCNED is raised to it, so with iCloud enabled the stored
    // value is never lower than that.
    if (status < ICLOUD_SYCNED)
        status = ICLOUD_SYCNED;
    if (status == ICLOUD_DOWNLOAD_IN_PROGRESS)
        startUpdatingDownloadStatusFor(noteListNameOrPath);
    const QString name = nameOfText(noteListNameOrPath);
    QMutexLocker lock(&m_lock);
    m_fileStatus.insert(name, status);
    return status;
}

// Reads the table without asking the backend. The key must be the note list name, not a path, and
// a name never looked up gives ICLOUD_DISABLED, the same answer as when iCloud is off.
int iCloudManager::storedStatusFor(const QString &noteListName) const
{
    QMutexLocker lock(&m_lock);
    return m_fileStatus.value(noteListName, ICLOUD_DISABLED);
}

void iCloudManager::updateFileStatusFromBackgroundStatus(const QString &path, int status)
{
    const QString name = noteListFileNameFromPath(path);
    QMutexLocker lock(&m_lock);
    m_fileStatus.insert(name, status);
}

// Starts one repeating status check for this text, which ends itself in updateDownloadStatus. The
// table is keyed by the text as given, so a name and a path to the same note count as two entries.
void iCloudManager::startUpdatingDownloadStatusFor(const QString &noteListNameOrPath)
{
    CloudTimers &clock = timers();
    {
        QMutexLocker lock(&m_lock);
        if (m_timers.contains(noteListNameOrPath))
            return;
        m_timers.insert(noteListNameOrPath, 0); // taken before the timer exists: one poller per text
    }
    // The clock is called with m_lock released. The 0 entered above already turns away a second
    // caller during this gap.
    const CloudTimers::Id id = clock.start(
        kStatusPollSeconds, true, [this, noteListNameOrPath] { updateDownloadStatus(noteListNameOrPath); });
    {
        QMutexLocker lock(&m_lock);
        m_timers.insert(noteListNameOrPath, id);
    }
    // On the main thread the first check is made at once instead of after four seconds. The id is
    // stored by now, so a download that has already finished can cancel its own timer here.
    if (onMainThread())
        updateDownloadStatus(noteListNameOrPath);
}

// One tick of the poller. It ends on ICLOUD_SYCNED or ICLOUD_DISABLED; a needed download, a
// running one and a conflict all keep it going. Each tick also writes the status it found to the
// table, including the last one.
void iCloudManager::updateDownloadStatus(const QString &noteListNameOrPath)
{
    const int status = loadStatusForFile(nameOfText(noteListNameOrPath));
    if (status == ICLOUD_SYCNED || status == ICLOUD_DISABLED) {
        CloudTimers::Id id = 0;
        {
            QMutexLocker lock(&m_lock);
            // The entry must be taken with the same text that startUpdatingDownloadStatusFor used,
            // not the derived name. take gives 0 if there is no entry, and then there is nothing
            // to cancel. The cancelling waits until m_lock is free because timers() locks it.
            id = m_timers.take(noteListNameOrPath);
        }
        if (id)
            timers().cancel(id);
    }
    const QString path = iCloudDirPath(nameOfText(noteListNameOrPath));
    if (!path.isEmpty())
        updateFileStatusFromBackgroundStatus(path, status);
}

// True means the caller has nothing more to do: the item is here, or a retry timer has taken over.
// False means iCloud is off, the path is empty, or the download is still under way; retryDownload
// reads that last case as a reason to keep its timer.
bool iCloudManager::downloadFileIfNotAvailable(const QString &path)
{
    if (!iCloudEnabled() || path.isEmpty())
        return false;
    iCloudManager &manager = theManager();
    QString item = path;
    if (!existsOrLink(item))
        item = CloudBackend::placeholderPathForItem(item);
    qCDebug(lcCloudTrace).noquote() << QStringLiteral("downloadFileIfNotAvailable |%1|").arg(item);
    const QString name = noteListFileNameFromPath(item);
    CloudBackend &backend = CloudBackend::current();
    bool ubiquitousOk = false;
    bool downloadedOk = false;
    const bool ubiquitous = backend.isUbiquitousItem(item, &ubiquitousOk);
    const bool downloaded = backend.isDownloaded(item, &downloadedOk);
    if (!ubiquitousOk || !ubiquitous || !downloadedOk) {
        // Nothing here yet, not even a placeholder: ask again until the sync tool brings it.
        manager.startTryingToDownload(name);
        return true;
    }
    if (downloaded) {
        manager.loadStatusForNote(name);
        return true;
    }
    bool downloadingOk = false;
    // A download is requested unless the backend clearly says one is running; an unreadable answer
    // leads to a request too. The request names the item itself, so a placeholder path is turned
    // back first.
    if (!backend.isDownloading(item, &downloadingOk) || !downloadingOk) {
        const QString own =
            CloudBackend::isPlaceholderPath(item) ? CloudBackend::itemPathForPlaceholder(item) : item;
        if (!backend.startDownloadingUbiquitousItem(own))
            qCWarning(lcCloud).noquote()
                << QStringLiteral("ERROR: requested download error was %1").arg(QStringLiteral("refused"))
                << own;
    }
    // Reached whether the request was accepted, refused or not needed, so the stored status
    // follows the item in each case.
    manager.startUpdatingDownloadStatusFor(path);
    return false;
}

// Runs the whole chain of status questions for one note and collects the answers as text for the
// user instead of acting on them silently. Each question is asked only if the one before it could
// be answered, so the messages show where the chain broke off.
iCloudManager::SpecificNoteDownload iCloudManager::tryToDownloadSpecificNote(const QString &noteListName)
{
    SpecificNoteDownload result;
    const QString path = iCloudDirPath(noteListName);
    if (path.isEmpty()) {
        result.messages << QStringLiteral("The Shared Folder failed to return status for %1\n\n error was %2")
                               .arg(noteListName, QStringLiteral("not a name in the Shared Folder"));
        return result;
    }
    // The backend answers as the placeholder for an item that is not here yet.
    const QString item = existsOrLink(path) ? path : CloudBackend::placeholderPathForItem(path);
    const QString unreadable = QStringLiteral("the sync tool did not say");
    CloudBackend &backend = CloudBackend::current();
    bool ok = false;
    const bool ubiquitous = backend.isUbiquitousItem(item, &ok);
    if (!ok) {
        result.messages << QStringLiteral("The Shared Folder failed to return status for %1\n\n error was %2")
                               .arg(noteListName, unreadable);
    } else if (!ubiquitous) {
        result.messages << QStringLiteral(
                               "The Shared Folder returned status, but reported the note was not in "
                               "the Shared Folder\n\n\nerror was %1")
                               .arg(QStringLiteral("(null)"));
    } else {
        const bool downloaded = backend.isDownloaded(item, &ok);
        if (!ok) {
            result.messages << QStringLiteral(
                                   "The Shared Folder failed to get download status\n\n\nerror was %1")
                                   .arg(unreadable);
        } else if (downloaded) {
            result.messages << QStringLiteral("%1 is already downloaded").arg(noteListName);
        } else if (backend.isDownloading(item, &ok) && ok) {
            result.messages << QStringLiteral("%1 is currently downloading").arg(noteListName);
        } else {
            // ok still holds the outcome of the isDownloading call in the condition above. False
            // means the question itself failed; this is reported, and the download is requested
            // all the same.
            if (!ok)
                result.messages
                    << QStringLiteral("Error when asking for 'downloading' status: %1").arg(unreadable);
            result.messages << (backend.startDownloadingUbiquitousItem(path)
                                    ? QObject::tr("Download started Successfully")
                                    : QStringLiteral("Download failed to start with error %1")
                                          .arg(QStringLiteral("the request was refused")));
        }
    }
    // This direct request is made whatever the questions above found, even for an item reported as
    // not in the Shared Folder, and its result is reported separately.
    const bool asked = backend.startDownloadingUbiquitousItem(path);
    result.messages << QStringLiteral("Result of direct download command:\n\nSuccess: %1\n\nError:%2")
                           .arg(int(asked))
                           .arg(asked ? QStringLiteral("(null)") : QStringLiteral("the request was refused"));
    // fileToCopy is set only for a regular file at the item's own path; a placeholder alone leaves
    // it unset, and so does a folder.
    if (QFileInfo(path).isFile()) {
        result.messages << QStringLiteral(
                               "A file exists at %1. You will be asked to select a location to copy it to.")
                               .arg(path);
        result.fileToCopy = path;
    }
    return result;
}

// Same pattern as startUpdatingDownloadStatusFor: 0 reserves the name under the lock, the timer
// starts outside it, then the real id replaces the 0. Asking again for a name that is already
// being retried does nothing.
void iCloudManager::startTryingToDownload(const QString &noteListName)
{
    CloudTimers &clock = timers();
    {
        QMutexLocker lock(&m_lock);
        if (m_downloadTimers.contains(noteListName))
            return;
        m_downloadTimers.insert(noteListName, 0);
    }
    const CloudTimers::Id id =
        clock.start(kDownloadRetrySeconds, true, [this, noteListName] { retryDownload(noteListName); });
    QMutexLocker lock(&m_lock);
    m_downloadTimers.insert(noteListName, id);
}

// One tick of the retry timer. There are two phases: waiting for the item or its placeholder to
// appear, which is counted, and then calling downloadFileIfNotAvailable until it returns true,
// which is not. An empty path fits neither and ends the timer at once.
void iCloudManager::retryDownload(const QString &noteListName)
{
    const QString path = iCloudDirPath(noteListName);
    // Until the sync tool announces the item (as itself or its placeholder) there is nothing to
    // fetch: keep asking, for a while.
    const bool announced =
        !path.isEmpty() && (existsOrLink(path) || existsOrLink(CloudBackend::placeholderPathForItem(path)));
    if (!path.isEmpty() && !announced) {
        QMutexLocker lock(&m_lock);
        // The count includes the current tick. Ticks 1 to 149 return below; the 150th, 300 seconds
        // after the start at 2 seconds each, logs the warning and falls through to the clean-up.
        const int tries = m_downloadTries.value(noteListName, 0) + 1;
        m_downloadTries.insert(noteListName, tries);
        if (tries < kMaxDownloadTries)
            return;
        qCWarning(lcCloud) << "gave up waiting for the sync tool to announce" << noteListName;
    } else if (!path.isEmpty() && !downloadFileIfNotAvailable(path)) {
        return;
    }
    CloudTimers::Id id = 0;
    {
        QMutexLocker lock(&m_lock);
        // Forgetting the count together with the timer lets a later request for the same name
        // start with the full number of tries.
        m_downloadTries.remove(noteListName);
        id = m_downloadTimers.take(noteListName);
    }
    if (id)
        timers().cancel(id);
}

// --- the update queue and its thread ---

bool iCloudManager::scheduleUpdateFor(const QString &path)
{
    const QString container = containerPath();
    // A path no longer than the container's cannot lie inside it: it is the container itself or
    // something outside. Lengths are compared, not prefixes, so a longer path elsewhere passes
    // this test.
    if (!path.isEmpty() && path.size() <= container.size()) {
        qCDebug(lcCloudTrace).noquote()
            << QStringLiteral("Why is this being scheduled? |%1|").arg(path) << "22";
        return false;
    }
    if (path.isEmpty() || QFileInfo(path).fileName() == QLatin1String("icloud:")) {
        qCDebug(lcCloudTrace) << "Why??" << path;
        return false;
    }
    // Hidden entries other than placeholders are nobody's items: the sync tool's and the
    // key-value store's temporary files, half-exported files. They would only cause reloads.
    if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')) && !CloudBackend::isPlaceholderPath(path)) {
        qCDebug(lcCloudTrace) << "not an item, not scheduled" << path;
        return false;
    }
    if (QFileInfo(path).isDir())
        qCDebug(lcCloudTrace).noquote()
            << QStringLiteral("Adding folder |%1;|").arg(noteListFileNameFromPath(path))
            << "Why are we updating a dir???";
    QMutexLocker lock(&m_queueLock);
    // Duplicates are refused only while the path is waiting. updateLoop removes it before handling
    // it, so a change that comes during the handling is queued again and not lost.
    if (m_updateQueue.contains(path)) {
        qCDebug(lcCloudTrace) << "Already scheduled" << path;
        return false;
    }
    m_updateQueue.append(path);
    return true;
}

QStringList iCloudManager::queuedUpdates() const
{
    QMutexLocker lock(&m_queueLock);
    return m_updateQueue;
}

// handleUpdate holds the same lock while it calls the target. This call therefore waits for a
// running notification, and once it returns the previous target is no longer called from the loop.
// Pass null before destroying a target.
void iCloudManager::setUpdateTarget(CloudUpdateTarget *target)
{
    QMutexLocker lock(&m_targetLock);
    m_target = target;
}

// Does nothing if a thread object already exists; after stopUpdateLoop it may be called again. The
// first delay puts off the handling, not the queueing, so paths scheduled meanwhile are kept.
void iCloudManager::startUpdateLoop(int firstDelayMs)
{
    if (m_updateThread)
        return;
    {
        QMutexLocker lock(&m_queueLock);
        // Cleared before the thread is created, otherwise a restarted loop would still see the
        // last stop request and return at once.
        m_stopLoop = false;
    }
    // The subjects there are now are the ones the subject list shows from its first listing;
    // kept across restarts of the loop. The thread owns the set from here on.
    const QString root = ubiquitousURL();
    if (root != m_knownSubjectsRoot) {
        m_knownSubjectsRoot = root;
        m_knownSubjects.clear();
        if (!root.isEmpty())
            for (const QString &entry : QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                if (isSubjectPath(entry))
                    m_knownSubjects.insert(root + QLatin1Char('/') + entry);
    }
    m_updateThread.reset(QThread::create([this, firstDelayMs] {
        QThread::currentThread()->setObjectName(QStringLiteral("iCloud Update Loop"));
        {
            QMutexLocker lock(&m_queueLock);
            // Checked under the queue lock before waiting: a stop that came before the thread got
            // here has already sent its wake-up, and the thread would otherwise sleep through the
            // whole first delay.
            if (!m_stopLoop)
                m_queueWake.wait(&m_queueLock, QDeadlineTimer(firstDelayMs));
        }
        updateLoop();
    }));
    m_updateThread->start();
    qCDebug(lcCloudTrace) << "Done with iCloudManager initialization";
}

// Sets the flag and wakes the thread under one lock, so either pause is cut short. An update
// already being handled is finished first, and paths still queued stay there for the next start.
// It waits for the thread, so it must not be called from the loop thread itself.
void iCloudManager::stopUpdateLoop()
{
    if (!m_updateThread)
        return;
    {
        QMutexLocker lock(&m_queueLock);
        m_stopLoop = true;
        m_queueWake.wakeAll();
    }
    m_updateThread->wait();
    m_updateThread.reset();
}

bool iCloudManager::isUpdateLoopRunning() const
{
    return m_updateThread && m_updateThread->isRunning();
}

// The inner loop empties the queue and the outer one pauses between rounds. The stop flag is read
// before each path, so a long queue does not hold up stopUpdateLoop beyond the update in hand.
void iCloudManager::updateLoop()
{
    for (;;) {
        for (;;) {
            QString path;
            {
                QMutexLocker lock(&m_queueLock);
                if (m_stopLoop)
                    return;
                if (m_updateQueue.isEmpty())
                    break;
                path = m_updateQueue.takeFirst();
            }
            // Handled with no lock held, so new changes can be queued meanwhile.
            handleUpdate(path);
        }
        QMutexLocker lock(&m_queueLock);
        if (m_stopLoop)
            return;
        // The wait releases m_queueLock while it sleeps, so other threads can add paths. It ends
        // after 200 ms or on the wake-up from stopUpdateLoop.
        m_queueWake.wait(&m_queueLock, QDeadlineTimer(kLoopPauseMs));
    }
}

// Runs on the loop thread, which alone may touch m_knownSubjects while the loop runs. It first
// settles which form of the item exists, then treats three cases: gone, a subject, or anything
// else.
void iCloudManager::handleUpdate(const QString &queued)
{
    if (queued.isEmpty())
        return;
    QString path = queued;
    if (!existsOrLink(path)) {
        const bool placeholder = CloudBackend::isPlaceholderPath(path);
        const QString counterpart = placeholder ? CloudBackend::itemPathForPlaceholder(path)
                                                : CloudBackend::placeholderPathForItem(path);
        // An item and its placeholder replace each other as content arrives or is evicted. If the
        // queued form is gone but the other one exists, this is such a swap and not a deletion,
        // and the work goes on with the form that is there.
        if (!counterpart.isEmpty() && existsOrLink(counterpart)) {
            path = counterpart;
        } else {
            qCInfo(lcCloud) << (placeholder ? "Appears to have been deleted1"
                                            : "Appears to have been deleted2")
                            << path;
            const QString item = placeholder && !counterpart.isEmpty() ? counterpart : path;
            {
                QMutexLocker lock(&m_updateCountLock);
                // The back-off count may have been kept under either form, so both are dropped. An
                // item that comes back under the same path then starts again with the short wait.
                m_updateCount.remove(item);
                m_updateCount.remove(path);
            }
            // Forgetting the subject makes its return count as new, which brings a full reload
            // instead of an update of a pane that is no longer listed.
            m_knownSubjects.remove(item);
            QMutexLocker lock(&m_targetLock);
            if (m_target) {
                if (isSubjectPath(item))
                    m_target->reload();
                else
                    m_target->reloadProj();
            }
            return;
        }
    }
    UbiquitousKeyValueStore::defaultStore().synchronize();
    if (isSubjectPath(path)) {
        // The sync tool's notices name the subject folder when something inside it changed. A
        // subject the list already shows only has its pane brought up to date (a whole-list
        // reload would close the pane the user is working in); a new one is listed.
        const QString root = ubiquitousURL();
        if (root != m_knownSubjectsRoot) {
            // Another container since the loop started: each of its subjects is new to the list.
            m_knownSubjectsRoot = root;
            m_knownSubjects.clear();
        }
        const bool known = m_knownSubjects.contains(path);
        // Recorded even when no target is set. The first notice for a new subject thus leads to
        // reload and the second to updateFor.
        m_knownSubjects.insert(path);
        QMutexLocker lock(&m_targetLock);
        if (m_target) {
            if (known)
                m_target->updateFor(path);
            else
                m_target->reload();
        }
        return;
    }
    qCDebug(lcCloudTrace) << "Update checking" << path;
    // An item not yet downloaded is not reported; its arrival queues it again.
    if (!isItemReady(path))
        return;
    qCDebug(lcCloudTrace) << "Update checking2" << path;
    QMutexLocker lock(&m_targetLock);
    if (m_target)
        m_target->updateFor(path);
}

// --- metadata lookups and back-off ---

void iCloudManager::updateNoteListFor(const QString &path)
{
    if (!QFileInfo(path).isDir() &&
        !QFileInfo(path).fileName().contains(QLatin1String(".tonequill"), Qt::CaseInsensitive)) {
        qCDebug(lcCloudTrace) << "Skipped updatenotelistfor" << path;
        return;
    }
    loadStatusForNote(noteListFileNameFromPath(path));
    if (briefUpdateNoteListFor(path)) {
        // The note and its summary are here: an open browser shows them. Its windows live on the
        // main thread, which this lookup never waits for.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [] {
                    // The window services are looked up when the call runs on the main thread, not
                    // when it is queued, and may be gone by then. The lambda captures nothing, so
                    // it does not depend on the manager still existing.
                    if (CloudWindowServices *windows = CloudWindowServices::current())
                        windows->noteListChanged();
                },
                Qt::QueuedConnection);
        return;
    }
    qCInfo(lcCloud).noquote() << QStringLiteral("iCloud Couldn't find status for |%1|").arg(path);
    failedInfoUpdate(path);
}

// A summary counts as present when its dictionary has "xmlFileName"; a missing or partial one
// gives false. Success resets the failure count, so a later loss of the summary starts again with
// the short wait.
bool iCloudManager::briefUpdateNoteListFor(const QString &path)
{
    const QString key = ubiquitousKey(noteListFileNameFromPath(path));
    const QVariantMap meta = UbiquitousKeyValueStore::defaultStore().dictionaryForKey(key);
    if (!meta.contains(QStringLiteral("xmlFileName")))
        return false;
    QMutexLocker lock(&m_updateCountLock);
    m_updateCount.insert(path, 0);
    return true;
}

// The number of earlier failures sets the wait. The first failure finds 0, stores 1 and waits 15
// seconds; the second finds 1, stores 2 and waits 300, as does each later one until
// briefUpdateNoteListFor resets the count or handleUpdate drops it.
void iCloudManager::failedInfoUpdate(const QString &path)
{
    int old = 0;
    {
        QMutexLocker lock(&m_updateCountLock);
        old = m_updateCount.value(path, 0);
        m_updateCount.insert(path, old + 1);
    }
    if (old == 0)
        qCDebug(lcCloudTrace) << "Using filesystem metadata for" << path;
    // The summary usually follows its note within seconds; one that stays missing is looked for
    // rarely, so a note without one does not keep the loop busy.
    const double wait = old == 0 ? kFirstBackOffSeconds : kLaterBackOffSeconds;
    timers().start(wait, false, [this, path] { waitForMetaData(path); });
}

// The end of a back-off wait. The store is synchronized first so that a summary which came in
// meanwhile is there when the loop reaches the path.
void iCloudManager::waitForMetaData(const QString &path)
{
    UbiquitousKeyValueStore::defaultStore().synchronize();
    scheduleUpdateFor(path);
}

int iCloudManager::updateCountFor(const QString &path) const
{
    QMutexLocker lock(&m_updateCountLock);
    return m_updateCount.value(path, 0);
}

// --- the key-value store ---

void iCloudManager::metadataChange(const QStringList &changedKeys)
{
    UbiquitousKeyValueStore &store = UbiquitousKeyValueStore::defaultStore();
    for (QString key : changedKeys) {
        if (key.startsWith(QLatin1String("hash://"))) {
            qCDebug(lcCloudTrace) << "Detected hash key:" << key;
            key = store.dictionaryForKey(key).value(QStringLiteral("hash_key")).toString();
            qCDebug(lcCloudTrace) << "replaced with key:" << key;
            if (key.isEmpty())
                continue; // removed, or written without its name: nothing to find
        }
        if (!key.contains(QLatin1String(".tonequill"), Qt::CaseInsensitive))
            continue;
        const QString path = iCloudDirPath(key);
        if (path.isEmpty())
            continue;
        scheduleUpdateFor(path);
        // A summary that went away usually means its note is going too; the file may arrive (or
        // leave) later than the store, so look once more.
        if (!store.objectForKey(ubiquitousKey(key)).isValid())
            timers().start(kDeletionRecheckSeconds, false, [this, key] { observeDeletion(key); });
    }
}

// The path is worked out again from the key, not carried over from metadataChange, so it fits the
// container in use when the timer fires.
void iCloudManager::observeDeletion(const QString &key)
{
    const QString path = iCloudDirPath(key);
    if (!path.isEmpty())
        scheduleUpdateFor(path);
}

// Removes each entry that is not a dictionary and each dictionary that holds "RTFData"; other
// dictionaries stay. The loop walks over a separate map, so removing from the store does not
// disturb the iterators.
void iCloudManager::cleanKeyValueStore()
{
    UbiquitousKeyValueStore &store = UbiquitousKeyValueStore::defaultStore();
    store.synchronize();
    const QVariantMap all = store.dictionaryRepresentation();
    qCDebug(lcCloudTrace) << "Default ubiq key count:" << all.size();
    bool changed = false;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap) {
            store.removeObjectForKey(it.key());
            changed = true;
        } else if (it.value().toMap().contains(QStringLiteral("RTFData"))) {
            qCDebug(lcCloudTrace).noquote() << QStringLiteral("Removing Key|%1|").arg(it.key());
            store.removeObjectForKey(it.key());
            changed = true;
        }
    }
    // The second synchronize writes the removals out and is skipped when nothing was removed.
    if (changed)
        store.synchronize();
    qCDebug(lcCloudTrace) << "Default ubiq end";
}

// --- presenter callbacks (on the manager's own queue) ---

void iCloudManager::presentedItemDidChange()
{
    qCDebug(lcCloudTrace) << "ICNOT99998 IC776 Presented item did change";
}

void iCloudManager::accommodatePresentedItemDeletion()
{
    qCInfo(lcCloud) << "ICNOT99998 accommodatePresentedItemDeletionWithCompletionHandler";
}

// Sorts the notices for single items. The store's own file is merged and goes no further, a note
// or its placeholder gets a summary lookup, and everything except the store's file is then offered
// to the queue.
void iCloudManager::presentedSubitemDidChangeAtPath(const QString &path)
{
    qCDebug(lcCloudTrace) << "ICNOT99998 IC776 presentedSubitemDidChangeAtURL" << path;
    // The store's file lies in the root: the sync tool replaced it with another machine's copy.
    // Merging it tells of the keys that changed (metadataChange).
    if (FileCoordinator::canonicalItemPath(path) ==
        FileCoordinator::canonicalItemPath(UbiquitousKeyValueStore::defaultStore().filePath())) {
        UbiquitousKeyValueStore::defaultStore().synchronize();
        return;
    }
    // A note file that changed here is a new version from another machine: its summary may be
    // behind it.
    if (QFileInfo(path).fileName().endsWith(QLatin1String(".tonequill"), Qt::CaseInsensitive) ||
        QFileInfo(path).fileName().endsWith(QLatin1String(".tonequill.icloud"), Qt::CaseInsensitive))
        updateNoteListFor(path);
    // Folders and other files come here without a summary lookup; scheduleUpdateFor does the
    // filtering, so hidden temporary files are dropped there.
    scheduleUpdateFor(path);
}
