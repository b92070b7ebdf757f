#pragma once
#include <QString>
#include <QVariantList>

// A side pane that browses the web (the web pane, and a universal pane's web tabs): history,
// zoom, search and the bookmarks kept with it. Implemented by those panes; main thread.
class NoteWebPane
{
public:
    virtual ~NoteWebPane() = default;

    virtual void zoomIn() {}
    virtual void zoomOut() {}
    virtual void forward() {}
    virtual void back() {}
    virtual void showSearchField() {}
    virtual void focusSearchField() {}
    // Address of the shown tab; empty for a blank tab.
    virtual QString currentURL() const { return {}; }
    // BookmarkEntry arrays ("title", "url").
    virtual QVariantList bookmarks() const { return {}; }
    virtual QVariantList historyList() const { return {}; }

    // Title of the shown tab; empty when it has none.
    virtual QString currentTitle() const { return {}; }
    // Shows an address in the current tab (the bookmark and history menus). The address comes from
    // a stored list, so the pane loads it under the same scheme rules as one typed by the user.
    virtual void setURL(const QString & /*url*/) {}
    // The lists as edited or added to by the note's commands and the list editors; kept with the
    // pane's record. The history list is only what the menus show: replacing it never changes
    // the list of visited pages ("urlList") that the stamps of the note's text point into.
    virtual void setBookmarks(const QVariantList & /*bookmarks*/) {}
    virtual void setHistoryList(const QVariantList & /*history*/) {}
    virtual void newTab() {}
    virtual void closeCurrentTab() {}
    // What the pane shows, for the note's error report (tabs, addresses); empty by default.
    virtual QString description() const { return {}; }
};
