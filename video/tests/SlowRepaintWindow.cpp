/*
 * Maps an unmanaged X window and fills it with one colour only when the set delay has passed since
 * an exposure. The constructor starts a thread with its own X connection and waits until opening
 * the display has succeeded or failed, so isOpen() is settled on return. The destructor raises the
 * stop flag and joins. State that changes while the thread runs is atomic.
 */
#include "SlowRepaintWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>

SlowRepaintWindow::SlowRepaintWindow(const QString &display, const QRect &frame, QColor colour, int delayMs)
    : m_frame(frame), m_colour(colour), m_delayMs(delayMs)
{
    // The name is copied into the thread's function, so it outlives the caller's string.
    m_thread = std::thread([this, name = display.toLocal8Bit()] { run(name); });
    while (!m_started)
        std::this_thread::yield();
}

SlowRepaintWindow::~SlowRepaintWindow()
{
    m_stop = true;
    m_thread.join();
}

void SlowRepaintWindow::run(const QByteArray &name)
{
    Display *display = XOpenDisplay(name.constData());
    // Stored before `m_started`, so the waiting constructor never returns with the result still
    // unset.
    m_open = display != nullptr;
    m_started = true;
    if (!display)
        return;
    const int screen = DefaultScreen(display);
    XColor pixel{};
    // Spreads 8 bits over X's 16: 255 × 257 is 65535.
    pixel.red = uint16_t(m_colour.red() * 257);
    pixel.green = uint16_t(m_colour.green() * 257);
    pixel.blue = uint16_t(m_colour.blue() * 257);
    pixel.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(display, DefaultColormap(display, screen), &pixel);
    // No background: the server draws nothing when the window is exposed.
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.override_redirect = True;
    attributes.event_mask = ExposureMask;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), m_frame.x(), m_frame.y(),
                      unsigned(m_frame.width()), unsigned(m_frame.height()), 0, CopyFromParent, InputOutput,
                      nullptr, CWBackPixmap | CWOverrideRedirect | CWEventMask, &attributes);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSetForeground(display, gc, pixel.pixel);
    XMapRaised(display, window);
    XFlush(display);

    using Clock = std::chrono::steady_clock;
    bool due = false;
    Clock::time_point drawAt;
    while (!m_stop) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Exposures that arrive while a paint is due neither postpone it nor add another.
            if (event.type == Expose && !due) {
                due = true;
                drawAt = Clock::now() + std::chrono::milliseconds(m_delayMs);
            }
        }
        if (due && Clock::now() >= drawAt) {
            XFillRectangle(display, window, gc, 0, 0, unsigned(m_frame.width()), unsigned(m_frame.height()));
            XFlush(display);
            due = false;
            ++m_paints;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        // The 10 ms limit lets the loop notice the stop flag and the due time without any event.
        poll(&connection, 1, 10);
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}
