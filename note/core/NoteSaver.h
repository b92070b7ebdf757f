#pragma once
#include "NoteFileStamp.h"

#include <QMutex>
#include <QPointer>

class MyDocument;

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
// into the note file. Made for one save by the note it saves (MyDocument), over that note's state,
// under the note's lock; main thread, or a file presenter's queue.
class NoteSaver
{
public:
    explicit NoteSaver(MyDocument &note);

    // See MyDocument::executeSave.
    bool executeSave(int saveOperation);

    // The note's own file was rewritten in place on its behalf (its info edited in the subject's
    // pane) with the edit the note holds too: the note takes that file as its last save, so that
    // the next save does not keep it aside as a version written elsewhere. Main thread.
    static void adoptFileRewrittenInPlace(MyDocument &note);

    // Waits for the note's save still finishing on the worker, if any, and takes its outcome: the
    // file stamp when it succeeded; when it failed, the user is told as of a failed save and the
    // note counts as edited again (its journal keeps the saved version for the next reader).
    // Without `wait`, only a save that has ended is taken. Main thread, or a file presenter's
    // queue under the note's lock.
    static void adoptFinishedSave(MyDocument &note, bool wait = true);

private:
    // Packs the working folder into the note file (a folder note is replaced by a copy); false
    // with the reason in the note's lastSaveError, told to the user once.
    bool packWorkingFolder(int saveOperation);

    MyDocument &m_note;
};
