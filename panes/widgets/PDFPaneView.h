#pragma once
#include <QColor>
#include <QList>
#include <QObject>
#include <QPdfSelection>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

#include "BookPageMath.h"
#include "HighlightRecord.h"
#include "PdfHelperProtocol.h"
#include "UndoItem.h"

class Drawing;
class DrawingOwner;
class PdfHelperProcess;
class PdfPageCache;
class QAbstractScrollArea;
class QMouseEvent;
class QPainter;
class QWidget;

// What the PDF view asks of its pane.
class PDFPaneViewOwner
{
public:
    virtual ~PDFPaneViewOwner() = default;
    // A highlight made with the "highlight and insert" tool: its text goes into the note.
    virtual void insertHighlightedText(const QString &text) = 0;
    // The camera rectangle was dragged: the pane's snapshot of it becomes a photo of the note.
    virtual void importPhotoFromVideo() = 0;
    // The view scrolled or turned to another page.
    virtual void pageChanged() {}
};

// The view of a book pane's PDF: single page, two pages side by side or continuous, scaled to the
// view's width, pages rendered by helper processes (PdfPageCache), its text selected and searched
// and the bounds of its stored highlights read by one more helper (started at the first drag,
// search or stored highlight). Over the pages: text selection, coloured highlights
// (HighlightRecord, each new one an undo step of the note), one ink Drawing per page placed only
// near the current page, and in the note's camera mode the rectangle that becomes a photo. Owned
// by its pane (SimplePDFView), whose child widget `widget()` shows it; main thread.
//
// A class of its own over a scroll area rather than one: its `enabled` switch (the PDF takes the
// mouse itself) must not hide the widget's own.
class PDFPaneView : public QObject, public UndoItem
{
    Q_OBJECT
public:
    explicit PDFPaneView(QWidget *parent);
    ~PDFPaneView() override;

    QAbstractScrollArea *widget() const { return m_area; }

    // The book to show: its file, which the page renderer's helper processes open for themselves
    // (with the password it was opened with), and its pages' sizes in points as a helper read
    // them; nothing of the book is read here. `bookPages`, when more than the sizes given: the book's
    // pages, those after the sizes given laid out at the size of the first until the renderer's
    // helper has read theirs, then moved where they belong with the page read kept in place (in
    // the meantime the first pages are shown). `openedHelper`, when given, has it open already
    // and becomes the first of them (the view takes it). Highlights and overlays of an earlier
    // book are dropped.
    void setDocument(const QString &path, const QList<QSizeF> &pageSizes, const QString &password = QString(),
                     PdfHelperProcess *openedHelper = nullptr, int bookPages = -1);
    // How many of the first pages are laid out at their own size; the rest at the first's.
    int pageSizesKnown() const { return m_sizesKnown; }
    const QString &path() const { return m_path; }
    const QString &password() const { return m_password; }
    // A page's size in points; empty for a page the book does not have.
    QSizeF pageSize(int page) const;
    // Ends the page renderer's helper processes (a view kept hidden only for the note's undo list
    // renders nothing more).
    void stopRendering();
    int pageCount() const { return int(m_pageSizes.size()); }
    // What the view shows in the place of a page that could not be rendered (tried twice, the
    // second time by a fresh helper): why, and that scrolling away and back tries again. Empty
    // for a page that has not failed.
    QString pageProblem(int page) const;

    void setOwner(PDFPaneViewOwner *owner) { m_owner = owner; }
    // The note: time source and undo list of the overlays, and the undo list of the highlights.
    void setCurrentNote(DrawingOwner *note);
    DrawingOwner *currentNote() const { return m_note; }

    // --- layout ---
    BookPageMath::DisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(BookPageMath::DisplayMode mode);
    int currentPage() const { return m_currentPage; }
    // Shows the page (clamped); nothing without pages.
    void goToPage(int page);
    // View units per PDF point.
    double scaleFactor() const { return m_scale; }
    // The page's area in the view's viewport, y down; empty for a page not laid out (single and
    // two-up modes lay out only the shown pages).
    QRectF pageRect(int page) const;
    // The page and the point on it (PDF points from its top-left) under a viewport point.
    bool pageAt(const QPointF &viewportPoint, int *page, QPointF *pagePoint) const;
    // The laid-out page nearest a viewport point and the point clamped onto it (PDF points from
    // its top-left); false when no page is laid out.
    bool nearestPageAt(const QPointF &viewportPoint, int *page, QPointF *pagePoint) const;
    // Scrolls the view so that the rectangle of a page (PDF points) is visible.
    void scrollToPageRect(int page, const QRectF &rect);

