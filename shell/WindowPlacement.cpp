#include "WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Moves r (no larger than area) so that it lies inside area.
QRect clampedInto(QRect r, const QRect &area)
{
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    return r;
}

} // namespace

QRect WindowPlacement::placedFrame(const QRect &frame, const QRect &area, const QList<QRect> &others)
{
    if (area.isEmpty() || frame.isEmpty())
        return frame;
    const QRect fitted = clampedInto(QRect(frame.topLeft(), frame.size().boundedTo(area.size())), area);
    // Windows whose corners lie this close look stacked to the user.
    const auto covers = [&others](const QRect &r) {
        for (const QRect &other : others)
            if ((other.topLeft() - r.topLeft()).manhattanLength() < CascadeStep / 2)
                return true;
        return false;
    };
    if (!covers(fitted))
        return fitted;
    // Down and right first; where the screen ends, up and left.
    for (int k = 1; k <= 32; ++k) {
        for (const int sign : {1, -1}) {
            const int step = sign * k * CascadeStep;
            const QRect candidate = clampedInto(fitted.translated(step, step), area);
            if (!covers(candidate))
                return candidate;
        }
    }
    return fitted;
}

void WindowPlacement::placeOnScreen(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    const QRect frame = window->frameGeometry();
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    QList<QRect> others;
    for (QWidget *other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && !other->isMinimized() &&
            (other->windowType() == Qt::Window || other->windowType() == Qt::Dialog))
            others << other->frameGeometry();
    const QRect placed = placedFrame(frame, screen->availableGeometry(), others);
    if (placed == frame)
        return;
    // The frame around the window's contents (title bar, borders) keeps its size.
    const QSize decoration = frame.size() - window->geometry().size();
    window->resize(placed.size() - decoration);
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        window->move(placed.topLeft());
}
