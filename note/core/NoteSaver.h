#pragma once

class MyDocument;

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

private:
    // Packs the working folder into the note file (a folder note is replaced by a copy); false
    // with the reason in the note's lastSaveError, told to the user once.
    bool packWorkingFolder(int saveOperation);

    MyDocument &m_note;
};
