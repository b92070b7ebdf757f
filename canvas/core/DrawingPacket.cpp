/*
 * Holds one pen or eraser stroke as a list of points with a bounding rectangle, a time, a colour
 * and a stacking number, and turns it into stored records and painted marks. Points enter through
 * the constructors and addSpot, which grow the rectangle, while loaders take the rectangle from
 * the record as it stands. Drawing works on a copy of the points, shifts them by a vertical offset
 * and picks one of four ways: clear squares, straight lines, curves or nib rectangles. New and
 * loaded strokes share one stacking counter, and each draw of a pulsing stroke uses up one frame,
 * so painting changes the stroke.
 */
#include "DrawingPacket.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>

#include "CSVFields.h"
#include "CanvasLog.h"

int NextStrokeZIndex = 0;
// When set, drawing skips nib thinning, curves and the nib itself: ink strokes, calligraphy
// included, become straight lines through their own points. Stored points are unaffected.
bool SmoothingDisabled = false;

namespace {

// Hands out the current number and then advances the counter, so a stroke made later gets a higher
// number than those made before it.
int takeNextZIndex()
{
    return NextStrokeZIndex++;
}

// A missing key and a value that does not convert to a number both give the fallback, so a damaged
// field cannot stop a record from loading.
double number(const QVariantMap &map, const char *key, double fallback = 0)
{
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.constEnd())
        return fallback;
    bool ok = false;
    const double v = it->toDouble(&ok);
    return ok ? v : fallback;
}

// Replaces only NaN; other values are just narrowed to float. A NaN coordinate would otherwise
// spread through every distance and path computed from it.
float finiteOrZero(double v)
{
    return std::isnan(v) ? 0.0f : float(v);
}

// The square an eraser clears around each of its points.
QRectF eraserSquare(const QPointF &centre)
{
    return QRectF(centre.x() - 15, centre.y() - 15, 30, 30);
}

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

// A record without "utc" gives nothing silently, while one that is no dictionary, or that the time
// code refuses, also logs a warning. Either way the stroke itself still loads, just without a
// universal time.
std::optional<UniversalTimecode> readUniversalTC(const QVariantMap &record)
{
    const QVariant utc = record.value(QStringLiteral("utc"));
    if (!utc.isValid())
        return std::nullopt;
    UniversalTimecode value;
    if (utc.typeId() != QMetaType::QVariantMap || !value.initWithRepresentation(utc.toMap())) {
        qCWarning(lcCanvas) << "stored \"utc\" is not a time code dictionary; ignored";
        return std::nullopt;
    }
    return value;
}

DrawingPacket::DrawingPacket() = default;

// The first point goes through adjustExtremes like later ones, so the rectangle is valid from the
// start. This is where a new stroke takes its stacking number.
std::unique_ptr<DrawingPacket> DrawingPacket::initWithSpotTimecode(const DPoint &spot, double timecode)
{
    auto packet = std::make_unique<DrawingPacket>();
    packet->m_connectedSpots.append(spot);
    packet->m_timecode = timecode;
    packet->adjustExtremes(spot.getValue());
    packet->m_zindex = takeNextZIndex();
    return packet;
}

std::unique_ptr<DrawingPacket> DrawingPacket::initWithOriginTimecode(const QPointF &origin, double timecode)
{
    return initWithSpotTimecode(DPoint::initWithPoint(origin), timecode);
}

// The plain time is set to -1, meaning no time, because the universal record carries it instead.
std::unique_ptr<DrawingPacket> DrawingPacket::initWithSpotUniversalTC(const DPoint &spot,
                                                                      const UniversalTimecode &utc)
{
    auto packet = initWithSpotTimecode(spot, -1);
    packet->m_universalTC = utc;
    return packet;
}

std::unique_ptr<DrawingPacket> DrawingPacket::initWithOriginUniversalTC(const QPointF &origin,
                                                                        const UniversalTimecode &utc)
{
    return initWithSpotUniversalTC(DPoint::initWithPoint(origin), utc);
}

