#pragma once
#include <QDateTime>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "Document.h"

struct NoteFileState;
struct UniversalTimecode;
class CharacterStamps;
class NoteRecord;
class NoteSeeking;
class NoteWorkingFolder;
class UndoItem;

class QTextDocument;
class NoteTransport;
class NoteUndoLists;
class QPointF;
class QRectF;
class TextChange;
class TextStamping;
class recordingUndoCatcher;
class NotePageInterface;
class NotePageModel;
class NoteAppServices;
class NoteCloudServices;
class NoteAudio;
class NoteStorage;
class NoteAutosaver;

// The document of every note kind (KVQNote derives from it): its working folder, stamps, undo
// lists, save and load. Owned by the document controller; main thread.
//
// This class is the face the rest of the program talks to; the storage work is done by the parts
// it owns or makes: NoteStorage (which owns the property list, the working folder and the rest of
// what the note knows of its file), NoteAutosaver, and for each load and save a NoteLoader or
// NoteSaver, which reach the note through its public face. Its own sources are MyDocument.cpp
// (lifecycle, closing, the framework's save and autosave hooks), MyDocumentEditing.cpp (the seams
// of editing and seeking, which callers reach and use: textStamping(), undoLists(), seeking(),
// transport()), MyDocumentAudio.cpp and MyDocumentRichText.cpp.
class MyDocument : public Document
{
    Q_OBJECT
public:
    // --- lifecycle, working folder, save and load ---

    // The note's own save operation besides Document::SaveOperation: write the property list
    // into the working folder only, leaving a running take running.
    static constexpr int AutosaveIntoWorkingFolder = -1;
    // The same write, made at the start, the end and every few seconds of a take, so that a crash
    // loses neither the take nor what was typed; it sets nothing else off (no save into a subject,
    // which would end the take).
    static constexpr int AutosaveDuringTake = -2;
    // Raised by every new note; part of the working folder's name.
    static int NoteCounter;

    // Makes the working folder "Autosave_<n>.tonequill" in TemporaryFiles.
    explicit MyDocument(QObject *parent = nullptr);
    ~MyDocument() override;

    // The note's text (the editable text view shows it) and its per-unit stamps.
    QTextDocument *textDocument() const { return m_text; }
    CharacterStamps &stamps() { return m_stamps; }
    const CharacterStamps &stamps() const { return m_stamps; }
    // The text as stored in "fulltext": blocks joined by "\n", every other unit as it is.
    QString plainText() const;
    // Set when the note as opened is longer than a save could write and a later open read back
    // (NoteRecord::limits()): it is shown read-only, no save writes it, and its file stays as it is.
    bool isTooLongToSave() const;
    // What the window says of such a note.
    QString tooLongToSaveNotice() const;

    // Parts of the note, not owned; each is cleared (set to nullptr) by its owner or at close.
    // The page's view serves save and load (layout, anchors) and the seeks, which read it from here
    // on every use.
    void setPage(NotePageInterface *page) { m_page = page; }
    NotePageInterface *page() const { return m_page; }
    // The page's ink, photos and paper: the note's own, read by a save with or without a window.
    NotePageModel &pageModel() { return *m_pageModel; }
    const NotePageModel &pageModel() const { return *m_pageModel; }
    void setAppServices(NoteAppServices *services) { m_app = services; }
    NoteAppServices *appServices() const { return m_app; }

    // Working folder.
    QString autoSavePath() const;
    // Adopts another working folder, copying in the old folder's files that it lacks.
    virtual void setAutoSavePath(const QString &path);

    // Note state kept in the property list.
    const QVariantMap &dict() const;
    QVariantMap &mutableDict();
    QString fileExtension() const { return m_fileExtension; }
    void setFileExtension(const QString &extension) { m_fileExtension = extension; }
    QString location() const { return m_location; }
    void setLocation(const QString &location) { m_location = location; }
    QDateTime startDate() const { return m_startDate; }
    void setStartDate(const QDateTime &date) { m_startDate = date; }
    bool hasEdited() const { return m_hasEdited; }
    void setHasEdited(bool edited) { m_hasEdited = edited; }
    bool universalMode() const { return m_universalMode; }
    void setUniversalMode(bool universal);
    // A hidden copy made to print a note: it loads from the note's working folder (photos and PDF
    // paper are read there) and its own working folder goes when it does.
    bool printing() const { return m_printing; }
    void setPrinting(bool printing) { m_printing = printing; }

    // The note's storage: paths, what the last load found, and the save, load, autosave and
    // revert steps (NoteStorage).
    NoteStorage &storage() { return *m_storage; }
    const NoteStorage &storage() const { return *m_storage; }

