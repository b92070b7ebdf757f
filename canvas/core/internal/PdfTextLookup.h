#pragma once
#include <QPointF>

#include "PdfHelperProtocol.h"

class QPdfDocument;

// Where a point falls in a page's text, for selecting text by dragging over a PDF. Points are PDF
// points from the page's top-left corner; a caret is a position between characters, 0 to the
// length of the page's text. Reads the document it is given: the book pane's (main thread) or
// the helper's own.
namespace PdfTextLookup {

// The number of characters of the page's text; 0 for a page without text or out of range.
int textLength(QPdfDocument &document, int page);

// The caret nearest a point: on a character, before or after it by which half the point is in;
// beside a line, at that line's start or end; between lines, at the start of the next line; below
// the text, at its end (above, at its start).
int caretAt(QPdfDocument &document, int page, const QPointF &point);

// The text a drag selects (see SelectAsk): carets at both points, then the rest of the first
// page's text, every page between and the last page up to its caret.
PdfHelperProtocol::SelectAnswer select(QPdfDocument &document, const PdfHelperProtocol::SelectAsk &ask);

// The match a search asks for (see FindAsk); page -1 when the text is nowhere in the book.
PdfHelperProtocol::FindAnswer find(QPdfDocument &document, const PdfHelperProtocol::FindAsk &ask);

// The bounds of stored ranges of text (see BoundsAsk), one entry per range in the order asked.
PdfHelperProtocol::BoundsAnswer bounds(QPdfDocument &document, const PdfHelperProtocol::BoundsAsk &ask);

} // namespace PdfTextLookup