void DrawingPacket::addPoint(const QPointF &point)
{
    addSpot(DPoint::initWithPoint(point));
}

void DrawingPacket::addSpot(const DPoint &spot)
{
    m_connectedSpots.append(spot);
    adjustExtremes(spot.getValue());
}

// Each point claims a 6 by 6 square, so the rectangle keeps a margin of 3 around the stroke. An x
// of -100 marks a rectangle not yet set, which the first square replaces. Points (10, 20) and (30,
// 20) give a corner at (7, 17) and a size of 26 by 6.
void DrawingPacket::adjustExtremes(const QPointF &point)
{
    const QRectF square(point.x() - 3, point.y() - 3, 6, 6);
    if (m_extremes.x() == -100)
        m_extremes = square;
    else
        m_extremes = m_extremes.united(square);
}

// Changes this stroke in place, so anyone holding a pointer to it sees the move. Rectangle and
// points must shift together; moveTop keeps the height, where setTop would stretch it.
void DrawingPacket::moveBy(float dy)
{
    m_extremes.moveTop(m_extremes.y() + dy);
    for (DPoint &p : m_connectedSpots)
        p.setY(p.y() + dy);
}

// Builds a new stroke and leaves this one alone; a stroke without points gives null, which callers
// must expect. The rectangle is rebuilt from the transformed points rather than transformed
// itself.
std::unique_ptr<DrawingPacket> DrawingPacket::transformBy(const QRectF &transform) const
{
    if (m_connectedSpots.isEmpty())
        return nullptr;
    const DPoint first = m_connectedSpots.first().transformBy(transform);
    auto packet = m_universalTC ? initWithSpotUniversalTC(first, *m_universalTC)
                                : initWithSpotTimecode(first, m_timecode);
    for (qsizetype i = 1; i < m_connectedSpots.size(); ++i)
        packet->addSpot(m_connectedSpots.at(i).transformBy(transform));
    packet->m_color = m_color;
    packet->m_lineWidth = m_lineWidth;
    packet->m_caligraphy = m_caligraphy;
    // The constructor above has already taken a fresh number; overwriting it keeps the copy at the
    // original's place in the stack and leaves a gap in the numbering.
    packet->m_zindex = m_zindex;
    return packet;
}

// Takes the stacking number from this stroke and none from the counter. The rectangle starts unset
// and grows as the caller adds points.
std::unique_ptr<DrawingPacket> DrawingPacket::copyWithoutSpots() const
{
    auto packet = std::make_unique<DrawingPacket>();
    packet->m_timecode = m_timecode;
    packet->m_universalTC = m_universalTC;
    packet->m_highlightCount = m_highlightCount;
    packet->m_lineWidth = m_lineWidth;
    packet->m_caligraphy = m_caligraphy;
    packet->m_color = m_color;
    packet->m_zindex = m_zindex;
    return packet;
}

// Finds the nearest point a and the second nearest b, then decides between the distance to a and
// the distance to the line through both. A stroke without points answers 1,000,000, so it loses
// any search for the nearest stroke.
float DrawingPacket::distanceFromPoint(const QPointF &p) const
{
    if (m_connectedSpots.isEmpty())
        return 1000000.0f;
    QPointF a, b;
    float dA = 0, dB = 0;
    bool haveA = false, haveB = false;
    for (const DPoint &spot : m_connectedSpots) {
        const QPointF q = spot.getValue();
        const float d = float(distance(p, q));
        if (!haveA || d < dA) {
            // The former nearest point becomes the second nearest; dropping it would lose the best
            // candidate for b.
            if (haveA) {
                b = a;
                dB = dA;
                haveB = true;
            }
            a = q;
            dA = d;
            haveA = true;
        } else if (!haveB || d < dB) {
            b = q;
            dB = d;
            haveB = true;
        }
    }
    if (!haveB)
        return dA;
    const double c = distance(a, b);
    // Law of cosines for the angle at p between a and b. An acute angle means p is not between
    // them as seen from the line, so the distance to a is used; otherwise the perpendicular
    // distance is. For p = (5, 2), a = (0, 0), b = (10, 0) the cosine is (29 + 29 - 100) / 58,
    // about -0.72, so the answer is 20 / 10 = 2.
    const double cosAngle = (double(dA) * dA + double(dB) * dB - c * c) / (2.0 * dA * dB);
    const double angle = std::acos(cosAngle);
    if (dA != 0 && dB != 0 && !std::isnan(angle) && angle < 1.5707963267948966)
        return dA;
    // Two equal points define no line, and the division below would be by zero.
    if (c == 0)
        return dA;
    // Twice the area of the triangle a, b, p divided by its base. When p lies exactly on a, the
    // angle is undefined and this line gives 0.
    return float(std::fabs((b.x() - a.x()) * (a.y() - p.y()) - (b.y() - a.y()) * (a.x() - p.x())) / c);
}

