#pragma once
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

#include "CloudTimers.h"

#include "FileCoordinator.h"
#include "FilePresenterQueue.h"

// The one object through which the program reaches the synced container: where it lies, how its
// items are named (NoteListName: the path below the container's "Documents" folder with "/" as
// ";"), whether an item is ready to read, and the coordinated read, write, copy, move,
// create-folder and remove used for every subject folder, subject item, note file and bookmark
// file. Outside the container each operation acts directly on the file system, so callers use
// the same calls everywhere. One shared instance for the process, made on the main thread;
// operations run synchronously on the caller's thread (main, update loop, presenter callbacks).
class CloudArchiver;
class CloudUpdateTarget;
class QThread;

class iCloudManager : public FilePresenter
{
public:
    // A block gets the path to work on (the coordinator's) and answers whether its work succeeded.
    using Block = std::function<bool(const QString &path)>;

    static iCloudManager &theManager();
    ~iCloudManager() override;

    // --- container and names (paths; empty means nil) ---
    static QString ubiquitousURL(); // container root, symbolic links resolved
    static QString nonCachedUbiquitousURL();
    static bool iCloudEnabled();
    static bool iCloudEnabledOnDevice() { return iCloudEnabled(); }
    static bool iCloudPossible() { return true; }
    static QString containerURL(); // the root's "Documents" folder
    static QString containerPath() { return containerURL(); }
    // True only for the root itself and paths below it, compared after resolving links.
    static bool isICloudPath(const QString &path);
    static bool isICloudPath(const QUrl &url) { return url.isLocalFile() && isICloudPath(url.toLocalFile()); }

    static QString noteListFileNameFromPath(const QString &path);
    static QString noteListFileNameFromURL(const QUrl &url)
    {
        return noteListFileNameFromPath(url.toLocalFile());
    }
    // Where a NoteListName (or a full path) lies below "Documents". Empty when syncing is off or
    // when the name would leave the folder ("..", hidden or control-character components).
    static QString iCloudFullPath(const QString &noteListNameOrPath);
    static QString iCloudDirPath(const QString &noteListNameOrPath); // a note's plist names the note
    static QUrl iCloudDirURL(const QString &noteListNameOrPath);
    // The placeholder that stands for the item while it is not downloaded.
    static QString placeholderPathForPath(const QString &path);
    static QString fullPath(const QString &path) { return path; }

    // --- keys of note metadata in the shared key-value store ---
    // The key of a NoteListName: a name ending in ".xml" (a note's property list) is keyed by its
    // note one component up; a name over 64 UTF-8 bytes becomes "hash://" and a signed decimal
    // 32-bit hash (FNV-1a over the UTF-8 bytes, the same on every machine).
    static QString ubiquitousKey(const QString &noteListName);
    static bool needsHashedUbiquitousKey(const QString &text);

    // --- local mirror: the user's Documents folder, one entry per item named by its NoteListName;
    // empty when there is no Documents folder or the name would not stay one entry in it ---
    static QString iCloudCachePath(const QString &path); // path: an item in the container
    static QUrl iCloudCacheURL(const QString &path);
    static QString iCloudCacheDirPath(const QString &path); // a note's plist stands for its note
    static QUrl iCloudCacheDirURL(const QString &path);
    static QString fullLocalPath(const QString &noteListName);
    static QString localDirPath(const QString &noteListName); // a note's plist stands for its note
    static QUrl localDirURL(const QString &noteListName);

    // --- testing log: ".iCloudTestingLog.txt" in the user's Documents folder ---
    static QString testingLogPath();
    // Appends one line, prefixed by the local time (yyyy-MM-dd HH:mm:ss.zzz). False when the
    // log cannot be written. Any thread.
    static bool writeTestingLog(const QString &text);
    // The log's last 20000 characters when it is longer than 20001, else all of it;
    // "Unable to read log file" when it cannot be read.
    static QString fileMovementLog();

    // The container root (not its "Documents" folder), the item this manager presents.
    QString documentsURL() const { return ubiquitousURL(); }

    // --- readiness ---
    bool isItemReady(const QString &path) const;

