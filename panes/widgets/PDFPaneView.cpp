/*
 * Lays out a PDF's pages to fit a scroll area's width, paints them from a cache of rendered images
 * and puts selections, highlights and ink over them. The inner scroll area forwards its events to
 * the view, which turns viewport positions into page points through one scale and the scroll
 * value. Selections by mouse, highlight bounds and searches share one helper process that gets one
 * ask at a time: asks wait in members, sendTextAsk sends the next, and the answer handlers call it
 * again. setDocument has to come before highlights or ink are loaded, since both are checked
 * against its page count.
 */
#include "PDFPaneView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "ColorPanel.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "DrawingOwner.h"
#include "PanesLog.h"
#include "PdfHelperProcess.h"
#include "PdfPageCache.h"
#include "TakeAwareAlert.h"

namespace {

constexpr double kMargin = 8.0; // view units around and between pages

} // namespace

// The scroll area that shows a PDFPaneView: it passes painting, the mouse, resizing and
// scrolling to the view. Main thread.
class PDFPaneArea : public QAbstractScrollArea
{
public:
    PDFPaneArea(PDFPaneView *view, QWidget *parent) : QAbstractScrollArea(parent), m_view(view)
    {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::StrongFocus);
        // Grey around and between the pages, so that where one page ends shows: painted by the
        // view around the pages it draws (each page covers its place), not filled under them first.
        viewport()->setAutoFillBackground(false);
        // Qt erases nothing before a paint event now, so paint() has to cover every exposed pixel
        // itself, or old content would stay on the screen.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        viewport()->setBackgroundRole(QPalette::Window);
        QPalette pal = viewport()->palette();
        pal.setColor(QPalette::Window, QColor(128, 128, 128));
        viewport()->setPalette(pal);
        verticalScrollBar()->setSingleStep(20);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // A scroll area's content is drawn on its viewport, so the painter opens there; the
        // event's rectangle is then in the same coordinates as pageRect.
        QPainter p(viewport());
        m_view->paint(p, event->rect());
    }
    void resizeEvent(QResizeEvent *event) override
    {
        // The scale comes from the viewport's width, so a resize lays out all pages again; in the
        // continuous modes the anchor keeps the reading position.
        QAbstractScrollArea::resizeEvent(event);
        m_view->layOutPages();
    }
    void scrollContentsBy(int, int) override
    {
        // Runs also for scroll bar moves the view makes itself; userScrolled tells those apart by
        // m_programmaticScroll. The whole viewport is repainted because page positions are worked
        // out from the scroll bar's value at each paint.
        m_view->userScrolled();
        viewport()->update();
    }
    // Qt hands a scroll area its viewport's mouse events, so the positions are viewport
    // coordinates, as pageAt and nearestPageAt expect.
    void mousePressEvent(QMouseEvent *event) override { m_view->mousePress(event); }
    void mouseMoveEvent(QMouseEvent *event) override { m_view->mouseMove(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { m_view->mouseRelease(event); }
    // Turns pages only in the two modes that show one page or one pair at a time; in TwoUp a step
    // is two pages, so page 4 goes to 6. goToPage clamps at the ends of the book. In the
    // continuous modes the keys fall through to the base class.
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_PageDown:
        case Qt::Key_Right:
            if (m_view->displayMode() == BookPageMath::SinglePage ||
                m_view->displayMode() == BookPageMath::TwoUp) {
                m_view->goToPage(m_view->currentPage() +
                                 (m_view->displayMode() == BookPageMath::TwoUp ? 2 : 1));
                return;
            }
            break;
        case Qt::Key_PageUp:
        case Qt::Key_Left:
            if (m_view->displayMode() == BookPageMath::SinglePage ||
                m_view->displayMode() == BookPageMath::TwoUp) {
                m_view->goToPage(m_view->currentPage() -
                                 (m_view->displayMode() == BookPageMath::TwoUp ? 2 : 1));
                return;
            }
            break;
        default:
            break;
        }
        QAbstractScrollArea::keyPressEvent(event);
    }

private:
    // Not owned. The view deletes this area in its own destructor, so the pointer stays valid for
    // the area's life.
    PDFPaneView *m_view;
};

