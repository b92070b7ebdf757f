#pragma once

// A side pane that prints what it shows (Print Book): the book pane its book with highlights and
// ink, the web pane its shown page, the universal pane its shown tab; each after its own print
// panel. Implemented by those panes; main thread.
class NotePrintPane
{
public:
    virtual ~NotePrintPane() = default;

    virtual void printDocument() = 0;
};