    // Saving. Every save runs through executeSave with a SaveOperation (or -1).
    virtual bool executeSave(int saveOperation);
    bool saveDocument() override;
    bool saveToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName, int saveOperation,
                                              QString *errorText = nullptr) override;
    void presentError(const QString &error) override;

    // Loading.
    bool readFromURLOfTypeError(const QUrl &url, const QString &typeName,
                                QString *errorText = nullptr) override;

    // Autosave and the framework's hooks.
    void autosaveWithImplicitCancellabilityCompletionHandler(
        bool cancellable, std::function<void(const QString &)> handler) override;
    void setFileURL(const QUrl &url) override;

    // Closing.
    void canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(
        std::function<void(bool)> shouldClose) override;
    void close() override;
    // From the start of close() until it ends (Document::isClosed() from then on).
    bool isClosing() const { return m_closing; }

    // The text with a time label at the start of each paragraph, as RTF and as plain text.
    struct TimedText
    {
        QByteArray rtf;
        QString plain;
    };

    // --- text stamping, undo, click-to-seek and lists ---

    // The stamping of every edit of the text, the own undo lists and the seeks, made on first use
    // over this note's text, stamps and undo manager.
    TextStamping *textStamping();
    NoteUndoLists *undoLists();
    NoteSeeking *seeking();
    // The note's player and recorder: its clock. Made on first use; lives as long as the note.
    NoteTransport *transport();
    // The same once made; null before, for what must not make it.
    NoteTransport *madeTransport() const { return m_transport; }
    // The recordings of a note just opened come out of its file on a worker behind the shown
    // window. A command that needs them is held until they are loaded rather than waited for:
    // holdUntilRecordingsOut keeps `action` (run on the main thread once they are out; dropped
    // once the note starts closing unless keptOnClose, as a save is) and says true; false, with
    // nothing kept, when they are out already or the caller is not on the note's thread.
    bool recordingsLoading() const;
    bool holdUntilRecordingsOut(std::function<void()> action, bool keptOnClose = false);
    // Blocks until they are out (what was held runs first); false when they could not be, and a
    // save would lose them. Only where the note cannot go on without them.
    bool awaitRecordings();
    // The note's current time in seconds (-1 none) and pane position, as its kind reads them.
    virtual double timecode();
    virtual UniversalTimecode currentUniversalTime();

    // --- recording, playback and audio files ---

    // The note's recordings and their commands (bars, takes, playback, import, export, trim).
    NoteAudio &audio() { return *m_audio; }
    const NoteAudio &audio() const { return *m_audio; }
    static constexpr int TakeSaveSeconds = 5;
    // Property-list key naming the take that was running when the list was written (a file name
    // in the working folder); absent once the take has ended. Found at load, it marks a take that
    // a crash or a kill cut off.
    static constexpr const char *RecordingInProgressKey = "recordingInProgress";

signals:
    // For the views: a side pane came or went, the page counter was shown or hidden, or the audio
    // mode changed.
    void paneSetChanged();
    // For the views: the note was read (a load or a revert): its text, stamps, recordings and
    // paper are in, and the views show them from the start.
    void loaded();
    // For the views: the note is shown read-only in the version browser (true: nothing may be
    // recorded or edited; the bars and the page hide their tools) or no longer (false).
    void viewingModeChanged(bool viewing);
    // For the views: a trim replaced the recordings by the kept range. The stamps are retimed
    // already; whatever else carries a recording time t takes max(t - deletedSeconds, 0), then
    // at most lengthSeconds (-1, no time, stays), and redraws.
    void recordingsTrimmed(float deletedSeconds, float lengthSeconds);
    // For the views: a save is about to write the text; the playback highlight goes.
    void textWillBeSaved();
    // For the views: a revert is about to read the note's file again; the transport is stopped
    // and the recordings are about to be emptied, and the bars stop their own timers.
    void reverting();

