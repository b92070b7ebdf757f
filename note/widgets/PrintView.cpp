#include "PrintView.h"

#include <QGlyphRun>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfDocument>
#include <QRawFont>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include "Background.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "LineHeightSource.h"
#include "MDTextView.h"
#include "MPDFView.h"
#include "NotePage.h"
#include "Photo.h"
#include "PhotoBackground.h"
#include "PhotoManager.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "TextForDrawing.h"

namespace {

// Runs `draw` with the painter moved to `child`'s origin on the paper and the sheet in the
// child's own coordinates.
template <typename Draw>
void inChild(QPainter &painter, QWidget *child, QWidget *paper, const QRectF &sheet, Draw draw)
{
    const QPointF origin = child->mapTo(paper, QPoint(0, 0));
    painter.save();
    painter.translate(origin);
    draw(sheet.translated(-origin));
    painter.restore();
}

// Narrower than any text line: the layout draws the lines that reach this far into the sheet.
constexpr double LineCutSlack = 0.5;

// Glyphs as the layout placed them. The painter carries the page's scale to the printer; the run
// is set in a font of the printed size with only the translation left, because PDF readers piece
// words together badly from a small font magnified by the page transform.
void drawGlyphRunAtPrintedSize(QPainter &painter, QGlyphRun run, const QPointF &at, const QBrush &ink)
{
    const QTransform world = painter.worldTransform();
    const qreal scale = world.m11();
    QRawFont font = run.rawFont();
    font.setPixelSize(font.pixelSize() * scale);
    run.setRawFont(font);
    QList<QPointF> positions = run.positions();
    for (QPointF &position : positions)
        position = (position + at) * scale;
    run.setPositions(positions);
    painter.save();
    painter.setWorldTransform(QTransform::fromTranslate(world.dx(), world.dy()));
    painter.setPen(QPen(ink, 0));
    painter.drawGlyphRun(QPointF(), run);
    painter.restore();
}

// The laid-out text of a document within `clip` (layout coordinates), each run in its format's
// colour on its format's background, without caret, selection or the screen's highlights. A line
// is drawn on the sheet that holds its top.
void drawDocumentText(QPainter &painter, QTextDocument *document, const QPalette &palette, const QRectF &clip)
{
    const QRectF area = clip.adjusted(0, LineCutSlack, 0, -LineCutSlack);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout || !block.isVisible())
            continue;
        const QPointF at = layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QRectF box = line.rect().translated(at);
            if (box.bottom() < area.top() || box.top() > area.bottom())
                continue;
            // Pieces of the line by format: backgrounds first, then the glyphs over them.
            struct Piece
            {
                int from, length;
                QTextCharFormat format;
            };
            QList<Piece> pieces;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const int start = fragment.position() - block.position();
                const int from = std::max(start, line.textStart());
                const int to = std::min(start + fragment.length(), line.textStart() + line.textLength());
                if (from < to)
                    pieces.append({from, to - from, fragment.charFormat()});
            }
            for (const Piece &piece : pieces) {
                if (piece.format.background().style() == Qt::NoBrush)
                    continue;
                const qreal x1 = line.cursorToX(piece.from);
                const qreal x2 = line.cursorToX(piece.from + piece.length);
                painter.fillRect(
                    QRectF(at.x() + std::min(x1, x2), box.top(), std::abs(x2 - x1), box.height()),
                    piece.format.background());
            }
            for (const Piece &piece : pieces) {
                const QBrush ink = piece.format.foreground().style() == Qt::NoBrush
                                       ? palette.brush(QPalette::Text)
                                       : piece.format.foreground();
                for (const QGlyphRun &run : line.glyphRuns(piece.from, piece.length))
                    drawGlyphRunAtPrintedSize(painter, run, at, ink);
            }
        }
    }
}

// The text of a text view, where the view shows it on the paper.
void drawTextOf(QPainter &painter, QTextEdit *edit, QWidget *paper, const QRectF &sheet)
{
    const QPointF scrolled(edit->horizontalScrollBar()->value(), edit->verticalScrollBar()->value());
    inChild(painter, edit->viewport(), paper, sheet, [&](const QRectF &area) {
        painter.translate(-scrolled);
        drawDocumentText(painter, edit->document(), edit->palette(), area.translated(scrolled));
    });
}

bool isShownTextBox(const TextForDrawing *box)
{
    return box->isOnPage() && !box->isHidden() && !box->plainText().isEmpty();
}

} // namespace

PrintView::PrintView(NotePage *page) : m_page(page), m_lines(page ? page->playText() : nullptr) {}

