#pragma once
#include <functional>
#include <map>

#include "NotePane.h"

// Makes a note's side panes: one maker per kind of pane, added by the pane that can be made. The
// application makes one and registers it with the note (NotePanes::setFactory); a kind without
// a maker gets no pane, and the note shows its page alone. Owned by the application; main thread.
class PaneFactory : public NotePaneFactory
{
public:
    // Makes the pane for note; null when it cannot be made. The pane's widget parent owns it.
    using Maker = std::function<NotePane *(KVQNote &note)>;

    // A factory with the makers of every pane this program has.
    PaneFactory();

    // Sets (or, with an empty maker, removes) the maker of a kind.
    void setMaker(NotePaneKind kind, Maker maker);
    bool canMake(NotePaneKind kind) const { return m_makers.count(kind) != 0; }

    NotePane *makePane(KVQNote &note, NotePaneKind kind) override;

private:
    std::map<NotePaneKind, Maker> m_makers;
};
