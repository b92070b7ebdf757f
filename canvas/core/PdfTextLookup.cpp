/*
 * Turns points, search texts and index ranges on PDF pages into text ranges with their rectangles,
 * by way of QPdfDocument's selections. caretAt() maps a point to a caret, a position from 0 to the
 * page's text length; select() runs it on both ends and cuts the span into at most one range a
 * page. find() searches page by page and wraps around, while bounds() looks up ranges already
 * known. No state is kept between calls.
 */
#include "PdfTextLookup.h"

#include <QList>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

QRectF characterBox(QPdfDocument &document, int page, int index)
{
    return document.getSelectionAtIndex(page, index, 1).boundingRectangle();
}

bool hasArea(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

// The character under a point (the engine's own hit tolerance), -1 when none. The engine answers
// a selection between two hit characters only, so the point is paired with the page's last
// character that has a box: a point before it starts the selection.
int characterAt(QPdfDocument &document, int page, int length, const QPointF &point)
{
    constexpr int kTrailingTries = 16; // trailing spaces and line ends have no box
    int last = -1;
    QRectF lastBox;
    // Walks back from the end: with length 100 it tries 99 down to 84, with length 5 it tries 4
    // down to 0. If none has an area the answer is -1, and caretAt() goes by the lines instead.
    for (int i = length - 1; i >= std::max(0, length - kTrailingTries); --i) {
        lastBox = characterBox(document, page, i);
        if (hasArea(lastBox)) {
            last = i;
            break;
        }
    }
    if (last < 0)
        return -1;
    if (lastBox.contains(point))
        return last;
    const QPdfSelection s = document.getSelection(page, point, lastBox.center());
    if (!s.isValid() || s.startIndex() < 0 || s.startIndex() >= length)
        return -1;
    return s.startIndex();
}

// Picks the side by the half of the box hit: for character 7 spanning x 10 to 20, x 12 gives caret
// 7 and x 18 gives 8. Without a box the caret stays before the character.
int caretBeside(QPdfDocument &document, int page, int index, double x)
{
    const QRectF box = characterBox(document, page, index);
    return index + (hasArea(box) && x > box.center().x() ? 1 : 0);
}

} // namespace

