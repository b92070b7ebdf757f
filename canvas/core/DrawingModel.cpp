/*
 * Turns pen gestures into strokes, erases, undoes, stores and paints them. m_pool owns the
 * strokes; the stroke list, groups, undo stacks and highlight list hold bare pointers into it, and
 * collectGarbage frees what has become unreachable. A gesture runs penDown, penDragged, penUp.
 * Finished strokes and eraser pieces enter through addDrawingPacketUsingRedo, erased ones leave
 * through removeDrawingPacketUsingUndo. Both record in the step at m_undoIndex, so openUndoStep
 * has to come before them. Undo and redo replay a step through the same two methods with recording
 * off.
 */
#include "DrawingModel.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "AnchorTextView.h"
#include "CanvasLog.h"
#include "DrawingOwner.h"
#include "UserDefaults.h"

namespace {

double dist(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

QRectF grown(const QRectF &r, double by)
{
    return r.adjusted(-by, -by, by, by);
}

// Points every 10 units from `from` toward `to`, not reaching it.
void fillAlong(DrawingPacket *stroke, const QPointF &from, const QPointF &to)
{
    const double len = dist(from, to);
    if (len <= 10)
        return;
    // A length of 25 gets points at 10 and 20, a length of 20 just the one at 10. The spacing
    // matters to deleteAtFrom, which tests points and not the lines between them: 10 is well
    // inside its reach of 20.
    for (double s = 10; s < len; s += 10)
        stroke->addPoint(from + (to - from) * (s / len));
}

void keepFirstPointOnly(DrawingPacket *stroke)
{
    // Squares, arrows and straight lines are rebuilt from their start point on every move, so the
    // points of the previous move have to go first.
    QList<DPoint> &spots = stroke->connectedSpots();
    if (spots.size() > 1)
        spots.resize(1);
}

} // namespace

DrawingModel::DrawingModel() = default;
DrawingModel::~DrawingModel() = default;

void DrawingModel::setTool(InkTool tool)
{
    // All flags are cleared before one is set, so at most one tool is on after this call. The pen
    // has no flag of its own: it is the state with none set, which is also what tool() falls back
    // to.
    m_caligraphy = m_deleting = m_straightLine = m_square = m_circle = m_arrow = m_text = false;
    switch (tool) {
    case InkTool::Caligraphy:
        m_caligraphy = true;
        break;
    case InkTool::Pen:
        break;
    case InkTool::StraightLine:
        m_straightLine = true;
        break;
    case InkTool::Eraser:
        m_deleting = true;
        break;
    case InkTool::Square:
        m_square = true;
        break;
    case InkTool::Circle:
        m_circle = true;
        break;
    case InkTool::Arrow:
        m_arrow = true;
        break;
    case InkTool::Text:
        m_text = true;
        break;
    }
}

InkTool DrawingModel::tool() const
{
    if (m_caligraphy)
        return InkTool::Caligraphy;
    if (m_straightLine)
        return InkTool::StraightLine;
    if (m_deleting)
        return InkTool::Eraser;
    if (m_square)
        return InkTool::Square;
    if (m_circle)
        return InkTool::Circle;
    if (m_arrow)
        return InkTool::Arrow;
    if (m_text)
        return InkTool::Text;
    return InkTool::Pen;
}

void DrawingModel::updateExtremes(const QPointF &p)
{
    // The 3 unit margin gives a single point an area: (10, 20) covers 7 to 13 across and 17 to 23
    // down. The extremes grow here and do not shrink when strokes are erased.
    const QRectF square(p.x() - 3, p.y() - 3, 6, 6);
    m_extremes = m_extremes.x() == -1 ? square : m_extremes.united(square);
}

void DrawingModel::needsDisplay(const QRectF &inkRect)
{
    if (m_needsDisplay)
        m_needsDisplay(inkRect);
}

DrawingPacket *DrawingModel::adoptPacket(std::unique_ptr<DrawingPacket> packet)
{
    // The pool holds pointers to the packets, so the address returned stays valid when the pool
    // itself grows or is compacted around it.
    m_pool.push_back(std::move(packet));
    return m_pool.back().get();
}

DrawingPacket *DrawingModel::currentStroke() const
{
    // Between penDown and the first dragStep the new stroke is not yet in the stroke list, so it
    // is looked for first.
    if (m_newStroke)
        return m_newStroke;
    return m_strokes.isEmpty() ? nullptr : m_strokes.last();
}

// An eraser gesture opens its undo step here because it changes strokes from the first touch. A
// drawn stroke gets its step in penUp, when it is filed, and until the first dragStep it is known
// only through m_newStroke.
void DrawingModel::penDown(const QPointF &ink)
{
    m_mouseDownPoint = ink;
    m_gestureActive = true;
    // Decided once for the whole gesture: changing the tool or the tablet's eraser state before
    // penUp does not turn a drawing gesture into an erasing one or back.
    m_gestureErasing = m_deleting || m_tabletDeleting;
    if (m_gestureErasing) {
        openUndoStep();
        if (m_owner)
            m_owner->setHasEdited(true);
        deleteAtFrom(ink, ink);
        // The next drag erases along the segment from this point, so a fast move leaves no gap
        // between two pointer events.
        m_lastLoc = ink;
        return;
    }
    updateExtremes(ink);
    std::unique_ptr<DrawingPacket> stroke;
    // A stroke carries either a universal time or a plain timecode. Without an owner the plain one
    // is -1, which adjustTimecodeForDeletedAudio treats as no time.
    if (m_universalMode)
        stroke = DrawingPacket::initWithOriginUniversalTC(ink, m_owner ? m_owner->currentUniversalTime()
                                                                       : UniversalTimecode());
    else
        stroke = DrawingPacket::initWithOriginTimecode(ink, m_owner ? m_owner->timecode() : -1);
    stroke->setLineWidth(m_lineWidth);
    stroke->setCaligraphy(m_caligraphy);
    stroke->setColor(m_color);
    m_newStroke = adoptPacket(std::move(stroke));
}

void DrawingModel::penDragged(const QPointF &ink)
{
    // Moves without a penDown, or after cleanupForReuse has ended the gesture, are ignored.
    if (!m_gestureActive)
        return;
    if (m_gestureErasing) {
        deleteAtFrom(ink, m_lastLoc);
        m_lastLoc = ink;
        return;
    }
    dragStep(ink);
}

// Adds one pointer position to the stroke being drawn. Freehand strokes grow by it; the shape
// tools throw their points away and build the figure again between the start and p. penUp calls
// this too, so a tap without any drag still gets its stroke listed.
void DrawingModel::dragStep(const QPointF &p)
{
    updateExtremes(p);
    // From here on the stroke is the last of the list, which is how later moves of the same
    // gesture find it.
    if (m_newStroke) {
        if (!m_strokes.contains(m_newStroke))
            m_strokes.append(m_newStroke);
        m_newStroke = nullptr;
    }
    if (m_strokes.isEmpty())
        return;
    DrawingPacket *stroke = m_strokes.last();
    if (m_owner)
        m_owner->setHasContent(true);

    if (m_square) {
        keepFirstPointOnly(stroke);
        const QPointF p0 = stroke->connectedSpots().first().getValue();
        const QPointF c1(p0.x(), p.y()), c2(p.x(), p.y()), c3(p.x(), p0.y());
        QPointF c4 = p0;
        // The closing side runs half a line width past the start, to the outer edge of the first
        // side. With a start x of 10, a pointer to its right and a width of 4, it ends at x = 8.
        // The start point itself is added after that.
        if (m_lineWidth > 1)
            c4.setX(p.x() > p0.x() ? p0.x() - m_lineWidth / 2 : p0.x() + m_lineWidth / 2);
        const QPointF corners[5] = {p0, c1, c2, c3, c4};
        for (int i = 0; i < 4; ++i) {
            fillAlong(stroke, corners[i], corners[i + 1]);
            for (int k = 0; k < 4; ++k)
                stroke->addPoint(corners[i + 1]);
        }
        stroke->addPoint(p0);
        needsDisplay();
    } else if (m_circle) {
        stroke->connectedSpots().clear();
        // The ellipse fills the box between the pen-down point and the pointer, so nothing of the
        // stroke's earlier points is needed and even the first is cleared.
        const QPointF c = (m_mouseDownPoint + p) / 2;
        const double rx = std::fabs(m_mouseDownPoint.x() - p.x()) / 2;
        const double ry = std::fabs(m_mouseDownPoint.y() - p.y()) / 2;
        // Fifty steps make a full turn, so i = 50 is back at the start angle and i = 51 overlaps
        // by one step of 7.2 degrees. The point added after the loop returns to the start angle,
        // for 53 points in all.
        for (int i = 0; i < 52; ++i) {
            const double a = (i / 50.0) * 2 * M_PI;
            stroke->addPoint(QPointF(c.x() + rx * std::cos(a), c.y() + ry * std::sin(a)));
        }
        stroke->addPoint(QPointF(c.x() + rx, c.y()));
        needsDisplay();
    } else if (m_arrow) {
        if (stroke->connectedSpots().isEmpty())
            return;
        keepFirstPointOnly(stroke);
        const QPointF d = p - m_mouseDownPoint;
        const double len = std::hypot(d.x(), d.y());
        // A pointer back on its start has no direction: the arrow stays a bare start point and is
        // dropped at pen-up.
        if (len == 0) {
            needsDisplay();
            return;
        }
        double factor = 0.5, head = 10;
        // On a long enough arrow the head takes line width + 20 units of the length, and its half
        // angle puts the barbs off the shaft in proportion to the line width. With width 4 and
        // length 124 the shaft is 100 long, the angle is asin(8 / 124), about 0.065 radians, and
        // the barbs lie about 6.5 units to each side.
        if (len > m_lineWidth + 20) {
            factor = 1 - (m_lineWidth + 20) / len;
            head = std::asin((m_lineWidth / 2 + 6) / len);
        }
        const double shaft = factor * len;
        if (len > 10 && shaft > 10) {
            for (double s = 10; s < shaft; s += 10)
                stroke->addPoint(m_mouseDownPoint + d * (s / len));
        }
        const QPointF shaftEnd = m_mouseDownPoint + d * (shaft / len);
        // acos gives 0 to pi and cannot tell up from down, so the sign comes from d.y. A pointer
        // straight above the start gives -pi/2. The division relies on the zero length having
        // returned earlier.
        double angle = std::acos(d.x() / len);
        if (d.y() <= 0)
            angle = -angle;
        const QPointF h1 = m_mouseDownPoint + QPointF(std::cos(angle + head), std::sin(angle + head)) * shaft;
        const QPointF h2 = m_mouseDownPoint + QPointF(std::cos(angle - head), std::sin(angle - head)) * shaft;
        // The head is traced in one run without lifting: end of shaft, one barb, the tip at the
        // pointer, the other barb, and back to the shaft.
        for (const QPointF &q : {shaftEnd, h1, p, h2, shaftEnd})
            for (int k = 0; k < 3; ++k)
                stroke->addPoint(q);
        needsDisplay();
    } else {
        if (m_straightLine)
            keepFirstPointOnly(stroke);
        // For a straight line this is the start point, since the rest was just removed, so the
        // line is laid anew from start to pointer. For a freehand stroke it is the last point
        // drawn.
        const QPointF q = stroke->connectedSpots().last().getValue();
        const double d = dist(q, p);
        // A jump of more than 10 units is filled in, one of 2 to 10 adds just the pointer
        // position, and a shorter one is dropped while the pen is down. At pen-up the short one is
        // kept, because penUp repeats the end point on purpose.
        if (d > 10) {
            fillAlong(stroke, q, p);
            stroke->addPoint(p);
        } else if (d < 2 && !m_mouseUp) {
            // too close to the last point: dropped, keeping the point density bounded
        } else {
            stroke->addPoint(p);
        }
        // A straight line may have left its old place anywhere around the start, so the repaint is
        // not limited to where it is now. A freehand stroke keeps its old points, and the
        // surroundings of the stroke are enough.
        if (m_straightLine)
            needsDisplay();
        else
            needsDisplay(stroke->extremes().adjusted(-50, -80, 50, 80));
    }
}

void DrawingModel::penUp(const QPointF &ink)
{
    if (!m_gestureActive)
        return;
    m_gestureActive = false;
    // The eraser filed its pieces and removals while it moved, in the step opened at penDown, so
    // nothing is left to do.
    if (m_gestureErasing)
        return;

    DrawingPacket *pending = currentStroke();
    if (m_arrow && ink == m_mouseDownPoint && pending && pending->connectedSpots().size() <= 1) {
        // An arrow of zero length draws nothing and leaves no step.
        m_strokes.removeOne(pending);
        m_newStroke = nullptr;
        collectGarbage();
        needsDisplay();
        return;
    }

    // Has to come before the stroke is filed below, or the stroke would be recorded in the step of
    // the previous gesture. Opening the step also collects garbage; the pending stroke survives
    // that as m_newStroke or as a member of the stroke list.
    openUndoStep();
    if (m_owner)
        m_owner->setHasEdited(true);
    dragStep(ink);
    DrawingPacket *stroke = m_strokes.isEmpty() ? nullptr : m_strokes.last();
    if (!stroke)
        return;
    m_mouseUp = true;
    // Brings the number of points to a multiple of three by repeating the end: 7 freehand points
    // become 9. A shape is rebuilt with the same number of points each time, as a circle is with
    // its 53, so the limit of three runs is what ends the loop there.
    for (int run = 0; run < 3 && stroke->connectedSpots().size() % 3 != 0; ++run)
        dragStep(ink);
    m_mouseUp = false;
    // The stroke is already in the list; this records it in the undo step and puts it into a
    // group, which is the form in which it is stored and anchored to the text.
    addDrawingPacketUsingRedo(stroke, false);
    m_newStroke = nullptr;
    needsDisplay();
}

void DrawingModel::ensureStep()
{
    // Both stacks grow together, so one index addresses what a step added and what it removed.
    while (int(m_undoAddStack.size()) < m_undoIndex + 1) {
        m_undoAddStack.emplace_back();
        m_undoDelStack.emplace_back();
    }
}

// Makes the slot at m_undoIndex an empty step ready for recording and announces it to the owner
// when it is a new one. Afterwards that slot is the last: a new gesture ends the chance to redo
// what was undone before it.
void DrawingModel::openUndoStep()
{
    if (m_undoIndex == -1) {
        m_undoIndex = 0;
        if (m_owner)
            m_owner->addUndo(this);
    } else if (m_undoIndex < int(m_undoAddStack.size()) && m_undoAddStack[m_undoIndex].isEmpty() &&
               m_undoDelStack[m_undoIndex].isEmpty()) {
        // An empty step (an eraser gesture that hit nothing) is reused without a second entry.
    } else if (m_undoIndex >= int(m_undoAddStack.size())) {
        // The current slot was never made: reuse it as well.
    } else if (m_undoIndex < MaxUndoSteps - 1) {
        ++m_undoIndex;
        if (m_owner)
            m_owner->addUndo(this);
    } else {
        // At the limit the oldest step is dropped and the index stays where it is, now pointing
        // one past the end, where ensureStep makes the new slot. Strokes that only the dropped
        // step still held are freed by the collection below.
        m_undoAddStack.erase(m_undoAddStack.begin());
        m_undoDelStack.erase(m_undoDelStack.begin());
        if (m_owner)
            m_owner->addUndo(this);
    }
    // Discard the redo tail and the current slot, then start the step afresh.
    if (int(m_undoAddStack.size()) > m_undoIndex) {
        // After an undo from step 3 to step 2, the index has just moved on to 3 again, so the
        // undone step 3 and anything later is cut off here.
        m_undoAddStack.resize(m_undoIndex);
        m_undoDelStack.resize(m_undoIndex);
    }
    ensureStep();
    collectGarbage();
}

// Lists the stroke and files it in a group. With usingRedo true nothing is recorded, which keeps
// undo and redo from changing the step they are replaying.
void DrawingModel::addDrawingPacketUsingRedo(DrawingPacket *stroke, bool usingRedo)
{
    if (!usingRedo && m_undoIndex >= 0) {
        ensureStep();
        m_undoAddStack[m_undoIndex].append(stroke);
    }
    // A stroke just drawn was listed by dragStep already; pieces from the eraser and strokes
    // brought back by undo or redo are not, and join at the end. Painting sorts by zindex, so
    // their place in the list does not decide what covers what.
    if (!m_strokes.contains(stroke))
        m_strokes.append(stroke);
    // The first group that accepts the stroke takes it, and a stroke that none accepts starts a
    // group of its own.
    for (const auto &group : m_strokeGroups) {
        if (group->shouldBeIn(stroke)) {
            group->addStroke(stroke);
            return;
        }
    }
    m_strokeGroups.push_back(std::make_unique<StrokeGroup>(stroke));
}

void DrawingModel::removeDrawingPacketUsingUndo(DrawingPacket *stroke, bool usingUndo)
{
    // The stroke leaves the list and its group but stays in the pool while the recorded step
    // refers to it, so undo can bring back the same object.
    if (!usingUndo && m_undoIndex >= 0) {
        ensureStep();
        m_undoDelStack[m_undoIndex].append(stroke);
    }
    m_strokes.removeOne(stroke);
    m_highlighted.removeOne(stroke);
    for (auto it = m_strokeGroups.begin(); it != m_strokeGroups.end(); ++it) {
        if ((*it)->removeStroke(stroke)) {
            // An emptied group goes at once, so it is neither stored nor anchored. Erasing it
            // invalidates the iterator, which is why the loop ends right after.
            if ((*it)->strokes().isEmpty())
                m_strokeGroups.erase(it);
            break;
        }
    }
    needsDisplay();
}

// Erases along the segment between two pointer positions with a reach of 20 units. A stroke that
// is hit is not edited: its surviving runs of points become new strokes and the original is
// removed whole, so undo has an untouched original to restore.
void DrawingModel::deleteAtFrom(const QPointF &a, const QPointF &b)
{
    const QRectF box = grown(QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                    QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y()))),
                             20);
    // Snapshot first: filing pieces and removing strokes changes the stroke list.
    QList<DrawingPacket *> candidates;
    for (DrawingPacket *stroke : std::as_const(m_strokes)) {
        if (grown(stroke->extremes(), 20).intersects(box))
            candidates.append(stroke);
    }
    const double segLen = dist(a, b);
    // The reach has the form of a capsule: a circle around each end and a band between them. For a
    // segment from (0, 0) to (100, 0), the point (50, 15) is hit by the band, (110, 15) by the
    // circle around the end at distance 18, and (115, 15) is missed at distance 21.
    auto isHit = [&](const QPointF &p) {
        if (dist(p, a) < 20 || dist(p, b) < 20)
            return true;
        // A touch without movement has no direction; going on would divide by zero.
        if (segLen == 0)
            return false;
        // Foot of the perpendicular must lie between b and a.
        const QPointF ab = a - b;
        const double t = ((p.x() - b.x()) * ab.x() + (p.y() - b.y()) * ab.y()) / (segLen * segLen);
        if (t < 0 || t > 1)
            return false;
        const double perp = std::fabs(ab.x() * (b.y() - p.y()) - ab.y() * (b.x() - p.x())) / segLen;
        return perp < 20;
    };
    for (DrawingPacket *stroke : std::as_const(candidates)) {
        const QList<DPoint> spots = stroke->connectedSpots();
        bool anyHit = false;
        for (const DPoint &s : spots) {
            if (isHit(s.getValue())) {
                anyHit = true;
                break;
            }
        }
        // Without this a stroke that merely lies near the eraser would be replaced by an identical
        // copy and fill the undo step.
        if (!anyHit)
            continue;
        DrawingPacket *piece = adoptPacket(stroke->copyWithoutSpots());
        for (const DPoint &s : spots) {
            // Hit points end the current run. A stroke of ten points hit at the fourth and fifth
            // leaves two pieces, points 1 to 3 and 6 to 10. A new piece is begun only after a
            // non-empty one, so several hits in a row, or hits at either end, file no empty
            // strokes.
            if (!isHit(s.getValue())) {
                piece->addSpot(s);
            } else if (!piece->connectedSpots().isEmpty()) {
                addDrawingPacketUsingRedo(piece, false);
                piece = adoptPacket(stroke->copyWithoutSpots());
            }
        }
        if (!piece->connectedSpots().isEmpty())
            addDrawingPacketUsingRedo(piece, false);
        removeDrawingPacketUsingUndo(stroke, false);
    }
    // Pieces that stayed empty were adopted but not filed, and are freed here.
    collectGarbage();
}

