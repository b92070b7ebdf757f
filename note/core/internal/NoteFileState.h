#pragma once
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

#include "NoteFileStamp.h"
#include "NoteRecord.h"
#include "NoteWorkingFolder.h"

class NoteCloudServices;
struct FinishingSave;

// What a note knows of its file and of its saves and loads: the working folder and the property
// list it holds, the paths the note reads and writes, and what the last load and save found. Owned
// by the note's storage (NoteStorage); the note and the save and load steps it makes (NoteSaver,
// NoteLoader) work on it. Main thread, or a file presenter's queue under the note's lock;
// presentedURLIsWritable is read anywhere.
struct NoteFileState
{
    NoteWorkingFolder workingFolder;
    NoteRecord record;
    // The note file as this note last read or wrote it, to notice a version written elsewhere.
    NoteFileStamp fileStamp;
    // Not owned; given by the document controller, cleared at close.
    NoteCloudServices *cloud = nullptr;

    // The note file a save writes (empty: never saved) and its URL; the file first opened.
    QString savePath;
    QUrl TARSaveFileURL;
    QUrl originalURL;
    // The property list as read (in the folder it was read from) and its name in the working
    // folder.
    QString xmlFilePath;
    QString autosavXmlPath;
    // A copy the framework wrote into the per-user autosave folder; removed at close.
    QUrl autosavedInfoPath;
    // MyDocument::NoteCounter when this note was made.
    int myPlayerNumber = 0;

    // The last save's failure; empty after a good save. Shown already to the user when
    // saveErrorShown, so the framework's report of it is not shown again.
    QString lastSaveError;
    bool saveErrorShown = false;
    // The last pack into the note file failed: the working folder is the only copy.
    bool packFailed = false;
    // The last save while its new note file is made on the worker (NoteSaver); null once
    // adopted.
    std::shared_ptr<FinishingSave> finishingSave;
    // Whether the note's file may be written now: false while another reader reads it.
    std::atomic<bool> presentedURLIsWritable{false};

    bool unAutosavedChanges = false;
    bool hasContent = false;
    bool useUncompressed = false;
    bool wasAutosaved = false;
    bool wasSavedToAutosave = false;
    bool wasNewFile = true;
    bool oldMacFile = false;
    bool oldMacFont = false;
    bool wasPlainText = false;
    // The save running now was started inside a coordinated block already (the cloud presenter's).
    bool alreadyInBlock = false;
    // The file moved: the draft mark goes a moment after the save instead of during it.
    bool delayDraftRemoval = false;
    // A revert reads the note file again (nothing is deferred, no coordinated read).
    bool reverting = false;
    // Set at load when a save could not write the note back within the limits.
    bool tooLongToSave = false;
    // The working folder of a note the last run left open was opened.
    bool openedLeftOver = false;
    // The window shows the note in its version browser.
    bool viewingMode = false;
};