// The full form: one key per property and the points as a flat list of x, y, x, y. The pulse is
// not stored.
QVariantMap DrawingPacket::representation() const
{
    QVariantMap record;
    record.insert(QStringLiteral("ex.x"), m_extremes.x());
    record.insert(QStringLiteral("ex.y"), m_extremes.y());
    record.insert(QStringLiteral("ex.wid"), m_extremes.width());
    record.insert(QStringLiteral("ex.hei"), m_extremes.height());
    record.insert(QStringLiteral("timecode"), m_timecode);
    if (m_universalTC)
        record.insert(QStringLiteral("utc"), m_universalTC->representation());
    record.insert(QStringLiteral("lineWidth"), double(m_lineWidth));
    record.insert(QStringLiteral("cal"), m_caligraphy);
    record.insert(QStringLiteral("eraser"), m_eraser);
    record.insert(QStringLiteral("zindex"), qint64(m_zindex));
    record.insert(QStringLiteral("red"), double(m_color.red));
    record.insert(QStringLiteral("green"), double(m_color.green));
    record.insert(QStringLiteral("blue"), double(m_color.blue));
    record.insert(QStringLiteral("alpha"), double(m_color.alpha));
    QVariantList points;
    points.reserve(m_connectedSpots.size() * 2);
    for (const DPoint &p : m_connectedSpots) {
        points.append(double(p.x()));
        points.append(double(p.y()));
    }
    record.insert(QStringLiteral("points"), points);
    return record;
}

// Reads both stored forms; the presence of "metaStr" selects the brief one. Missing or damaged
// fields fall back to defaults instead of failing the load.
std::unique_ptr<DrawingPacket> DrawingPacket::initWithRepresentation(const QVariantMap &record)
{
    if (record.contains(QStringLiteral("metaStr")))
        return initWithBriefRepresentation(record);
    auto packet = std::make_unique<DrawingPacket>();
    packet->m_universalTC = readUniversalTC(record);
    packet->m_extremes = QRectF(number(record, "ex.x"), number(record, "ex.y"), number(record, "ex.wid"),
                                number(record, "ex.hei"));
    packet->m_lineWidth = float(number(record, "lineWidth"));
    // Covers a stored 0 as well as a missing or unreadable width.
    if (packet->m_lineWidth == 0) {
        std::fputs("Defaulting linewidth\n", stdout);
        packet->m_lineWidth = 2;
    }
    // "red" alone decides whether a colour is stored. Without it the default colour stays; with
    // it, any missing component reads as 0.
    if (record.contains(QStringLiteral("red"))) {
        packet->m_color = InkColor{float(number(record, "red")), float(number(record, "green")),
                                   float(number(record, "blue")), float(number(record, "alpha"))};
    }
    if (record.contains(QStringLiteral("zindex"))) {
        packet->m_zindex = int(number(record, "zindex"));
        // Lifts the counter past the loaded number so that strokes made afterwards get higher
        // ones. With the counter at 10, loading number 41 sets it to 42.
        if (NextStrokeZIndex <= packet->m_zindex)
            NextStrokeZIndex = packet->m_zindex + 1;
    } else {
        packet->m_zindex = takeNextZIndex();
    }
    packet->m_highlightCount = 0;
    packet->m_timecode = number(record, "timecode");
    packet->m_eraser = record.value(QStringLiteral("eraser")).toBool();
    packet->m_caligraphy = record.value(QStringLiteral("cal")).toBool();
    const QVariantList points = record.value(QStringLiteral("points")).toList();
    // An unpaired last number is ignored, so seven numbers give three points. An unreadable
    // coordinate becomes 0 rather than being skipped, which keeps the later pairs aligned. Points
    // are appended directly, leaving the stored rectangle as read.
    for (qsizetype i = 0; i + 1 < points.size(); i += 2) {
        bool okX = false, okY = false;
        const double x = points.at(i).toDouble(&okX);
        const double y = points.at(i + 1).toDouble(&okY);
        packet->m_connectedSpots.append(DPoint(okX ? finiteOrZero(x) : 0.0f, okY ? finiteOrZero(y) : 0.0f));
    }
    return packet;
}

