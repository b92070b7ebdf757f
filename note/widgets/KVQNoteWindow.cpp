#include "KVQNoteWindow.h"

#include "KVQNote.h"
#include "NotePage.h"

KVQNoteWindow::KVQNoteWindow(KVQNote *note, QWidget *parent)
    : QMainWindow(parent), m_note(note), m_page(new NotePage(note, this))
{
    note->setNoteWindow(this);
}

KVQNoteWindow::~KVQNoteWindow()
{
    if (m_note)
        m_note->setNoteWindow(nullptr);
}

void KVQNoteWindow::resizetmpv() {}

void KVQNoteWindow::applyMode(int mode)
{
    m_page->applyMode(mode);
}