protected:
    // The note's synchronized section: held for every save, autosave scheduling and teardown.
    QRecursiveMutex &noteLock() { return m_noteLock; }
    // Only the framework asks this (through Document).
    bool autosavingIsImplicitlyCancellable() const override;

    // --- the storage work the note's own code runs too; storage() reaches it here ---
    // The framework's hooks below are reached through Document.
    QString tmpDirectory() const;
    QString autosavXmlPath() const;
    QString savePath() const;
    QUrl TARSaveFileURL() const;
    QUrl originalURL() const;
    bool wasPlainText() const;
    bool oldMacFile() const;
    bool unAutosavedChanges() const;
    bool saveWithoutExitingNote(int saveOperation);
    bool saveWithoutExitingNotePreBlocked(int saveOperation);
    void removeDraftStatus();
    void makeRichText();
    QString lastSaveError() const;
    bool loadContentsOfFolder(const QUrl &folder, QString *errorText = nullptr);
    void invokeAutosaving();
    void autoSave();
    void reloadSubjectPaneSoon();
    bool savesHeld() const { return isActivityRunning(); }
    QByteArray dataOfTypeError(const QString &typeName, QString *errorText = nullptr) override;
    bool writeSafelyToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName,
                                                     int saveOperation,
                                                     QString *errorText = nullptr) override;
    void scheduleAutosaving() override;
    QUrl autosavedContentsFileURL() const override;
    void setAutosavedContentsFileURL(const QUrl &url) override;
    virtual void finishReleasing();
    void addOpeningUndo();

    // --- lifecycle, working folder, save and load ---

    // Hooks for the note kinds: a file that is not a note is imported (a recording, a web
    // address); whether the new-note request asked for an import. False, with the reason in
    // *errorText, when the note could not be built around the file.
    virtual bool importAudio(const QString &pathOrURL, QString *errorText = nullptr);
    virtual bool importingRequested() const { return false; }
    // A working folder was loaded into the open note (loadContentsOfFolder: a restored session's
    // folder): the kinds apply their keys to their panes.
    virtual void folderContentsLoaded() {}
    // The seeks were made: the kinds give them the side panes that tell the time and the audio
    // mode, which they read on every use. A plain note's seeks know only its page.
    virtual void seekingMade(NoteSeeking &seeking);
    // The note comes back untitled and edited on its working folder (crash recovery, files in
    // the autosave folder).
    void setAutosavedDocument();

    // --- text stamping, undo, click-to-seek and lists ---

    // --- recording, playback and audio files ---
    // The kinds answer these two Audio menu commands in their own way (KVQNote); audio() reaches
    // them here. The speed: the rate taken (1 normal), 0 when the title gives none.
    virtual void hideVolume();
    virtual float setPlaybackSpeed(const QString &title);

private:
    // A file that is not a note, or a web address, becomes the note's content (importAudio); a
    // failed import leaves no working folder behind.
    bool importFile(const QUrl &url, QString *errorText);
    // The companion files of a full save (MyDocumentRichText.cpp); see NoteStorage::makeRTFFile.
    void makeRTFFile(bool syncToDisk);

    // --- lifecycle, working folder, save and load ---

    // The stamps are held by pointer so that this header needs none of theirs; the references
    // below name them, and the storage's state, for the note's own sources.
    std::unique_ptr<CharacterStamps> m_heldStamps;
    std::unique_ptr<NoteStorage> m_storage;
    QTextDocument *m_text;
    CharacterStamps &m_stamps;
    NoteFileState &m_file;
    NoteWorkingFolder &m_workingFolder;
    NoteRecord &m_record;
    NotePageInterface *m_page = nullptr;
    std::unique_ptr<NotePageModel> m_pageModel;
    NoteAppServices *m_app = nullptr;
    QRecursiveMutex m_noteLock;
    std::unique_ptr<NoteAutosaver> m_autosaver;
    std::unique_ptr<NoteAudio> m_audio;

    QString m_location;
    QDateTime m_startDate;
    QString m_fileExtension = QStringLiteral("tonequill");
    bool m_closing = false;
    bool m_closed = false;
    bool m_closingDocument = false;
    bool m_giveAutosaveContents = false;
    bool m_hasEdited = false;
    bool m_universalMode = false;
    bool m_printing = false;

    // --- text stamping, undo, click-to-seek and lists ---
    TextStamping *m_textStamping = nullptr; // child QObject
    NoteUndoLists *m_undoLists = nullptr;   // child QObject
    NoteSeeking *m_seeking = nullptr;       // child QObject
    NoteTransport *m_transport = nullptr;   // child QObject

    // --- saves held by document activities ---
    // True when an activity holds the note: save is queued under key (unless a request with that
    // key is queued already) and errorText says why nothing was written now.
    bool holdSaveDuringActivity(const QString &key, std::function<void()> save, QString *errorText);
    // An autosave (op) asked for on the main thread while the recordings of a note just opened
    // are still coming out of its file runs once they are out (each key once); true when held.
    // The record reads their length and the pack needs them all.
    bool holdSaveUntilRecordingsOut(int op, const QString &key, std::function<void()> save);
    QStringList m_heldSaveKeys;
};