    // --- tools ---
    // 0 text selection, 1 highlighter, 2 highlight and insert into the note.
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }
    // The PDF takes the mouse itself (text selection); off in the note's select and camera modes.
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool photoMode() const { return m_photoMode; }
    void setPhotoMode(bool on);
    QColor color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; }
    // The camera rectangle in viewport coordinates; empty when none.
    QRectF selectedSquare() const { return m_selectedSquare; }
    void setSelectedSquare(const QRectF &rect);

    // --- text selection and search ---
    // The text selected on one page: characters [start, end) of its text.
    struct PageRange
    {
        int page = -1;
        int start = 0;
        int end = 0;
        QString text;
        QList<QPolygonF> bounds; // PDF points, page top-left origin
        QRectF boundingRect;
    };
    // The selection: one range on each page it covers, in page order. page, start, end, bounds and
    // boundingRect are those of the first range (page -1 when nothing is selected); text is the
    // whole selected text, the pages' texts joined by line breaks.
    struct Selection
    {
        int page = -1;
        int start = 0;
        int end = 0;
        QString text;
        QList<QPolygonF> bounds;
        QRectF boundingRect;
        QList<PageRange> ranges;
    };
    const Selection &currentSelection() const { return m_selection; }
    void setCurrentSelection(int page, const QPdfSelection &selection);
    // A drag's selection is read by the same helper as the search: asked while the mouse moves
    // (only the newest position waits), shown when it answers; a release with a highlight tool
    // highlights the answer to the release point.
    bool isSelectingText() const { return m_selectingText; }
    void clearSelection();
    // Makes the selection characters [start, end) of a page without asking the document for their
    // text or bounds (nothing is drawn): where the next search starts.
    void setSearchPosition(int page, int start, int end);
    // Searches for the next (or previous) match of text after the selection, case-insensitive,
    // wrapping around once. The book's text is read by a helper process, never here: the match is
    // selected and scrolled into view when it answers (`searchFinished`); a newer search replaces
    // one not answered yet. False when there is nothing to search.
    bool findNext(const QString &text, bool backwards = false);
    bool isSearching() const { return m_searching; }
    // How long the helper may take for one search (ms).
    void setSearchLimitMs(int ms) { m_searchLimitMs = ms; }

    // --- highlights ---
    QVariantList highlights() const; // "BookHighlights"
    // Replaces the shown highlights; records that cannot be read or lie on a page beyond the last
    // are dropped with a log line. Their bounds are read by the text helper, never here: each is
    // painted when they arrive, and one whose range lies beyond its page's text is dropped then.
    // Should the helper fail, the records are kept (and saved) unpainted and `highlightsFailed`
    // tells.
    void setHighlights(const QVariantList &records);
    // Bounds of stored highlights are asked of the text helper and not answered yet.
    bool isReadingHighlights() const { return !m_waitingBounds.isEmpty() || !m_askedBounds.isEmpty(); }
    // How long the helper may take for the bounds of one batch of highlights (ms).
    void setHighlightsLimitMs(int ms) { m_boundsLimitMs = ms; }
    QList<HighlightRecord> highlightRecords() const;
    // Highlights the current selection with the current tool (what a mouse-up does): a range that
    // is highlighted already loses its highlight instead. Returns true when anything changed.
    bool delayedHighlight();
    // One highlight step of the note: the newest shown highlight goes, or comes back.
    void undo() override;
    void redo() override;

    // --- ink on pages ("BookDrawings": one DrawingRecord per page, in page order) ---
    QVariantList representation() const;
    void loadRepresentation(const QVariantList &records);
    void setDrawingColor(const QColor &color);
    void setLineWidth(double width);
    void setInkTool(int tool);
    // Mouse input passes through the overlays to the PDF (off in the note's pen mode).
    void setDrawThrough(bool on);
    bool drawThrough() const { return m_drawThrough; }
    // Places the overlays of the pages near the current page and removes the others.
    void adjustDrawings();
    // The overlay of a page, made when first asked for; null for a page the book lacks.
    Drawing *drawingForPage(int page);
    // Overlays currently placed in the view.
    QList<int> displayedDrawingPages() const;

    // The highlights of a page drawn over target (the page at `scale` painter units per point),
    // for printing. `multiply`: blended into the page (screens), else laid over it at their alpha
    // (PDF files, which have no such blending).
    void paintOverlayForOutput(QPainter &painter, int page, const QRectF &target, double scale,
                               bool multiply) const
    {
        paintOverlay(painter, page, target, scale, multiply);
    }

signals:
    void currentPageChanged(int page);
    // A search was answered: found or not (the selection is cleared then).
    void searchFinished(bool found);
    // The helper could not search the book (it did not open it, crashed or missed its time limit).
    void searchFailed();
    // The same for a drag's selection (nothing is selected then).
    void selectionFailed();
    // The same for the bounds of stored highlights (those not read stay unpainted, and kept).
    void highlightsFailed();
    // The page renderer's helpers kept failing: no page of the book is rendered any more.
    void pagesFailed();

