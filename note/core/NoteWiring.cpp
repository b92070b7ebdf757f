#include "NoteWiring.h"

#include "NoteAudioBars.h"
#include "NoteSeeking.h"
#include "NoteAudio.h"

NoteWiring::NoteWiring(MyDocument *note, const Views &views) : m_note(note), m_views(views)
{
    if (!note)
        return;
    note->setPage(views.page);
    if (views.pageEditor)
        note->pageModel().setEditor(views.pageEditor);
    // The bars first: recordings the note was asked to import before it had bars go in now.
    note->audio().setAudioBars(views.audioBars);
    // While the bars show the transport, the follow tick highlights what it plays now.
    if (views.audioBars)
        note->seeking()->startFollowTimer();
}

NoteWiring::~NoteWiring()
{
    if (!m_note)
        return;
    m_note->seeking()->stopFollowTimer();
    if (m_note->audio().audioBars() == m_views.audioBars)
        m_note->audio().setAudioBars(nullptr);
    if (m_note->page() == m_views.page)
        m_note->setPage(nullptr);
    // The model keeps the content as the layers last handed it out.
    if (m_views.pageEditor && m_note->pageModel().editor() == m_views.pageEditor)
        m_note->pageModel().setEditor(nullptr);
}