void DrawingModel::undo()
{
    // Nothing to undo, or the index points past the recorded steps; in the second case it is
    // brought back to the last step that exists.
    if (m_undoIndex < 0 || m_undoIndex >= int(m_undoAddStack.size())) {
        m_undoIndex = std::min(m_undoIndex, int(m_undoAddStack.size()) - 1);
        return;
    }
    const QList<DrawingPacket *> removed = m_undoDelStack[m_undoIndex];
    const QList<DrawingPacket *> added = m_undoAddStack[m_undoIndex];
    // Removed strokes come back before added ones go, since one stroke can be in both lists. If a
    // gesture cuts A into B and then erases B, the step has B added and A and B removed. Undo
    // brings back A and B, then takes out B, leaving A.
    for (DrawingPacket *stroke : removed)
        addDrawingPacketUsingRedo(stroke, true);
    for (DrawingPacket *stroke : added)
        removeDrawingPacketUsingUndo(stroke, true);
    --m_undoIndex;
    needsDisplay();
}

void DrawingModel::redo()
{
    if (!canRedo())
        return;
    ++m_undoIndex;
    const QList<DrawingPacket *> added = m_undoAddStack[m_undoIndex];
    const QList<DrawingPacket *> removed = m_undoDelStack[m_undoIndex];
    // The reverse order of undo for the same reason: in that example B is added first and then A
    // and B are removed, leaving nothing. Removing first would leave B behind.
    for (DrawingPacket *stroke : added)
        addDrawingPacketUsingRedo(stroke, true);
    for (DrawingPacket *stroke : removed)
        removeDrawingPacketUsingUndo(stroke, true);
    needsDisplay();
}