    // --- coordinated operations; each answers false when refused, not ready or failed ---
    bool coordinateReadBlockOfURL(const Block &block, const QString &path);
    bool coordinateWriteBlockOfURL(const Block &block, const QString &path);
    // Fails when the destination exists. Folders are copied with everything inside.
    bool coordinateCopyOfSourceDestination(const QString &source, const QString &destination);
    bool coordinateCreatingFolder(const QString &path);
    // Moves a file or folder; fails when the destination exists.
    bool coordinateMovingFolderFromTo(const QString &source, const QString &destination);
    bool coordinateMoveOfSourceDestination(const QString &source, const QString &destination);
    bool corrdinateCopyingFileFromTo(const QString &source, const QString &destination);
    // A copy that does not wait for the source to be downloaded (saving a note elsewhere when
    // its own file failed). Refuses an existing destination, a symbolic link included. Into the
    // container's "Documents" folder, a copied note also takes its CloudNoteMetadata along
    // under the destination's key.
    bool coordinateEmergencyCopyOfSourceDestination(const QString &source, const QString &destination);
    bool removeItemAtPath(const QString &path);

    // --- item status (CloudFileStatus) and downloads ---
    // The status read afresh from the backend, for a NoteListName or a path (File) or a path
    // (URL); nothing is stored. An item present only as its placeholder answers for the
    // placeholder.
    int loadStatusForFile(const QString &noteListNameOrPath) const;
    int loadStatusForURL(const QString &path) const;
    // The status (at least ICLOUD_SYCNED while syncing is on), stored under the item's
    // NoteListName; an item being downloaded is polled until it is in sync.
    int loadStatusForNote(const QString &noteListNameOrPath);
    // The last stored status of a NoteListName; ICLOUD_DISABLED when none was stored.
    int storedStatusFor(const QString &noteListName) const;
    void updateFileStatusFromBackgroundStatus(const QString &path, int status);
    // Polls the item's status every 4 s until it is in sync; one poller per text.
    void startUpdatingDownloadStatusFor(const QString &noteListNameOrPath);
    void updateDownloadStatus(const QString &noteListNameOrPath);
    // True when the caller may go on as if the item were here; false while it is being fetched
    // (a fetch is asked for and watched) and when syncing is off.
    static bool downloadFileIfNotAvailable(const QString &path);
    // Asks again every 2 s until downloadFileIfNotAvailable lets the caller go on; an item that
    // the sync tool has not announced yet is waited for up to five minutes.
    void startTryingToDownload(const QString &noteListName);
    void retryDownload(const QString &noteListName);

    // A diagnostic download of one named note: what the sync tool says of it, its download asked
    // for twice, and whether its file is here to be copied elsewhere. Core code shows nothing: the
    // caller shows the messages, in order, one alert each, then offers the copy. Main thread.
    struct SpecificNoteDownload
    {
        QStringList messages;
        QString fileToCopy; // the note's file when it is here, else empty
    };
    SpecificNoteDownload tryToDownloadSpecificNote(const QString &noteListName);

    // --- the update loop: changed items go, one at a time and each path once, to the subject
    // list on the thread "iCloud Update Loop" ---
    // Queues an item; false when it is dropped (the container root, "Documents", a path already
    // queued).
    bool scheduleUpdateFor(const QString &path);
    // What waits for the loop, oldest first (diagnostics and tests).
    QStringList queuedUpdates() const;
    // Starts the thread (its first look after `firstDelayMs`); stopUpdateLoop asks it to end and
    // waits for it. Main thread. The loop never waits for the main thread, so the wait is short.
    void startUpdateLoop(int firstDelayMs = 3000);
    void stopUpdateLoop();
    bool isUpdateLoopRunning() const;
    // Who hears of changes; null stops the telling. Not owned; cleared before it goes.
    void setUpdateTarget(CloudUpdateTarget *target);

    // --- note metadata lookups and their back-off ---
    // Loads the note's status and looks for its CloudNoteMetadata; without it the item is looked
    // at again after 15 s, then every 300 s.
    void updateNoteListFor(const QString &path);
    // The lookup only, with no status load and no back-off.
    bool briefUpdateNoteListFor(const QString &path);
    void failedInfoUpdate(const QString &path);
    void waitForMetaData(const QString &path);
    // Failed lookups of a path in a row (0 when none).
    int updateCountFor(const QString &path) const;
    // Keys that another machine changed in the key-value store: the notes they name are queued,
    // and a note whose value went away once more 15 s later.
    void metadataChange(const QStringList &changedKeys);
    void observeDeletion(const QString &key);
    // Drops values that are not note summaries (texts, old "RTFData" records). Done at start-up.
    void cleanKeyValueStore();

    // The clock of the waits above; the default runs on the main thread's event loop.
    void setTimers(std::unique_ptr<CloudTimers> timers);

