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
};
