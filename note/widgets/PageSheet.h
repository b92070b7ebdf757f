#pragma once
#include <QRectF>

#include "MPDFView.h"

class Background;
class Drawing;
class NotePage;
class PhotoBackground;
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

} // namespace PageSheet
