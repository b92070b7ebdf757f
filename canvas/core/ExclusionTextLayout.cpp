#include "ExclusionTextLayout.h"

#include "PhotoTextContainer.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Line width used when the document has no page width (no wrapping).
constexpr qreal kUnboundedWidth = 1.0e6;

qreal rowStep(const QTextLine &line)
{
    return std::round(line.height());
}

constexpr qreal kEverywhere = std::numeric_limits<qreal>::infinity();
constexpr int kEveryPosition = std::numeric_limits<int>::max();
} // namespace

ExclusionTextLayout::ExclusionTextLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document)
{
    // The edit as the document tells it, before the format changes a highlighter makes while it
    // is told are merged into the range documentChanged() gets.
    connect(document, &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        m_toldEditAt = from;
        m_toldEditEnd = from + added;
    });
}

ExclusionTextLayout *ExclusionTextLayout::install(QTextDocument *document, QPaintDevice *device)
{
    auto *layout = new ExclusionTextLayout(document);
    document->setDocumentLayout(layout); // the document owns it and marks its text due
    if (device) {
        layout->setPaintDevice(device);
        layout->forgetEdit();
        layout->invalidate(0, document->characterCount());
    }
    return layout;
}

void ExclusionTextLayout::setExclusionRects(const QList<QRectF> &rects)
{
    m_rects = rects;
    forgetEdit();
    invalidate(0, document()->characterCount());
}

void ExclusionTextLayout::setLineRule(PhotoTextContainer *rule)
{
    m_rule = rule;
    forgetEdit();
    invalidate(0, document()->characterCount());
}

void ExclusionTextLayout::forgetEdit()
{
    m_editAt = -1;
    m_keptKnown = false;
}

bool ExclusionTextLayout::isKept(const QTextBlock &block) const
{
    // The cursor stays inside its block as text goes in at the block's start.
    return !m_glyphsKept.isNull() && block.contains(m_glyphsKept.position());
}

void ExclusionTextLayout::invalidate(int from, int changedEnd)
{
    // Only the changed blocks can look different until they are laid out again: a keystroke
    // repaints its own block from the row it was typed in, down to where the block after it
    // begins (that one still has its lines). The pass that lays them out repaints whatever else
    // changed or moved.
    qreal top = 0;
    qreal bottom = kEverywhere;
    const QTextBlock block = document()->findBlock(from);
    const QTextBlock due = firstDueBlock();
    if (block.isValid() && (!due.isValid() || block.position() <= due.position())) {
        if (block.previous().isValid())
            top = blockBottom(block.previous());
        // The row the edit begins in, by the rows as they were laid out (asking the layout would
        // itemize the changed text for nothing).
        if (m_editAt >= block.position() && isKept(block) && m_keptKnown) {
            qsizetype row = m_keptRows.size() - 1;
            while (row > 0 && m_keptRows.at(row).start > m_editAt - block.position())
                --row;
            if (row >= 0)
                top = std::max(top, m_keptTop + m_keptRows.at(row).rect.top());
        }
    }
    const QTextBlock after = document()->findBlock(changedEnd).next();
    if (after.isValid() && (!due.isValid() || after.position() < due.position()) &&
        after.layout()->lineCount() > 0 && changedEnd < document()->characterCount())
        bottom = after.layout()->position().y();
    else if (!after.isValid() && !due.isValid() && changedEnd < document()->characterCount())
        bottom = m_size.height(); // the last block; the pass repaints below it if the text grew
    markDue(from, changedEnd);
    if (!m_slicePosted) {
        m_slicePosted = true;
        QMetaObject::invokeMethod(this, &ExclusionTextLayout::layOutSlice, Qt::QueuedConnection);
    }
    emitUpdate(top, bottom);
}

void ExclusionTextLayout::emitUpdate(qreal top, qreal bottom)
{
    emit update(QRectF(0., top, 1000000000., std::isfinite(bottom) ? std::max(0., bottom - top) : 1000000000.));
}

