#pragma once
#include "NoteCommandTable.h"
#include "NoteMode.h"
#include "NoteSeeking.h"

class KVQNote;
class NotePane;
class NotePaneFactory;
enum class NotePaneKind;

// Which side panes a note has and the order in which the note asks them: at most one of the
// book (spv), video (svv), web (swv) and universal (suv) panes, and the paper book's page counter
// (fpv), which the window makes and shows. None is owned: a pane's owner (the window's layout)
// takes it down and tells the note first. Held by its note (KVQNote); main thread.
class NotePanes
{
public:
    NotePane *spv = nullptr;
    NotePane *svv = nullptr;
    NotePane *swv = nullptr;
    NotePane *suv = nullptr;
    NotePane *fpv = nullptr;

    // The process-wide maker of panes; not owned. Null: notes open without panes.
    static void setFactory(NotePaneFactory *factory);
    static NotePaneFactory *factory();
    // A pane of kind for note from the factory; null without one (the page then shows alone).
    static NotePane *make(KVQNote &note, NotePaneKind kind);

    // The first side pane the note has, in the order suv, swv, spv, svv.
    NotePane *first() const;
    // The side panes as the note's seeks read them; the page counter only while it is shown.
    NoteSeeking::Parts seekingParts(bool showPageCounter, bool audioMode) const;
    // The side panes as the command table weighs them.
    NoteCommandPanes commandPanes(bool showPageCounter) const;
    // Forgets pane wherever a side slot holds it (the page counter is the note's to forget).
    void forgetSidePane(NotePane *pane);
    void forgetSidePanes() { spv = svv = swv = suv = nullptr; }
    // Every side pane stops playing and recording (the note closes).
    void stopSidePanes() const;
    // The note's tool mode for the panes that draw or select: book, web, universal.
    void setNoteMode(NoteMode mode) const;
};