// Frees the strokes that neither the drawing, the undo steps nor the current gesture refers to.
// Erased strokes therefore live on until their step is dropped or cut off. A pointer kept
// elsewhere across this call may dangle.
void DrawingModel::collectGarbage()
{
    QSet<const DrawingPacket *> live;
    for (const DrawingPacket *s : std::as_const(m_strokes))
        live.insert(s);
    for (const auto &step : m_undoAddStack)
        for (const DrawingPacket *s : step)
            live.insert(s);
    for (const auto &step : m_undoDelStack)
        for (const DrawingPacket *s : step)
            live.insert(s);
    if (m_newStroke)
        live.insert(m_newStroke);
    if (m_gestureActive && !m_strokes.isEmpty())
        live.insert(m_strokes.last());
    // Everything live is in the pool, so equal counts mean there is nothing to free.
    if (std::size_t(live.size()) == m_pool.size())
        return;
    m_pool.erase(
        std::remove_if(m_pool.begin(), m_pool.end(),
                       [&live](const std::unique_ptr<DrawingPacket> &p) { return !live.contains(p.get()); }),
        m_pool.end());
}

QVariantMap DrawingModel::representation() const
{
    QVariantMap record;
    record.insert(QStringLiteral("ex.x"), m_extremes.x());
    record.insert(QStringLiteral("ex.y"), m_extremes.y());
    record.insert(QStringLiteral("ex.wid"), m_extremes.width());
    record.insert(QStringLiteral("ex.hei"), m_extremes.height());
    // One group above FullFormGroupLimit switches the whole record to the brief form; the two
    // forms are not mixed within a list.
    const bool brief = m_strokeGroups.size() > std::size_t(FullFormGroupLimit);
    QVariantList groups;
    groups.reserve(qsizetype(m_strokeGroups.size()));
    for (const auto &group : m_strokeGroups)
        groups.append(QVariant(brief ? group->briefRepresentation() : group->representation()));
    if (brief) {
        record.insert(QStringLiteral("briefStrokeGroups"), groups);
        // The real strokes are under the brief key. A reader that knows just the full key finds
        // the notice there instead, while loadRepresentation prefers the brief key and does not
        // load the notice.
        record.insert(QStringLiteral("strokeGroups"), upgradeMessageGroups());
    } else {
        record.insert(QStringLiteral("strokeGroups"), groups);
    }
    return record;
}