void ExclusionTextLayout::markDue(int from, int changedEnd)
{
    const int length = document()->characterCount();
    from = std::clamp(from, 0, std::max(0, length - 1));
    const int back = std::clamp(length - changedEnd, 0, length);
    // Inside the tail, a change adds nothing to what is due.
    if (m_tailFrom >= 0 && from >= m_tailFrom)
        return;
    if (back == 0) {
        m_tailFrom = from;
        if (m_dueFrom >= from)
            m_dueFrom = -1;
        return;
    }
    if (m_dueFrom < 0) {
        m_dueFrom = from;
        m_dueEndFromBack = back;
    } else {
        m_dueFrom = std::min(m_dueFrom, from);
        m_dueEndFromBack = std::min(m_dueEndFromBack, back);
    }
}

void ExclusionTextLayout::layOutSlice()
{
    m_slicePosted = false;
    layOutDue({kEverywhere, kEveryPosition, qint64(SliceMilliseconds) * 1000000});
    if (isLayoutDue() && !m_slicePosted) {
        // A timer rather than a posted call: input and painting go first.
        m_slicePosted = true;
        QTimer::singleShot(0, this, &ExclusionTextLayout::layOutSlice);
    }
}

void ExclusionTextLayout::layOutDue(const Reach &reach) const
{
    auto *self = const_cast<ExclusionTextLayout *>(this);
    if (reach.nanoseconds >= 0)
        self->m_passClock.start();
    // A pass that stops at its reach leaves the rest due and ends the loop; one that ends early
    // because the text below it kept its place leaves nothing of its changes. Changed units come
    // before the tail below them.
    while (isLayoutDue()) {
        const QTextBlock due = firstDueBlock();
        const qreal dueTop = due == document()->begin() ? margin() : blockBottom(due.previous());
        if (reach.nanoseconds < 0 && dueTop >= reach.y && due.position() > reach.position)
            break; // what the reader needs is laid out already
        const int length = document()->characterCount();
        const bool changes = m_dueFrom >= 0 && (m_tailFrom < 0 || m_dueFrom < m_tailFrom);
        const int from = changes ? m_dueFrom : m_tailFrom;
        const int changedEnd = changes ? length - m_dueEndFromBack : length;
        if (changes)
            self->m_dueFrom = -1;
        if (self->relayoutFrom(from, changedEnd, reach))
            break; // stopped at its reach: the rest waits
    }
    self->m_passClock.invalidate();
}

void ExclusionTextLayout::ensureLaidOut() const
{
    layOutDue({kEverywhere, kEveryPosition});
}

void ExclusionTextLayout::ensureLaidOutTo(qreal y) const
{
    layOutDue({y, -1});
}

void ExclusionTextLayout::ensureLaidOutThrough(int position) const
{
    layOutDue({-kEverywhere, position});
}

QTextBlock ExclusionTextLayout::firstDueBlock() const
{
    if (!isLayoutDue())
        return {};
    const int from = m_dueFrom < 0    ? m_tailFrom
                     : m_tailFrom < 0 ? m_dueFrom
                                      : std::min(m_dueFrom, m_tailFrom);
    const QTextBlock block = document()->findBlock(from);
    return block.isValid() ? block : document()->begin();
}

