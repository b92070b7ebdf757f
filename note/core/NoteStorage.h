#pragma once
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "MyDocument.h"

class NoteFileStamp;
struct NoteFileState;

// The note's storage, reached as note->storage(): its working folder and file paths, what the
// last load found, and the save, load, autosave and revert steps with their hooks. It owns what
// the note knows of its file (NoteFileState), which the note and its save and load steps
// (NoteSaver, NoteLoader) work on. The steps only callers outside the note ask for are done here
// (revert, the version browser, a moved or cross-written file, the shared folder's panel, the
// timed text); the save, load and autosave work the note's own code runs too
// stays the note's (MyDocument.cpp), which this face reaches through the hooks the note gives it.
// Owned by its note and lives as long as it; main thread unless a member says otherwise.
class NoteStorage
{
public:
    // What the note lends its storage of its own work; given once by the note.
    struct NoteHooks
    {
        // MyDocument's save without leaving the note; preBlocked: run inside the cloud
        // presenter's coordinated block.
        std::function<bool(int saveOperation, bool preBlocked)> save;
        std::function<bool(const QUrl &folder, QString *errorText)> loadContentsOfFolder;
        std::function<void()> invokeAutosaving;
        std::function<void()> autoSave;
        std::function<bool()> autosavePending;
        std::function<void(bool syncToDisk)> makeRTFFile;
    };

    NoteStorage(MyDocument &note, NoteHooks hooks);
    ~NoteStorage();
    NoteStorage(const NoteStorage &) = delete;
    NoteStorage &operator=(const NoteStorage &) = delete;

    // The state itself, for the note's own sources and its save and load steps (the type is the
    // library's own).
    NoteFileState &fileState() { return *m_file; }
    const NoteFileState &fileState() const { return *m_file; }

    QString tmpDirectory() const;
    QString autosavXmlPath() const;
    QString xmlFilePath() const;
    QString savePath() const;
    // The note file as this note last read or wrote it (empty for a note without a file).
    NoteFileStamp fileStamp() const;
    QUrl TARSaveFileURL() const;
    QUrl originalURL() const;
    int myPlayerNumber() const;
    // Takes the creation date again from "myCreationDate" (seconds since 1 January 2001) after
    // someone else edited the property list in place (the subject's note info popover), so that
    // the next save keeps that date.
    void observeMetadataChange();
    bool hasContent() const;
    bool wasAutosaved() const;
    bool wasPlainText() const;
    bool oldMacFile() const;
    bool oldMacFont() const;
    bool unAutosavedChanges() const;
    bool isClosing() const;
    // Whether the note's file may be written now: false while another reader reads it. Set from
    // the note presenter's queue, read anywhere.
    bool presentedURLIsWritable() const;
    void setPresentedURLIsWritable(bool writable);
    void setCloudServices(NoteCloudServices *cloud);
    bool saveWithoutExitingNote(int saveOperation);
    bool saveWithoutExitingNotePreBlocked(int saveOperation);
    void removeDraftStatus();
    void saveToiCloud();
    void saveDocumentBeforeCrossWritten();
    void saveForFileMovement();
    void makeRichText();
    // The last save's failure; empty after a good save.
    QString lastSaveError() const;
    // Applies the folder's property list; false (with the reason) when the folder holds property
    // lists of which none can be read as the note's. The page's ink and photos are replaced by
    // the folder's, with their anchors as stored.
    bool loadContentsOfFolder(const QUrl &folder, QString *errorText = nullptr);
    bool revertToContentsOfURLOfTypeError(const QUrl &url, const QString &typeName,
                                          QString *errorText = nullptr);
    bool checkForSavedAutoSavePath(const QUrl &url);
    void invokeAutosaving();
    void autoSave();
    // Half a second from now the application lists the open subject again (the note has a file).
    void reloadSubjectPaneSoon();
    bool isAutoSaveTimerPending() const;
    // The window shows this note in its version browser (read-only) or has left it; the views
    // follow viewingModeChanged.
    void windowWillEnterVersionBrowser();
    void windowWillExitVersionBrowser();
    void didFinishAutosaving();
    void fileMovedTo(const QUrl &url);
    // Companion files of a save, and the timed-text copy. Without syncToDisk they are not synced:
    // the save packs them into a note that it syncs.
    void makeRTFFile(bool syncToDisk = true);
    MyDocument::TimedText timedText() const;
    // Puts timedText() on the clipboard (when there is one) and tells the user.
    void exportTextWithTimecodes();
    // While a document activity runs (a sheet such as the trim panel is up), every save and
    // autosave of this note is held rather than run: a request repeated while held is kept once,
    // and the held requests run in order as soon as the last activity ends. A held request
    // answers false with a reason (lastSaveError()): nothing has been written yet.
    bool savesHeld() const;

private:
    MyDocument &m_note;
    NoteHooks m_hooks;
    std::unique_ptr<NoteFileState> m_file;
};
