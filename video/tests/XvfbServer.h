#pragma once
// A private X server for the screen tests, and plain windows drawn on it with Xlib.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include "XDisplayHand.h"

#include <memory>

class XvfbServer
{
public:
    // Starts Xvfb on a free display with one screen of `size`; check isRunning(). With
    // `framebufferFolder`, the server keeps its screen in "Xvfb_screen0" there (an XWD image), which
    // framebuffer() reads: the pixels the server holds, not what it answers when asked for them.
    explicit XvfbServer(QSize size, const QString &framebufferFolder = QString());
    ~XvfbServer();

    bool isRunning() const { return !m_display.isEmpty(); }
    // ":N", or empty when the server could not start.
    QString display() const { return m_display; }
    // Why it could not start.
    QString error() const { return m_error; }

    // Shows a window filled with `colour` at `frame` in root pixels (no window manager moves it) and
    // waits until the server has drawn it. False when the display cannot be opened.
    bool showWindow(const QRect &frame, QColor colour);
    // The screen as the server shows it; null when the display cannot be opened.
    QImage grab();
    // The screen as it lies in the framebuffer file of a server started with a framebuffer folder;
    // null without one or when the file cannot be read.
    static QImage framebuffer(const QString &framebufferFolder);
    // Moves the pointer to `point` and types `keys` there, one after another, as a keyboard would
    // (XTest). Each is an X key name ("Tab", "space"), with "shift+" before it for the shifted key.
    bool typeKeys(QPoint point, const QStringList &keys);
    // Moves the pointer to `point` and clicks the left button there.
    bool click(QPoint point);
    // The server's screen, pointer and keyboard; null when the display cannot be opened.
    XDisplayHand *hand();

private:
    QProcess m_server;
    QString m_display;
    QString m_error;
    std::unique_ptr<XDisplayHand> m_hand;
};

// Sets an environment variable (a null value unsets it) and puts it back when it goes.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};
