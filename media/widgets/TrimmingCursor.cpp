/*
 * Turns a mouse drag into sideways moves of the handle, then calls the slider's cursorMoved, which
 * settles the other handle.
 */
#include "TrimmingCursor.h"

#include "TrimmingSlider.h"

#include <QMouseEvent>

#include <algorithm>

TrimmingCursor::TrimmingCursor(TrimmingSlider *slider) : QLabel(slider), m_slider(slider)
{
    setScaledContents(true);
    setCursor(Qt::SizeHorCursor);
}

void TrimmingCursor::mousePressEvent(QMouseEvent *event)
{
    // Taken in parent coordinates because the handle moves under the pointer; in local ones each
    // move would shift the reference point.
    m_lastLocation = mapToParent(event->position());
}

void TrimmingCursor::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF location = mapToParent(event->position());
    const float dx = float(location.x() - m_lastLocation.x());
    int x = std::max(0, int(std::lround(float(this->x()) + dx)));
    if (x + width() > m_slider->width())
        x = m_slider->width() - width();
    move(x, y());
    m_lastLocation = location;
    m_slider->cursorMoved(this);
}

void TrimmingCursor::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
}
