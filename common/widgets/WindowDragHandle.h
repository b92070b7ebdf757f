#pragma once
#include <QPoint>
#include <optional>

class QMouseEvent;
class QWidget;

// Lets a view act as a drag handle of its window: a left press starts the window system's move,
// or, where the platform has none, the window follows the mouse until release. Owned by the view
// that forwards its mouse events; main thread.
class WindowDragHandle
{
public:
    // Each answers whether it used the event.
    bool press(QWidget *view, QMouseEvent *event);
    bool move(QWidget *view, QMouseEvent *event);
    bool release(QMouseEvent *event);

private:
    std::optional<QPoint> m_offset; // mouse position relative to the window's top left, while dragging
};
