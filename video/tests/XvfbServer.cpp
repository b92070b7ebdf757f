#include "XvfbServer.h"

#include <QStandardPaths>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

XvfbServer::XvfbServer(QSize size)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return;
    }
    // -displayfd picks a free display and writes its number once the server accepts clients.
    m_server.start(program,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray number;
    while (!number.contains('\n') && m_server.waitForReadyRead(20000))
        number += m_server.readAllStandardOutput();
    number = number.trimmed();
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb did not report a display: ") +
                  QString::fromLocal8Bit(m_server.readAllStandardError());
        m_server.kill();
        m_server.waitForFinished(5000);
        return;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
}

XvfbServer::~XvfbServer()
{
    if (m_connection)
        XCloseDisplay(m_connection);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

bool XvfbServer::showWindow(const QRect &frame, QColor colour)
{
    if (!m_connection)
        m_connection = XOpenDisplay(m_display.toLatin1().constData());
    if (!m_connection)
        return false;
    Display *display = m_connection;
    const int screen = DefaultScreen(display);
    XColor pixel{};
    pixel.red = uint16_t(colour.red() * 257);
    pixel.green = uint16_t(colour.green() * 257);
    pixel.blue = uint16_t(colour.blue() * 257);
    pixel.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(display, DefaultColormap(display, screen), &pixel);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixel.pixel;
    attributes.override_redirect = True;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), frame.x(), frame.y(), unsigned(frame.width()),
                      unsigned(frame.height()), 0, CopyFromParent, InputOutput,
                      nullptr /* the parent's visual */, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    XClearWindow(display, window);
    XSync(display, False);
    return true;
}

QImage XvfbServer::grab()
{
    if (!m_connection)
        m_connection = XOpenDisplay(m_display.toLatin1().constData());
    if (!m_connection)
        return QImage();
    Display *display = m_connection;
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XImage *image = XGetImage(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return QImage();
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = QRgb(XGetPixel(image, x, y)) | 0xff000000u;
    }
    XDestroyImage(image);
    return picture;
}

bool XvfbServer::click(QPoint point)
{
    if (!m_connection)
        m_connection = XOpenDisplay(m_display.toLatin1().constData());
    if (!m_connection)
        return false;
    Display *display = m_connection;
    XTestFakeMotionEvent(display, -1, point.x(), point.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    return true;
}

bool XvfbServer::typeKeys(QPoint point, const QStringList &keys)
{
    if (!m_connection)
        m_connection = XOpenDisplay(m_display.toLatin1().constData());
    if (!m_connection)
        return false;
    Display *display = m_connection;
    // Without a window manager the keyboard follows the pointer.
    XTestFakeMotionEvent(display, -1, point.x(), point.y(), CurrentTime);
    const KeyCode shift = XKeysymToKeycode(display, XStringToKeysym("Shift_L"));
    for (const QString &key : keys) {
        const bool shifted = key.startsWith(QLatin1String("shift+"));
        const QByteArray name = (shifted ? key.mid(6) : key).toLatin1();
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.constData()));
        if (code == 0)
            return false;
        if (shifted)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XSync(display, False);
    return true;
}
