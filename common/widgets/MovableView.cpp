/*
 * Offers each mouse event to the drag helper and falls back to the image view's own handling when
 * the helper declines it.
 */
#include "MovableView.h"

#include <QMouseEvent>

void MovableView::mousePressEvent(QMouseEvent *event)
{
    if (!m_drag.press(this, event))
        UIImageView::mousePressEvent(event);
}

void MovableView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.move(this, event))
        UIImageView::mouseMoveEvent(event);
}

void MovableView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_drag.release(event))
        UIImageView::mouseReleaseEvent(event);
}
