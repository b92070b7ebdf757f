#include "WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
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

// The last frame the desktop drew around a plain window of ours (its title bar and borders). The
// desktop frames every plain window alike, so a window not yet framed is expected to get the same.
QMargins s_knownFrame;

// Widths of the desktop's frame around the window's contents: what the window system says once the
// desktop has framed the window; before that, the frame the other windows of ours have.
QMargins frameMarginsOf(const QWidget *window)
{
    QMargins frame;
    if (const QWindow *handle = window->windowHandle())
        frame = handle->frameMargins();
    if (frame.isNull()) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    if (!isPlainWindow(window) || window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return frame;
    if (!frame.isNull()) {
        s_knownFrame = frame;
        return frame;
    }
    return s_knownFrame;
}

// The frame the desktop has drawn around the window so far (none before it has framed it).
QMargins drawnFrameOf(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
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

// The frame of the whole window on the screen, the desktop's title bar and borders included.
QRect outerFrameOf(const QWidget *window)
{
    return window->geometry().marginsAdded(frameMarginsOf(window));
}

// Fits the window's whole frame into the free area of its screen, with the frame the desktop drew.
void fitDrawnFrame(QWidget *window, const QMargins &drawn)
{
    if (window->isMaximized() || window->isFullScreen())
        return;
    const QRect frame = window->geometry().marginsAdded(drawn);
    const QScreen *screen = screenFor(frame, window);
    if (!screen)
        return;
    const QRect fitted = WindowPlacement::fittedFrame(frame, screen->availableGeometry());
    if (fitted != frame)
        applyFrame(window, fitted, drawn);
}

// A window given its place before the desktop had framed it, with a frame it was expected to get:
// once the desktop has drawn its frame (a moment after the window is shown, and on X11 told only
// then), the whole window, title bar included, is fitted into the screen again when that frame
// differs. Ends itself then, or after a few seconds without one (no desktop frames windows).
class FrameWatch : public QObject
{
public:
    FrameWatch(QWidget *window, const QMargins &assumed)
        : QObject(window), m_window(window), m_assumed(assumed)
    {
        window->installEventFilter(this);
        if (QWindow *handle = window->windowHandle())
            handle->installEventFilter(this);
        for (const int ms : {100, 400, 1000, 2500})
            QTimer::singleShot(ms, this, [this] { check(); });
        QTimer::singleShot(6000, this, [this] { deleteLater(); });
    }

    static void watch(QWidget *window, const QMargins &assumed)
    {
        // A Wayland window's frame is the toolkit's own, known as it shows, or the compositor's,
        // never told.
        if (placedByCompositor() || !drawnFrameOf(window).isNull() || !isPlainWindow(window) ||
            window->windowFlags().testFlag(Qt::FramelessWindowHint))
            return;
        s_watches.removeAll(nullptr);
        for (const QPointer<FrameWatch> &old : std::as_const(s_watches)) {
            if (old->m_window == window) {
                old->m_assumed = assumed;
                return;
            }
        }
        s_watches << new FrameWatch(window, assumed);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            QTimer::singleShot(0, this, [this] { check(); });
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void check()
    {
        if (m_done || !m_window || !m_window->isVisible())
            return;
        const QMargins drawn = drawnFrameOf(m_window);
        if (drawn.isNull())
            return;
        m_done = true;
        s_knownFrame = drawn;
        if (drawn != m_assumed)
            fitDrawnFrame(m_window, drawn);
        deleteLater();
    }

    static inline QList<QPointer<FrameWatch>> s_watches; // those not ended yet

    QPointer<QWidget> m_window;
    QMargins m_assumed;
    bool m_done = false;
};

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
    const QMargins decoration = frameMarginsOf(window);
    QRect frame = window->geometry().marginsAdded(decoration);
    // The window the user was in when this one came, else the one placed last.
    const auto usable = [window](const QWidget *w) {
        return w && w != window && w->isVisible() && !w->isMinimized();
    };
    QWidget *last = usable(s_lastUsed) ? s_lastUsed.data() : s_lastPlaced.data();
    if (usable(last))
        frame.moveTopLeft(outerFrameOf(last).topLeft() + QPoint(CascadeStep, CascadeStep));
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
            others << outerFrameOf(other);
    const QRect placed = placedFrame(frame, screen->availableGeometry(), others);
    applyFrame(window, placed, decoration);
    FrameWatch::watch(window, decoration);
}

void WindowPlacement::setGeometryOnScreen(QWidget *window, const QRect &geometry)
{
    if (!window)
        return;
    const QMargins decoration = frameMarginsOf(window);
    const QRect frame = geometry.marginsAdded(decoration);
    const QScreen *screen = screenFor(frame, window);
    applyFrame(window, screen ? fittedFrame(frame, screen->availableGeometry()) : frame, decoration);
    if (window->isVisible())
        FrameWatch::watch(window, decoration);
}