// Tells whether a stored record can be treated as having no drawing. Anything it does not
// recognise counts as content.
bool DrawingModel::isEmptyRecord(const QVariantMap &record)
{
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        const QString &key = it.key();
        if (key.startsWith(QLatin1String("ex."))) // the strokes' extremes: nothing without strokes
            continue;
        const bool list = key == QLatin1String("strokeGroups") || key == QLatin1String("briefStrokeGroups") ||
                          key == QLatin1String("textDrawings");
        // A known list key holding some other type also counts as content, so a damaged record is
        // not mistaken for an empty one.
        if (!list || it.value().typeId() != QMetaType::QVariantList || !it.value().toList().isEmpty())
            return false;
    }
    return true;
}

// Adds the stored groups to the model; strokes already present are not cleared. A false result
// does not mean that nothing was loaded: when single groups are damaged, the readable ones are
// kept and the rest are counted in the error text.
bool DrawingModel::loadRepresentation(const QVariantMap &record, QString *errorText)
{
    auto num = [&record](const char *key) { return record.value(QLatin1String(key)).toDouble(); };
    m_extremes = QRectF(num("ex.x"), num("ex.y"), num("ex.wid"), num("ex.hei"));
    const QString key = record.contains(QStringLiteral("briefStrokeGroups"))
                            ? QStringLiteral("briefStrokeGroups")
                            : QStringLiteral("strokeGroups");
    const QVariant groupsValue = record.value(key);
    // A record without a stroke list is a valid drawing without strokes, not an error.
    if (!groupsValue.isValid())
        return true;
    if (groupsValue.typeId() != QMetaType::QVariantList) {
        qCWarning(lcCanvas) << "drawing record:" << key << "is not an array; no strokes loaded";
        if (errorText)
            *errorText = QStringLiteral("The drawing's stroke list is damaged.");
        return false;
    }
    int skipped = 0;
    for (const QVariant &value : groupsValue.toList()) {
        std::unique_ptr<StrokeGroup> group;
        // The pool is handed over because the strokes made for the group belong to the model; the
        // group itself just refers to them.
        if (value.typeId() == QMetaType::QVariantList)
            group = StrokeGroup::initWithRepresentation(value.toList(), m_pool);
        if (!group) {
            ++skipped;
            continue;
        }
        for (DrawingPacket *stroke : group->strokes())
            m_strokes.append(stroke);
        m_strokeGroups.push_back(std::move(group));
    }
    if (skipped > 0) {
        qCWarning(lcCanvas) << "drawing record:" << skipped << "damaged stroke groups skipped";
        if (errorText)
            *errorText = QStringLiteral("%1 damaged stroke groups could not be read.").arg(skipped);
        return false;
    }
    return true;
}