QTextBlock ExclusionTextLayout::firstLaidOutBlockFrom(qreal y) const
{
    // The laid-out blocks' tops only grow down the text: a binary search over block numbers.
    const QTextBlock due = firstDueBlock();
    const QTextDocument *doc = document();
    int lo = 0;
    int hi = due.isValid() ? due.blockNumber() : doc->blockCount();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (doc->findBlockByNumber(mid).layout()->position().y() < y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < doc->blockCount() ? doc->findBlockByNumber(lo) : QTextBlock();
}

QSizeF ExclusionTextLayout::documentSize() const
{
    ensureLaidOutTo(EagerHeight);
    return m_size;
}

qreal ExclusionTextLayout::margin() const
{
    return document()->documentMargin();
}

qreal ExclusionTextLayout::availableWidth() const
{
    const qreal w = document()->pageSize().width();
    if (w > 0)
        return w;
    const qreal tw = document()->textWidth();
    return tw > 0 ? tw : kUnboundedWidth;
}

QList<ExclusionTextLayout::Piece> ExclusionTextLayout::freePieces(qreal top, qreal height, qreal left,
                                                                  qreal right) const
{
    QList<Piece> pieces{{left, right}};
    for (const QRectF &r : m_rects) {
        if (r.top() >= top + height || r.bottom() <= top)
            continue;
        QList<Piece> next;
        for (const Piece &p : pieces) {
            if (r.right() <= p.left || r.left() >= p.right) {
                next << p;
                continue;
            }
            if (r.left() > p.left)
                next << Piece{p.left, r.left()};
            if (r.right() < p.right)
                next << Piece{r.right(), p.right};
        }
        pieces = next;
    }
    pieces.removeIf([](const Piece &p) { return p.width() < MinimumPieceWidth; });
    std::sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) { return a.left < b.left; });
    return pieces;
}

QList<ExclusionTextLayout::Piece> ExclusionTextLayout::rowPieces(int index, qreal top, qreal height,
                                                                 qreal left, qreal right)
{
    if (!m_rule)
        return freePieces(top, height, left, right);
    QRectF remaining;
    const QRectF f = m_rule->lineFragmentRectForProposedRectAtIndexWritingDirectionRemainingRect(
        QRectF(left, top, right - left, height), index, 0, &remaining);
    QList<Piece> pieces;
    if (f.width() > 0)
        pieces << freePieces(top, height, std::max(left, f.left()), std::min(right, f.right()));
    if (remaining.width() > 0)
        pieces << freePieces(top, height, std::max(left, remaining.left()),
                             std::min(right, remaining.right()));
    pieces.removeIf([](const Piece &p) { return p.width() < MinimumPieceWidth; });
    std::sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) { return a.left < b.left; });
    return pieces;
}

qreal ExclusionTextLayout::layoutBlock(const QTextBlock &block, qreal top)
{
    QTextLayout *tl = block.layout();
    const QTextBlockFormat bf = block.blockFormat();
    QTextOption option = document()->defaultTextOption();
    if (bf.hasProperty(QTextFormat::BlockAlignment))
        option.setAlignment(bf.alignment());
    option.setTextDirection(block.textDirection());
    tl->setTextOption(option);
    tl->setPosition(QPointF(0, top));

    const qreal width = availableWidth();
    const qreal left = margin() + bf.leftMargin();
    const qreal right = std::max(left + 1, width - margin() - bf.rightMargin());
    qreal y = top + bf.topMargin();

    QList<Piece> pieces;
    int pieceIndex = 0;
    qreal rowHeight = 0;
    qreal probeHeight = 0;
    bool rowOpen = false;

    tl->beginLayout();
    for (QTextLine line = tl->createLine(); line.isValid(); line = tl->createLine()) {
        for (;;) {
            if (!rowOpen) {
                line.setLineWidth(right - left);
                probeHeight = rowStep(line);
                // The line's own rectangle, not the whole row step: the line rule places
                // anchored items at the bottom of the row above, which must be where the page
                // view puts the bottom of that row's characters.
                pieces = rowPieces(block.position() + line.textStart(), y, line.rect().height(), left, right);
                pieceIndex = 0;
                rowHeight = 0;
                rowOpen = true;
            }
            if (pieceIndex >= pieces.size()) {
                // Row used up (or fully covered): the next row starts below it.
                y += rowHeight > 0 ? rowHeight : std::max<qreal>(probeHeight, 1);
                rowOpen = false;
                continue;
            }
            const Piece piece = pieces.at(pieceIndex++);
            const bool wholeRow = pieces.size() == 1 && piece.left == left && piece.right == right;
            if (!wholeRow)
                line.setLineWidth(piece.width()); // re-breaks the line for this piece
            if (!wholeRow && line.textLength() > 0 && line.naturalTextWidth() > piece.width() + 0.5)
                continue; // a word that does not fit moves on to the next piece or row
            line.setPosition(QPointF(piece.left, y - top));
            rowHeight = std::max(rowHeight, rowStep(line));
            break;
        }
    }
    tl->endLayout();
    if (rowOpen)
        y += rowHeight;
    const_cast<QTextBlock &>(block).setLineCount(tl->lineCount());
    if (isKept(block)) {
        m_keptKnown = true;
        m_keptTop = top;
        m_keptRows.clear();
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine l = tl->lineAt(i);
            m_keptRows << Row{l.textStart(), l.textLength(), l.rect(), l.naturalTextWidth()};
        }
        m_keptFormats = tl->formats();
    }
    return y + bf.bottomMargin();
}