// The compact form trades precision for size: rectangle and points are rounded to whole units, so
// (12.4, 3.6) is written as "12,4,". The fields of "metaStr" have no names, so their order must
// match the order in which initWithBriefRepresentation takes them off.
QVariantMap DrawingPacket::briefRepresentation() const
{
    QString meta = QString::asprintf("%.0f,%.0f,%.0f,%.0f,", m_extremes.x(), m_extremes.y(),
                                     m_extremes.width(), m_extremes.height());
    meta += QString::asprintf("%f,%d,%.2f,%d,", m_timecode, m_eraser ? 1 : 0, double(m_lineWidth), m_zindex);
    meta += QString::asprintf("%.3f,%.3f,%.3f,%.3f,", double(m_color.red), double(m_color.green),
                              double(m_color.blue), double(m_color.alpha));
    QString pts;
    pts.reserve(m_connectedSpots.size() * 10);
    for (const DPoint &p : m_connectedSpots)
        pts += QString::asprintf("%.0f,%.0f,", double(p.x()), double(p.y()));
    QVariantMap record;
    record.insert(QStringLiteral("metaStr"), meta);
    record.insert(QStringLiteral("ptsStr"), pts);
    record.insert(QStringLiteral("cal"), m_caligraphy);
    if (m_universalTC)
        record.insert(QStringLiteral("utc"), m_universalTC->representation());
    return record;
}

std::unique_ptr<DrawingPacket> DrawingPacket::initWithBriefRepresentation(const QVariantMap &record)
{
    auto packet = std::make_unique<DrawingPacket>();
    QString meta = record.value(QStringLiteral("metaStr")).toString();
    const float x = PopCSVFloat(meta, -100);
    const float y = PopCSVFloat(meta, -100);
    const float w = PopCSVFloat(meta, 0);
    const float h = PopCSVFloat(meta, 0);
    packet->m_extremes = QRectF(x, y, w, h);
    packet->m_timecode = PopCSVFloat(meta, -1);
    packet->m_eraser = PopCSVInt(meta, 0) != 0;
    packet->m_lineWidth = PopCSVFloat(meta, 2);
    // Taken before the field is read because it serves as the fallback, so the counter advances
    // even when the record holds a number.
    const int fresh = takeNextZIndex();
    packet->m_zindex = PopCSVInt(meta, fresh);
    packet->m_color.red = PopCSVFloat(meta, 0);
    packet->m_color.green = PopCSVFloat(meta, 0);
    packet->m_color.blue = PopCSVFloat(meta, 0);
    packet->m_color.alpha = PopCSVFloat(meta, 1);
    packet->m_caligraphy = record.value(QStringLiteral("cal")).toBool();
    packet->m_universalTC = readUniversalTC(record);

    // Each pass takes at least one field off the text, so the loop ends on any input.
    QString pts = record.value(QStringLiteral("ptsStr")).toString();
    while (!pts.isEmpty()) {
        const float px = PopCSVFloat(pts, -10000);
        // The y field is fetched as text to tell two cases apart: a null field ends the list and
        // drops the x just read, while an empty one stands for y = -1. A coordinate of -10000 also
        // ends the list; the points before it are kept.
        const QString yField = PopCSVField(pts);
        if (yField.isNull())
            break;
        QString yText = yField;
        const float py = yField.isEmpty() ? -1.0f : PopCSVFloat(yText, -10000);
        if (px == -10000 || py == -10000)
            break;
        packet->m_connectedSpots.append(DPoint(px, py));
    }
    return packet;
}

