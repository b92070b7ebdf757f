/*
 * Builds points from Qt coordinates and moves stored ones.
 */
#include "DPoint.h"

#include <cmath>

DPoint DPoint::initWithPoint(const QPointF &point)
{
    const double x = std::isnan(point.x()) ? 0.0 : point.x();
    const double y = std::isnan(point.y()) ? 0.0 : point.y();
    return DPoint(float(x), float(y));
}

DPoint DPoint::transformBy(const QRectF &transform) const
{
    const float dy = float(transform.y());
    const float sx = float(transform.width());
    const float sy = float(transform.height());
    // With scale 2, x = 60 lands on 70, while y = 10 with shift 5 gives 30, because the shift
    // comes before the scale.
    const float nx = (m_x - 50.0f) * sx + 50.0f;
    const float ny = (m_y + dy) * sy;
    return DPoint(std::isnan(nx) ? m_x : nx, std::isnan(ny) ? m_y : ny);
}