namespace {
// The first position before `end` where two lists of a block's extra formats differ; `end` when
// they agree on everything before it.
int firstFormatDifference(const QList<QTextLayout::FormatRange> &a, const QList<QTextLayout::FormatRange> &b,
                          int end)
{
    const auto before = [end](const QList<QTextLayout::FormatRange> &ranges) {
        QList<QTextLayout::FormatRange> out;
        for (QTextLayout::FormatRange r : ranges) {
            r.length = std::min(r.start + r.length, end) - r.start;
            if (r.length > 0)
                out << r;
        }
        std::stable_sort(out.begin(), out.end(),
                         [](const auto &x, const auto &y) { return x.start < y.start; });
        return out;
    };
    const QList<QTextLayout::FormatRange> x = before(a);
    const QList<QTextLayout::FormatRange> y = before(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        if (i < x.size() && i < y.size() && x.at(i) == y.at(i))
            continue;
        const int at = i < x.size() ? x.at(i).start : end;
        return std::min(at, i < y.size() ? y.at(i).start : end);
    }
    return end;
}
} // namespace

qreal ExclusionTextLayout::layoutEditedBlock(const QTextBlock &block, qreal top, qreal *changedFrom)
{
    QTextLayout *tl = block.layout();
    const int edit = m_editAt - block.position();
    m_editAt = -1;
    // Rows that kept their text and place and come before the edit and before any changed format
    // look as they did.
    const bool known = isKept(block) && m_keptKnown && m_keptTop == top;
    const QList<Row> before = known ? m_keptRows : QList<Row>();
    const int unchangedBefore = known ? firstFormatDifference(m_keptFormats, tl->formats(), edit) : 0;
    if (!isKept(block)) {
        if (!m_glyphsKept.isNull())
            m_glyphsKept.block().layout()->setCacheEnabled(false);
        m_glyphsKept = QTextCursor(block);
    }
    tl->setCacheEnabled(true);
    const qreal bottom = layoutBlock(block, top);
    qsizetype same = 0;
    while (same < before.size() && same < m_keptRows.size() && before.at(same) == m_keptRows.at(same) &&
           m_keptRows.at(same).start + m_keptRows.at(same).length < unchangedBefore)
        ++same;
    *changedFrom = same < m_keptRows.size() ? top + m_keptRows.at(same).rect.top() : bottom;
    return bottom;
}

