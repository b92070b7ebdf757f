#pragma once
#include <QPointer>

#include "MyDocument.h"
#include "NotePageModel.h"

class NoteAudioBars;
class NotePageInterface;

// The one place that hands a note the views of its window, and takes them back when the window
// goes: the page (for save, load, seeks and the follow's scroll; the seeks read it from the
// note; what the note only tells, the page observes itself), the page's layers as the editor of
// the note's page model, the bars (alerts and notices; they
// mirror the note's takes and show its transport, which holds the recordings itself), and the
// follow tick. Owned by the note window; main thread.
class NoteWiring
{
public:
    struct Views
    {
        NotePageInterface *page = nullptr;
        // The page's layers, which edit the note's page model (NotePageModel::Editor).
        NotePageModel::Editor *pageEditor = nullptr;
        NoteAudioBars *audioBars = nullptr;
    };

    // Connects note (may be null: nothing to wire) to views.
    NoteWiring(MyDocument *note, const Views &views);
    // Takes back from the note what this wiring gave it and the note still holds.
    ~NoteWiring();
    NoteWiring(const NoteWiring &) = delete;
    NoteWiring &operator=(const NoteWiring &) = delete;

private:
    QPointer<MyDocument> m_note;
    Views m_views;
};
