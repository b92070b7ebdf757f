#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class QFile;

// Tar writer and reader for note archives (a note's working folder) and subject archives. Class
// operations only, no state between calls; callers make sure one archive is not written twice at
// once. Paths are local file paths.
class TarLibrary
{
public:
    // Note save: incremental write that keeps unchanged leading recordings, then verify; rewritten
    // up to five times when the check fails.
    static bool tarFolderTo(const QString &folder, const QString &archive);
    static bool tarFolderToWithAudio(const QString &folder, const QString &archive, bool withAudio);
    // A note's own save: as tarFolderTo, but where the new tail goes through the journal (the note's
    // recordings are kept), returns once the journal is synced, when the save is durable, and
    // leaves making the new note file from it to a worker thread (DeferredFileWrites); readers and
    // writers of the note in this process wait for that step (settling an interrupted save does). `finished`
    // runs once: with the outcome of that step on the worker thread, or with true on the calling
    // thread before returning when nothing was left to do. Not run when this returns false.
    static bool tarFolderToFinishingLater(const QString &folder, const QString &archive,
                                          const std::function<void(bool)> &finished);
    // Blocks until a save of the note left to the worker has ended; false when that step failed
    // (the note then keeps its previous version).
    static bool waitForPendingSave(const QString &archive);
    // The free bytes a save of the folder into the archive needs on the archive's disk, as it stands
    // now: the new version is made whole beside the note before it replaces it, so with the note's
    // kept recordings copied (where the file system cannot share their blocks), and a journal
    // besides when recordings are kept.
    static qint64 roomNeededToSave(const QString &folder, const QString &archive);
    // Finishes (or discards) what saves interrupted by a kill or a crash left beside the given notes
    // and beside every note in the given folders, each as one step of DeferredFileWrites, so that
    // readers in this process wait for it. Called at launch, on a worker thread, with the notes the
    // program knows (recent notes, subjects' notes), so that no other reader of them finds a newer
    // version waiting in a journal until they are next opened here.
    static void finishInterruptedSaves(const QStringList &notes, const QStringList &folders);
    // One incremental write; true when every member was written.
    static bool executeTarFolderToWithAudio(const QString &folder, const QString &archive, bool withAudio);
    // True when the archive holds exactly the folder's files with their current sizes.
    static bool verifyTarIs(const QString &archive, const QString &folder);
    // Writes one member at the file's current position and truncates the archive after it.
    static bool insertTarEntryIntoTarWithName(const QString &file, QFile &archive, const QString &memberName);

    // Unpacks into the destination; recordings already present with the recorded size are kept.
    // Members that would land outside the destination are skipped.
    static bool untarFileTo(const QString &archive, const QString &destination);
    // The same, but the recordings (audio members) not already in place are only checked, not
    // written: their destination paths go to *deferred for untarRecordingsTo. A damaged archive
    // fails here as it does in untarFileTo, since every member's header and extent are read.
    static bool untarFileToDeferringRecordings(const QString &archive, const QString &destination,
                                               QStringList *deferred);
    // Writes only the recordings missing from the destination, each under a hidden temporary name
    // renamed once whole; touches nothing else. Safe on a worker thread while no one else writes
    // the archive or the destination.
    static bool untarRecordingsTo(const QString &archive, const QString &destination);

    // The first ".xml" member parsed as a property-list dictionary, without unpacking; its member
    // name goes to *name. nullopt when there is none or it does not parse.
    static std::optional<QVariantMap> extractXMLFileFromTARNamed(const QString &archive,
                                                                 QString *name = nullptr);
    // The same scan from the start of an archive already open for reading; the handle is closed
    // when done, whatever the outcome.
    static std::optional<QVariantMap> extractXMLFileFromTARFileHandleNamed(QFile &handle,
                                                                           QString *name = nullptr);

    // The bytes of that first ".xml" member, unparsed, for a reader that wants only some of its keys;
    // an interrupted save of the note is settled first. nullopt (one log line) when there is none, it
    // is beyond the size a note's property list may have, or the archive cannot be read. With
    // `enough`, a long member's start is read first and given to it: when it answers true, that
    // start is all that is read and returned (readFirstXmlMemberHead).
    static std::optional<QByteArray>
    extractXMLBytesFromTARNamed(const QString &archive, QString *name = nullptr,
                                const std::function<bool(const QByteArray &)> &enough = {});

    // A whole subject folder, subfolders included, always written in full.
    static bool tarMultiLevelFolderTo(const QString &folder, const QString &archive);
};
