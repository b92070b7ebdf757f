#pragma once
#include "UndoItem.h"

// The note's no-op undo step: pushed where a change has no undo of its own but must mark the note
// edited (a take starts, a trim, opening, restoring, a bookmark). Undo and redo do nothing. One per
// note, owned by it; main thread.
class recordingUndoCatcher : public UndoItem
{
public:
    void undo() override {}
    void redo() override {}
    void handleUndo() {}
};
