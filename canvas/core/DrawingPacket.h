#pragma once
#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "DPoint.h"
#include "InkColor.h"
#include "UniversalTimecode.h"

class QPainter;

// Stacking counter shared by every ink layer of the process: a stroke made without a stored
// stacking number takes its value and advances it. Main thread.
extern int NextStrokeZIndex;
// Set by the note from the user default "doNotSmoothDrawings"; the renderer only reads it.
extern bool SmoothingDisabled;

// How a stroke's colour is adapted when it is drawn.
struct StrokeColorMode
{
    bool standardColors = false; // draw colours exactly as stored (PDF or yellow-pad paper)
    bool forceLight = false;     // adapt for a light page even in the dark appearance (printing)
    bool darkAppearance = false; // the application shows its dark appearance
};

// One ink stroke: its points in ink coordinates, the recording time at pen-down (seconds, -1 =
// none), the pane position of a universal note, its bounds, pen kind, width, colour and stacking
// number. Owned by its ink layer's stroke pool; groups, undo steps and the pulse list refer to it.
// Main thread.
class DrawingPacket
{
public:
    // The empty-bounds marker: origin (-100, -100), size 0.
    static QRectF emptyExtremes() { return QRectF(-100, -100, 0, 0); }

    DrawingPacket();
    static std::unique_ptr<DrawingPacket> initWithSpotTimecode(const DPoint &spot, double timecode);
    static std::unique_ptr<DrawingPacket> initWithOriginTimecode(const QPointF &origin, double timecode);
    static std::unique_ptr<DrawingPacket> initWithSpotUniversalTC(const DPoint &spot,
                                                                  const UniversalTimecode &utc);
    static std::unique_ptr<DrawingPacket> initWithOriginUniversalTC(const QPointF &origin,
                                                                    const UniversalTimecode &utc);

    void addPoint(const QPointF &point);
    void addSpot(const DPoint &spot);
    void adjustExtremes(const QPointF &point);
    void moveBy(float dy);
    // Null when the stroke has no point.
    std::unique_ptr<DrawingPacket> transformBy(const QRectF &transform) const;
    std::unique_ptr<DrawingPacket> copyWithoutSpots() const;
    // Distance used by click-to-seek and hit tests; 1,000,000 for a stroke without points.
    float distanceFromPoint(const QPointF &point) const;

    // Full stored form; a dictionary holding "metaStr" is read as the brief form.
    QVariantMap representation() const;
    static std::unique_ptr<DrawingPacket> initWithRepresentation(const QVariantMap &record);
    QVariantMap briefRepresentation() const;
    static std::unique_ptr<DrawingPacket> initWithBriefRepresentation(const QVariantMap &record);

    // Draws the stroke with the painter set up in ink units (y down). A point (x, y) is drawn at
    // (x, y - offset). Uses up one pulse frame when highlightCount > 0.
    void strokeOffsetStandardColorsForceLight(QPainter &painter, float offset, const StrokeColorMode &mode);
    void strokeOffset(QPainter &painter, float offset)
    {
        strokeOffsetStandardColorsForceLight(painter, offset, {});
    }
    // What an eraser stroke clears, in the units and with the offset of the drawing above
    // (rounded out to whole units); empty for any other stroke.
    QRegion erasedRegion(float offset) const;

    double timecode() const { return m_timecode; }
    void setTimecode(double timecode) { m_timecode = timecode; }
    const std::optional<UniversalTimecode> &universalTC() const { return m_universalTC; }
    void setUniversalTC(const std::optional<UniversalTimecode> &utc) { m_universalTC = utc; }
    const QList<DPoint> &connectedSpots() const { return m_connectedSpots; }
    QList<DPoint> &connectedSpots() { return m_connectedSpots; }
    void setConnectedSpots(const QList<DPoint> &spots) { m_connectedSpots = spots; }
    QRectF extremes() const { return m_extremes; }
    void setExtremes(const QRectF &extremes) { m_extremes = extremes; }
    int highlightCount() const { return m_highlightCount; }
    void setHighlightCount(int count) { m_highlightCount = count; }
    bool eraser() const { return m_eraser; }
    void setEraser(bool eraser) { m_eraser = eraser; }
    bool caligraphy() const { return m_caligraphy; }
    void setCaligraphy(bool caligraphy) { m_caligraphy = caligraphy; }
    float lineWidth() const { return m_lineWidth; }
    void setLineWidth(float width) { m_lineWidth = width; }
    InkColor color() const { return m_color; }
    void setColor(const InkColor &color) { m_color = color; }
    int zindex() const { return m_zindex; }
    void setZindex(int zindex) { m_zindex = zindex; }

private:
    double m_timecode = -1;
    std::optional<UniversalTimecode> m_universalTC;
    QList<DPoint> m_connectedSpots;
    QRectF m_extremes = emptyExtremes();
    int m_highlightCount = 0;
    bool m_eraser = false;
    bool m_caligraphy = false;
    float m_lineWidth = 2;
    InkColor m_color; // black
    int m_zindex = 0;
};

// The "utc" entry of a stored stroke or text box; none when absent or not a time code dictionary.
std::optional<UniversalTimecode> readUniversalTC(const QVariantMap &record);

// The area to redraw while the pen is dragged between two points: 20 before the smaller and 40
// beyond the larger coordinates.
QRectF RectAroundPoints(const DPoint &a, const DPoint &b);

// Fills the calligraphy trail of the given points with the painter's brush.
void CalligraphyNibFill(float lineWidth, float offset, QPainter &painter, const QList<DPoint> &points);
