#pragma once
#include <QString>
#include <QVariantList>

// What a note tells the application when its window becomes main: which kind's menus to show and
// the note's history and bookmarks for the menus. Implemented by the shell's application
// delegate; every operation does nothing by default. Lists are BookmarkEntry arrays ("title",
// "url"). Main thread.
class NoteMenuHost
{
public:
    virtual ~NoteMenuHost() = default;
    virtual void audioBecameMain() {}
    virtual void videoBecameMain() {}
    virtual void bookBecameMain() {}
    virtual void offlineBookBecameMain() {}
    virtual void webBecameMain() {}
    // The universal pane's shown tab decides the menus: tabKind is the pane's own code for a web
    // page, a PDF or a video tab; -1 when the note has no universal pane to ask.
    virtual void universalBecameMain(int /*tabKind*/) {}
    virtual void updateBookmarks(const QVariantList & /*noteBookmarks*/) {}
    virtual void updateClassBookmarks(const QVariantList & /*classBookmarks*/) {}
    virtual void setHistory(const QVariantList & /*history*/) {}
    // The global list (user default "bookmarks") changed.
    virtual void updateGlobalBookmarks() {}
    // A note's browser loaded a page: it goes into the application's web history (History menu).
    virtual void pageVisited(const QString & /*url*/, const QString & /*title*/) {}
};
