#pragma once
#include <QMetaObject>
#include <QPointer>

#include "MyDocument.h"

class NoteAudioBars;
class NoteMediaBars;
class NotePageInterface;
class NotePageParts;
class NoteTimedItems;

// The one place that hands a note the views of its window, and takes them back when the window
// goes: the page (its parts for save and load, its timed items, its face for seeks and the
// follow), the bars (recording and audio-file commands; save, load and close), the recordings the
// bars show on the note's transport, and the follow tick. It alone hands the note's seeks the
// page (they read the side panes from the note itself). Owned by the note window; main thread.
class NoteWiring
{
public:
    struct Views
    {
        NotePageParts *pageParts = nullptr;
        NoteTimedItems *timedInk = nullptr;
        NoteTimedItems *timedPhotos = nullptr;
        NotePageInterface *seekPage = nullptr;
        NoteAudioBars *audioBars = nullptr;
        NoteMediaBars *mediaBars = nullptr;
    };

    // Connects note (may be null: nothing to wire) to views.
    NoteWiring(MyDocument *note, const Views &views);
    // Disconnects what this wiring connected and the note still holds.
    ~NoteWiring();
    NoteWiring(const NoteWiring &) = delete;
    NoteWiring &operator=(const NoteWiring &) = delete;

private:
    QPointer<MyDocument> m_note;
    Views m_views;
    QMetaObject::Connection m_closed;
};