void PrintView::setLineHeightDelegate(LineHeightSource *lines)
{
    m_lines = lines;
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
        if (isShownTextBox(box))
            bottom = std::max(bottom, double(box->mapTo(paper, QPoint(0, box->height())).y()));
    }

    // PDF paper is printed to its last page, written on or not.
    if (MPDFView *pdf = m_page->bg()->pdfView(); pdf && !pdf->isHidden() && pdf->document()->pageCount() > 0)
        bottom = std::max(bottom, double(pdf->mapTo(paper, QPoint(0, pdf->height())).y()));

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
        const double textTop = m_page->playText()->y();
        if (m_lines) {
            m_pageOffsets = computeOffsets(
                height, [this, textTop](int n) { return textTop + m_lines->originForLine(n); });
        } else {
            m_pageOffsets = computeOffsets(height, [](int) { return -1.0; });
        }
    }
    return m_pageOffsets;
}

int PrintView::pageCount()
{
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
    if (page == offsets.size() - 1)
        bottom = std::max(bottom, std::min(top + PageHeight, paperHeight));
    return QRectF(0, top, m_page->bg()->width(), bottom - top);
}

bool PrintView::render(QPagedPaintDevice *device, QPainter *painter, int fromPage, int toPage)
{
    const int count = pageCount();
    const int first = std::clamp(fromPage, 1, std::max(1, count));
    const int last = toPage <= 0 ? count : std::min(toPage, count);
    // Paper units are points; the device counts in its own resolution.
    const double pointToDevice = device->logicalDpiY() / 72.0;
    const QRectF paintRect = device->pageLayout().paintRectPixels(device->logicalDpiY());
    const QRectF fullRect = device->pageLayout().fullRectPixels(device->logicalDpiY());
    // The painter's origin is the paint rectangle's corner; the content sits ContentMargin points
    // from the sheet's edge, or at the paint rectangle when the printer's margins are wider.
    const double dx = std::max(0.0, ContentMargin * pointToDevice - (paintRect.left() - fullRect.left()));
    const double dy = std::max(0.0, ContentMargin * pointToDevice - (paintRect.top() - fullRect.top()));
    for (int page = first; page <= last; ++page) {
        if (page > first && !device->newPage())
            return false;
        const QRectF sheet = rectForPage(page);
        painter->save();
        painter->translate(dx, dy);
        painter->scale(ContentScale * pointToDevice, ContentScale * pointToDevice);
        painter->translate(0, -sheet.top());
        drawSheet(*painter, sheet);
        painter->restore();
    }
    return true;
}

void PrintView::drawSheet(QPainter &painter, const QRectF &sheet)
{
    if (!m_page)
        return;
    Background *paper = m_page->bg();
    painter.save();
    painter.setClipRect(sheet, Qt::IntersectClip);

    paper->drawPaper(painter, sheet);
    if (MPDFView *pdf = paper->pdfView(); pdf && !pdf->isHidden()) {
        inChild(painter, pdf, paper, sheet, [&](const QRectF &area) {
            pdf->drawPagesInRect(painter, area.intersected(QRectF(pdf->rect())),
                                 ContentScale * PaperImageDpi / 72.0);
        });
    }

    // The time labels and the text. Each goes on the sheet that holds the top of its line: a line
    // that ends where the sheet begins is clipped away, but its words would still be in the PDF.
    RichTextView *pageText = m_page->playText();
    inChild(painter, pageText, paper, sheet, [&](const QRectF &area) {
        QList<MarginLabel> labels = pageText->marginLabelsInRect(area);
        const QList<ParagraphEntry> &lines = pageText->drawingParagraphCache();
        labels.removeIf([&](const MarginLabel &label) {
            const double top = lines.at(label.entry).lineRect.top();
            return top < area.top() || top >= area.bottom();
        });
        pageText->drawMarginLabels(painter, labels);
    });
    drawTextOf(painter, m_page->text(), paper, sheet);

    // Over the text, as the page stacks them outside text mode: photos from the images they were
    // decoded to (later ones on top), then the ink and its text boxes.
    PhotoBackground *photoLayer = m_page->photoBackground();
    inChild(painter, photoLayer, paper, sheet, [&](const QRectF &area) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const Photo *photo : m_page->pm()->photos()) {
            const QRectF frame = photo->frame().translated(0, Photo::PageOffset);
            if (!photo->img().isNull() && frame.intersects(area))
                painter.drawImage(frame, photo->img());
        }
    });

    Drawing *ink = m_page->drawing();
    inChild(painter, ink, paper, sheet, [&](const QRectF &area) { ink->printInRect(painter, area); });
    for (TextForDrawing *box : ink->textDrawings()) {
        if (isShownTextBox(box))
            drawTextOf(painter, box->text()->editor(), paper, sheet);
    }
    painter.restore();
}