namespace PdfTextLookup {

int textLength(QPdfDocument &document, int page)
{
    if (page < 0 || page >= document.pageCount())
        return 0;
    return int(document.getAllText(page).text().size());
}

int caretAt(QPdfDocument &document, int page, const QPointF &point)
{
    if (page < 0 || page >= document.pageCount())
        return 0;
    const QPdfSelection all = document.getAllText(page);
    const int length = int(all.text().size());
    if (length <= 0)
        return 0;
    const int hit = characterAt(document, page, length, point);
    if (hit >= 0)
        return caretBeside(document, page, hit, point.x());

    // Off the characters: by the text's lines (the engine's rectangles, one or more a line).
    QList<QRectF> lines;
    for (const QPolygonF &polygon : all.bounds())
        if (hasArea(polygon.boundingRect()))
            lines.append(polygon.boundingRect());
    if (lines.isEmpty())
        return length;
    const QRectF *beside = nullptr;
    double nearest = std::numeric_limits<double>::max();
    const QRectF *below = nullptr;
    for (const QRectF &r : std::as_const(lines)) {
        if (point.y() >= r.top() && point.y() <= r.bottom()) {
            // Sideways distance to the piece, 0 within its width: for a piece from 50 to 100, x 30
            // and x 120 both give 20.
            const double dx =
                point.x() < r.left() ? r.left() - point.x() : std::max(0.0, point.x() - r.right());
            if (dx < nearest) {
                nearest = dx;
                beside = &r;
            }
        } else if (r.top() > point.y() && (!below || r.top() < below->top())) {
            below = &r;
        }
    }
    // The line below starts at its leftmost piece (a line's pieces differ a little in height).
    if (below) {
        // Taken once before the loop, because below moves to other pieces inside it; a centre read
        // anew each time could drift to a neighbouring line.
        const double y = below->center().y();
        for (const QRectF &r : std::as_const(lines))
            if (r.top() <= y && r.bottom() >= y && r.left() < below->left())
                below = &r;
    }
    if (beside) {
        // Probes just inside the piece's nearer end: 1 in from the edge, or a quarter of the width
        // when that is less, so a piece 2 wide is probed 0.5 in. The left end gives the caret
        // before the character hit, the right end the one after it. A miss falls through to the
        // line below.
        const double inset = std::min(1.0, beside->width() / 4);
        const bool before = point.x() <= beside->center().x();
        const QPointF probe(before ? beside->left() + inset : beside->right() - inset, beside->center().y());
        const int at = characterAt(document, page, length, probe);
        if (at >= 0)
            return before ? at : at + 1;
    }
    // Reached when no line is level with the point or the probe beside it missed: the caret goes
    // before the character that starts the line below.
    if (below) {
        const QPointF probe(below->left() + std::min(1.0, below->width() / 4), below->center().y());
        const int at = characterAt(document, page, length, probe);
        if (at >= 0)
            return at;
        return 0;
    }
    return length;
}

PdfHelperProtocol::SelectAnswer select(QPdfDocument &document, const PdfHelperProtocol::SelectAsk &ask)
{
    PdfHelperProtocol::SelectAnswer answer;
    answer.id = ask.id;
    const int n = document.pageCount();
    if (ask.fromPage < 0 || ask.toPage < 0 || ask.fromPage >= n || ask.toPage >= n)
        return answer;
    int fromPage = ask.fromPage;
    int toPage = ask.toPage;
    int fromCaret = caretAt(document, fromPage, ask.from);
    int toCaret = caretAt(document, toPage, ask.to);
    // Puts the ends in reading order, carets along with their pages: page 3 caret 10 to page 1
    // caret 4 becomes page 1 from 4 to its end, all of page 2, and page 3 up to 10.
    if (toPage < fromPage || (toPage == fromPage && toCaret < fromCaret)) {
        std::swap(fromPage, toPage);
        std::swap(fromCaret, toCaret);
    }
    for (int page = fromPage; page <= toPage; ++page) {
        const int length = textLength(document, page);
        const int start = page == fromPage ? std::clamp(fromCaret, 0, length) : 0;
        const int end = page == toPage ? std::clamp(toCaret, 0, length) : length;
        if (end <= start)
            continue;
        const QPdfSelection s = document.getSelectionAtIndex(page, start, end - start);
        if (!s.isValid() || s.text().isEmpty() || s.endIndex() <= s.startIndex())
            continue;
        PdfHelperProtocol::FindAnswer range;
        // The indexes are the engine's rather than start and end, so they agree with the text and
        // bounds of the same selection.
        range.page = page;
        range.start = s.startIndex();
        range.end = s.endIndex();
        range.text = s.text();
        range.bounds = s.bounds().mid(0, PdfHelperProtocol::kMaxBounds);
        range.boundingRect = s.boundingRectangle();
        answer.ranges.append(range);
    }
    return answer;
}

PdfHelperProtocol::FindAnswer find(QPdfDocument &document, const PdfHelperProtocol::FindAsk &ask)
{
    using PdfHelperProtocol::kWholePage;
    PdfHelperProtocol::FindAnswer answer;
    answer.id = ask.id;
    const int n = document.pageCount();
    if (n <= 0 || ask.text.isEmpty())
        return answer;
    const bool backwards = ask.backwards;
    int page = std::clamp(ask.page, 0, n - 1);
    int from = ask.from;
    // The first pass runs from the asked place to the document's end (its start when backwards),
    // the second from the other end. The second takes in the starting page again, so matches on
    // the far side of the asked place are reached. With 5 pages, forwards from page 3: 3, 4, then
    // 0, 1, 2, 3, 4.
    for (int pass = 0; pass < 2; ++pass) {
        for (int step = 0; step < n; ++step) {
            const QString text = document.getAllText(page).text();
            // Backwards, a match may begin at from at the latest, and a negative from skips this
            // page; forwards, a negative from counts as 0.
            qsizetype at = -1;
            if (!backwards)
                at = text.indexOf(ask.text, std::max(0, from), Qt::CaseInsensitive);
            else if (from >= 0)
                at = text.lastIndexOf(ask.text, std::min<qsizetype>(from, text.size()), Qt::CaseInsensitive);
            if (at >= 0) {
                const QPdfSelection found = document.getSelectionAtIndex(page, int(at), int(ask.text.size()));
                if (found.isValid() && found.endIndex() > found.startIndex()) {
                    answer.page = page;
                    answer.start = found.startIndex();
                    answer.end = found.endIndex();
                    answer.text = found.text();
                    answer.bounds = found.bounds().mid(0, PdfHelperProtocol::kMaxBounds);
                    answer.boundingRect = found.boundingRectangle();
                    return answer;
                }
            }
            page = backwards ? page - 1 : page + 1;
            if (page < 0 || page >= n)
                break;
            from = backwards ? kWholePage : 0;
        }
        // Round once from the other end.
        page = backwards ? n - 1 : 0;
        from = backwards ? kWholePage : 0;
    }
    return answer;
}

PdfHelperProtocol::BoundsAnswer bounds(QPdfDocument &document, const PdfHelperProtocol::BoundsAsk &ask)
{
    PdfHelperProtocol::BoundsAnswer answer;
    answer.id = ask.id;
    const int n = document.pageCount();
    // Each asked range gets one entry in the asked order, even when its page or indexes are
    // invalid, so answers pair with asks by position.
    for (const PdfHelperProtocol::TextRange &range : ask.ranges) {
        PdfHelperProtocol::RangeBounds found;
        if (range.page >= 0 && range.page < n && range.start >= 0 && range.length > 0) {
            // The engine clamps a range that runs past the text: one that starts elsewhere than
            // asked, or holds nothing, is not this page's.
            const QPdfSelection s = document.getSelectionAtIndex(range.page, range.start, range.length);
            if (s.isValid() && !s.text().isEmpty() && s.startIndex() == range.start) {
                found.inText = true;
                found.bounds = s.bounds().mid(0, PdfHelperProtocol::kMaxBounds);
            }
        }
        answer.ranges.append(found);
    }
    return answer;
}

} // namespace PdfTextLookup
