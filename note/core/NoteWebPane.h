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
    // Title of the shown tab's page; empty without one.
    virtual QString currentTitle() const { return {}; }
    // Shows an address in the current tab, checked as a typed address is (a menu's bookmark).
    virtual void openAddress(const QString &) {}
    // BookmarkEntry arrays ("title", "url").
    virtual QVariantList bookmarks() const { return {}; }
    virtual QVariantList historyList() const { return {}; }
    // The lists after an edit (the list editors); entries keep every key they carry.
    virtual void setBookmarks(const QVariantList &) {}
    // The history list is only what the menus show: replacing it never changes the list of
    // visited pages ("urlList") that the stamps of the note's text point into.
    virtual void setHistoryList(const QVariantList &) {}
    virtual void newTab() {}
    virtual void closeCurrentTab() {}
    // The note is closing: every tab stops and goes.
    virtual void closeTabs() {}
    // The page's video (only the newer browser pane answers them).
    virtual void advanceWebVideo() {}
    virtual void rewindWebVideo() {}
    virtual void pausePlayWebVideo() {}
    // What the pane shows, for the note's error report (tabs, addresses); empty by default.
    virtual QString description() const { return {}; }
};