// Moves a group vertically when the line of text it is anchored to has moved: with an old anchor
// height of 100 and a new one of 140 its strokes shift by 40. Returns the group when it moved, and
// null for an index out of range, an empty group or no change.
StrokeGroup *DrawingModel::rescaleStrokeGroupToNewAnchorCharacterLocation(int index, float newY)
{
    if (index < 0 || index >= int(m_strokeGroups.size()))
        return nullptr;
    StrokeGroup *group = m_strokeGroups[std::size_t(index)].get();
    const float dy = newY - group->oldY();
    if (group->strokes().isEmpty() || dy == 0)
        return nullptr;
    const int charIndex = group->charIndex();
    const bool valid = group->hasValidStoredLocation();
    const QRectF before = group->bounds();
    group->moveBy(dy); // clears the anchor's validity; restored below
    group->setCharIndex(charIndex);
    group->setOldY(newY);
    group->setHasValidStoredLocation(valid);
    for (const DrawingPacket *stroke : group->strokes()) {
        const QRectF e = stroke->extremes();
        // A stroke without points has placeholder extremes, and their corners would stretch the
        // drawing's extremes to a place where there is no ink.
        if (e == DrawingPacket::emptyExtremes())
            continue;
        updateExtremes(e.topLeft());
        updateExtremes(e.bottomRight());
    }
    // The area covers both the old place, to clear it, and the new one.
    needsDisplay(before.united(group->bounds()).adjusted(-10, -10, 10, 10));
    return group;
}

