#pragma once
#include <QList>
#include <QRectF>

#include "MPDFView.h"

class Background;
class Drawing;
class NotePage;
class PhotoBackground;
class QImage;
class QPainter;
class RichTextView;
class TextForDrawing;

// Drawing a part of a note page on a printer or a PDF writer, layer by layer as the page stacks
// them: paper (with PDF paper), time labels and text, photos, ink and its text boxes. Text is
// drawn as glyphs, so it stays text in a PDF; photos are drawn from their own images. Main thread.
namespace PageSheet {

// The views of one page, all inside `paper`; the photo layer may be absent.
struct Views
{
    Background *paper = nullptr;
    RichTextView *pageText = nullptr; // over its editable text (altText)
    Drawing *ink = nullptr;
    PhotoBackground *photoLayer = nullptr;
};

Views of(const NotePage &page);
// The views of a page whose paper is `paper`: the photo layer is the paper's own child.
Views withPaper(Background *paper, RichTextView *pageText, Drawing *ink);

// A text box of the ink that is printed: on the page, shown and not empty.
bool isShownTextBox(const TextForDrawing *box);

// Draws the part `sheet` of the page (paper coordinates) on `painter`, which maps paper
// coordinates to the device. `pdfPaperScale`: device pixels per paper unit for PDF paper pages,
// whose images `paperImages` gives (pages it has no image for stay white).
void draw(QPainter &painter, const Views &views, const QRectF &sheet, double pdfPaperScale,
          const MPDFView::PageImages &paperImages);

// The same in layers, for a writer that takes the PDF paper's pages one by one as they are
// rendered: the paper's ruling with the PDF paper's place left white, then each paper page that
// paperPagesIn() lists (at the pixel size it gives), then the text, photos and ink over them.
QList<MPDFView::PrintedPage> paperPagesIn(const Views &views, const QRectF &sheet, double pdfPaperScale);
void drawUnderPaperPages(QPainter &painter, const Views &views, const QRectF &sheet);
void drawPaperPage(QPainter &painter, const Views &views, const QRectF &sheet, int page, const QImage &image);
void drawOverPaperPages(QPainter &painter, const Views &views, const QRectF &sheet);

} // namespace PageSheet