void ExclusionTextLayout::layoutProvisionally(const QTextBlock &block)
{
    // Where the estimate of the document's height puts it, in rows of the full width.
    const QTextBlock due = firstDueBlock();
    const qreal dueTop = due == document()->begin() ? margin() : blockBottom(due.previous());
    const qreal perUnit = due.position() > 0 ? (dueTop - margin()) / double(due.position()) : 0;
    const qreal top = dueTop + perUnit * double(block.position() - due.position());
    QTextLayout *tl = block.layout();
    const QTextBlockFormat bf = block.blockFormat();
    QTextOption option = document()->defaultTextOption();
    if (bf.hasProperty(QTextFormat::BlockAlignment))
        option.setAlignment(bf.alignment());
    option.setTextDirection(block.textDirection());
    tl->setTextOption(option);
    tl->setPosition(QPointF(0, top));
    const qreal left = margin() + bf.leftMargin();
    const qreal right = std::max(left + 1, availableWidth() - margin() - bf.rightMargin());
    qreal y = bf.topMargin();
    tl->beginLayout();
    for (QTextLine line = tl->createLine(); line.isValid(); line = tl->createLine()) {
        line.setLineWidth(right - left);
        line.setPosition(QPointF(left, y));
        y += rowStep(line);
    }
    tl->endLayout();
    const_cast<QTextBlock &>(block).setLineCount(tl->lineCount());
}

qreal ExclusionTextLayout::blockBottom(const QTextBlock &block) const
{
    const QTextLayout *tl = block.layout();
    if (!tl)
        return 0;
    qreal bottom = 0;
    for (int i = 0; i < tl->lineCount(); ++i) {
        const QTextLine line = tl->lineAt(i);
        bottom = std::max(bottom, line.y() + rowStep(line));
    }
    return tl->position().y() + bottom + block.blockFormat().bottomMargin();
}

QTextBlock ExclusionTextLayout::layoutBlocksFrom(const QTextBlock &first, int changedEnd, const Reach &reach,
                                                 qreal *keptTop, qreal *changedTop)
{
    QTextDocument *doc = document();
    QTextBlock block = first;
    qreal y = block == doc->begin() ? margin() : blockBottom(block.previous());
    // The walk over anchored items restarts with those anchored in this block; a pass from the
    // first block resets it by itself (index 0).
    if (m_rule && block != doc->begin())
        m_rule->prepareForPartialReflowingAtChar(block.position() - 1);
    for (bool laidAny = false; block.isValid(); block = block.next(), laidAny = true) {
        const bool inTail = m_tailFrom >= 0 && block.position() >= m_tailFrom;
        // Past the changed text, a block whose top did not move keeps its lines, and so do all
        // later ones up to the tail: the rectangles and width are unchanged for them.
        if (!inTail && block.position() > changedEnd && block.layout()->lineCount() > 0 &&
            block.layout()->position().y() == y) {
            if (keptTop)
                *keptTop = y;
            return {};
        }
        if (laidAny && ((y >= reach.y && block.position() > reach.position) ||
                        (reach.nanoseconds >= 0 && m_passClock.isValid() &&
                         m_passClock.nsecsElapsed() >= reach.nanoseconds)))
            return block;
        if (m_editAt >= block.position() && m_editAt < block.position() + block.length()) {
            qreal changedFrom = y;
            y = layoutEditedBlock(block, y, &changedFrom);
            if (!laidAny && changedTop)
                *changedTop = std::max(*changedTop, changedFrom);
        } else {
            y = layoutBlock(block, y);
        }
        if (inTail)
            m_tailFrom = block.next().isValid() ? block.next().position() : -1;
    }
    return {};
}

