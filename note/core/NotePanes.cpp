/*
 * Makes side panes through one process-wide factory and passes a note's requests on to the panes
 * it holds. An empty slot is null: stop and mode calls skip it, while the seeking and command
 * structures receive the null. The slots do not own their panes, so a pane that goes must be
 * forgotten before the next call reaches it.
 */
#include "NotePanes.h"

#include "KVQNote.h"
#include "NoteLog.h"
#include "NotePane.h"

namespace {

NotePaneFactory *s_paneFactory = nullptr;

} // namespace

void NotePanes::setFactory(NotePaneFactory *factory)
{
    s_paneFactory = factory;
}

NotePaneFactory *NotePanes::factory()
{
    return s_paneFactory;
}

NotePane *NotePanes::make(KVQNote &note, NotePaneKind kind)
{
    NotePane *pane = s_paneFactory ? s_paneFactory->makePane(note, kind) : nullptr;
    // A missing factory and a factory that answers null end alike, so callers must expect null.
    if (!pane)
        qCInfo(lcNote) << "no pane of kind" << int(kind) << "for" << note.autoSavePath()
                       << "- the page shows alone";
    return pane;
}

NotePane *NotePanes::first() const
{
    if (suv)
        return suv;
    if (swv)
        return swv;
    if (spv)
        return spv;
    // Null when all four slots are empty.
    return svv;
}

NoteSeeking::Parts NotePanes::seekingParts(bool showPageCounter, bool audioMode) const
{
    NoteSeeking::Parts parts;
    parts.bookPane = spv;
    parts.videoPane = svv;
    parts.webPane = swv;
    parts.universalPane = suv;
    parts.pageCounter = showPageCounter ? fpv : nullptr;
    parts.audioMode = audioMode;
    return parts;
}

NoteCommandPanes NotePanes::commandPanes(bool showPageCounter) const
{
    NoteCommandPanes p;
    p.pageCounterShown = showPageCounter;
    p.video = svv;
    p.book = spv;
    p.web = swv;
    p.universal = suv;
    return p;
}

void NotePanes::forgetSidePane(NotePane *pane)
{
    // Loops over the slots' addresses, because clearing a copied pointer would leave the member
    // dangling.
    for (NotePane **slot : {&spv, &svv, &swv, &suv}) {
        if (*slot == pane)
            *slot = nullptr;
    }
}

void NotePanes::stopSidePanes() const
{
    for (NotePane *pane : {svv, spv, swv, suv})
        if (pane)
            pane->stop();
}

void NotePanes::setNoteMode(NoteMode mode) const
{
    for (NotePane *p : {spv, swv, suv}) {
        if (p)
            p->setNoteMode(mode);
    }
}
