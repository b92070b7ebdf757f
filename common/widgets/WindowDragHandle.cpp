/*
 * Drags a window by handing the press to the window system or, if that declines, by keeping the
 * grab offset that move and release depend on.
 */
#include "WindowDragHandle.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

bool WindowDragHandle::press(QWidget *view, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    QWidget *window = view->window();
    if (QWindow *handle = window->windowHandle(); handle && handle->startSystemMove())
        return true;
    // Pressing at 500, 300 with the frame at 400, 280 stores 100, 20; moving the mouse to 510, 300
    // then puts the frame at 410, 280.
    m_offset = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
    return true;
}

bool WindowDragHandle::move(QWidget *view, QMouseEvent *event)
{
    if (!m_offset || !(event->buttons() & Qt::LeftButton))
        return false;
    view->window()->move(event->globalPosition().toPoint() - *m_offset);
    return true;
}

bool WindowDragHandle::release(QMouseEvent *event)
{
    if (!m_offset || event->button() != Qt::LeftButton)
        return false;
    m_offset.reset();
    return true;
}