bool ExclusionTextLayout::relayoutFrom(int from, int changedEnd, const Reach &reach)
{
    QTextDocument *doc = document();
    QTextBlock block = doc->findBlock(std::max(0, from));
    if (!block.isValid())
        block = doc->begin();
    if (m_rule) {
        m_rule->setTextLength(doc->characterCount() - 1);
        if (availableWidth() < kUnboundedWidth)
            m_rule->setContainerSize(QSizeF(availableWidth(), m_rule->containerSize().height()));
        m_rule->beginLayout();
    }
    qreal changedTop = block == doc->begin() ? 0 : blockBottom(block.previous());
    // Where the text below the laid-out blocks kept its place, it needs no repaint.
    qreal changedBottom = kEverywhere;
    QTextBlock stop = layoutBlocksFrom(block, changedEnd, reach, &changedBottom, &changedTop);
    bool stopped = stop.isValid();
    if (stop.isValid())
        markDue(stop.position(), changedEnd);
    // A photo moves to its line only when the pass reaches the line after its anchor, and the
    // rows above that were cut around where it was: they are laid out again around where it is
    // now. That can move the anchor's line, and the photo with it, once more.
    for (int pass = 0; m_rule && pass < MaxPhotoPasses; ++pass) {
        const double movedTop = m_rule->takeMovedPhotoTop();
        if (!std::isfinite(movedTop))
            break;
        QTextBlock first = doc->begin();
        const QTextBlock due = firstDueBlock();
        while (first.next().isValid() && first.next() != due && blockBottom(first) <= movedTop)
            first = first.next();
        changedTop = 0;
        changedBottom = kEverywhere;
        stop = layoutBlocksFrom(first, doc->characterCount(), reach);
        stopped = stopped || stop.isValid();
        if (stop.isValid())
            markDue(stop.position(), doc->characterCount());
    }
    // Below the laid-out text, the rest is taken to need as much height per character as the
    // text above it did.
    const QTextBlock due = firstDueBlock();
    const QTextBlock lastLaidOut = due.isValid() ? due.previous() : doc->lastBlock();
    qreal height = lastLaidOut.isValid() ? blockBottom(lastLaidOut) : margin();
    if (due.isValid() && due.position() > 0)
        height +=
            (height - margin()) * double(doc->characterCount() - due.position()) / double(due.position());
    height += margin();
    const qreal width = availableWidth() >= kUnboundedWidth ? 0 : availableWidth();
    QSizeF size(width, height);
    if (width == 0) {
        qreal natural = 0;
        for (QTextBlock b = doc->begin(); b.isValid() && b != due; b = b.next())
            natural = std::max(natural, b.layout()->boundingRect().right());
        size.setWidth(natural + margin());
    }
    // A pass that went to the end of the text, which kept its height, repaints down to that end:
    // below it lies only the paper, whose rules follow the last line.
    if (!stopped && !due.isValid() && !std::isfinite(changedBottom) && size.height() == m_size.height())
        changedBottom = size.height();
    emitUpdate(changedTop, stopped ? kEverywhere : changedBottom);
    m_size = size;
    // While the height is a guess, it is told only when it moved by more than a little: each
    // telling resizes the page. The true size is always told.
    const bool guess = due.isValid();
    if (size != m_toldSize && (!guess || size.width() != m_toldSize.width() ||
                               std::abs(size.height() - m_toldSize.height()) > 0.01 * m_toldSize.height())) {
        m_toldSize = size;
        emit documentSizeChanged(m_size);
    }
    return stopped;
}

void ExclusionTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // Where the edit itself began, when the document told it; the earliest of those not laid out.
    // A highlighter that changes formats while the edit is told widens the range to the start of
    // their blocks (and the document does not lengthen the range by what it moved the start).
    const bool told = m_toldEditAt >= from;
    const int at = told ? m_toldEditAt : from;
    int changedEnd = told ? std::max(from + charsAdded, m_toldEditEnd) : from + charsAdded;
    // Such a block is marked whole, its paragraph separator included: the block after it, or the
    // end of the text, is not changed.
    if (told && changedEnd > m_toldEditEnd &&
        (changedEnd >= document()->characterCount() ||
         document()->findBlock(changedEnd).position() == changedEnd))
        changedEnd = std::max(m_toldEditEnd, changedEnd - 1);
    m_toldEditAt = m_toldEditEnd = -1;
    m_editAt = m_editAt < 0 ? at : std::min(m_editAt, at);
    // The tail begins where it did in the text: it moves with an edit above it.
    if (m_tailFrom >= 0 && from < m_tailFrom)
        m_tailFrom = from + charsRemoved >= m_tailFrom ? from : m_tailFrom + charsAdded - charsRemoved;
    invalidate(from, changedEnd);
}

