#include "WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

bool placedByCompositor()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool isPlainWindow(const QWidget *w)
{
    return w && w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
}

// The screen whose free area a frame belongs in: the one under its middle, else the window's.
const QScreen *screenFor(const QRect &frame, const QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::screenAt(frame.center()))
        return screen;
    return window ? window->screen() : nullptr;
}

// Widths of the desktop's frame around the window's contents; none while it has no frame yet.
QMargins decorationOf(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// Applies a frame to the window: its contents take the frame less the desktop's decoration.
void applyFrame(QWidget *window, const QRect &frame, const QMargins &decoration)
{
    const QRect inner = frame.marginsRemoved(decoration);
    if (placedByCompositor()) {
        window->resize(inner.size());
        return;
    }
    window->setGeometry(inner);
}

// The windows placed here, the last of them, and the one of them the user was in last.
QList<QPointer<QWidget>> s_placed;
QPointer<QWidget> s_lastPlaced;
QPointer<QWidget> s_lastUsed;

bool isPlaced(const QWidget *w)
{
    for (const QPointer<QWidget> &placed : std::as_const(s_placed))
        if (placed == w)
            return true;
    return false;
}

// Follows which placed window the user is in: a picker or a panel opened from it in between
// does not count.
void followActivation()
{
    static bool following = false;
    if (following || !qApp)
        return;
    following = true;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow *focused) {
        if (!focused)
            return;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->windowHandle() == focused && isPlaced(w))
                s_lastUsed = w;
    });
}

} // namespace

QRect WindowPlacement::fittedFrame(const QRect &frame, const QRect &area)
{
    if (area.isEmpty() || frame.isEmpty())
        return frame;
    return clampedInto(QRect(frame.topLeft(), frame.size().boundedTo(area.size())), area);
}

QRect WindowPlacement::placedFrame(const QRect &frame, const QRect &area, const QList<QRect> &others)
{
    if (area.isEmpty() || frame.isEmpty())
        return frame;
    const QRect fitted = fittedFrame(frame, area);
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
    followActivation();
    QRect frame = window->frameGeometry();
    // The window the user was in when this one came, else the one placed last.
    const auto usable = [window](const QWidget *w) {
        return w && w != window && w->isVisible() && !w->isMinimized();
    };
    QWidget *last = usable(s_lastUsed) ? s_lastUsed.data() : s_lastPlaced.data();
    if (usable(last))
        frame.moveTopLeft(last->frameGeometry().topLeft() + QPoint(CascadeStep, CascadeStep));
    else
        last = nullptr;
    s_placed.removeAll(nullptr);
    if (!isPlaced(window))
        s_placed.append(window);
    s_lastPlaced = window;
    if (window->isActiveWindow())
        s_lastUsed = window;
    const QScreen *screen = screenFor(frame, last ? last : window);
    if (!screen)
        return;
    QList<QRect> others;
    for (QWidget *other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && !other->isMinimized() && isPlainWindow(other))
            others << other->frameGeometry();
    const QRect placed = placedFrame(frame, screen->availableGeometry(), others);
    applyFrame(window, placed, decorationOf(window));
}

void WindowPlacement::setGeometryOnScreen(QWidget *window, const QRect &geometry)
{
    if (!window)
        return;
    const QMargins decoration = decorationOf(window);
    const QRect frame = geometry.marginsAdded(decoration);
    const QScreen *screen = screenFor(frame, window);
    applyFrame(window, screen ? fittedFrame(frame, screen->availableGeometry()) : frame, decoration);
}