    // --- moves, deletions and exports of the container's notes and folders. Main thread. ---
    // Moves a note or folder, taking its metadata (and that of every note inside a folder) along;
    // a taken destination name gets "#2", "#3", ... The path where the item now lies; the source
    // when the move failed or the destination name is refused.
    QString coordinateMovingTo(const QString &source, const QString &destination);
    // The same move, and a note's own title follows its new file name. False when nothing moved.
    bool coordinateMovingWithNameChangeTo(const QString &source, const QString &destination);
    // Removes a note or folder and its metadata; false when the item stays.
    bool deleteNote(const QString &path);
    // Writes a folder (a subject) as one archive, or a single item as a copy, at the destination.
    // An item already there is replaced only once the new one is complete. False on failure.
    bool corrdinateTarringFolderTo(const QString &source, const QString &destination);
    bool exportFolderTo(const QString &source, const QString &destination);
    // Brings a note into the container from the browser: a note file is copied over the
    // destination, a note's working folder or a rich-text bundle is packed into it. An item already
    // at the destination is replaced only once the new one is complete. Into the "Documents"
    // folder the note's CloudNoteMetadata is then stored under the destination's key. False, with
    // nothing changed, when the destination is not a note file, the source is missing, the access
    // is refused or the copy or pack fails.
    bool coordinatedTAROverwriteFromTo(const QString &source, const QString &destination);
    // The NoteListNames of the "Documents" folder: each folder as "path;" (with one empty
    // dictionary each), each note, each note present only as its placeholder. False with both
    // lists untouched when syncing is off.
    bool loadICloudNoteListDictionary(QStringList &names, QList<QVariantMap> &dictionaries);
    void loadSubdirNotesDictionaryPrefix(const QString &folder, QStringList &names,
                                         QList<QVariantMap> &dictionaries, const QString &prefix);
    // A name a user may give an item of the container: one component, not "." or "..", without
    // "/" or ";" (";" separates the components of a NoteListName).
    static bool isUsableItemName(const QString &name);
    // Packs and unpacks notes for the rename and the subject export. Not owned.
    void setArchiver(CloudArchiver *archiver);

    // FilePresenter: the manager presents the container root and hears of it on its own queue.
    QString presentedItemPath() const override { return documentsURL(); }
    FilePresenterQueue *presentedItemOperationQueue() const override { return m_iCloudOpQueue.get(); }
    void presentedItemDidChange() override;
    void accommodatePresentedItemDeletion() override;
    void presentedSubitemDidChangeAtPath(const QString &path) override;

    // Plain file-system helpers the operations share (no coordination). Both refuse an existing
    // destination; a move falls back to copy-and-remove across file systems, and a failed copy
    // leaves nothing behind.
    static bool copyItem(const QString &source, const QString &destination, QString *errorText = nullptr);
    static bool moveItem(const QString &source, const QString &destination, QString *errorText = nullptr);

private:
    iCloudManager();
    bool anyInContainer(const QString &a, const QString &b) const;

    void updateLoop();
    void handleUpdate(const QString &path);
    CloudTimers &timers();
    QString freeDestination(const QString &destination) const;
    void moveMetadata(const QString &fromName, const QString &toName, bool titleFromName,
                      bool countMissingXml, const QString &destinationPath);
    bool repackWithTitle(const QString &note, const QString &packed, const QString &title);

    std::unique_ptr<FilePresenterQueue> m_iCloudOpQueue; // before the coordinator: registered with it
    std::unique_ptr<FileCoordinator> m_coordinator;

    mutable QMutex m_lock;                            // the manager's lock: status table and timer tables
    QHash<QString, int> m_fileStatus;                 // NoteListName -> CloudFileStatus
    QHash<QString, CloudTimers::Id> m_timers;         // status polling, by text
    QHash<QString, CloudTimers::Id> m_downloadTimers; // download retries, by NoteListName
    QHash<QString, int> m_downloadTries;              // retries of items not yet announced
    std::unique_ptr<CloudTimers> m_clock;

    mutable QMutex m_updateCountLock;
    QHash<QString, int> m_updateCount; // path -> failed metadata lookups in a row

    mutable QMutex m_queueLock; // the update queue and the stop flag
    QWaitCondition m_queueWake; // wakes the loop's pauses when it is asked to stop
    QStringList m_updateQueue;  // oldest first, each path once
    bool m_stopLoop = false;
    QMutex m_targetLock; // held while the loop tells the target, so clearing it waits for that
    CloudUpdateTarget *m_target = nullptr;
    std::unique_ptr<QThread> m_updateThread;
    QSet<QString> m_knownSubjects; // subject folders of the root the loop has seen; loop thread only
    QString m_knownSubjectsRoot;   // the root they lie in; set with them

    std::atomic<CloudArchiver *> m_archiver{nullptr};
};
