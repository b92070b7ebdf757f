#pragma once
// A private X server for the screen tests, and plain windows drawn on it with Xlib.
#include <QColor>
#include <QProcess>
#include <QRect>
#include <QString>

#include <memory>

struct _XDisplay;

class XvfbServer
{
public:
    // Starts Xvfb on a free display with one screen of `size`; check isRunning().
    explicit XvfbServer(QSize size);
    ~XvfbServer();

    bool isRunning() const { return !m_display.isEmpty(); }
    // ":N", or empty when the server could not start.
    QString display() const { return m_display; }
    // Why it could not start.
    QString error() const { return m_error; }

    // Shows a window filled with `colour` at `frame` in root pixels (no window manager moves it) and
    // waits until the server has drawn it. False when the display cannot be opened.
    bool showWindow(const QRect &frame, QColor colour);

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
    _XDisplay *m_connection = nullptr;
};