// Ties groups to characters of the text, so that rescaleStrokeGroupToNewAnchorCharacterLocation
// can later move them with it. Groups may be reordered here, so a group index obtained before this
// call may name another group after it.
void DrawingModel::recordCharacterIndexAndOffsetsIn(const AnchorTextView &view, bool onlyUnanchored)
{
    if (view.disableTextSizing())
        return;
    // Groups near the end of the text are recorded again: typing there moves them.
    const int length = view.textLength();
    for (const auto &g : m_strokeGroups) {
        if (g->hasValidStoredLocation() && (onlyUnanchored || g->charIndex() < length - 20))
            continue;
        const QRectF b = g->bounds();
        const int c = view.closestEOLCharacter(QPointF(b.x() + 3, b.y() + 60));
        g->setCharIndex(c);
        // This height is the reference for later moves: the shift is the anchor's new height minus
        // this one.
        g->setOldY(float(view.locationForBottomOfCharacter(c).y()));
        g->setHasValidStoredLocation(true);
        qCDebug(lcCanvas) << "Chose" << c << "at" << g->oldY();
    }
    // Equal anchors keep the order in which the groups were made.
    const auto byAnchor = [](const std::unique_ptr<StrokeGroup> &a, const std::unique_ptr<StrokeGroup> &b) {
        return a->charIndex() < b->charIndex();
    };
    if (!std::is_sorted(m_strokeGroups.begin(), m_strokeGroups.end(), byAnchor))
        std::stable_sort(m_strokeGroups.begin(), m_strokeGroups.end(), byAnchor);
}

// Keeps anchors on their characters when text changes. Replacing 5 characters at 10 by 2 moves an
// anchor at 20 to 17, leaves one at 8 alone, and marks one at 12 as no longer valid because its
// character is gone; recordCharacterIndexAndOffsetsIn then chooses a new one.
void DrawingModel::textReplacedInRange(int from, int removed, int added)
{
    for (const auto &g : m_strokeGroups) {
        if (g->charIndex() >= from + removed)
            g->setCharIndex(g->charIndex() + added - removed);
        else if (g->charIndex() >= from && removed > 0)
            g->setHasValidStoredLocation(false);
    }
}

void DrawingModel::cleanupForReuse()
{
    qCDebug(lcCanvas) << "Drawing being cleaned";
    m_strokes.clear();
    m_strokeGroups.clear();
    m_deleting = false;
    m_undoAddStack.clear();
    m_undoDelStack.clear();
    m_undoIndex = -1;
    m_extremes = QRectF(-1, -1, 0, 0);
    m_playTime = -10;
    m_geometry.offset = 0;
    m_highlighted.clear();
    m_newStroke = nullptr;
    m_gestureActive = false;
    // Cleared last, after the lists, groups and undo steps that point into it.
    m_pool.clear();
}

// Paints the strokes near inkRect and then the highlighted ones. The result is true when there was
// a highlight at the start, even if it ended in this very pass, so the caller can tell that
// another frame is due to show it in its normal state.
bool DrawingModel::renderInContextInRect(QPainter &painter, const QRectF &inkRect,
                                         const StrokeColorMode &mode)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The translation is set before the scale and so is not scaled itself: with scale 2 and a
    // correction of 30, ink height 100 is painted at 170.
    painter.translate(0, -m_geometry.offsetCorrection);
    painter.scale(m_geometry.scale, m_geometry.scale);
    const QRectF area = grown(inkRect, 40);
    QList<DrawingPacket *> visible;
    for (DrawingPacket *stroke : std::as_const(m_strokes)) {
        // Highlighted strokes are left to the second loop, which puts them on top whatever their
        // zindex.
        if (stroke->highlightCount() != 0)
            continue;
        if (stroke->extremes().intersects(area))
            visible.append(stroke);
    }
    // The stable sort keeps strokes with the same zindex in list order.
    std::stable_sort(visible.begin(), visible.end(), [](const DrawingPacket *a, const DrawingPacket *b) {
        return a->zindex() < b->zindex();
    });
    for (DrawingPacket *stroke : std::as_const(visible))
        stroke->strokeOffsetStandardColorsForceLight(painter, m_geometry.offset, mode);
    const bool pulsing = !m_highlighted.isEmpty();
    // The loop walks a copy because it removes strokes from the list when their count has run out.
    const QList<DrawingPacket *> pulse = m_highlighted;
    for (DrawingPacket *stroke : pulse) {
        stroke->strokeOffsetStandardColorsForceLight(painter, m_geometry.offset, mode);
        if (stroke->highlightCount() <= 0)
            m_highlighted.removeOne(stroke);
    }
    painter.restore();
    return pulsing;
}

