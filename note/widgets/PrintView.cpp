/*
 * Cuts the long page of a note into sheets for printing. contentBottom() finds how far down there
 * is something to print, pageOffsets() turns that height and the text's line starts into sheet
 * boundaries, and rectForPage() and sheets() read rectangles from them. The boundaries are
 * computed once and kept, so the page must have its final layout before the first call that needs
 * them.
 */
#include "PrintView.h"

#include "Background.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "LineHeightSource.h"
#include "MDTextView.h"
#include "MPDFView.h"
#include "NotePage.h"
#include "PageSheet.h"
#include "Photo.h"
#include "PhotoBackground.h"
#include "PhotoManager.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "TextForDrawing.h"

PrintView::PrintView(NotePage *page) : m_page(page), m_lines(page ? page->playText() : nullptr) {}

void PrintView::setLineHeightDelegate(LineHeightSource *lines)
{
    m_lines = lines;
    // An empty list makes pageOffsets() compute the boundaries again with the new line source.
    m_pageOffsets.clear();
}

double PrintView::contentBottom() const
{
    if (!m_page)
        return 0;
    QWidget *paper = m_page->bg();
    double bottom = 0;

    RichTextView *pageText = m_page->playText();
    const QString text = pageText->text();
    // Trailing white space does not lengthen the print: for "ab" followed by two line breaks, last
    // goes from 3 to 1. Text of white space alone adds no height.
    qsizetype last = text.size() - 1;
    while (last >= 0 && text.at(last).isSpace())
        --last;
    if (last >= 0)
        bottom = pageText->y() + pageText->locationForBottomOfCharacter(int(last)).y();

    Drawing *ink = m_page->drawing();
    const InkGeometry &geometry = ink->model().geometry();
    for (const DrawingPacket *stroke : ink->model().strokes()) {
        if (stroke->eraser() || stroke->connectedSpots().isEmpty())
            continue;
        const double reach = stroke->lineWidth() * geometry.scale / 2;
        bottom = std::max(bottom, ink->y() + geometry.inkToView(stroke->extremes()).bottom() + reach);
    }
    for (TextForDrawing *box : ink->textDrawings()) {
        if (PageSheet::isShownTextBox(box))
            bottom = std::max(bottom, double(box->mapTo(paper, QPoint(0, box->height())).y()));
    }

    // PDF paper is printed to its last page, written on or not.
    if (MPDFView *pdf = m_page->bg()->pdfView(); pdf && !pdf->isHidden() && !pdf->pageSizes().isEmpty())
        bottom = std::max(bottom, double(pdf->mapTo(paper, QPoint(0, pdf->height())).y()));

    // Photo frames are relative to the photo layer, so its top and the page offset are added to
    // get paper coordinates.
    const double layerTop = m_page->photoBackground()->y();
    for (const Photo *photo : m_page->pm()->photos()) {
        if (!photo->img().isNull())
            bottom = std::max(bottom, layerTop + Photo::PageOffset + photo->frame().bottom());
    }
    return std::min(bottom, double(paper->height()));
}

const QList<double> &PrintView::pageOffsets()
{
    if (m_pageOffsets.isEmpty() && m_page) {
        // An empty page still prints one sheet of paper.
        const double height = std::max(contentBottom(), TopInset + 1);
        // Line origins count from the top of the text, while boundaries count from the top of the
        // paper.
        const double textTop = m_page->playText()->y();
        if (m_lines) {
            m_pageOffsets = computeOffsets(
                height, [this, textTop](int n) { return textTop + m_lines->originForLine(n); });
        } else {
            // A line start that never advances ends the search at once, so each cut falls at the
            // fixed step: a height of 2500 gives 6, 1040, 2074 and 2500, which is three sheets.
            m_pageOffsets = computeOffsets(height, [](int) { return -1.0; });
        }
    }
    return m_pageOffsets;
}

int PrintView::pageCount()
{
    // N sheets have N + 1 boundaries; without a page the list is empty and the count is 0.
    return std::max(0, int(pageOffsets().size()) - 1);
}

QRectF PrintView::rectForPage(int page)
{
    const QList<double> &offsets = pageOffsets();
    if (page < 1 || page >= offsets.size() || !m_page)
        return {};
    const double paperHeight = m_page->bg()->height();
    const double top = offsets.at(page - 1);
    double bottom = std::min(offsets.at(page), paperHeight);
    // The last sheet is filled up with paper beyond the content, as far as the paper goes: from
    // 2074, with content to 2500 on a paper of 3000, it ends at 3000.
    if (page == offsets.size() - 1)
        bottom = std::max(bottom, std::min(top + PageHeight, paperHeight));
    return QRectF(0, top, m_page->bg()->width(), bottom - top);
}

QList<QRectF> PrintView::sheets()
{
    QList<QRectF> all;
    for (int page = 1; page <= pageCount(); ++page)
        all << rectForPage(page);
    return all;
}