QRectF ExclusionTextLayout::frameBoundingRect(QTextFrame *frame) const
{
    Q_UNUSED(frame);
    ensureLaidOutTo(EagerHeight);
    return QRectF(QPointF(0, 0), m_size);
}

QRectF ExclusionTextLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!block.isValid() || !block.layout())
        return {};
    const QTextBlock due = firstDueBlock();
    if (!due.isValid() || block.position() <= due.position())
        ensureLaidOutThrough(block.position());
    else if (block.layout()->lineCount() == 0)
        const_cast<ExclusionTextLayout *>(this)->layoutProvisionally(block);
    const QPointF pos = block.layout()->position();
    return QRectF(pos,
                  QSizeF(std::max(m_size.width(), availableWidth() < kUnboundedWidth ? availableWidth() : 0),
                         blockBottom(block) - pos.y()));
}

int ExclusionTextLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    // A row below the point may be nearer than any above it.
    ensureLaidOutTo(point.y() + 200);
    int best = -1;
    qreal bestDy = 0;
    qreal bestDx = 0;
    const QTextBlock due = firstDueBlock();
    // The rows nearest the point are in the block it lies in or next to it: the search starts one
    // block above that and ends at a block that begins further below than the best row found.
    QTextBlock start = firstLaidOutBlockFrom(point.y());
    start =
        !start.isValid() || start == due ? (due.isValid() ? due.previous() : document()->lastBlock()) : start;
    for (int back = 0; back < 2 && start.isValid() && start.previous().isValid(); ++back)
        start = start.previous();
    for (QTextBlock block = start; block.isValid() && block != due; block = block.next()) {
        const QTextLayout *tl = block.layout();
        const QPointF pos = tl->position();
        // Every row of this block and those after it is further below than the best row.
        if (pos.y() > point.y() && (accuracy == Qt::ExactHit || (best >= 0 && pos.y() - point.y() > bestDy)))
            break;
        for (int i = 0; i < tl->lineCount(); ++i) {
            const QTextLine line = tl->lineAt(i);
            const QRectF r = line.rect().translated(pos);
            const qreal x = point.x() - pos.x();
            if (accuracy == Qt::ExactHit) {
                if (r.contains(point))
                    return block.position() + line.xToCursor(x);
                continue;
            }
            const qreal dy = point.y() < r.top()      ? r.top() - point.y()
                             : point.y() > r.bottom() ? point.y() - r.bottom()
                                                      : 0;
            const qreal dx = point.x() < r.left()    ? r.left() - point.x()
                             : point.x() > r.right() ? point.x() - r.right()
                                                     : 0;
            if (best < 0 || dy < bestDy || (dy == bestDy && dx < bestDx)) {
                best = block.position() + line.xToCursor(x);
                bestDy = dy;
                bestDx = dx;
            }
        }
    }
    return best;
}

int ExclusionTextLayout::positionForVerticalMove(int position, bool down, qreal x) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return -1;
    ensureLaidOutThrough(block.next().isValid() ? block.next().position() : position);
    const QTextLayout *tl = block.layout();
    const QTextLine current = tl->lineForTextPosition(position - block.position());
    if (!current.isValid())
        return -1;
    const qreal y = tl->position().y() + current.y();
    bool found = false;
    qreal rowY = 0;
    qreal rowHeight = 0;
    // Rows lie in the text's order down the page: the nearest one is in the first block from
    // this one, in the direction of the move, that has one.
    const QTextBlock due = firstDueBlock();
    for (QTextBlock b = block; b.isValid() && b != due && !found; b = down ? b.next() : b.previous()) {
        const QTextLayout *l = b.layout();
        for (int i = 0; i < l->lineCount(); ++i) {
            const QTextLine line = l->lineAt(i);
            const qreal ly = l->position().y() + line.y();
            const bool candidate = down ? ly > y + 0.5 : ly < y - 0.5;
            if (candidate && (!found || (down ? ly < rowY : ly > rowY))) {
                found = true;
                rowY = ly;
                rowHeight = line.height();
            }
        }
    }
    if (!found)
        return -1;
    return hitTest(QPointF(x, rowY + rowHeight / 2), Qt::FuzzyHit);
}

