/*
 * Emits zoomReleased() once QSlider has handled the mouse release.
 */
#include "ZSlider.h"

ZSlider::ZSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

void ZSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    emit zoomReleased();
}
