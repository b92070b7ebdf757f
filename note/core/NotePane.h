#pragma once
#include <QImage>
#include <QVariantMap>

#include "NoteMode.h"
#include "PaneTimeInterface.h"

class KVQNote;
class NoteBookPane;
class NotePrintPane;
class NoteTabsPane;
class NoteVideoPane;
class NoteWebPane;

// Which side pane a note holds. A note has at most one of Book, Video, Web and Universal; the
// paper-book page counter is separate and may sit beside any of them.
enum class NotePaneKind
{
    Book,        // PDF or ePub book
    Video,       // camera or screen takes, or one imported video
    Web,         // browser tabs with history and bookmarks
    Universal,   // tabs mixing web pages, PDFs, files and video
    PageCounter, // paper book: source title and page number
};

// What a note asks of every side pane: its position (PaneTimeInterface), its stored record, the
// note's mode, the window's arrangement and the note's close. What only some panes do is in the
// role interfaces a pane implements when it has them (NoteBookPane, NoteVideoPane, NoteWebPane,
// NoteTabsPane, NotePrintPane); each pane names the roles it has by overriding their accessors
// below, and the note asks for a role with paneRole. The note holds the pane without owning it
// (the pane's widget parent does) and is told through KVQNote::paneWillClose before it goes. Main
// thread.
class NotePane : public PaneTimeInterface
{
public:
    // Stored state. Web and universal panes: the "webView" / "universalView" record.
    virtual QVariantMap representation() const { return {}; }
    virtual bool loadRepresentation(const QVariantMap &) { return true; }

    // The note's tool mode; the pane follows it.
    virtual void setNoteMode(NoteMode) {}
    // Marks the pane's layout button for side by side or stacked; the note arranges the window.
    virtual void horizontal() {}
    virtual void vertical() {}

    // The note is closing: timers, playback, recording and page loads end.
    virtual void stop() {}

    // What the pane shows (the book pane: the camera rectangle dragged over its page), for a photo
    // of the note; null when there is nothing to take.
    virtual QImage imageWithSubviews() { return {}; }

    // The roles the pane has: itself (or a part of it) for each it has, null for the others. A
    // pane has a role only where it says so, never by what it is derived from.
    virtual NoteBookPane *bookRole() { return nullptr; }
    virtual NoteVideoPane *videoRole() { return nullptr; }
    virtual NoteWebPane *webRole() { return nullptr; }
    virtual NoteTabsPane *tabsRole() { return nullptr; }
    virtual NotePrintPane *printRole() { return nullptr; }
};

// The role interface Role of pane, when the pane has it; null otherwise (and for no pane).
template <class Role> Role *paneRole(NotePane *pane) = delete;
template <> inline NoteBookPane *paneRole<NoteBookPane>(NotePane *pane)
{
    return pane ? pane->bookRole() : nullptr;
}
template <> inline NoteVideoPane *paneRole<NoteVideoPane>(NotePane *pane)
{
    return pane ? pane->videoRole() : nullptr;
}
template <> inline NoteWebPane *paneRole<NoteWebPane>(NotePane *pane)
{
    return pane ? pane->webRole() : nullptr;
}
template <> inline NoteTabsPane *paneRole<NoteTabsPane>(NotePane *pane)
{
    return pane ? pane->tabsRole() : nullptr;
}
template <> inline NotePrintPane *paneRole<NotePrintPane>(NotePane *pane)
{
    return pane ? pane->printRole() : nullptr;
}

// Makes the panes of a note. Registered once by the application with NotePanes::setFactory; a
// note without a factory (tests, panes not available) opens with its page and no pane. The
// answer is not owned by the note; null when the pane cannot be made. Main thread.
class NotePaneFactory
{
public:
    virtual ~NotePaneFactory() = default;
    virtual NotePane *makePane(KVQNote &note, NotePaneKind kind) = 0;
};