private:
    friend class PDFPaneArea;
    struct Shown
    {
        HighlightRecord record;
        QList<QPolygonF> bounds; // PDF points, page top-left origin
        QColor color;
        // While the text helper reads its bounds: the token its answer is matched by; else 0.
        quint32 boundsToken = 0;
    };

    void layOutPages();
    // The page renderer read the sizes of the pages laid out at the first's size.
    void pageSizesArrived();
    QRectF contentRect(int page) const;
    void updateScrollRange();
    void userScrolled();
    // Pages that failed and are out of sight now are tried again when they come back.
    void forgetFailuresOutOfSight();
    bool inSight(int page) const;
    // Continuous modes: scrolls to the reading position (m_anchorPage, m_anchorOffset).
    void scrollToAnchor();
    void paint(QPainter &painter, const QRect &exposed);
    void paintOverlay(QPainter &painter, int page, const QRectF &target, double scale,
                      bool multiply = true) const;
    void mousePress(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    void mouseRelease(QMouseEvent *event);
    void applyPen(Drawing *drawing) const;
    // Sends the waiting search to the searching helper, starting it when there is none.
    void sendTextAsk();
    void searchAnswered(const PdfHelperProtocol::FindAnswer &answer, bool answered);
    void selectionAnswered(const PdfHelperProtocol::SelectAnswer &answer, bool answered);
    void boundsAnswered(const PdfHelperProtocol::BoundsAnswer &answer, bool answered);
    // The text helper failed: what waited for it is dropped and reported.
    void textHelperFailed();
    // Forgets the bounds asked and to ask; the highlights waiting for them stay unpainted.
    void dropBoundsAsks();
    void endSearching();

    QAbstractScrollArea *m_area = nullptr; // child of the pane
    PdfPageCache *m_cache = nullptr;       // child of this
    QString m_path;                        // the book's file
    QString m_password;                    // lives as long as the book is shown; never logged or written
    // The helper that opens the book for searching it (child of this, made on the first search),
    // the search waiting for it, and whether a search is not answered yet.
    PdfHelperProcess *m_textHelper = nullptr;
    std::optional<PdfHelperProtocol::FindAsk> m_waitingSearch;
    bool m_searching = false;
    std::optional<PdfHelperProtocol::SelectAsk> m_waitingSelect;
    bool m_selectingText = false;
    bool m_highlightWhenSelected = false;
    int m_searchLimitMs = 15000;
    // Stored highlights whose bounds are still to be asked (token and range), and the tokens of
    // those asked, in the order of the ask. A token no highlight holds any more is ignored.
    QList<std::pair<quint32, HighlightRecord>> m_waitingBounds;
    QList<quint32> m_askedBounds;
    quint32 m_nextBoundsToken = 1;
    int m_boundsLimitMs = 15000;
    PDFPaneViewOwner *m_owner = nullptr;
    DrawingOwner *m_note = nullptr;

    QList<QSizeF> m_pageSizes; // points, as the helper answered them
    int m_sizesKnown = 0;      // pages [0, m_sizesKnown) have their own size in m_pageSizes
    QList<QRectF> m_content;   // laid-out pages in content coordinates; empty rect = not shown
    double m_contentHeight = 0;
    double m_scale = 1.0;
    BookPageMath::DisplayMode m_displayMode = BookPageMath::SinglePageContinuous;
    int m_currentPage = 0;
    // The reading position in the continuous modes: a page and how far (PDF points) the view's
    // top lies below the margin above it. Kept in points so that it holds across a new scale.
    int m_anchorPage = 0;
    double m_anchorOffset = 0;
    bool m_programmaticScroll = false;

    int m_mode = 0;
    bool m_enabled = true;
    bool m_photoMode = false;
    QColor m_color = QColor(255, 255, 0); // opaque yellow until a colour is chosen
    QPointF m_mouseDown;
    QRectF m_selectedSquare;
    bool m_selecting = false;
    int m_dragPage = -1;
    QPointF m_dragPoint; // where the drag started on m_dragPage, PDF points

    Selection m_selection;

    QList<Shown> m_shown;    // in the order made
    QList<Shown> m_redoList; // undone highlights with their bounds, newest last

    std::vector<QPointer<Drawing>> m_drawings; // per page, made on demand
    QList<QVariantMap> m_storedDrawings;       // per page: the record to load when it is made
    QList<int> m_displayed;
    QColor m_drawingColor = Qt::black;
    double m_lineWidth = 2.0;
    int m_inkTool = 1;
    bool m_drawThrough = true;
    bool m_printing = false;
};