void ExclusionTextLayout::draw(QPainter *painter, const PaintContext &context)
{
    const QRectF clip = context.clip;
    if (clip.isValid())
        ensureLaidOutTo(clip.bottom());
    else
        ensureLaidOut();
    const int cursorWidth = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
    painter->save();
    const QTextBlock due = firstDueBlock();
    // Only the blocks the clip meets: from the one above its top down to its bottom.
    QTextBlock first = document()->begin();
    if (clip.isValid()) {
        first = firstLaidOutBlockFrom(clip.top());
        first = first.isValid() && first != due ? first : (due.isValid() ? due : document()->lastBlock());
        if (first.previous().isValid())
            first = first.previous();
    }
    for (QTextBlock block = first; block.isValid() && block != due; block = block.next()) {
        QTextLayout *tl = block.layout();
        const QRectF bounds = blockBoundingRect(block);
        if (clip.isValid() && bounds.top() > clip.bottom())
            break;
        if (clip.isValid() && bounds.bottom() < clip.top())
            continue;
        const int start = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> ranges;
        for (const Selection &sel : context.selections) {
            const int s = sel.cursor.selectionStart() - start;
            const int e = sel.cursor.selectionEnd() - start;
            QTextCharFormat format = sel.format;
            if (format.boolProperty(QTextFormat::FullWidthSelection)) {
                // Paint the background across each piece of the rows it covers, never across
                // the rectangles between them.
                const int from = sel.cursor.hasSelection() ? s : sel.cursor.position() - start;
                const int to = sel.cursor.hasSelection() ? e : from;
                if (to < 0 || from >= length)
                    continue;
                // Rows touched by the selection, then every piece of those rows.
                QList<qreal> rows;
                for (int i = 0; i < tl->lineCount(); ++i) {
                    const QTextLine line = tl->lineAt(i);
                    const int ls = line.textStart();
                    const int le = ls + std::max(1, line.textLength());
                    if (le > from && ls <= to)
                        rows << line.y();
                }
                for (int i = 0; i < tl->lineCount(); ++i) {
                    const QTextLine line = tl->lineAt(i);
                    if (!rows.contains(line.y()))
                        continue;
                    const QRectF piece(tl->position().x() + line.x(), tl->position().y() + line.y(),
                                       line.width(), line.height());
                    painter->fillRect(piece, format.background());
                }
                format.clearProperty(QTextFormat::FullWidthSelection);
                format.clearBackground();
                if (!sel.cursor.hasSelection())
                    continue;
            }
            if (e <= 0 || s >= length)
                continue;
            QTextLayout::FormatRange r;
            r.start = std::max(0, s);
            r.length = std::min(e, length) - r.start;
            r.format = format;
            ranges << r;
        }
        painter->setPen(context.palette.color(QPalette::Text));
        tl->draw(painter, QPointF(0, 0), ranges, clip.isValid() ? clip : QRectF());

        const int cpos = context.cursorPosition;
        if ((cpos >= start && cpos < start + length) || (cpos < -1 && !tl->preeditAreaText().isEmpty())) {
            const int at = cpos < -1 ? tl->preeditAreaPosition() - (cpos + 2) : cpos - start;
            painter->setPen(context.palette.color(QPalette::Text));
            tl->drawCursor(painter, QPointF(0, 0), at, cursorWidth);
        }
    }
    painter->restore();
}
