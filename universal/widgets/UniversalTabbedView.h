#pragma once
#include <QColor>
#include <QMap>
#include <QString>
#include <QWidget>

#include <optional>

#include "IconDelegate.h"
#include "NoteBookPane.h"
#include "NotePane.h"
#include "NotePrintPane.h"
#include "NoteTabsPane.h"
#include "NoteWebPane.h"
#include "SimpleWebView.h"
#include "TabOwner.h"
#include "TabRecord.h"

class SimplePDFView;
class UniversalTab;

// The side pane of a universal note: a strip of tabs that each show a web page, a PDF or
// converted ePub, a video or audio file, or a preview of another file, under the browser's
// address field. It keeps the note's list of shown sources (a stamp's "urlIndex" points into it),
// the history, bookmarks, site icons and the markups of closed PDF tabs, saved as the
// "universalView" record; reports and restores positions as UniversalTimecode records, draws the
// note's margin labels, takes dropped files and addresses, prints, and gives the note's pen to
// every PDF tab. It is built on no other pane: it holds a browser (a SimpleWebView filling it)
// for the address field, the tab strip, the lists and the find row, makes that browser's tabs and
// answers them (their TabOwner), and names its roles itself. Owned by its widget parent (the note
// window); keeps the note without owning it; main thread.
class UniversalTabbedView : public QWidget,
                            public NotePane,
                            public NoteWebPane,
                            public NotePrintPane,
                            public NoteTabsPane,
                            public NoteBookPane,
                            public TabOwner,
                            public IconDelegate
{
    Q_OBJECT
public:
    explicit UniversalTabbedView(KVQNote *owner, QWidget *parent = nullptr);
    ~UniversalTabbedView() override;

    // The browser the pane shows its tabs in, with the address field and the lists.
    SimpleWebView *browser() const { return m_web; }
    KVQNote *owner() const { return m_web->owner(); }
    UniversalTab *currentUniversalTab() const;
    QList<UniversalTab *> universalTabs() const;
    // The working folder imported files are copied to: the note's, else the one given (tests).
    QString autosavePath() const;
    void setAutosavePath(const QString &folder);

    // --- NotePane: the web role, printing, and the book and tab roles for its tabs ---
    NoteBookPane *bookRole() override { return this; }
    NoteWebPane *webRole() override { return this; }
    NoteTabsPane *tabsRole() override { return this; }
    NotePrintPane *printRole() override { return this; }
    void horizontal() override { m_web->horizontal(); }
    void vertical() override { m_web->vertical(); }
    // The note closes: every tab stops and goes.
    void stop() override { m_web->stop(); }

    // --- the note's clock ---
    double currentTime() const override;
    void setCurrentTime(double time) override;
    UniversalTimecode getUniversalTimeCode() const override;
    void setUniversalCurrentTime(const UniversalTimecode &record) override;
    QVariantMap representation() const override;
    bool loadRepresentation(const QVariantMap &record) override;
    void setNoteMode(NoteMode mode) override;
    QImage imageWithSubviews() override;

    // --- TabOwner: the tabs ask the pane; what concerns the browser alone goes on to it ---
    void makeCurrentTab(TabButton *tab) override;
    void removeTab(TabButton *tab) override;
    // A tab for a page that asked for a window: it has its page.
    TabButton *newBlankTab() override;
    TabButton *newTabForRequest(const QUrl &url) override;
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

    // --- tabs ---
    // A blank tab right after the current one, made current (files and stamped sources open in it).
    UniversalTab *newBlankFileTab();
    void addURLToListTitleForTab(const QString &url, const QString &title, TabButton *tab) override;
    // The title of the first urlList entry with this address; "No Title" when none has it.
    QString titleForURL(const QString &url) const;
    // The highlights and ink kept for a PDF tab that was closed; empty when none were kept.
    PdfMarkup pdfMarkupFor(const QString &url) const;
    // Imports a file into the current tab, or into a new one when the current tab shows something;
    // false with the reason when it cannot be imported.
    bool importFile(const QString &path, QString *errorText = nullptr);
    // Loads a dropped or given address in the current tab (a new one when that shows a file),
    // through the same rules as the address field; false when the address is refused.
    bool acceptDropOfURL(const QUrl &url, QString *errorText = nullptr);

    // --- NoteWebPane: the browser's, but back, forward and find follow a PDF tab ---
    void forward() override;
    void back() override;
    void showSearchField() override;
    // The web page's find row (the book role's too: a PDF tab searches with its own field).
    void focusSearchField() override { m_web->focusSearchField(); }
    void zoomIn() override { m_web->zoomIn(); }
    void zoomOut() override { m_web->zoomOut(); }
    QString currentURL() const override { return m_web->currentURL(); }
    QString currentTitle() const override { return m_web->currentTitle(); }
    void openAddress(const QString &address) override { m_web->openAddress(address); }
    QVariantList bookmarks() const override { return m_web->bookmarks(); }
    QVariantList historyList() const override { return m_web->historyList(); }
    void setBookmarks(const QVariantList &list) override { m_web->setBookmarks(list); }
    void setHistoryList(const QVariantList &list) override { m_web->setHistoryList(list); }
    void newTab() override { m_web->newTab(); }
    void closeCurrentTab() override { m_web->closeCurrentTab(); }
    void closeTabs() override { m_web->closeTabs(); }
    void advanceWebVideo() override { m_web->advanceWebVideo(); }
    void rewindWebVideo() override { m_web->rewindWebVideo(); }
    void pausePlayWebVideo() override { m_web->pausePlayWebVideo(); }
    QString description() const override { return m_web->description(); }

    // --- NoteTabsPane ---
    void ffwdPressed() override { forward(); }
    void rwdPressed() override { back(); }
    void updateMenus() override;
    // 9 a PDF tab, 1 a video, audio or preview tab, 5 a web or blank tab.
    int menuMask() const;

    // --- NoteBookPane: the current PDF tab, and the pen of every PDF tab ---
    bool openFile(const QString &) override { return true; }
    QString filePath() const override;
    int pageCount() const override;
    void findInPDF() override;

    // --- NotePrintPane: the current tab, a PDF with its highlights and ink ---
    void printDocument() override;
    void setDrawingColor(const QColor &color) override;
    void setLineWidth(double width) override;
    void setInkTool(int tool) override;
    // Gives a new PDF tab the note's pen and mode.
    void applyPen(SimplePDFView *pdfPane) const;

    // --- IconDelegate ---
    QImage iconForPage(int index) override { return m_web->iconForPage(index); }
    QString toolTipForPage(int index) override;
    void renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(QPainter &in,
                                                                 const UniversalTimecode &record,
                                                                 const QPointF &atPoint, double lineHeight,
                                                                 const QFont &font,
                                                                 const QFont &twoLineFont) override;

signals:
    // The current tab changed kind or showed its file (tests and menus follow it).
    void currentTabChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // A new blank tab of this pane, not yet added; the browser makes its tabs here.
    TabButton *makeTab();
    void tabKindChanged(UniversalTab *tab);
    void updateToolsForTab();
    void showAlert(const QString &title, const QString &text);

    SimpleWebView *m_web = nullptr; // child of this
    QString m_autosavePath;
    QMap<QString, PdfMarkup> m_pdfMarkups;
    std::optional<QColor> m_penColor;
    std::optional<double> m_penWidth;
    std::optional<int> m_inkTool;
    bool m_closing = false;
};
