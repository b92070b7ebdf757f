#include "KVQNote.h"

#include "KVQNoteWindowInterface.h"

KVQNote::KVQNote(const KVQNoteRequest &request, QObject *parent)
    : MyDocument(parent), m_hideAudioControls(request.textOnly), m_assignedClass(request.assignedClass)
{
}

KVQNote::~KVQNote() = default;

void KVQNote::setAudioMode(bool on)
{
    m_audioMode = on;
}

void KVQNote::setMode(int mode)
{
    m_currentMode = mode;
    if (m_window)
        m_window->applyMode(mode);
}
