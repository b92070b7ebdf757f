#pragma once

// What the note asks of its window half: layout, arrangement and the visible side of a mode
// switch. Implemented by the note window; every operation does nothing by default so a note
// without a window (tests, a copy being printed) needs none. Main thread.
class KVQNoteWindowInterface
{
public:
    virtual ~KVQNoteWindowInterface() = default;

    // Lays the page container out again for its current size.
    virtual void resizetmpv() {}
    // Restacks the page layers and the tool controls for a NoteMode.
    virtual void applyMode(int /*mode*/) {}
};
