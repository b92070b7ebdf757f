#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <QUrl>

class TabButton;

// What a browser tab asks of the pane that holds it: everything that concerns more than one tab
// (the address field, the list of visited pages, icons, progress, the status line, opening and
// closing tabs). Implemented by the browser panes; main thread.
class TabOwner
{
public:
    virtual ~TabOwner() = default;

    virtual void makeCurrentTab(TabButton *tab) = 0;
    virtual void removeTab(TabButton *tab) = 0;
    // The new tab, already current; null when the pane refuses one (too many tabs).
    virtual TabButton *newBlankTab() = 0;
    // A background tab just after the current one, loading url (an empty url: the engine loads
    // into it); null when the pane refuses one.
    virtual TabButton *newTabForRequest(const QUrl &url) = 0;
    virtual void addURLToListTitleForTab(const QString &url, const QString &title, TabButton *tab) = 0;
    virtual void setIconForURLForTab(const QImage &icon, const QString &url, TabButton *tab) = 0;
    // 0..1; 0 when a load finished or failed.
    virtual void setProgressForTab(double progress, TabButton *tab) = 0;
    virtual void updateStatusText() = 0;
    virtual void clearIcon() = 0;
    virtual TabButton *currentTab() const = 0;
    // False until the pane's window is shown: tabs keep what they would load until then.
    virtual bool mayLoad() const = 0;
    // The tab's page navigated on its own: the back and forward menus follow.
    virtual void historyChanged(TabButton *) {}
};
