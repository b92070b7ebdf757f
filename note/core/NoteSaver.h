#pragma once
#include "NoteFileStamp.h"

#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <optional>

class MyDocument;
struct NoteFileState;
struct RichTextSnapshot;

// A note's save whose last step (copying its journal into the note file) runs on a worker thread:
// the worker fills in the outcome and the note file's stamp as it ends, and the note adopts them.
// Shared by the note (main thread) and that worker; every field is read and written under `mutex`.
struct FinishingSave
{
    QMutex mutex;
    QString archive;
    QPointer<MyDocument> note; // cleared by the note when it closes or goes
    bool done = false;
    bool ok = false;
    NoteFileStamp stamp;
};

// The save steps of a note: the note's state written into its property list in the working
// folder, the recordings and paper gathered there, and (for a save to a file) the folder packed
// into the note file. Made for one save by the note it saves (MyDocument), over what the note
// knows of its file (its storage's NoteFileState) and the note's public face, under the note's
// lock once its recordings are out; main thread, or a file presenter's queue.
class NoteSaver
{
public:
    NoteSaver(MyDocument &note, NoteFileState &file);

    // See MyDocument::executeSave; the framework's unautosaved mark is the note's to clear.
    bool executeSave(int saveOperation);

    // The note's own file was rewritten in place on its behalf (its info edited in the subject's
    // pane) with the edit the note holds too: the note takes that file as its last save, so that
    // the next save does not keep it aside as a version written elsewhere. Main thread.
    static void adoptFileRewrittenInPlace(MyDocument &note);

    // Waits for the note's save still finishing on the worker, if any, and takes its outcome: the
    // file stamp when it succeeded; when it failed, the user is told as of a failed save and the
    // note counts as edited again (the note file keeps its previous version).
    // Without `wait`, only a save that has ended is taken. Main thread, or a file presenter's
    // queue under the note's lock.
    static void adoptFinishedSave(MyDocument &note, bool wait = true);

private:
    // What the user is told of a save that did not reach the note file `target`: with the room a
    // save of the working folder `folder` needs when its disk has less free.
    static QString packFailedText(const QString &folder, const QString &target);

    // The steps of executeSave, in order. A note too long to be saved is refused with its notice.
    // The framework's old autosave copy is forgotten; the working folder is made; the property
    // list's path is chosen (a Save As collects the note's older lists in *olderLists).
    bool refuseTooLongNote(int saveOperation);
    void forgetFrameworkAutosaveCopy(int saveOperation, const QString &target);
    void prepareWorkingFolder();
    QString propertyListPath(int saveOperation, QStringList *olderLists);
    // The keys are written into the property list: the text and its stamps (a background write
    // takes a snapshot of the rich text into richText instead; returns the paper style), the
    // recordings and paper gathered into the working folder and their keys, and the note's title,
    // place, photos and dates.
    int writeTextKeys(bool inBackground, std::optional<RichTextSnapshot> &richText);
    QStringList gatherRecordingsAndPaper(int saveOperation);
    void writeRecordingKeys(const QStringList &recordings, int saveOperation, bool takeRuns);
    void writeDescriptionKeys(const QString &target, int style);
    // The property list is written (synced when syncToDisk), on a worker for a background write;
    // false with the reason in the note's lastSaveError.
    bool writePropertyList(int saveOperation, const QString &xmlPath, bool inBackground,
                           std::optional<RichTextSnapshot> &richText, bool syncToDisk);
    // Once the note file holds the new state: the note counts as saved (not while a take runs),
    // and a running take is marked again in the working folder's list.
    void markSaved(int saveOperation, bool fullSave, bool takeRuns);
    void markRunningTakeAgain(int saveOperation, bool takeRuns);
    // Packs the working folder into the note file (a folder note is replaced by a copy); false
    // with the reason in the note's lastSaveError, told to the user once.
    bool packWorkingFolder(int saveOperation);

    MyDocument &m_note;
    NoteFileState &m_file;
};