// Leaves 20 units on the left and top and 40 on the right and bottom, since the width is measured
// from the already shifted corner. For (0, 0) and (10, 0) the corner is (-20, -20) and the size 70
// by 60.
QRectF RectAroundPoints(const DPoint &a, const DPoint &b)
{
    const double ox = std::min(a.x(), b.x()) - 20.0;
    const double oy = std::min(a.y(), b.y()) - 20.0;
    return QRectF(ox, oy, std::max(a.x(), b.x()) - ox + 40.0, std::max(a.y(), b.y()) - oy + 40.0);
}

namespace {

struct Vec
{
    double x = 0, y = 0;
};

// Coincident points give the zero vector instead of a division by zero; callers that must tell
// this case apart look at the length.
Vec unitBetween(const QPointF &from, const QPointF &to, double *length)
{
    const double dx = to.x() - from.x(), dy = to.y() - from.y();
    const double len = std::hypot(dx, dy);
    if (length)
        *length = len;
    if (len == 0)
        return Vec{};
    return Vec{dx / len, dy / len};
}

// Removes points of a calligraphy stroke that change its direction by little (or repeat a point),
// always comparing with the already thinned neighbour.
void thinForNib(QList<DPoint> &copy)
{
    qsizetype i = 1;
    while (i < copy.size() - 1) {
        const QPointF p = copy.at(i - 1).getValue();
        const QPointF q = copy.at(i).getValue();
        const QPointF r = copy.at(i + 1).getValue();
        double lenQP = 0, lenRQ = 0;
        const Vec u1 = unitBetween(p, q, &lenQP);
        const Vec u2 = unitBetween(q, r, &lenRQ);
        // The dot product of unit vectors is the cosine of the turn, so 0.93 allows about 21
        // degrees. Segments longer than 200 keep their ends.
        const bool straightOn = lenQP <= 200 && lenRQ <= 200 && (u1.x * u2.x + u1.y * u2.y) > 0.93;
        // After a removal i stays, so the next point is compared with the same kept neighbour. (0,
        // 0), (10, 0), (20, 0), (20, 10) loses only (10, 0): the corner has a cosine of 0. The
        // first and last points are never removed.
        if (lenRQ == 0 || lenQP == 0 || straightOn)
            copy.removeAt(i);
        else
            ++i;
    }
}

// Keeps ink visible against its paper. In dark mode only pure black turns white; in light mode, or
// when light is forced, near white turns black, such as three components of 0.99 with a sum of
// 2.97. Standard colours skip both swaps.
QColor adaptedColor(const InkColor &stored, const StrokeColorMode &mode)
{
    InkColor c = stored;
    if (!mode.standardColors) {
        const float sum = c.red + c.green + c.blue;
        if (!mode.forceLight && mode.darkAppearance) {
            if (sum == 0)
                c = InkColor{1, 1, 1, 1};
        } else if (sum > 2.95f) {
            c = InkColor{0, 0, 0, 1};
        }
    }
    c.alpha = 1; // ink is always drawn opaque
    return c.toQColor();
}

void fillDot(QPainter &painter, const QPointF &centre, double diameter, const QColor &color)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, diameter / 2, diameter / 2);
    painter.restore();
}

} // namespace

