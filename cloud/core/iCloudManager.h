#pragma once
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "FileCoordinator.h"
#include "FilePresenterQueue.h"

// The one object through which the program reaches the synced container: where it lies, how its
// items are named (NoteListName: the path below the container's "Documents" folder with "/" as
// ";"), whether an item is ready to read, and the coordinated read, write, copy, move,
// create-folder and remove used for every subject folder, subject item, note file and bookmark
// file. Outside the container each operation acts directly on the file system, so callers use
// the same calls everywhere. One shared instance for the process, made on the main thread;
// operations run synchronously on the caller's thread (main, update loop, presenter callbacks).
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

    // FilePresenter: the manager presents the container root and hears of it on its own queue.
    QString presentedItemPath() const override { return documentsURL(); }
    FilePresenterQueue *presentedItemOperationQueue() const override { return m_iCloudOpQueue.get(); }

    // Plain file-system helpers the operations share (no coordination). Both refuse an existing
    // destination; a move falls back to copy-and-remove across file systems, and a failed copy
    // leaves nothing behind.
    static bool copyItem(const QString &source, const QString &destination, QString *errorText = nullptr);
    static bool moveItem(const QString &source, const QString &destination, QString *errorText = nullptr);

private:
    iCloudManager();
    bool anyInContainer(const QString &a, const QString &b) const;

    std::unique_ptr<FilePresenterQueue> m_iCloudOpQueue; // before the coordinator: registered with it
    std::unique_ptr<FileCoordinator> m_coordinator;
};