// The parent goes to the scroll area only; the view itself has no QObject parent, so it has to be
// deleted by whoever made it.
PDFPaneView::PDFPaneView(QWidget *parent) : QObject(nullptr)
{
    m_area = new PDFPaneArea(this, parent);
    m_cache = new PdfPageCache(this);
    // Repaints just the page that arrived, with a pixel more on each side because paint() rounds
    // page edges to device pixels. A page that is not laid out has an empty rectangle and needs
    // nothing.
    connect(m_cache, &PdfPageCache::pageReady, this, [this](int page) {
        const QRectF r = pageRect(page);
        if (!r.isEmpty())
            m_area->viewport()->update(r.toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    connect(m_cache, &PdfPageCache::pageFailed, this, [this](int page) {
        // Failed while out of sight: tried again when it comes back.
        if (!inSight(page)) {
            m_cache->retryPage(page);
            return;
        }
        m_area->viewport()->update(pageRect(page).toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    connect(m_cache, &PdfPageCache::failing, this, &PDFPaneView::pagesFailed);
    connect(m_cache, &PdfPageCache::pageSizesRead, this, &PDFPaneView::pageSizesArrived);
}

// The drawings are children of the area's viewport and die with it, so they are taken off the note
// first, while they all still exist.
PDFPaneView::~PDFPaneView()
{
    for (const QPointer<Drawing> &d : m_drawings)
        if (d)
            d->setCurrentNote(nullptr);
    delete m_area;
}

// Replaces the book and everything tied to the old one: ink, highlights, redo list, selection and
// pending text asks. endSearching runs before m_path changes, so the next text ask starts a helper
// on the new file. Highlights and ink for the new book have to be set afterwards.
void PDFPaneView::setDocument(const QString &path, const QList<QSizeF> &pageSizes, const QString &password,
                              PdfHelperProcess *openedHelper, int bookPages)
{
    for (const QPointer<Drawing> &d : m_drawings)
        delete d.data();
    m_drawings.clear();
    m_displayed.clear();
    m_shown.clear();
    m_redoList.clear();
    clearSelection();
    endSearching();
    m_path = path;
    m_password = password;
    m_pageSizes.clear();
    // The page count may exceed the sizes known so far. With bookPages 500 and 20 sizes, n is 500
    // and m_sizesKnown 20; the other 480 pages borrow page 0's size until pageSizesArrived
    // corrects them.
    const int n = path.isEmpty() ? 0
                                 : int(std::min<qsizetype>(std::max<qsizetype>(bookPages, pageSizes.size()),
                                                           PdfHelperProtocol::kMaxPages));
    m_sizesKnown = int(std::min<qsizetype>(pageSizes.size(), n));
    m_pageSizes.reserve(n);
    for (int i = 0; i < n; ++i) {
        QSizeF s = i < m_sizesKnown ? pageSizes.at(i) : m_pageSizes.value(0);
        // Catches zero, negative and NaN sizes, and page 0 when no size is known yet, so the
        // layout never works with an empty page.
        if (!(s.width() > 0 && s.height() > 0))
            s = QSizeF(612, 792);
        m_pageSizes.append(s);
    }
    // The list was emptied above, so every slot starts null; drawingForPage fills one when its
    // page is first needed.
    m_drawings.resize(size_t(n));
    m_storedDrawings = QList<QVariantMap>(n);
    m_currentPage = 0;
    m_anchorPage = 0;
    m_anchorOffset = 0;
    // The renderers open their own copies, with the password the book was opened with.
    m_cache->setFile(n > 0 ? path : QString(), password, openedHelper);
    layOutPages();
}

// Replaces borrowed page sizes with the ones the cache has read. Sizes up to m_sizesKnown are left
// alone, and an answer that knows no more than that is ignored, which saves a needless layout.
void PDFPaneView::pageSizesArrived()
{
    const QList<QSizeF> &sizes = m_cache->openAnswer().pageSizes;
    const int known = int(std::min<qsizetype>(sizes.size(), pageCount()));
    if (known <= m_sizesKnown)
        return;
    for (int i = m_sizesKnown; i < known; ++i) {
        const QSizeF s = sizes.at(i);
        m_pageSizes[i] = s.width() > 0 && s.height() > 0 ? s : QSizeF(612, 792);
    }
    m_sizesKnown = known;
    // The reading position is a page and a point on it, so the page read stays where it is.
    layOutPages();
}

QSizeF PDFPaneView::pageSize(int page) const
{
    return page >= 0 && page < pageCount() ? m_pageSizes.at(page) : QSizeF();
}

// An empty answer means the page has not failed. The advice to scroll away and back works because
// forgetFailuresOutOfSight hands failed pages to the cache for a retry once they leave the view.
QString PDFPaneView::pageProblem(int page) const
{
    switch (m_cache->pageFailure(page)) {
    case PdfPageCache::PageFailure::None:
        return {};
    case PdfPageCache::PageFailure::TimedOut:
        return tr("This page could not be shown: it takes longer to draw than a page may. Scroll away and "
                  "back to try again.");
    case PdfPageCache::PageFailure::OutOfMemory:
        return tr("This page could not be shown: drawing it needs more memory than a page may use. Scroll "
                  "away and back to try again.");
    case PdfPageCache::PageFailure::Crashed:
        return tr("This page could not be shown: drawing it stopped the PDF engine. Scroll away and back to "
                  "try again.");
    case PdfPageCache::PageFailure::NotRendered:
        return tr("This page could not be shown: the PDF engine could not draw it. Scroll away and back to "
                  "try again.");
    }
    return {};
}

// An empty path detaches the cache from the file, and the text helper is stopped too. Layout,
// highlights and ink stay as they are.
void PDFPaneView::stopRendering()
{
    m_cache->setFile(QString());
    endSearching();
}

// Tells the drawings that exist; one built later takes the note from m_note in drawingForPage.
void PDFPaneView::setCurrentNote(DrawingOwner *note)
{
    m_note = note;
    for (const QPointer<Drawing> &d : m_drawings)
        if (d)
            d->setCurrentNote(note);
}

// ---------------------------------------------------------------------------------------------
// Layout

void PDFPaneView::setDisplayMode(BookPageMath::DisplayMode mode)
{
    if (mode == m_displayMode)
        return;
    // The layout alone would keep the old anchor, so goToPage follows to bring the page read back
    // into view. The page number is unchanged, so no page change is announced.
    const int page = m_currentPage;
    m_displayMode = mode;
    layOutPages();
    goToPage(page);
}

// Gives each page its place in content coordinates, which start at the top of the book and ignore
// scrolling. In SinglePage and TwoUp only the shown page or pair gets a rectangle; the others stay
// empty, and the rest of the class reads an empty rectangle as "not laid out". It depends on
// m_currentPage, so that has to be set before the call.
void PDFPaneView::layOutPages()
{
    const int n = pageCount();
    m_content = QList<QRectF>(n);
    const double width = std::max(1, m_area->viewport()->width());
    double widest = 1;
    for (const QSizeF &s : std::as_const(m_pageSizes))
        widest = std::max(widest, s.width());
    const bool twoUp = m_displayMode == BookPageMath::TwoUp || m_displayMode == BookPageMath::TwoUpContinuous;
    const double columns = twoUp ? 2 : 1;
    // Each column has a margin beside it and one more closes the row. With a widest page of 612
    // and a viewport of 628, one column gives (628 - 16) / 612 = 1; two columns give (628 - 24) /
    // 1224, about 0.49. The lower limit keeps the scale positive, as other methods divide by it.
    m_scale = std::max(0.05, (width - kMargin * (columns + 1)) / (widest * columns));

    auto place = [&](int first, int last, double y) {
        // Pages [first, last) side by side at y; answers the bottom of the row.
        double x = kMargin;
        double rowHeight = 0;
        for (int i = first; i < last; ++i) {
            const QSizeF s = m_pageSizes.at(i) * m_scale;
            const double columnWidth = widest * m_scale;
            // Columns are as wide as the book's widest page, and a narrower page is centred in its
            // own. At scale 1, a page 306 wide in a 612 column starts at 8 + 153 = 161.
            m_content[i] = QRectF(x + (columnWidth - s.width()) / 2, y, s.width(), s.height());
            x += columnWidth + kMargin;
            rowHeight = std::max(rowHeight, s.height());
        }
        return y + rowHeight;
    };
    double y = kMargin;
    if (n > 0) {
        // Each row ends with a margin, which is also the gap to the next. Two pages 792 high at
        // scale 1 in one continuous column start at 8 and 808, and the content height becomes
        // 1608.
        switch (m_displayMode) {
        case BookPageMath::SinglePage:
            y = place(m_currentPage, m_currentPage + 1, y) + kMargin;
            break;
        case BookPageMath::TwoUp: {
            // The pair comes from the same function that adjustDrawings uses for its ink window.
            const BookPageMath::PageWindow pair =
                BookPageMath::overlayWindow(BookPageMath::TwoUp, m_currentPage, n);
            y = place(pair.first, pair.last, y) + kMargin;
            break;
        }
        case BookPageMath::SinglePageContinuous:
            for (int i = 0; i < n; ++i)
                y = place(i, i + 1, y) + kMargin;
            break;
        case BookPageMath::TwoUpContinuous:
            for (int i = 0; i < n; i += 2)
                y = place(i, std::min(i + 2, n), y) + kMargin;
            break;
        }
    }
    m_contentHeight = y;
    // The range has to be set before scrollToAnchor, because the scroll bar would cut the anchor's
    // position to the old range.
    updateScrollRange();
    // In the continuous modes the reading position survives a new layout (the first one at the
    // view's real size included): the page read stays where it was in the view.
    if (m_displayMode == BookPageMath::SinglePageContinuous || m_displayMode == BookPageMath::TwoUpContinuous)
        scrollToAnchor();
    // Ink comes after scrolling, as the drawings are placed by pageRect, which depends on the
    // scroll bar's value.
    adjustDrawings();
    forgetFailuresOutOfSight();
    m_area->viewport()->update();
}

// The range is what does not fit: content 1608 high in a viewport of 600 gives 0 to 1008, and
// content that fits gives 0 to 0.
void PDFPaneView::updateScrollRange()
{
    QScrollBar *bar = m_area->verticalScrollBar();
    const int page = m_area->viewport()->height();
    // A shorter range can make the bar move its value. The flag keeps userScrolled from taking
    // that for the user's scrolling and changing the current page and the anchor.
    m_programmaticScroll = true;
    bar->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - page));
    bar->setPageStep(page);
    m_programmaticScroll = false;
}

// The page's place in the whole content, without scrolling; empty for an index out of range or a
// page the mode does not show.
QRectF PDFPaneView::contentRect(int page) const
{
    return page >= 0 && page < m_content.size() ? m_content.at(page) : QRectF();
}

// The same place in viewport coordinates, so it changes with each scroll and should not be kept.
QRectF PDFPaneView::pageRect(int page) const
{
    const QRectF r = contentRect(page);
    if (r.isEmpty())
        return {};
    return r.translated(0, -m_area->verticalScrollBar()->value());
}

// Fails in the margins between pages, where nearestPageAt still finds one. Either result pointer
// may be null.
bool PDFPaneView::pageAt(const QPointF &viewportPoint, int *page, QPointF *pagePoint) const
{
    for (int i = 0; i < m_content.size(); ++i) {
        const QRectF r = pageRect(i);
        if (!r.isEmpty() && r.contains(viewportPoint)) {
            if (page)
                *page = i;
            // Dividing by the scale turns view units into PDF points from the page's top-left
            // corner.
            if (pagePoint)
                *pagePoint = (viewportPoint - r.topLeft()) / m_scale;
            return true;
        }
    }
    return false;
}

// Finds the closest page that is laid out and pulls the point onto it, and fails only when there
// is none. Both result pointers have to be valid, unlike in pageAt.
bool PDFPaneView::nearestPageAt(const QPointF &viewportPoint, int *page, QPointF *pagePoint) const
{
    int best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (int i = 0; i < m_content.size(); ++i) {
        const QRectF r = pageRect(i);
        if (r.isEmpty())
            continue;
        // Distance to the rectangle along each axis, 0 while the point lies within its span. A
        // point 3 units below a page and between its sides has dx 0 and dy 3.
        const double dx = std::max({r.left() - viewportPoint.x(), 0.0, viewportPoint.x() - r.right()});
        const double dy = std::max({r.top() - viewportPoint.y(), 0.0, viewportPoint.y() - r.bottom()});
        const double distance = std::hypot(dx, dy);
        // A strict comparison, so of two pages equally near the earlier one wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    if (best < 0)
        return false;
    const QRectF r = pageRect(best);
    const QPointF clamped(std::clamp(viewportPoint.x(), r.left(), r.right()),
                          std::clamp(viewportPoint.y(), r.top(), r.bottom()));
    *page = best;
    *pagePoint = (clamped - r.topLeft()) / m_scale;
    return true;
}

// Clamps the page into the book, so callers may step past either end; an empty book is left alone.
// The view is fully moved before the change is announced, so a listener that asks for page
// positions gets the new ones.
void PDFPaneView::goToPage(int page)
{
    const int n = pageCount();
    if (n <= 0)
        return;
    page = std::clamp(page, 0, n - 1);
    const bool changed = page != m_currentPage;
    m_currentPage = page;
    if (m_displayMode == BookPageMath::SinglePage || m_displayMode == BookPageMath::TwoUp) {
        // The paged modes lay out only the current page or pair, so turning a page needs a new
        // layout, and the new page starts at its top.
        layOutPages();
        m_programmaticScroll = true;
        m_area->verticalScrollBar()->setValue(0);
        m_programmaticScroll = false;
    } else {
        // Until the view is laid out at its size the scroll bar may not reach the page yet: the
        // anchor puts it there once the layout is known.
        m_anchorPage = page;
        m_anchorOffset = 0;
        scrollToAnchor();
        adjustDrawings();
    }
    m_area->viewport()->update();
    // Going to the page already current still scrolls to its top but announces nothing.
    if (changed) {
        emit currentPageChanged(page);
        if (m_owner)
            m_owner->pageChanged();
    }
}

// Follows the scroll bar: finds the new current page, renews the anchor and moves the ink. After
// the view's own scrolls it only drops failures, since the methods that made them handle page,
// anchor and ink themselves.
void PDFPaneView::userScrolled()
{
    forgetFailuresOutOfSight();
    if (m_programmaticScroll)
        return;
    if (m_displayMode == BookPageMath::SinglePageContinuous ||
        m_displayMode == BookPageMath::TwoUpContinuous) {
        // The page reading at a quarter of the view's height is the current page.
        const double y = m_area->verticalScrollBar()->value() + m_area->viewport()->height() / 4.0;
        // Pages run downwards, so the last one whose top is at or above the quarter line is kept.
        // With a view 600 high scrolled to 700 the line is at 850, and a page starting at 808 is
        // already current.
        int page = 0;
        for (int i = 0; i < m_content.size(); ++i) {
            if (!m_content.at(i).isEmpty() && m_content.at(i).top() <= y)
                page = i;
        }
        const bool changed = page != m_currentPage;
        m_currentPage = page;
        m_anchorPage = page;
        // Kept in page points, not view units, so it holds at another scale; scrollToAnchor does
        // the reverse. For a page top of 808, scroll value 1000 and scale 1 it is 1000 - 800 =
        // 200.
        m_anchorOffset =
            (m_area->verticalScrollBar()->value() - (contentRect(page).top() - kMargin)) / m_scale;
        if (changed) {
            emit currentPageChanged(page);
            if (m_owner)
                m_owner->pageChanged();
        }
    }
    adjustDrawings();
}

bool PDFPaneView::inSight(int page) const
{
    const QRectF r = pageRect(page);
    return !r.isEmpty() && r.intersects(QRectF(m_area->viewport()->rect()));
}

// Gives a failed page another chance only once it is out of view. Retrying it while visible could
// fail over and over and would take away the message the user is reading.
void PDFPaneView::forgetFailuresOutOfSight()
{
    for (const int page : m_cache->failedPages())
        if (!inSight(page))
            m_cache->retryPage(page);
}

// Puts the anchor's point back at the top of the view. An offset of 200 on a page that now starts
// at 1600, at scale 2, scrolls to 1600 - 8 + 400 = 1992. An anchor page that is not laid out
// leaves the scroll bar alone.
void PDFPaneView::scrollToAnchor()
{
    const QRectF content = contentRect(m_anchorPage);
    if (content.isEmpty())
        return;
    m_programmaticScroll = true;
    m_area->verticalScrollBar()->setValue(
        int(std::lround(content.top() - kMargin + m_anchorOffset * m_scale)));
    m_programmaticScroll = false;
}

// Brings a rectangle in page points into view and does not scroll when it is already wholly
// visible.
void PDFPaneView::scrollToPageRect(int page, const QRectF &rect)
{
    if (page < 0 || page >= pageCount())
        return;
    // In the paged modes the page may have no place yet; goToPage lays it out, so contentRect is
    // read again below.
    if (contentRect(page).isEmpty())
        goToPage(page);
    const QRectF content = contentRect(page);
    const double top = content.top() + rect.top() * m_scale;
    const double bottom = content.top() + rect.bottom() * m_scale;
    QScrollBar *bar = m_area->verticalScrollBar();
    const int viewHeight = m_area->viewport()->height();
    // Leaves a third of the view above the target for context: a top at 2000 in a view 600 high
    // scrolls to 1800. The move is not marked as programmatic, so userScrolled updates the current
    // page and the anchor from it.
    if (top < bar->value() || bottom > bar->value() + viewHeight)
        bar->setValue(int(top - viewHeight / 3.0));
}

// ---------------------------------------------------------------------------------------------
// Painting

void PDFPaneView::paint(QPainter &painter, const QRect &exposed)
{
    const qreal dpr = m_area->viewport()->devicePixelRatioF();
    // The grey where no page lies: the exposed area less the whole pixels of each page shown.
    QRegion around(exposed);
    for (int i = 0; i < m_content.size(); ++i) {
        const QRectF r = pageRect(i);
        if (r.isEmpty() || !r.intersects(exposed))
            continue;
        // Rounded inwards, so only pixels the page covers completely are left out of the grey;
        // partly covered edges are filled first and painted over. QRect's corner is inclusive,
        // hence the - 1: a right edge at 620.4 gives 619 as the last whole pixel.
        const QPoint topLeft(int(std::ceil(r.left())), int(std::ceil(r.top())));
        const QPoint bottomRight(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1);
        around -= QRect(topLeft, bottomRight);
    }
    for (const QRect &rect : around)
        painter.fillRect(rect, m_area->viewport()->palette().color(QPalette::Window));
    for (int i = 0; i < m_content.size(); ++i) {
        const QRectF r = pageRect(i);
        if (r.isEmpty() || !r.intersects(exposed))
            continue;
        // The page on whole device pixels, its image exactly as large: drawn as it is, without
        // scaling, a copy of its rows.
        const QRect device(
            QPoint(int(std::lround(r.left() * dpr)), int(std::lround(r.top() * dpr))),
            QPoint(int(std::lround(r.right() * dpr)) - 1, int(std::lround(r.bottom() * dpr)) - 1));
        // Each edge is rounded by itself, so neighbouring repaints agree on the page's pixels. At
        // a ratio of 1.5 a page from 8 to 620.4 takes device pixels 12 to 930, and an image 919
        // wide is asked for.
        const QSize pixels = device.size();
        const QRectF shown(QPointF(device.topLeft()) / dpr, QSizeF(pixels) / dpr);
        if (const QImage image = m_cache->image(i, pixels); !image.isNull()) {
            // In device pixels, where the image's pixels are the screen's.
            painter.save();
            // Undoes the painter's device pixel ratio, so that one unit is one screen pixel while
            // the image is drawn.
            painter.scale(1 / dpr, 1 / dpr);
            painter.drawImage(device.topLeft(), image);
            painter.restore();
        } else if (const QImage standIn = m_cache->anyImage(i); !standIn.isNull()) {
            // At another size, until the right one is made.
            painter.drawImage(shown, standIn);
        } else {
            painter.fillRect(shown, Qt::white);
            if (const QString problem = pageProblem(i); !problem.isEmpty()) {
                painter.save();
                painter.setPen(QColor(90, 90, 90));
                const double margin = std::min(r.width(), r.height()) / 10;
                painter.drawText(r.adjusted(margin, margin, -margin, -margin),
                                 Qt::AlignCenter | Qt::TextWordWrap, problem);
                painter.restore();
            }
        }
        // Drawn over whichever of the three came before, so highlights and the selection show even
        // while the page's image is still being made.
        paintOverlay(painter, i, r, m_scale);
    }
    if (!m_selectedSquare.isEmpty()) {
        QColor c = m_area->palette().color(QPalette::Highlight);
        c.setAlphaF(0.5f);
        painter.fillRect(m_selectedSquare, c);
    }
}

// Maps polygons from page points onto any target by its top-left corner and a scale, so it does
// not depend on the view's own layout or scroll position.
void PDFPaneView::paintOverlay(QPainter &painter, int page, const QRectF &target, double scale,
                               bool multiply) const
{
    auto fill = [&](const QList<QPolygonF> &bounds, const QColor &color) {
        for (const QPolygonF &polygon : bounds) {
            QPolygonF mapped;
            mapped.reserve(polygon.size());
            for (const QPointF &pt : polygon)
                mapped.append(target.topLeft() + pt * scale);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPolygon(mapped);
        }
    };
    painter.save();
    // Multiplied into the page, so the text under a highlight stays black.
    if (multiply)
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    // Highlights whose bounds the helper has not answered yet have no polygons and paint nothing.
    for (const Shown &s : m_shown)
        if (s.record.page == page)
            fill(s.bounds, s.color);
    painter.restore();
    QColor selected = QColor(60, 120, 215);
    selected.setAlphaF(0.35f);
    // Painted after the restore, so the selection is blended normally even when the highlights are
    // multiplied. A range without bounds, as setSearchPosition makes, stays invisible.
    for (const PageRange &range : m_selection.ranges)
        if (range.page == page)
            fill(range.bounds, selected);
}

// ---------------------------------------------------------------------------------------------
// Mouse

void PDFPaneView::setPhotoMode(bool on)
{
    // The mode takes effect only while m_enabled is off; with it on, the mouse handlers select
    // text. Leaving the mode drops a half-drawn square.
    m_photoMode = on;
    if (!on)
        setSelectedSquare({});
}

void PDFPaneView::setSelectedSquare(const QRectF &rect)
{
    m_selectedSquare = rect;
    m_area->viewport()->update();
}

// Starts one of three things: with the view disabled, a message or, in photo mode, a square; with
// it enabled, a text selection. An enabled press clears the old selection, so a plain click
// deselects.
void PDFPaneView::mousePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF pos = event->position();
    if (!m_enabled && !m_photoMode) {
        QString text =
            tr("Select Mode cannot be used directly on the PDF. Click on text, drawings, or photos on "
               "the Note side, and it will scroll the PDF to the page where they were added.");
        TakeAwareAlert::show(m_area, QMessageBox::Information, QString(), text, tr("Ok"));
        return;
    }
    if (!m_enabled) {
        m_mouseDown = pos;
        setSelectedSquare({});
        return;
    }
    clearSelection();
    // A highlight still waiting for the last drag's answer is called off, as this press has just
    // cleared that selection.
    m_highlightWhenSelected = false;
    // A drag that begins off the pages selects nothing, even if it later crosses one.
    m_selecting = pageAt(pos, &m_dragPage, &m_dragPoint) && pageCount() > 0;
}

void PDFPaneView::mouseMove(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (!m_enabled && m_photoMode) {
        // Normalized, because the drag may go up or to the left of where it began.
        setSelectedSquare(QRectF(m_mouseDown, pos).normalized());
        return;
    }
    if (!m_enabled || !m_selecting || pageCount() == 0)
        return;
    // The drag may go on into other pages; off the pages it selects to the nearest one's edge.
    int page = -1;
    QPointF end;
    if (!nearestPageAt(pos, &page, &end))
        return;
    // Asks for the whole stretch from the press point to the current one each time. A newer ask
    // overwrites one still waiting, so a fast drag leaves no queue behind.
    PdfHelperProtocol::SelectAsk ask;
    ask.fromPage = m_dragPage;
    ask.from = m_dragPoint;
    ask.toPage = page;
    ask.to = end;
    m_waitingSelect = ask;
    m_selectingText = true;
    sendTextAsk();
}

void PDFPaneView::mouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (!m_enabled) {
        if (m_photoMode) {
            // The square has to stay set while the owner imports the photo, and is cleared only
            // afterwards. A click without a drag gives an empty square and imports nothing.
            m_selectedSquare = QRectF(m_mouseDown, event->position()).normalized();
            if (m_owner && !m_selectedSquare.isEmpty())
                m_owner->importPhotoFromVideo();
            setSelectedSquare({});
        }
        return;
    }
    if (!m_selecting)
        return;
    mouseMove(event); // the release point ends the selection
    m_selecting = false;
    // Highlighted once the helper answers for the release point.
    m_highlightWhenSelected = m_mode > 0;
    // No ask is under way, so no answer will come to set off the highlight; what is already
    // selected is highlighted at once and the flag is taken back.
    if (!m_selectingText) {
        m_highlightWhenSelected = false;
        if (m_mode > 0 && !m_selection.text.isEmpty())
            delayedHighlight();
    }
}

// ---------------------------------------------------------------------------------------------
// Selection and search

namespace {

PDFPaneView::PageRange rangeOf(int page, const QPdfSelection &selection)
{
    return {page,
            selection.startIndex(),
            selection.endIndex(),
            selection.text(),
            selection.bounds(),
            selection.boundingRectangle()};
}

} // namespace

// Shows a selection made elsewhere as a single range on one page; an invalid selection or a
// negative page clears the current one.
void PDFPaneView::setCurrentSelection(int page, const QPdfSelection &selection)
{
    if (!selection.isValid() || page < 0) {
        clearSelection();
        return;
    }
    const PageRange range = rangeOf(page, selection);
    m_selection = {page, range.start, range.end, range.text, range.bounds, range.boundingRect, {range}};
    m_area->viewport()->update();
}

void PDFPaneView::clearSelection()
{
    m_selection = {};
    m_area->viewport()->update();
}

// Sets only the place where findNext goes on from. Without text or bounds the range paints
// nothing, and delayedHighlight refuses it. An impossible position clears the selection, so the
// next search starts at an end of the book.
void PDFPaneView::setSearchPosition(int page, int start, int end)
{
    if (page < 0 || page >= pageCount() || start < 0 || end < start) {
        clearSelection();
        return;
    }
    m_selection = {};
    m_selection.page = page;
    m_selection.start = start;
    m_selection.end = end;
    m_selection.ranges = {PageRange{page, start, end, {}, {}, {}}};
    m_area->viewport()->update();
}

// True means only that the search was asked; the outcome comes later through searchFinished or
// searchFailed. Empty or overlong text and an empty book answer false, and no signal follows.
bool PDFPaneView::findNext(const QString &text, bool backwards)
{
    const int n = pageCount();
    if (text.isEmpty() || n == 0 || text.size() > PdfHelperProtocol::kMaxSearchText)
        return false;
    // Forwards: matches starting at `from` or later; backwards: starting at `from` or earlier.
    // After (or before) the current selection, else from the start (or end) of the book.
    const bool hasSelection = m_selection.page >= 0;
    if (!hasSelection)
        qCDebug(lcPanes) << "No initial selection";
    PdfHelperProtocol::FindAsk ask;
    ask.text = text;
    ask.backwards = backwards;
    ask.page = hasSelection ? m_selection.page : (backwards ? n - 1 : 0);
    // With a selection starting at 10 and ending at 15, the search goes on forwards from 15 and
    // backwards from 9, so it does not find the same match again.
    ask.from = hasSelection ? (backwards ? m_selection.start - 1 : m_selection.end)
                            : (backwards ? PdfHelperProtocol::kWholePage : 0);
    // Replaces a search that is still waiting, so only the newest is sent.
    m_waitingSearch = ask;
    m_searching = true;
    sendTextAsk();
    return true;
}

// Sends at most one waiting ask and may be called at any time: with nothing waiting or a busy
// helper it just returns. It runs again when the helper has opened the book and after each answer,
// so what is left waiting goes out then. Drags go before highlight bounds, and those before
// searches.
void PDFPaneView::sendTextAsk()
{
    if (!m_waitingSearch && !m_waitingSelect && m_waitingBounds.isEmpty())
        return;
    // The helper is started only when text is first asked for. The asks stay in their members
    // until the opened signal calls this method again.
    if (!m_textHelper) {
        m_textHelper = new PdfHelperProcess(this);
        PdfHelperProcess *helper = m_textHelper;
        connect(helper, &PdfHelperProcess::opened, this,
                [this, helper](const PdfHelperProtocol::OpenAnswer &a) {
                    // A signal may still come from a helper that has since been replaced;
                    // comparing the captured pointer with the current one drops it.
                    if (helper != m_textHelper)
                        return;
                    // Another page count means the file is not the one laid out here, so its page
                    // numbers could not be relied on.
                    if (!a.opened() || a.pageCount() != pageCount()) {
                        qCWarning(lcPanes)
                            << "the book could not be opened for its text" << m_path << int(a.status);
                        textHelperFailed();
                        return;
                    }
                    sendTextAsk();
                });
        connect(helper, &PdfHelperProcess::found, this,
                [this, helper](const PdfHelperProtocol::FindAnswer &a, bool answered) {
                    if (helper == m_textHelper)
                        searchAnswered(a, answered);
                });
        connect(helper, &PdfHelperProcess::selected, this,
                [this, helper](const PdfHelperProtocol::SelectAnswer &a, bool answered) {
                    if (helper == m_textHelper)
                        selectionAnswered(a, answered);
                });
        connect(helper, &PdfHelperProcess::boundsRead, this,
                [this, helper](const PdfHelperProtocol::BoundsAnswer &a, bool answered) {
                    if (helper == m_textHelper)
                        boundsAnswered(a, answered);
                });
        // The view has the pages' sizes: the text helper only loads the book.
        helper->open(m_path, m_password, PdfHelperProcess::kOpenLimitMs, true,
                     PdfHelperProtocol::PageSizes::None);
        return;
    }
    if (!m_textHelper->isReady())
        return; // opening, or answering an earlier ask: this one follows
    // The drag first: the user's hand is on the mouse.
    if (m_waitingSelect) {
        m_textHelper->select(*std::exchange(m_waitingSelect, std::nullopt));
        return;
    }
    // Then the highlights the user is looking at, a batch at a time.
    if (!m_waitingBounds.isEmpty()) {
        PdfHelperProtocol::BoundsAsk ask;
        // Tokens are kept in the order of the ranges sent, because boundsAnswered matches the two
        // by position.
        m_askedBounds.clear();
        const qsizetype n = std::min<qsizetype>(m_waitingBounds.size(), PdfHelperProtocol::kMaxBoundsRanges);
        for (qsizetype i = 0; i < n; ++i) {
            const auto &[token, record] = m_waitingBounds.at(i);
            ask.ranges.append({record.page, record.loc, record.len});
            m_askedBounds.append(token);
        }
        m_waitingBounds.remove(0, n);
        m_textHelper->readBounds(ask, m_boundsLimitMs);
        return;
    }
    if (!m_waitingSearch)
        return;
    // Sending empties the member, so if it is set when the answer comes, a newer search was asked
    // in between; searchAnswered relies on this. The drag's ask above works the same way.
    m_textHelper->find(*std::exchange(m_waitingSearch, std::nullopt), m_searchLimitMs);
}

// Gives up all pending text work and reports each kind that was under way. The helper is deleted
// later, not at once, because this can run inside one of its own signals.
void PDFPaneView::textHelperFailed()
{
    // The helper is gone (or never opened the book): a later ask starts another.
    if (m_textHelper)
        m_textHelper->deleteLater();
    m_textHelper = nullptr;
    // What was running is noted before the state is reset, and the signals go out after it, so a
    // slot that starts a new search finds everything clean and its ask is not wiped.
    const bool searched = m_searching;
    const bool selected = m_selectingText;
    const bool highlighted = isReadingHighlights();
    dropBoundsAsks();
    m_waitingSearch.reset();
    m_waitingSelect.reset();
    m_searching = false;
    m_selectingText = false;
    m_highlightWhenSelected = false;
    clearSelection();
    if (searched)
        emit searchFailed();
    if (selected)
        emit selectionFailed();
    if (highlighted)
        emit highlightsFailed();
}

void PDFPaneView::dropBoundsAsks()
{
    // What was not read stays unpainted; its record is kept as the note gave it.
    m_waitingBounds.clear();
    m_askedBounds.clear();
    // Token 0 means no bounds are due. The redo list is included because a highlight can be undone
    // while its bounds are still being read.
    for (Shown &s : m_shown)
        s.boundsToken = 0;
    for (Shown &s : m_redoList)
        s.boundsToken = 0;
}

// Gives the bounds read to the highlights they were asked for. These are found by token, not by
// place in the list, because highlights may have been added, removed or undone since the ask.
void PDFPaneView::boundsAnswered(const PdfHelperProtocol::BoundsAnswer &answer, bool answered)
{
    if (!answered) {
        textHelperFailed();
        return;
    }
    // Emptied before the work, so the next batch sent from here starts a fresh list.
    const QList<quint32> asked = std::exchange(m_askedBounds, {});
    // The helper answers one entry for each range asked (PdfHelperProcess checks it).
    for (qsizetype i = 0; i < asked.size() && i < answer.ranges.size(); ++i) {
        const PdfHelperProtocol::RangeBounds &read = answer.ranges.at(i);
        const auto apply = [&](QList<Shown> &list) {
            for (qsizetype k = 0; k < list.size(); ++k) {
                Shown &s = list[k];
                if (s.boundsToken != asked.at(i))
                    continue;
                if (read.inText) {
                    s.bounds = read.bounds;
                    s.boundsToken = 0;
                } else {
                    qCWarning(lcPanes) << "highlight outside the text of page" << s.record.page
                                       << s.record.loc << s.record.len << "dropped";
                    // The highlight leaves the list altogether, so highlights() no longer returns
                    // it. The lambda returns straight after, as the reference and the index no
                    // longer hold.
                    list.removeAt(k);
                }
                return true;
            }
            return false;
        };
        // Not among the shown ones, so it may have been undone meanwhile. If it is in neither list
        // it was removed or replaced, and the answer is dropped.
        if (!apply(m_shown))
            apply(m_redoList);
    }
    m_area->viewport()->update();
    sendTextAsk(); // more highlights, or a search that waited
}

// Turns the answer, one range for each page, into the current selection. With an ask still
// waiting, m_selectingText stays set, because the drag has no final answer yet.
void PDFPaneView::selectionAnswered(const PdfHelperProtocol::SelectAnswer &answer, bool answered)
{
    if (!answered) {
        textHelperFailed();
        return;
    }
    if (m_waitingSelect) {
        // The mouse moved on meanwhile: the newer position replaces this answer.
        sendTextAsk();
        return;
    }
    m_selectingText = false;
    Selection selection;
    QStringList texts;
    for (const PdfHelperProtocol::FindAnswer &r : answer.ranges) {
        selection.ranges.append({r.page, r.start, r.end, r.text, r.bounds, r.boundingRect});
        texts.append(r.text);
    }
    if (selection.ranges.isEmpty()) {
        clearSelection();
    } else {
        // The selection's own page, position and bounds are those of its first range, and findNext
        // continues from there; the text joins the pages with line breaks.
        const PageRange &first = selection.ranges.first();
        selection.page = first.page;
        selection.start = first.start;
        selection.end = first.end;
        selection.bounds = first.bounds;
        selection.boundingRect = first.boundingRect;
        selection.text = texts.join(QLatin1Char('\n'));
        m_selection = selection;
        m_area->viewport()->update();
    }
    // Completes what mouseRelease began. The flag is cleared whatever the outcome, and a new drag
    // already under way keeps this answer from being highlighted.
    if (std::exchange(m_highlightWhenSelected, false) && !m_selecting && m_mode > 0 &&
        !m_selection.text.isEmpty())
        delayedHighlight();
    sendTextAsk(); // a search that waited
}

void PDFPaneView::searchAnswered(const PdfHelperProtocol::FindAnswer &answer, bool answered)
{
    if (!answered) {
        textHelperFailed();
        return;
    }
    if (m_waitingSearch) {
        // A newer search was asked meanwhile: it replaces this answer.
        sendTextAsk();
        return;
    }
    m_searching = false;
    // A page outside the book means nothing was found. Clearing the selection makes the next
    // findNext start at the beginning, or backwards at the end, so repeating a search wraps
    // around.
    if (answer.page < 0 || answer.page >= pageCount()) {
        qCDebug(lcPanes) << "No search selection";
        clearSelection();
        emit searchFinished(false);
        sendTextAsk();
        return;
    }
    // Goes to the page even if it is already visible as the second of a pair, so the page with the
    // match becomes the current one.
    if (m_displayMode == BookPageMath::SinglePage || m_displayMode == BookPageMath::TwoUp)
        goToPage(answer.page);
    const PageRange range{answer.page, answer.start,  answer.end,
                          answer.text, answer.bounds, answer.boundingRect};
    m_selection = {range.page, range.start, range.end, range.text, range.bounds, range.boundingRect, {range}};
    m_area->viewport()->update();
    scrollToPageRect(answer.page, answer.boundingRect);
    emit searchFinished(true);
    sendTextAsk(); // a drag that waited
}

// Stops text work quietly: unlike textHelperFailed it emits nothing and keeps the selection. The
// signals are disconnected before the stop, so stopping cannot set off the answer handlers.
void PDFPaneView::endSearching()
{
    if (m_textHelper) {
        m_textHelper->disconnect(this);
        m_textHelper->stop();
        m_textHelper->deleteLater();
    }
    m_textHelper = nullptr;
    m_waitingSearch.reset();
    m_searching = false;
    m_waitingSelect.reset();
    m_selectingText = false;
    m_highlightWhenSelected = false;
    dropBoundsAsks();
}

// ---------------------------------------------------------------------------------------------
// Highlights

QVariantList PDFPaneView::highlights() const
{
    return HighlightRecord::listToVariant(highlightRecords());
}

// In the order the highlights were added, which undo relies on, since it takes the last one.
QList<HighlightRecord> PDFPaneView::highlightRecords() const
{
    QList<HighlightRecord> records;
    for (const Shown &s : m_shown)
        records.append(s.record);
    return records;
}

// Replaces all highlights and forgets the redo list. Records hold only a position, so each
// highlight is listed at once but painted only when the helper has read its bounds.
void PDFPaneView::setHighlights(const QVariantList &records)
{
    m_shown.clear();
    m_redoList.clear();
    // An answer still due for earlier highlights finds none of its tokens and is ignored.
    m_waitingBounds.clear();
    for (const HighlightRecord &r : HighlightRecord::listFromVariant(records, pageCount())) {
        Shown s;
        s.record = r;
        s.color = ColorPanel::colorForIndex(r.col);
        // Tokens go on counting across calls, so an answer to an earlier set cannot match a new
        // highlight by chance.
        s.boundsToken = m_nextBoundsToken++;
        m_shown.append(s);
        m_waitingBounds.append({s.boundsToken, r});
    }
    sendTextAsk();
    m_area->viewport()->update();
}

// Highlights the selection, or takes a highlight off when exactly the same range is selected
// again. A selection over pages 3 and 4 makes two records and two undo steps. Answers whether
// anything changed; if not, the selection stays.
bool PDFPaneView::delayedHighlight()
{
    if (m_selection.ranges.isEmpty() || m_selection.text.isEmpty() || m_mode <= 0)
        return false;
    const QString text = m_selection.text;
    // Each page of the selection is a highlight of its own, and each new one an undo step.
    bool removed = false;
    bool changed = false;
    for (const PageRange &range : std::as_const(m_selection.ranges)) {
        HighlightRecord record;
        record.page = range.page;
        record.loc = range.start;
        // The end lies just past the last character: start 100 and end 120 give a length of 20.
        record.len = range.end - range.start;
        if (record.len <= 0)
            continue;
        bool wasShown = false;
        for (int i = 0; i < m_shown.size(); ++i) {
            if (m_shown.at(i).record.sameRange(record)) {
                qCDebug(lcPanes) << "Found a duplicate highlight! REMOVING";
                m_shown.removeAt(i);
                wasShown = true;
                break;
            }
        }
        changed = true;
        if (wasShown) {
            removed = true;
            continue;
        }
        Shown s;
        s.record = record;
        // The record keeps only a table index, so a colour outside the table is painted as chosen
        // now but comes back as index 0 when loaded.
        s.record.col = ColorPanel::colorIndex(m_color);
        s.bounds = range.bounds;
        s.color = m_color;
        m_shown.append(s);
        // A new highlight ends the chance to redo older ones; removing one leaves the redo list as
        // it is.
        m_redoList.clear();
        if (m_note)
            m_note->addUndo(this);
    }
    if (!changed)
        return false;
    // In mode 2 the text is also put into the note, but not if any page of the selection lost a
    // highlight, since the user was then taking one away.
    if (m_mode == 2 && !removed && m_owner) {
        QString inserted = text;
        inserted.remove(QChar(0xF097));
        m_owner->insertHighlightedText(inserted + QLatin1Char('\n'));
    }
    clearSelection();
    qCDebug(lcPanes) << "Highlighting" << m_shown.size() << "sections";
    return true;
}

void PDFPaneView::undo()
{
    qCDebug(lcPanes) << "Undoing in spv";
    // Highlights removed by selecting them again are no steps: there may be nothing to take back.
    if (m_shown.isEmpty())
        return;
    // The whole entry moves over, token included, so bounds that arrive while it is undone still
    // reach it.
    m_redoList.append(m_shown.takeLast());
    m_area->viewport()->update();
}

void PDFPaneView::redo()
{
    if (m_redoList.isEmpty())
        return;
    // Back with the bounds it had, or painted when the helper answers for it.
    m_shown.append(m_redoList.takeLast());
    m_area->viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Ink on pages

Drawing *PDFPaneView::drawingForPage(int page)
{
    // Answers null outside the book. Otherwise it returns the page's drawing, made at the first
    // call, so a long book does not cost a widget for each page.
    if (page < 0 || page >= pageCount())
        return nullptr;
    // A reference into the list, so the assignment below fills the slot. Being a QPointer, it
    // turns null if the drawing is deleted elsewhere.
    QPointer<Drawing> &slot = m_drawings[size_t(page)];
    if (!slot) {
        auto *d = new Drawing(m_area->viewport());
        d->setMustBeTop(false);
        d->setOffsetCorrection(0);
        d->setScale(float(m_scale));
        d->setCurrentNote(m_note);
        // Ink loaded before the page was first needed waits here. If it is only partly readable,
        // the drawing is still used and the reason is logged.
        const QVariantMap stored = m_storedDrawings.value(page);
        if (!stored.isEmpty()) {
            QString reason;
            if (!d->loadRepresentation(stored, &reason))
                qCWarning(lcPanes) << "ink of page" << page << "partly unreadable:" << reason;
        }
        // Made hidden; adjustDrawings shows it once it has its place.
        d->hide();
        slot = d;
    }
    return slot;
}

void PDFPaneView::applyPen(Drawing *d) const
{
    // Clamped before the cast, so any stored or passed number becomes a tool from 0 to 7.
    d->setTool(InkTool(std::clamp(m_inkTool, 0, 7)));
    d->setColor(m_drawingColor);
    d->setLineWidth(float(m_lineWidth));
    d->setDrawThrough(m_drawThrough);
    d->setCurrentNote(m_note);
}

// Keeps drawings visible for just the pages in the overlay window and puts each over its page at
// the current scroll and scale. It has to run after every change of layout, scrolling, page or
// pen.
void PDFPaneView::adjustDrawings()
{
    const BookPageMath::PageWindow window =
        BookPageMath::overlayWindow(m_displayMode, m_currentPage, pageCount(), m_printing);
    // Backwards, so that removing an entry does not shift those still to be checked.
    for (int i = int(m_displayed.size()) - 1; i >= 0; --i) {
        const int page = m_displayed.at(i);
        if (page < window.first || page >= window.last || pageRect(page).isEmpty()) {
            if (Drawing *d = m_drawings[size_t(page)])
                d->hide();
            m_displayed.removeAt(i);
        }
    }
    for (int page = window.first; page < window.last; ++page) {
        const QRectF r = pageRect(page);
        if (r.isEmpty())
            continue;
        Drawing *d = drawingForPage(page);
        applyPen(d);
        d->setGeometry(r.toRect());
        d->setScale(float(m_scale));
        // Raised only when it first appears; later calls just move it and leave the stacking order
        // alone.
        if (!m_displayed.contains(page)) {
            d->show();
            d->raise();
            m_displayed.append(page);
        }
    }
}

QList<int> PDFPaneView::displayedDrawingPages() const
{
    // m_displayed is in the order of showing, so a sorted copy is returned.
    QList<int> pages = m_displayed;
    std::sort(pages.begin(), pages.end());
    return pages;
}

QVariantList PDFPaneView::representation() const
{
    // Each page's record at its page's index, up to the last page with ink; a page without ink
    // before it is an empty record. So a book of a million pages with no ink stores nothing, and
    // notes that hold a full record for every page still read as before.
    QVariantList list;
    for (int i = 0; i < pageCount(); ++i) {
        const Drawing *d = m_drawings[size_t(i)];
        // A drawing that exists holds the current ink. A page without one still has its loaded
        // record, which is passed on unchanged, so ink on pages not shown survives saving.
        const QVariantMap record = d ? d->representation() : m_storedDrawings.at(i);
        if (record.isEmpty() || DrawingModel::isEmptyRecord(record))
            continue;
        // Fills the gap before the page: with ink on page 3 only, three empty records go first and
        // the list has four entries.
        while (list.size() < i)
            list.append(QVariantMap());
        list.append(record);
    }
    return list;
}

// Entry i belongs to page i. Extra entries are ignored, and pages past the end of the list or with
// an unusable entry keep the ink they had.
void PDFPaneView::loadRepresentation(const QVariantList &records)
{
    for (int i = 0; i < records.size(); ++i) {
        if (i >= pageCount()) {
            qCWarning(lcPanes) << "TOO many representations for how many pages we have:" << records.size()
                               << "for" << pageCount();
            break;
        }
        if (records.at(i).typeId() != QMetaType::QVariantMap) {
            qCWarning(lcPanes) << "ink record of page" << i << "is no drawing, skipped";
            continue;
        }
        // A page without ink keeps no record (old notes hold a full one for every page).
        const QVariantMap record = records.at(i).toMap();
        m_storedDrawings[i] = DrawingModel::isEmptyRecord(record) ? QVariantMap() : record;
        // The drawing already exists, so it is emptied and loaded here; for other pages
        // drawingForPage loads the record when it is needed.
        if (Drawing *d = m_drawings[size_t(i)]) {
            d->cleanupForReuse();
            QString reason;
            if (!d->loadRepresentation(m_storedDrawings.at(i), &reason))
                qCWarning(lcPanes) << "ink of page" << i << "partly unreadable:" << reason;
        }
    }
    adjustDrawings();
}

// As with the other pen setters, adjustDrawings hands the change to the pages in the window; a
// page that enters it later gets the pen then.
void PDFPaneView::setDrawingColor(const QColor &color)
{
    m_drawingColor = color;
    adjustDrawings();
}

void PDFPaneView::setLineWidth(double width)
{
    m_lineWidth = width;
    adjustDrawings();
}

void PDFPaneView::setInkTool(int tool)
{
    // Stored as given; applyPen limits it when it is used.
    m_inkTool = tool;
    adjustDrawings();
}

void PDFPaneView::setDrawThrough(bool on)
{
    m_drawThrough = on;
    adjustDrawings();
}
