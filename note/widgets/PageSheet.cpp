#include "PageSheet.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include "Background.h"
#include "Drawing.h"
#include "MDTextView.h"
#include "MPDFView.h"
#include "NotePage.h"
#include "Photo.h"
#include "PhotoBackground.h"
#include "PhotoManager.h"
#include "RichTextView.h"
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

} // namespace

namespace PageSheet {

Views of(const NotePage &page)
{
    return {page.bg(), page.playText(), page.drawing(), page.photoBackground()};
}

Views withPaper(Background *paper, RichTextView *pageText, Drawing *ink)
{
    return {paper, pageText, ink,
            paper ? paper->findChild<PhotoBackground *>(QString(), Qt::FindDirectChildrenOnly) : nullptr};
}

bool isShownTextBox(const TextForDrawing *box)
{
    return box->isOnPage() && !box->isHidden() && !box->plainText().isEmpty();
}

namespace {

// The PDF paper, with the part of `sheet` it covers in its own coordinates; null without one.
MPDFView *pdfPaperIn(const Views &views, const QRectF &sheet, QRectF *area)
{
    MPDFView *pdf = views.paper ? views.paper->pdfView() : nullptr;
    if (!pdf || pdf->isHidden())
        return nullptr;
    const QPointF origin = pdf->mapTo(views.paper, QPoint(0, 0));
    *area = sheet.translated(-origin).intersected(QRectF(pdf->rect()));
    return pdf;
}

} // namespace

QList<MPDFView::PrintedPage> paperPagesIn(const Views &views, const QRectF &sheet, double pdfPaperScale)
{
    QRectF area;
    MPDFView *pdf = pdfPaperIn(views, sheet, &area);
    return pdf ? pdf->pagesInRect(area, pdfPaperScale) : QList<MPDFView::PrintedPage>();
}

void drawUnderPaperPages(QPainter &painter, const Views &views, const QRectF &sheet)
{
    Background *paper = views.paper;
    if (!paper)
        return;
    painter.save();
    painter.setClipRect(sheet, Qt::IntersectClip);
    paper->drawPaper(painter, sheet);
    if (MPDFView *pdf = paper->pdfView(); pdf && !pdf->isHidden()) {
        inChild(painter, pdf, paper, sheet, [&](const QRectF &area) {
            pdf->drawPagesInRect(painter, area.intersected(QRectF(pdf->rect())), 1, {});
        });
    }
    painter.restore();
}

void drawPaperPage(QPainter &painter, const Views &views, const QRectF &sheet, int page, const QImage &image)
{
    QRectF area;
    MPDFView *pdf = pdfPaperIn(views, sheet, &area);
    if (!pdf || image.isNull())
        return;
    painter.save();
    painter.setClipRect(sheet, Qt::IntersectClip);
    inChild(painter, pdf, views.paper, sheet,
            [&](const QRectF &) { pdf->drawPageInRect(painter, area, page, image); });
    painter.restore();
}

void drawOverPaperPages(QPainter &painter, const Views &views, const QRectF &sheet)
{
    Background *paper = views.paper;
    if (!paper)
        return;
    painter.save();
    painter.setClipRect(sheet, Qt::IntersectClip);

    // The time labels and the text. Each goes on the sheet that holds the top of its line: a line
    // that ends where the sheet begins is clipped away, but its words would still be in the PDF.
    if (RichTextView *pageText = views.pageText) {
        inChild(painter, pageText, paper, sheet, [&](const QRectF &area) {
            QList<MarginLabel> labels = pageText->marginLabelsInRect(area);
            const QList<ParagraphEntry> &lines = pageText->drawingParagraphCache();
            labels.removeIf([&](const MarginLabel &label) {
                const double top = lines.at(label.entry).lineRect.top();
                return top < area.top() || top >= area.bottom();
            });
            pageText->drawMarginLabels(painter, labels);
        });
        if (QTextEdit *text = pageText->altText())
            drawTextOf(painter, text, paper, sheet);
    }

    // Over the text, as the page stacks them outside text mode: photos from the images they were
    // decoded to (later ones on top), then the ink and its text boxes.
    if (PhotoBackground *photoLayer = views.photoLayer; photoLayer && photoLayer->manager()) {
        inChild(painter, photoLayer, paper, sheet, [&](const QRectF &area) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            for (const Photo *photo : photoLayer->manager()->photos()) {
                const QRectF frame = photo->frame().translated(0, Photo::PageOffset);
                if (photo->img().isNull() || !frame.intersects(area))
                    continue;
                // A PDF keeps a photo from a lossless file lossless; others are stored as JPEG.
                painter.setRenderHint(QPainter::LosslessImageRendering, photo->losslessSource());
                painter.drawImage(frame, photo->img());
            }
        });
    }

    if (Drawing *ink = views.ink) {
        inChild(painter, ink, paper, sheet, [&](const QRectF &area) { ink->printInRect(painter, area); });
        for (TextForDrawing *box : ink->textDrawings()) {
            if (isShownTextBox(box))
                drawTextOf(painter, box->text()->editor(), paper, sheet);
        }
    }
    painter.restore();
}

void draw(QPainter &painter, const Views &views, const QRectF &sheet, double pdfPaperScale,
          const MPDFView::PageImages &paperImages)
{
    drawUnderPaperPages(painter, views, sheet);
    if (paperImages) {
        for (const MPDFView::PrintedPage &printed : paperPagesIn(views, sheet, pdfPaperScale))
            drawPaperPage(painter, views, sheet, printed.page, paperImages(printed.page, printed.pixels));
    }
    drawOverPaperPages(painter, views, sheet);
}

} // namespace PageSheet
