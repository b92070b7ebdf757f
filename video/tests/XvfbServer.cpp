/*
 * Runs an Xvfb process as a private X display and lets tests show windows on it, send it input and
 * read its picture. The constructor blocks until the server has reported its display number, or
 * leaves the reason in m_error. Windows, input and grabs share one client connection, opened on
 * first use, while the framebuffer reader needs only the file Xvfb keeps in its folder.
 */
#include "XvfbServer.h"

#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

XvfbServer::XvfbServer(QSize size, const QString &framebufferFolder)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("Xvfb is not installed");
        return;
    }
    // -displayfd picks a free display and writes its number once the server accepts clients.
    QStringList arguments{QStringLiteral("-displayfd"),
                          QStringLiteral("1"),
                          QStringLiteral("-screen"),
                          QStringLiteral("0"),
                          QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                          QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")};
    // With -fbdir the server keeps its screen in a file in this folder, the one framebuffer()
    // reads.
    if (!framebufferFolder.isEmpty())
        arguments << QStringLiteral("-fbdir") << framebufferFolder;
    m_server.start(program, arguments);
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return;
    }
    QByteArray number;
    // The number may arrive in pieces, so reading goes on until the newline; a server that exits
    // or stays silent for 20 seconds ends the wait.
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
    // The connection must close while the server still runs: Xlib's default answer to a lost
    // connection is to exit the whole process.
    m_hand.reset();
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
    if (!hand())
        return false;
    Display *display = hand()->connection();
    const int screen = DefaultScreen(display);
    XColor pixel{};
    // X colour channels have 16 bits; multiplying by 257 stretches 0..255 over the full range, as
    // 255 * 257 = 65535.
    pixel.red = uint16_t(colour.red() * 257);
    pixel.green = uint16_t(colour.green() * 257);
    pixel.blue = uint16_t(colour.blue() * 257);
    pixel.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(display, DefaultColormap(display, screen), &pixel);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixel.pixel;
    // Keeps a window manager from moving or framing the window, so it appears exactly at `frame`.
    attributes.override_redirect = True;
    // The window's id is not kept; the window stays until the connection that made it closes.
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
    return hand() ? hand()->grab() : QImage();
}

bool XvfbServer::click(QPoint point)
{
    return hand() && hand()->click(point);
}

bool XvfbServer::typeKeys(QPoint point, const QStringList &keys)
{
    return hand() && hand()->typeKeys(point, keys);
}

XDisplayHand *XvfbServer::hand()
{
    // Made once: a hand that could not connect is kept too, so later calls return null without
    // trying again.
    if (!m_hand && isRunning())
        m_hand = std::make_unique<XDisplayHand>(m_display);
    return m_hand && m_hand->isOpen() ? m_hand.get() : nullptr;
}

QImage XvfbServer::framebuffer(const QString &framebufferFolder)
{
    // An XWD file: a header of big-endian 32-bit fields, the window name, the colour table, then
    // the pixels (32 bits each here, in the byte order the header names).
    QFile file(framebufferFolder + QStringLiteral("/Xvfb_screen0"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 100)
        return {};
    const auto field = [&](int index) { return qFromBigEndian<quint32>(bytes.constData() + 4 * index); };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                  bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    // Each colour table entry takes 12 bytes. The sum is done in 64 bits because the header's
    // values are not yet checked.
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    // The limit on width also keeps width * 4 from overflowing, and the last test makes sure every
    // row lies inside the bytes read. Rows may be longer than their pixels, which is why the loop
    // steps by bytesPerLine.
    if (bitsPerPixel != 32 || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        bytesPerLine < width * 4 || start + qint64(bytesPerLine) * height > bytes.size())
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    for (quint32 y = 0; y < height; ++y) {
        const uchar *from =
            reinterpret_cast<const uchar *>(bytes.constData() + start + qint64(bytesPerLine) * y);
        auto *to = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        // Byte order 0 is least significant first, so a pixel lies as blue, green, red, unused;
        // otherwise the unused byte comes first, then red, green, blue.
        for (quint32 x = 0; x < width; ++x, from += 4)
            to[x] = byteOrder == 0 ? qRgb(from[2], from[1], from[0]) : qRgb(from[1], from[2], from[3]);
    }
    return image;
}
