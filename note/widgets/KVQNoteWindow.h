#pragma once
#include <QMainWindow>

#include "KVQNoteWindowInterface.h"

class KVQNote;
class NotePage;

// The window half of a note: top bar and content view, page scroll view with the page, the
// playback and recording bars, the top-bar controls, the tool popover, the split views that put a
// side pane beside or above the page, the find row. Made by the shell for each open note; deletes
// itself when closed; main thread.
class KVQNoteWindow : public QMainWindow, public KVQNoteWindowInterface
{
    Q_OBJECT
public:
    explicit KVQNoteWindow(KVQNote *note, QWidget *parent = nullptr);
    ~KVQNoteWindow() override;

    KVQNote *note() const { return m_note; }
    NotePage *page() const { return m_page; }

    // KVQNoteWindowInterface
    void resizetmpv() override;
    void applyMode(int mode) override;

private:
    KVQNote *m_note;
    NotePage *m_page = nullptr;
};
