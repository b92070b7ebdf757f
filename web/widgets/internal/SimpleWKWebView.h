#pragma once
#include <QList>
#include <QWidget>

#include <functional>

#include "IconDelegate.h"
#include "NotePane.h"
#include "NotePrintPane.h"
#include "NoteWebPane.h"
#include "SimpleWebView.h"
#include "TabOwner.h"

class WKTabButton;

// The second browser pane of web notes: its tabs are WKTabButtons (a page or a PDF each, with
// their own history lists), with what the newer pane adds: opening a position in a new tab,
// matching the window to the page width a position was taken at ("matchWidths"), text selected
// in a page copied into the note ("automaticallyCopy"), visits dated, mobile and desktop addresses
// of a page taken as one, and local files of an earlier working folder relinked to the note's
// own. It is built on no other pane: it holds a browser (a SimpleWebView filling it) for the
// address field, the tab strip, the lists and the find row, makes that browser's tabs and answers
// them (their TabOwner), and names its roles itself. Web notes get the first browser pane; no
// note makes this one. Owned by its widget parent; keeps the note without owning it; main thread.
class SimpleWKWebView : public QWidget,
                        public NotePane,
                        public NoteWebPane,
                        public NotePrintPane,
                        public TabOwner,
                        public IconDelegate
{
    Q_OBJECT
public:
    explicit SimpleWKWebView(KVQNote *owner, QWidget *parent = nullptr);
    ~SimpleWKWebView() override;

    // The browser the pane shows its tabs in, with the address field and the lists.
    SimpleWebView *browser() const { return m_web; }
    KVQNote *owner() const { return m_web->owner(); }
    // The current tab as the kind this pane makes; null without one.
    WKTabButton *currentWKTab() const;

    // --- NotePane: the web role and printing ---
    NoteWebPane *webRole() override { return this; }
    NotePrintPane *printRole() override { return this; }
    void horizontal() override { m_web->horizontal(); }
    void vertical() override { m_web->vertical(); }
    void stop() override { m_web->stop(); }
    void setNoteMode(NoteMode mode) override { m_web->setNoteMode(mode); }

    // --- the note's clock ---
    double currentTime() const override;
    void setCurrentTime(double time) override;
    UniversalTimecode getUniversalTimeCode() const override;
    void setUniversalCurrentTime(const UniversalTimecode &record) override;
    QVariantMap representation() const override { return m_web->representation(); }
    bool loadRepresentation(const QVariantMap &record) override;

    // --- NoteWebPane: the browser's, with the tabs' own history and the page's video ---
    void zoomIn() override { m_web->zoomIn(); }
    void zoomOut() override { m_web->zoomOut(); }
    void forward() override { m_web->forward(); }
    void back() override { m_web->back(); }
    void showSearchField() override { m_web->showSearchField(); }
    void focusSearchField() override { m_web->focusSearchField(); }
    QString currentURL() const override { return m_web->currentURL(); }
    QString currentTitle() const override { return m_web->currentTitle(); }
    void openAddress(const QString &address) override { m_web->openAddress(address); }
    QVariantList bookmarks() const override { return m_web->bookmarks(); }
    QVariantList historyList() const override { return m_web->historyList(); }
    void setBookmarks(const QVariantList &list) override { m_web->setBookmarks(list); }
    void setHistoryList(const QVariantList &list) override { m_web->setHistoryList(list); }
    void newTab() override { m_web->newTab(); }
    // The only tab, with nothing shown, closes the note's window instead.
    void closeCurrentTab() override;
    void closeTabs() override { m_web->closeTabs(); }
    void advanceWebVideo() override;
    void rewindWebVideo() override;
    void pausePlayWebVideo() override;
    QString description() const override { return m_web->description(); }

    // --- NotePrintPane: the shown page ---
    void printDocument() override { m_web->printDocument(); }

    // --- TabOwner: the tabs ask the pane; what concerns the browser alone goes on to it ---
    void makeCurrentTab(TabButton *tab) override;
    void removeTab(TabButton *tab) override { m_web->removeTab(tab); }
    TabButton *newBlankTab() override { return m_web->newBlankTab(); }
    TabButton *newTabForRequest(const QUrl &url) override { return m_web->newTabForRequest(url); }
    void addURLToListTitleForTab(const QString &url, const QString &title, TabButton *tab) override;
    void setIconForURLForTab(const QImage &icon, const QString &url, TabButton *tab) override
    {
        m_web->setIconForURLForTab(icon, url, tab);
    }
    void setProgressForTab(double progress, TabButton *tab) override
    {
        m_web->setProgressForTab(progress, tab);
    }
    void updateStatusText() override { m_web->updateStatusText(); }
    void clearIcon() override { m_web->clearIcon(); }
    TabButton *currentTab() const override { return m_web->currentTab(); }
    bool mayLoad() const override { return m_web->mayLoad(); }
    void historyChanged(TabButton *tab) override { m_web->historyChanged(tab); }

    // --- what only this pane does ---
    bool videoIsPresentOnPage() const;
    void setUniversalCurrentTimeInNewTab(const UniversalTimecode &record);
    void fixWindowWidthForTimecode(const UniversalTimecode &record);
    QString urlForUniversalTimecode(const UniversalTimecode &record) const;
    // The first index of `url`; an address not in the list is added (its own title). -1 for none.
    int urlIndexForUrlString(const QString &url);
    // Text selected in a page: into the note, quoted, when "automaticallyCopy" is 1 or more.
    void highlightedText(const QString &text);
    // An entry naming a file of an earlier working folder, as the file of that name in `folder`.
    static QVariantMap sanitizedURLEntry(const QVariantMap &entry, const QString &folder);

    QWidget *blankBackground() const { return m_blankBackground; }

    // --- IconDelegate ---
    QImage iconForPage(int index) override { return m_web->iconForPage(index); }
    QString toolTipForPage(int index) override { return m_web->toolTipForPage(index); }
    // The margin beside a line: the recording time and the page's video time ("mm:ss"; none for
    // 00:00 or a time below 0), the page icon, and an indicator beside lines of the page the
    // current tab shows. Files shown in a tab get no page labels.
    void renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(QPainter &in,
                                                                 const UniversalTimecode &record,
                                                                 const QPointF &atPoint, double lineHeight,
                                                                 const QFont &font,
                                                                 const QFont &twoLineFont) override;
    // Says which visited entries are the current tab's address (displayLinesMatchingMaxIndex).
    void updateMatchingLines();
    // The find commands while the pane or its page has the focus, by tag: 1 shows and focuses the
    // find field, 2 finds the next match, 3 the previous one, 7 puts the current tab's last
    // selection into the field and focuses it; other tags do nothing.
    void performFindPanelAction(int tag);

    // Replaces the width-matching question (tests): answers 0 match, 1 don't, 2 always, 3 never.
    static void setWidthQuestion(std::function<int()> question);

signals:
    // The indexes of the visited entries of the shown address, and the length of the list.
    void displayLinesMatchingMaxIndex(const QList<int> &indexes, int maxIndex);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateBlankBackground();

    SimpleWebView *m_web = nullptr;       // child of this
    QWidget *m_blankBackground = nullptr; // child of the browser's page area
    bool m_closing = false;
};