void DrawingPacket::strokeOffsetStandardColorsForceLight(QPainter &painter, float offset,
                                                         const StrokeColorMode &mode)
{
    // 1. Pulse: a swelling blue line over eight frames.
    const bool pulsing = m_highlightCount > 0;
    double width = m_lineWidth;
    QColor color = adaptedColor(m_color, mode);
    if (pulsing) {
        // The width peaks when the count is 4. For a line width of 2, a count of 8 gives 2, 4
        // gives 4 and 1 gives 2.5.
        width = std::max(2.0, double(m_lineWidth) + 2.0 - 0.5 * std::abs(m_highlightCount - 4));
        color = QColor::fromRgbF(0, 0, 1, 1);
        // Each draw consumes one frame, so the pulse advances only as often as the stroke is
        // painted.
        --m_highlightCount;
    }

    // 2. Working copy, thinned for the calligraphy nib.
    QList<DPoint> copy = m_connectedSpots;
    // Thinning applies only to open strokes of at least four points; the stored points stay
    // complete because only the copy is thinned.
    if (m_caligraphy && copy.size() >= 2 && !(copy.first() == copy.last()) && !SmoothingDisabled &&
        copy.size() >= 4)
        thinForNib(copy);
    // 3.
    if (copy.isEmpty())
        return;
    if (std::isnan(offset))
        offset = 0;
    // Maps a point's y to the painter by subtracting the offset: y = 130 with offset 100 is
    // painted at 30.
    auto at = [offset](const DPoint &p) { return QPointF(p.x(), double(p.y()) - offset); };

    // 4. Eraser: clear squares; the ink has its own image, so paper and text are never touched.
    if (m_eraser) {
        painter.save();
        // Clear mode makes the covered pixels transparent whatever the fill; the restore below
        // brings back normal painting for the next stroke.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        for (const DPoint &p : copy)
            painter.fillRect(eraserSquare(at(p)), Qt::transparent);
        painter.restore();
        return;
    }

    // 6.
    const double dotWidth = width;
    if (!m_caligraphy)
        fillDot(painter, at(copy.first()), dotWidth, color);
    QPainterPath path;
    path.moveTo(at(copy.first()));

    // 7.
    bool filledWithNib = false;
    const QList<DPoint> &own = m_connectedSpots;
    const qsizetype count = own.size();
    // Closed strokes, single points and all ink with smoothing off take straight lines through the
    // original points, calligraphy included.
    if (copy.first() == copy.last() || SmoothingDisabled || copy.size() < 2) {
        for (const DPoint &p : own)
            path.lineTo(at(p));
    } else if (!m_caligraphy) {
        qsizetype next = 1;
        if (count > 3) {
            // Each step uses two points as control points and the third as the end, so the curve
            // passes through every third point only. The bound keeps i + 2 inside the list. With
            // eight points the curves end at points 3 and 6, and the loop below adds a straight
            // line to point 7.
            for (qsizetype i = 1; i < count - 2; i += 3) {
                path.cubicTo(at(own.at(i)), at(own.at(i + 1)), at(own.at(i + 2)));
                next = i + 3;
            }
        }
        for (qsizetype i = next; i < count; ++i)
            path.lineTo(at(own.at(i)));
    } else {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        CalligraphyNibFill(m_lineWidth, offset, painter, copy);
        painter.restore();
        filledWithNib = true;
        // The nib has already laid the ink. Strokes of more than three points return below;
        // shorter ones go on with an empty path, so only the round dot at their last point is
        // added.
        path = QPainterPath();
    }

    // 8.
    if (filledWithNib && count > 3)
        return;
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
    fillDot(painter, at(own.last()), m_lineWidth, color);
}

QRegion DrawingPacket::erasedRegion(float offset) const
{
    QRegion region;
    if (!m_eraser)
        return region;
    if (std::isnan(offset))
        offset = 0;
    for (const DPoint &p : m_connectedSpots)
        region += eraserSquare(QPointF(p.x(), double(p.y()) - offset)).toAlignedRect();
    return region;
}

