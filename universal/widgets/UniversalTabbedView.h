#pragma once
#include <QColor>
#include <QMap>
#include <QString>

#include <optional>

#include "NoteBookPane.h"
#include "NoteTabsPane.h"
#include "SimpleWebView.h"
#include "TabRecord.h"

class SimplePDFView;
class UniversalTab;

// The side pane of a universal note: a strip of tabs that each show a web page, a PDF or
// converted ePub, a video or audio file, or a preview of another file, under the browser's
// address field. It keeps the note's list of shown sources (a stamp's "urlIndex" points into it),
// the history, bookmarks, site icons and the markups of closed PDF tabs, saved as the
// "universalView" record; reports and restores positions as UniversalTimecode records, draws the
// note's margin labels, takes dropped files and addresses, prints, and gives the note's pen to
// every PDF tab. Owned by its widget parent (the note window); keeps the note without owning it;
// main thread.
class UniversalTabbedView : public SimpleWebView, public NoteTabsPane, public NoteBookPane
{
    Q_OBJECT
public:
    explicit UniversalTabbedView(KVQNote *owner, QWidget *parent = nullptr);
    ~UniversalTabbedView() override;

    UniversalTab *currentUniversalTab() const;
    QList<UniversalTab *> universalTabs() const;
    // The working folder imported files are copied to: the note's, else the one given (tests).
    QString autosavePath() const;
    void setAutosavePath(const QString &folder);

    // --- NotePane: the web role, printing, and the book and tab roles for its tabs ---
    NoteBookPane *bookRole() override { return this; }
    NoteTabsPane *tabsRole() override { return this; }

    // --- the note's clock ---
    double currentTime() const override;
    void setCurrentTime(double time) override;
    UniversalTimecode getUniversalTimeCode() const override;
    void setUniversalCurrentTime(const UniversalTimecode &record) override;
    QVariantMap representation() const override;
    bool loadRepresentation(const QVariantMap &record) override;
    void setNoteMode(int mode) override;
    QImage imageWithSubviews() override;

    // --- tabs ---
    void makeCurrentTab(TabButton *tab) override;
    void removeTab(TabButton *tab) override;
    // A tab for a page that asked for a window: it has its page.
    TabButton *newBlankTab() override;
    TabButton *newTabForRequest(const QUrl &url) override;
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

    // --- NoteWebPane ---
    void forward() override;
    void back() override;
    void showSearchField() override;
    // The web page's find row (the book role's too: a PDF tab searches with its own field).
    void focusSearchField() override { SimpleWebView::focusSearchField(); }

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
    TabButton *makeTab() override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void tabKindChanged(UniversalTab *tab);
    void updateToolsForTab();
    void showAlert(const QString &title, const QString &text);

    QString m_autosavePath;
    QMap<QString, PdfMarkup> m_pdfMarkups;
    std::optional<QColor> m_penColor;
    std::optional<double> m_penWidth;
    std::optional<int> m_inkTool;
    bool m_closing = false;
};
