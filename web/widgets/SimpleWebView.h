#pragma once
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "IconDelegate.h"
#include "MSearchField.h"
#include "NotePane.h"
#include "NotePrintPane.h"
#include "NoteWebPane.h"
#include "TabButton.h"
#include "TabOwner.h"
#include "WebFindState.h"
#include "WebPositions.h"

class KVQNote;
class PaneFrame;
class ProgressTextField;
class QLabel;
class QMenu;
class QToolButton;
class TabButton;
class UISegmentedControl;
class URLIcon;

// The side pane of a web note: a small tabbed browser beside the note page (address field with
// progress and completion, page icon, stop/reload, tabs, back/forward menus, find, zoom, status
// line) and the note's clock: its position is the index of the shown page in the list of visited
// pages plus the page's scroll fraction, and a stamped position brings the page, the scroll and
// the video back. It keeps the note's history, bookmarks and page icons, saved as the "webView"
// record, and draws the margin labels of the note's text. Its address field and back/forward
// control sit in the strip of its frame (PaneFrame), the find row under the tabs. The other
// browser panes (the universal pane, the newer pane) each hold one as their browser and drive it
// (setTabOwner, setTabMaker); none derives from it. Owned by its widget parent (the note window,
// or the pane that drives it); keeps the note without owning it; main thread.
class SimpleWebView final : public QWidget,
                            public NotePane,
                            public NoteWebPane,
                            public NotePrintPane,
                            public TabOwner,
                            public IconDelegate,
                            public MSearchFieldOwner
{
    Q_OBJECT
public:
    static constexpr int kTabStripHeight = 28;
    static constexpr int kStatusHeight = 18;
    // Tabs a pane holds at most; pages asking for more windows are refused.
    static constexpr int kMaxTabs = 50;
    static constexpr double kVideoStep = 10.0; // seconds

    explicit SimpleWebView(KVQNote *owner, QWidget *parent = nullptr);
    ~SimpleWebView() override;

    KVQNote *owner() const;
    PaneFrame *frame() const { return m_frame; }
    MSearchField *search() const;
    UISegmentedControl *directions() const;
    QToolButton *horizontalButton() const;
    NoteMode noteMode() const { return m_noteMode; }

    // --- NotePane ---
    NoteWebPane *webRole() override { return this; }
    NotePrintPane *printRole() override { return this; }
    void horizontal() override;
    void vertical() override;

    // --- the note's clock ---
    double currentTime() const override;
    void setCurrentTime(double time) override;
    UniversalTimecode getUniversalTimeCode() const override;
    void setUniversalCurrentTime(const UniversalTimecode &record) override;
    QVariantMap representation() const override;
    bool loadRepresentation(const QVariantMap &record) override;
    void stop() override;
    void setNoteMode(NoteMode mode) override;

    // --- NoteWebPane ---
    void zoomIn() override;
    void zoomOut() override;
    void forward() override;
    void back() override;
    void showSearchField() override;
    void focusSearchField() override;
    QString currentURL() const override;
    QString currentTitle() const override;
    void openAddress(const QString &address) override;
    // The shown page's first video: kVideoStep seconds on or back, or play and pause.
    void advanceWebVideo() override;
    void rewindWebVideo() override;
    void pausePlayWebVideo() override;
    // --- NotePrintPane ---
    // Print Page: the shown tab's page, after the print panel.
    void printDocument() override;
    QVariantList bookmarks() const override { return m_positions.bookmarks(); }
    QVariantList historyList() const override { return m_positions.historyList(); }
    void setBookmarks(const QVariantList &list) override { m_positions.setBookmarks(list); }
    void setHistoryList(const QVariantList &list) override;

    // --- TabOwner ---
    void makeCurrentTab(TabButton *tab) override;
    void removeTab(TabButton *tab) override;
    TabButton *newBlankTab() override;
    TabButton *newTabForRequest(const QUrl &url) override;
    void addURLToListTitleForTab(const QString &url, const QString &title, TabButton *tab) override;
    // Lists an address without handing it to the application's history (a file a universal tab
    // imported, or a visit of the newer pane), with `extra` keys besides "url" and "title" in a
    // new entry; the address field stays as it is. `usersStep` false: the page came by itself
    // (TabButton::comesBack), and a new entry leaves the note unedited.
    void addSourceToListTitle(const QString &url, const QString &title, const QVariantMap &extra = {},
                              bool usersStep = true);
    // The tab that shows `url`, first in strip order; null when none does.
    TabButton *tabShowing(const QString &url) const;
    void setIconForURLForTab(const QImage &icon, const QString &url, TabButton *tab) override;
    void setProgressForTab(double progress, TabButton *tab) override;
    void updateStatusText() override;
    void clearIcon() override;
    TabButton *currentTab() const override { return m_currentTab; }
    bool mayLoad() const override { return m_mayLoad; }
    void historyChanged(TabButton *tab) override;

    // --- IconDelegate ---
    QImage iconForPage(int index) override;
    QString toolTipForPage(int index) override;
    void renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(QPainter &in,
                                                                 const UniversalTimecode &record,
                                                                 const QPointF &atPoint, double lineHeight,
                                                                 const QFont &font,
                                                                 const QFont &twoLineFont) override;

    // --- tabs ---
    // A pane that drives this browser (the universal pane) answers its tabs in its place: their
    // owner, and the pane that makes a tab current, closes one or opens one for a page, also when
    // the browser does so itself. Null gives the tabs back to this browser.
    void setTabOwner(TabOwner *owner);
    TabOwner *tabOwner() const { return m_tabOwner; }
    // What makeTab makes in this browser's place; unset, a web tab. The blank tab the browser was
    // made with gives way to one the maker makes, which the tab owner makes current.
    void setTabMaker(std::function<TabButton *()> maker);
    const QList<TabButton *> &tabs() const { return m_tabs; }
    void addTab(TabButton *tab) { addTabAtIndex(tab, int(m_tabs.size())); }
    void addTabAtIndex(TabButton *tab, int index);
    void newTab() override;
    void closeCurrentTab() override;
    void closeTabs() override;

    // --- address field, menus, status ---
    ProgressTextField *urlField() const { return m_urlField; }
    URLIcon *pageIcon() const { return m_pageIcon; }
    QToolButton *stopReloadButton() const { return m_stopReload; }
    QLabel *statusField() const { return m_statusField; }
    QLabel *warning() const { return m_warning; }
    QMenu *backMenu() const { return m_backMenu; }
    QMenu *forwardMenu() const { return m_forwardMenu; }
    // Loads what the address field holds (an address, a host name, or words to search for).
    void loadUrl();
    void stopOrReload();
    void updateForwardBackButtons();
    void performUpdateForwardBackButtons();
    // The back and forward menus' items (0 the nearest), as the current tab's kind steps.
    void goBackTo(int menuIndex);
    void goForwardTo(int menuIndex);
    void updateStopReload();
    // The page icon of an address: its host's stored icon, or a generic page icon.
    QImage iconForURL(const QString &url) const;
    int indexOfURL(const QString &url) const { return m_positions.indexOfURL(url); }
    const WebPositions &positions() const { return m_positions; }
    // One line per tab and the current tab's index, for bug reports.
    QString description() const override;
    // The problem-report button at the bottom right: sends the note window's "reportBug:", the
    // note's problem report by mail.
    QToolButton *bugButton() const { return m_bugButton; }
    void reportBug();
    // Places the current tab's strip (a PDF pane's) among this pane's tools, left of the layout
    // buttons, and takes back the strip placed before. Sent when the current tab or its kind
    // changes.
    void updateResidentStrip();
    QWidget *residentBackground() const { return m_residentBackground; }
    // The area the current tab's page fills, below the tabs and the find row.
    QWidget *contentArea() const { return m_content; }

    // --- find and zoom ---
    bool searchFieldShown() const { return m_searchShown; }
    void searchTextDidChange();
    // MSearchFieldOwner
    void findNext(QObject *sender = nullptr) override;
    void findPrev(QObject *sender = nullptr) override;
    double zoomFactor() const;

signals:
    // A visited page was added to (or retitled in) the list; tests and menus follow it.
    void urlListChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The list changed: the application's history menu follows, and a page the user went to is
    // an edit of the note.
    void visitedPagesChanged(bool appended, bool usersStep);
    void layOutWeb();
    // A new tab, not yet added: the tab maker's, else a web tab with its page.
    TabButton *makeTab();
    void layoutTabs();
    void hideSearchField();
    void find(bool backward);
    void publishHistory();
    void runVideoScript(const QString &script);

    QPointer<KVQNote> m_owner;
    TabOwner *m_tabOwner = this; // this, or the pane that drives this browser (its parent)
    std::function<TabButton *()> m_tabMaker;
    PaneFrame *m_frame = nullptr; // child of this
    NoteMode m_noteMode = NoteMode::Selection;
    WebPositions m_positions;
    QList<TabButton *> m_tabs;
    QPointer<TabButton> m_currentTab;
    mutable QHash<int, QImage> m_imageCache; // urlList index → icon of its host
    ProgressTextField *m_urlField = nullptr;
    URLIcon *m_pageIcon = nullptr;
    QToolButton *m_stopReload = nullptr;
    QToolButton *m_bugButton = nullptr;
    // The current tab's strip placed in the tool strip, and the PDF pane it belongs to.
    QPointer<QWidget> m_residentBackground;
    QPointer<QWidget> m_residentPane;
    QToolButton *m_addTabButton = nullptr;
    QLabel *m_statusField = nullptr;
    QLabel *m_warning = nullptr;
    QWidget *m_tabStrip = nullptr;
    QWidget *m_content = nullptr;
    QMenu *m_backMenu = nullptr;
    QMenu *m_forwardMenu = nullptr;
    QTimer m_buttonUpdateTimer;
    WebFindState m_findState;
    bool m_searchShown = false;
    bool m_closing = false;
    bool m_mayLoad = false;
};