// Paints without relying on an eraser stroke to clear what is below it: each stroke is clipped
// against the region of the erasers stacked above it, and the erasers themselves are not painted.
void DrawingModel::printInContextInRect(QPainter &painter, const QRectF &inkRect, const StrokeColorMode &mode)
{
    const QRectF area = grown(inkRect, 40);
    QList<DrawingPacket *> visible;
    for (DrawingPacket *stroke : std::as_const(m_strokes)) {
        if (stroke->extremes().intersects(area) || (stroke->eraser() && !stroke->connectedSpots().isEmpty()))
            visible.append(stroke);
    }
    std::stable_sort(visible.begin(), visible.end(), [](const DrawingPacket *a, const DrawingPacket *b) {
        return a->zindex() < b->zindex();
    });
    // From the top of the stack down: what the erasers above each stroke cleared.
    QList<QRegion> erasedAbove(visible.size());
    QRegion erased;
    // Walking down the stack collects the erasers met so far. With S1, an eraser and S2 from
    // bottom to top, S2 is reached first and gets an empty region, while S1 gets the eraser's.
    for (qsizetype i = visible.size() - 1; i >= 0; --i) {
        if (visible.at(i)->eraser())
            erased += visible.at(i)->erasedRegion(m_geometry.offset);
        else
            erasedAbove[i] = erased;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0, -m_geometry.offsetCorrection);
    painter.scale(m_geometry.scale, m_geometry.scale);
    // The clip needs a bounded area to subtract from. The region is set after the scale, so it is
    // in ink coordinates like the strokes.
    const QRegion kept(area.toAlignedRect());
    for (qsizetype i = 0; i < visible.size(); ++i) {
        DrawingPacket *stroke = visible.at(i);
        if (stroke->eraser())
            continue;
        const int pulse = stroke->highlightCount();
        // A highlight belongs to the screen. The count is put back afterwards, so printing neither
        // shows nor shortens it.
        stroke->setHighlightCount(0);
        if (erasedAbove.at(i).isEmpty()) {
            stroke->strokeOffsetStandardColorsForceLight(painter, m_geometry.offset, mode);
        } else {
            painter.save();
            painter.setClipRegion(kept - erasedAbove.at(i), Qt::IntersectClip);
            stroke->strokeOffsetStandardColorsForceLight(painter, m_geometry.offset, mode);
            painter.restore();
        }
        stroke->setHighlightCount(pulse);
    }
    painter.restore();
}

void DrawingModel::setPlayTime(float t)
{
    if (t == m_playTime)
        return;
    m_playTime = t;
    DrawingPacket *last = nullptr;
    for (DrawingPacket *stroke : std::as_const(m_strokes)) {
        const double tc = stroke->timecode();
        if (double(t) < tc && tc < double(t) + 0.4 && !m_highlighted.contains(stroke)) {
            stroke->setHighlightCount(8);
            m_highlighted.append(stroke);
            last = stroke;
        }
    }
    // When several strokes start together, the view scrolls to the one latest in the list.
    if (last) {
        needsDisplay();
        if (m_owner)
            m_owner->scrollRectToVisible(last->extremes());
    }
}

// Finds the stroke closest to p, less than 20 units away, and takes the owner to the time it was
// drawn. With testOnly it just reports whether there is one and changes nothing.
bool DrawingModel::touchesStrokeWithOffsetTestOnly(const QPointF &p, float offsetSeconds, bool testOnly)
{
    DrawingPacket *chosen = nullptr;
    float best = 20;
    for (DrawingPacket *stroke : std::as_const(m_strokes)) {
        if (!grown(stroke->extremes(), 20).contains(p))
            continue;
        const float d = stroke->distanceFromPoint(p);
        // Negative distances are passed over, and with equal distances the stroke earlier in the
        // list wins.
        if (d >= 0 && d < best) {
            best = d;
            chosen = stroke;
        }
    }
    if (!chosen)
        return false;
    if (testOnly)
        return true;
    chosen->setHighlightCount(8);
    if (!m_highlighted.contains(chosen))
        m_highlighted.append(chosen);
    if (m_owner) {
        if (chosen->universalTC())
            m_owner->setUniversalTimecode(*chosen->universalTC());
        else
            m_owner->setTimecode(std::max(0.0, chosen->timecode() + offsetSeconds));
    }
    needsDisplay();
    return true;
}

void DrawingModel::adjustTimecodeForDeletedAudio(float seconds)
{
    for (DrawingPacket *stroke : std::as_const(m_strokes)) {
        if (stroke->timecode() < 0)
            continue; // no time stays no time
        // With 5 seconds deleted, a stroke at 12 moves to 7, and one at 3 stops at 0 instead of
        // going negative, which would read as no time.
        stroke->setTimecode(std::max(0.0, stroke->timecode() - seconds));
    }
}

void DrawingModel::truncateTimecodesAfter(float seconds)
{
    for (DrawingPacket *stroke : std::as_const(m_strokes)) {
        if (stroke->timecode() > seconds)
            stroke->setTimecode(seconds);
    }
}

