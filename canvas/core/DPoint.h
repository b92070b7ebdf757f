#pragma once
#include <QPointF>
#include <QRectF>

// One point of an ink stroke, in ink coordinates (unscaled page units, y growing downward from the
// top of the ink layer). Stored as floats, as the stored forms keep them. Plain value; any thread.
class DPoint
{
public:
    DPoint() = default;
    DPoint(float x, float y) : m_x(x), m_y(y) {}
    // A coordinate that is not a number becomes 0.
    static DPoint initWithPoint(const QPointF &point);

    float x() const { return m_x; }
    void setX(float x) { m_x = x; }
    float y() const { return m_y; }
    void setY(float y) { m_y = y; }
    QPointF getValue() const { return QPointF(m_x, m_y); }

    // The transform is four numbers packed in a rectangle: y = vertical shift, width = horizontal
    // scale about x = 50, height = vertical scale; x is unused. A non-number result keeps the old
    // coordinate.
    DPoint transformBy(const QRectF &transform) const;

    bool operator==(const DPoint &other) const { return m_x == other.m_x && m_y == other.m_y; }

private:
    float m_x = 0;
    float m_y = 0;
};
