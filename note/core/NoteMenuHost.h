#pragma once

// What a note tells the application when its window becomes main: which kind's menus to show.
// Implemented by the shell's application delegate. Main thread.
class NoteMenuHost
{
public:
    virtual ~NoteMenuHost() = default;
    virtual void audioBecameMain() {}
    virtual void videoBecameMain() {}
    virtual void bookBecameMain() {}
    virtual void offlineBookBecameMain() {}
    virtual void webBecameMain() {}
};