// Spreads one number over the three fields of a universal time; -1 marks the field that does not
// apply. Audio takes precedence when both flags are set.
UniversalTimecode DrawingModel::universalRecordFor(double tc, bool fromWeb, bool fromAudio, int urlIndex)
{
    UniversalTimecode utc;
    if (fromAudio) {
        utc.setUrlIndex(-1);
        utc.setTimecode(0);
        utc.setAudiotimecode(tc);
    } else if (!fromWeb) {
        utc.setUrlIndex(urlIndex);
        utc.setTimecode(tc);
        utc.setAudiotimecode(-1);
    } else {
        // Web times carry the index in the whole part and the time in the fraction: 3.25 becomes
        // index 3 and time 0.25.
        const double whole = std::trunc(tc);
        utc.setUrlIndex(qint32(whole));
        utc.setTimecode(tc - whole);
        utc.setAudiotimecode(-1);
    }
    return utc;
}

void DrawingModel::convertToUniversalTimecodesFromAudioWithUrlIndex(bool fromWeb, bool fromAudio,
                                                                    int urlIndex)
{
    for (DrawingPacket *stroke : std::as_const(m_strokes))
        stroke->setUniversalTC(universalRecordFor(stroke->timecode(), fromWeb, fromAudio, urlIndex));
}

// Converts a stored layer without touching the given record. Strokes go through a temporary model,
// text boxes are converted in place, and other keys of the layer are passed through as they are.
QVariantMap DrawingModel::universalRepresentation(const QVariantMap &layer, bool fromWeb, bool fromAudio,
                                                  int urlIndex)
{
    DrawingModel copy;
    copy.loadRepresentation(layer);
    copy.convertToUniversalTimecodesFromAudioWithUrlIndex(fromWeb, fromAudio, urlIndex);
    QVariantMap converted = layer;
    // The copy writes its groups in the form their number calls for.
    converted.remove(QStringLiteral("strokeGroups"));
    converted.remove(QStringLiteral("briefStrokeGroups"));
    const QVariantMap strokes = copy.representation();
    for (auto it = strokes.cbegin(); it != strokes.cend(); ++it)
        converted.insert(it.key(), it.value());

    const QVariant boxesValue = layer.value(QStringLiteral("textDrawings"));
    if (boxesValue.typeId() == QMetaType::QVariantList) {
        QVariantList boxes = boxesValue.toList();
        for (QVariant &box : boxes) {
            if (box.typeId() != QMetaType::QVariantMap)
                continue;
            QVariantMap record = box.toMap();
            // A box without a time has 0, as when it is loaded.
            const double timecode = record.value(QStringLiteral("timecode")).toDouble();
            record.insert(QStringLiteral("utc"),
                          universalRecordFor(timecode, fromWeb, fromAudio, urlIndex).representation());
            box = record;
        }
        converted.insert(QStringLiteral("textDrawings"), boxes);
    }
    return converted;
}

const QVariantList &DrawingModel::upgradeMessageGroups()
{
    // Built once and kept for the rest of the process: the outlines of a short notice, one stroke
    // per outline, in one group.
    static const QVariantList groups = [] {
        const int savedZIndex = NextStrokeZIndex; // the notice takes no stacking numbers
        QPainterPath path;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(18);
        path.addText(QPointF(60, 60), font,
                     QStringLiteral("This drawing needs a newer version of Tonequill."));
        QVariantList group;
        for (const QPolygonF &outline : path.toSubpathPolygons()) {
            if (outline.isEmpty())
                continue;
            auto packet = DrawingPacket::initWithOriginTimecode(outline.first(), -1);
            for (qsizetype i = 1; i < outline.size(); ++i)
                packet->addPoint(outline.at(i));
            packet->setLineWidth(1);
            group.append(packet->representation());
        }
        // Without this, the strokes drawn next would get numbers that depend on whether the notice
        // had been built yet.
        NextStrokeZIndex = savedZIndex;
        QVariantList result;
        if (!group.isEmpty())
            result.append(QVariant(group));
        return result;
    }();
    return groups;
}

InkTool DrawingModel::initialTool(const UserDefaults &defaults)
{
    const qint64 stored = defaults.integerForKey(QStringLiteral("lastDrawingTool"));
    return stored == 0 ? InkTool::Caligraphy : InkTool::Pen;
}

void DrawingModel::rememberTool(UserDefaults &defaults, InkTool tool)
{
    // Other tools leave the stored choice alone, so a note opens with the last pen used and not
    // with an eraser or a shape.
    if (tool == InkTool::Caligraphy || tool == InkTool::Pen)
        defaults.setIntegerForKey(int(tool), QStringLiteral("lastDrawingTool"));
}

void DrawingModel::updateDrawingSmoothing(const UserDefaults &defaults)
{
    SmoothingDisabled = defaults.boolForKey(QStringLiteral("doNotSmoothDrawings"));
}

void DrawingModel::smoothDrawings(UserDefaults &defaults)
{
    const QString key = QStringLiteral("doNotSmoothDrawings");
    // Toggles the setting. When it was not stored before, smoothing counts as on, so the first
    // call turns it off.
    defaults.setBoolForKey(defaults.contains(key) ? !defaults.boolForKey(key) : true, key);
    updateDrawingSmoothing(defaults);
}

// Lengthens the text until its lowest character reaches target and returns the rounds used. From
// 300 to a target of 500 with 120 gained per round it passes 420 and 540 and returns 2. A text
// already long enough returns 0.
int DrawingModel::addBlankLinesUntil(double target, const std::function<double()> &lowestCharLocation,
                                     const std::function<void()> &addSomeEndlines, int maxRounds)
{
    int rounds = 0;
    double lowest = lowestCharLocation();
    while (lowest < target && rounds < maxRounds) {
        addSomeEndlines();
        ++rounds;
        const double now = lowestCharLocation();
        // Written as a negation so that a height that is not a number also ends the loop.
        if (!(now > lowest))
            break; // no progress: the text cannot grow further
        lowest = now;
    }
    return rounds;
}