// Lays closely spaced rectangles along the stroke, their size following its direction. The caller
// sets the painter's pen and brush, as the rectangles are drawn with whatever is active.
void CalligraphyNibFill(float lineWidth, float offset, QPainter &painter, const QList<DPoint> &points)
{
    // One batch buffer, filled up to 4,095 rectangles at a time, never reallocated.
    static QList<QRectF> buffer = [] {
        QList<QRectF> b;
        b.reserve(4096);
        return b;
    }();
    // The buffer is static and shared by all calls, so two calls must not overlap; leftovers would
    // be painted into this stroke.
    buffer.clear();
    const qsizetype m = points.size() - 1;
    if (m < 1)
        return;
    const double w0 = lineWidth;
    bool havePrevSample = false;
    QPointF prevSample;
    double prevWidth = 0;
    bool havePrevWidth = false;

    auto flush = [&painter]() {
        if (!buffer.isEmpty())
            painter.drawRects(buffer.constData(), int(buffer.size()));
        buffer.clear();
    };

    for (qsizetype i = 0; i < m; ++i) {
        const QPointF start = points.at(i).getValue();
        double len = 0;
        const Vec u = unitBetween(start, points.at(i + 1).getValue(), &len);
        const bool prevValid = i >= 1;
        const bool nextValid = i < m - 1;
        QPointF prevStart, nextStart;
        Vec prevDir, nextDir;
        double prevLen = 0, nextLen = 0;
        if (prevValid) {
            prevStart = points.at(i - 1).getValue();
            prevDir = unitBetween(prevStart, start, &prevLen);
        }
        if (nextValid) {
            nextStart = points.at(i + 1).getValue();
            nextDir = unitBetween(nextStart, points.at(i + 2).getValue(), &nextLen);
        }
        // Samples one unit apart. A segment of length 0 yields no samples, so t / len never
        // divides by zero.
        for (double t = 0; t < len; t += 1) {
            // Rounds corners by blending this segment with the lines of its neighbours, extended
            // into it. The neighbour's weight is 0.5 at the shared point and falls to 0 at the far
            // end; halfway, each neighbour counts 0.125 and the segment itself 0.75. All lines
            // meet at the shared point, so the curve still passes through it.
            const double wp = prevValid ? std::pow(std::max(0.0, 1 - t / len), 2) / 2 : 0;
            const double wn = nextValid ? std::pow(std::max(0.0, t / len), 2) / 2 : 0;
            const double x = wp * (prevStart.x() + prevDir.x * (t + prevLen)) +
                             wn * (nextStart.x() - nextDir.x * (len - t)) +
                             (1 - wp - wn) * (start.x() + u.x * t);
            const double y = wp * (prevStart.y() + prevDir.y * (t + prevLen)) +
                             wn * (nextStart.y() - nextDir.y * (len - t)) +
                             (1 - wp - wn) * (start.y() + u.y * t);
            const QPointF sample(x, y);
            Vec d = u;
            bool known = true;
            // The direction comes from the blended samples, not the raw segment, so the width
            // follows the rounded curve. Only the very first sample uses the segment's direction;
            // a sample equal to the previous one has none and keeps the old width.
            if (havePrevSample) {
                double step = 0;
                d = unitBetween(prevSample, sample, &step);
                known = step > 0;
            }
            double w = prevWidth;
            if (known || !havePrevWidth) {
                // With y growing downward, a stroke straight down is 2.1 times the line width, one
                // to the right 0.9 and one straight up 0.5.
                w = ((d.y - 0.5 * d.x) * 0.8 + 1.3) * w0;
                // Limits the change to 0.5 per sample, which turns a sudden change of direction
                // into a taper. Going from 1.8 to 4.2 takes the steps 2.3, 2.8, 3.3, 3.8 and 4.2.
                if (havePrevWidth && std::fabs(w - prevWidth) >= 0.5)
                    w = prevWidth + (w > prevWidth ? 0.5 : -0.5);
            }
            // Thin nibs stamp squares; from a line width of 3 the rectangles are half as high as
            // wide.
            const double h = w0 < 3 ? w : w / 2;
            buffer.append(QRectF(x - w / 2, (y - offset) - h / 2, w, h));
            if (buffer.size() >= 4095)
                flush();
            prevSample = sample;
            havePrevSample = true;
            prevWidth = w;
            havePrevWidth = true;
        }
    }
    // Paints the last, partly filled batch.
    flush();
}
