/*
 * Converts the x of two child handles into a start and an end value, and values back into
 * positions. Drags and the value setters both end in cursorMoved, which settles the handles'
 * order, notes the values reached and tells the owner. A resize goes the other way and places the
 * handles from the noted values. Set the bounds before the values, since a position is worked out
 * from the bounds in force at that moment.
 */
#include "TrimmingSlider.h"

#include "TrimmingCursor.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace {

QPixmap handleImage(bool start)
{
    QPixmap image(TrimmingSlider::kHandleSize, TrimmingSlider::kHandleSize);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 153, 255));
    painter.setPen(Qt::NoPen);
    const int s = TrimmingSlider::kHandleSize;
    // A bracket facing the kept range: "[" for the start, "]" for the end.
    const QRectF bar = start ? QRectF(6, 0, 4, s) : QRectF(s - 10, 0, 4, s);
    painter.drawRect(bar);
    // With s = 20 the start arms span x 6 to 15 and the end arms 5 to 14, mirror images.
    painter.drawRect(start ? QRectF(6, 0, 9, 3) : QRectF(s - 15, 0, 9, 3));
    painter.drawRect(start ? QRectF(6, s - 3, 9, 3) : QRectF(s - 15, s - 3, 9, 3));
    return image;
}

} // namespace

TrimmingSlider::TrimmingSlider(QWidget *parent) : QWidget(parent)
{
    m_startSlider = new TrimmingCursor(this);
    m_startSlider->setObjectName("startSlider");
    m_startSlider->setPixmap(handleImage(true));
    m_endSlider = new TrimmingCursor(this);
    m_endSlider->setObjectName("endSlider");
    m_endSlider->setPixmap(handleImage(false));
    resize(195, 30);
    // Qt holds back a hidden widget's resize event until it is shown, so the handles are placed
    // here: y = 5, the end handle at x = 175.
    const int y = int(height() * 0.5 - kHandleSize / 2.0);
    m_startSlider->setGeometry(0, y, kHandleSize, kHandleSize);
    m_endSlider->setGeometry(width() - kHandleSize, y, kHandleSize, kHandleSize);
}

double TrimmingSlider::valueOf(const TrimmingCursor *cursor) const
{
    const int track = width() - cursor->width();
    // Avoids a division by zero when the control is no wider than a handle.
    if (track <= 0)
        return m_minimumValue;
    return m_minimumValue + (m_maximumValue - m_minimumValue) * (double(cursor->x()) / double(track));
}

int TrimmingSlider::positionOf(double value) const
{
    const double range = m_maximumValue - m_minimumValue;
    if (range <= 0)
        return 0;
    // Rounding to whole pixels means a value set may read back slightly different: at width 195,
    // 500 gives 87.5, so x = 88, which valueOf turns into about 502.9. Nothing is clamped; the
    // value is expected within the bounds.
    return int(std::lround((value - m_minimumValue) / range * double(width() - kHandleSize)));
}

double TrimmingSlider::startValue() const
{
    return valueOf(m_startSlider);
}

double TrimmingSlider::endValue() const
{
    return valueOf(m_endSlider);
}

void TrimmingSlider::setStartValue(double value)
{
    m_startSlider->move(positionOf(value), m_startSlider->y());
    cursorMoved(m_startSlider);
}

void TrimmingSlider::setEndValue(double value)
{
    m_endSlider->move(positionOf(value), m_endSlider->y());
    cursorMoved(m_endSlider);
}

void TrimmingSlider::cursorMoved(TrimmingCursor *cursor)
{
    update();
    if (cursor == m_startSlider && m_startSlider->x() > m_endSlider->x())
        m_endSlider->setGeometry(m_startSlider->geometry());
    else if (cursor == m_endSlider && m_endSlider->x() < m_startSlider->x())
        m_startSlider->setGeometry(m_endSlider->geometry());
    // Noted only after the push above, so both values match the final positions.
    m_keptStart = float(startValue());
    m_keptEnd = float(endValue());
    // The setters come through here too, so an owner that calls one from sliderMoved is called
    // again from within it.
    if (m_owner)
        m_owner->sliderMoved(cursor);
}

void TrimmingSlider::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The handles keep their values, not their positions.
    const float start = m_keptStart;
    const float end = m_keptEnd;
    const int y = int(height() * 0.5 - kHandleSize / 2.0);
    // Plain moves that bypass cursorMoved: the owner is not told, and pixel rounding does not
    // build up in the noted values over repeated resizes.
    m_startSlider->move(positionOf(start), y);
    m_endSlider->move(positionOf(end), y);
    m_keptStart = start;
    m_keptEnd = end;
    update();
}

void TrimmingSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double mid = height() * 0.5;
    const double s = m_startSlider->x() + m_startSlider->width() * 0.5;
    const double e = m_endSlider->x() + m_endSlider->width() * 0.5;
    const QColor grey = QColor::fromRgbF(0.3f, 0.3f, 0.3f);
    const QColor blue = QColor::fromRgbF(0.0f, 0.6f, 1.0f);
    // An exact comparison works here: at x = 0 valueOf adds nothing to the minimum.
    if (startValue() != m_minimumValue) {
        painter.setPen(QPen(grey, 4));
        painter.drawLine(QPointF(5, mid), QPointF(s, mid));
    }
    painter.setPen(QPen(blue, 4));
    painter.drawLine(QPointF(s, mid), QPointF(e, mid));
    if (endValue() != m_maximumValue) {
        painter.setPen(QPen(grey, 4));
        painter.drawLine(QPointF(e, mid), QPointF(width() - 5, mid));
    }
}
