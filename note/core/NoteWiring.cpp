#include "NoteWiring.h"

#include "NoteMediaBars.h"
#include "NoteSeeking.h"

NoteWiring::NoteWiring(MyDocument *note, const Views &views) : m_note(note), m_views(views)
{
    if (!note)
        return;
    note->setPageParts(views.pageParts);
    note->setTimedItems(views.timedInk, views.timedPhotos);
    note->seeking()->setPage(views.seekPage);
    // The seeks let go of the page as soon as the note closes.
    m_closed = QObject::connect(note, &Document::closed, [this] {
        if (m_note)
            m_note->seeking()->setPage(nullptr);
    });
    // The bars first: recordings the note was asked to import before it had bars go in now.
    note->setAudioBars(views.audioBars);
    note->setMediaBars(views.mediaBars);
    if (views.mediaBars) {
        views.mediaBars->loadAudioFiles(&note->audioFullPaths());
        views.mediaBars->setRecordOffset(double(views.mediaBars->totalDuration()));
        // While the bars show the transport, the follow tick highlights what it plays now.
        note->seeking()->startFollowTimer();
    }
}

NoteWiring::~NoteWiring()
{
    QObject::disconnect(m_closed);
    if (!m_note)
        return;
    m_note->seeking()->stopFollowTimer();
    m_note->seeking()->setPage(nullptr);
    if (m_note->audioBars() == m_views.audioBars)
        m_note->setAudioBars(nullptr);
    m_note->setMediaBars(nullptr);
    m_note->setTimedItems(nullptr, nullptr);
    m_note->setPageParts(nullptr);
}
