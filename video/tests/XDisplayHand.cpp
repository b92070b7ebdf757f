/*
 * Drives an X server through XTest events and reads its root window back as an image, all over one
 * Xlib connection that lives as long as the object. Without a connection the actions return false
 * and the grab is null. Xlib queues requests, so each action ends in XSync, which sends them and
 * waits until the server has processed them; true therefore means delivered to the server, not
 * that a window has reacted.
 */
#include "XDisplayHand.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

XDisplayHand::XDisplayHand(const QString &display)
    : m_connection(XOpenDisplay(display.toLatin1().constData()))
{
}

XDisplayHand::~XDisplayHand()
{
    if (m_connection)
        XCloseDisplay(m_connection);
}

QImage XDisplayHand::grab()
{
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
        // The pixel value is used directly as 0xRRGGBB; the top byte is set because Format_RGB32
        // expects 0xff there.
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = QRgb(XGetPixel(image, x, y)) | 0xff000000u;
    }
    XDestroyImage(image);
    return picture;
}

bool XDisplayHand::moveTo(QPoint point)
{
    if (!m_connection)
        return false;
    // Screen -1 means the screen the pointer is already on.
    XTestFakeMotionEvent(m_connection, -1, point.x(), point.y(), CurrentTime);
    XSync(m_connection, False);
    return true;
}

bool XDisplayHand::press()
{
    return leftButton(true);
}

bool XDisplayHand::release()
{
    return leftButton(false);
}

bool XDisplayHand::leftButton(bool down)
{
    if (!m_connection)
        return false;
    XTestFakeButtonEvent(m_connection, 1, down ? True : False, CurrentTime);
    XSync(m_connection, False);
    return true;
}

bool XDisplayHand::click(QPoint point)
{
    if (!m_connection)
        return false;
    XTestFakeMotionEvent(m_connection, -1, point.x(), point.y(), CurrentTime);
    XTestFakeButtonEvent(m_connection, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_connection, 1, False, CurrentTime);
    XSync(m_connection, False);
    return true;
}

bool XDisplayHand::typeKeys(QPoint point, const QStringList &keys)
{
    // When the move fails, no key is typed.
    return moveTo(point) && typeKeys(keys);
}

bool XDisplayHand::typeKeys(const QStringList &keys)
{
    if (!m_connection)
        return false;
    Display *display = m_connection;
    const QList<std::pair<QLatin1String, KeyCode>> modifiers{
        {QLatin1String("shift+"), XKeysymToKeycode(display, XStringToKeysym("Shift_L"))},
        {QLatin1String("ctrl+"), XKeysymToKeycode(display, XStringToKeysym("Control_L"))}};
    for (const QString &key : keys) {
        QString name = key;
        QList<KeyCode> held;
        // Passes repeat until one strips nothing, so prefixes work in either order:
        // "ctrl+shift+Tab" loses "ctrl+" in the first pass, "shift+" in the second, and the third
        // ends the loop with "Tab".
        for (bool found = true; found;) {
            found = false;
            for (const auto &[prefix, code] : modifiers) {
                if (name.startsWith(prefix)) {
                    held << code;
                    name = name.mid(prefix.size());
                    found = true;
                }
            }
        }
        // A keycode names a key, not a character, so a capital letter needs its "shift+" spelled
        // out. Checking the code before any modifier goes down means an unknown name leaves none
        // held.
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.toLatin1().constData()));
        if (code == 0)
            return false;
        for (const KeyCode modifier : held)
            XTestFakeKeyEvent(display, modifier, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        // Modifiers are let go in the reverse of the order they were pressed.
        for (auto it = held.crbegin(); it != held.crend(); ++it)
            XTestFakeKeyEvent(display, *it, False, CurrentTime);
    }
    XSync(display, False);
    return true;
}
