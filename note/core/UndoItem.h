#pragma once

// One undoable step other than a text edit (an ink stroke, a text box, a photo move, a pane
// highlight, a bookmark, or a no-op mark). The note keeps them on its own undo and redo lists and
// its undo manager only triggers them in order. Main thread.
class UndoItem
{
public:
    virtual ~UndoItem() = default;
    virtual void undo() = 0;
    virtual void redo() = 0;
};
