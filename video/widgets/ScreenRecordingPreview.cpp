#include "ScreenRecordingPreview.h"

#include "ScreenAreaChooser.h"
#include "VideoLog.h"

#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

ScreenRecordingPreview::ScreenRecordingPreview(QScreen *screen, int screenIndex, ScreenAreaChooser *owner,
                                               const QImage &still)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), m_owner(owner),
      m_screenIndex(screenIndex),
      m_translucentPaint(QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    if (m_translucentPaint) {
        // A Wayland client neither places its windows nor fades them: the overlay asks to fill
        // its screen, and its own paint lets the desktop show through. Desktops that lay a full
        // screen window over black show nothing through it: the shared monitor's picture, when
        // the recorder has one, lies under the veil instead.
        setAttribute(Qt::WA_TranslucentBackground);
        if (!still.isNull())
            m_still = QPixmap::fromImage(still);
        if (screen)
            setScreen(screen);
        showFullScreen();
    } else {
        // Without a compositor (or under one that does not fade windows) a window's opacity does
        // nothing, and the veil would hide the very screen it is about: a still of the screen,
        // taken before the overlay opens, lies under it instead.
        if (screen) {
            m_still = screen->grabWindow(0);
            setScreen(screen);
            setGeometry(screen->geometry());
        }
        if (m_still.isNull())
            setWindowOpacity(0.7);
        show();
    }
    raise();
    activateWindow();
}

QString ScreenRecordingPreview::instructionText()
{
    return QStringLiteral("Click to start recording the whole screen, or drag to select an area to record.");
}

void ScreenRecordingPreview::updateMask()
{
    // The same rectangle whichever way the user drags.
    m_selectedArea =
        QRect(QPoint(qMin(m_mouseDown.x(), m_lastMouse.x()), qMin(m_mouseDown.y(), m_lastMouse.y())),
              QSize(qAbs(m_lastMouse.x() - m_mouseDown.x()), qAbs(m_lastMouse.y() - m_mouseDown.y())));
    update();
}

void ScreenRecordingPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // 70 % opaque any way: over the still of the screen, through the window's opacity, or over
    // the desktop itself.
    if (!m_still.isNull())
        painter.drawPixmap(rect(), m_still);
    const bool veilPaintedHere = m_translucentPaint || !m_still.isNull();
    painter.fillRect(rect(), QColor(128, 128, 128, veilPaintedHere ? 178 : 255));
    if (!m_selectedArea.isEmpty())
        painter.fillRect(m_selectedArea, Qt::black);

    QFont font = painter.font();
    font.setPointSize(48);
    painter.setFont(font);
    const QRect box(width() / 2 - 300, height() / 2 - 200, 600, 400);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    painter.setPen(QColor(0, 0, 0, 160));
    painter.drawText(box.translated(2, 2), flags, instructionText());
    painter.setPen(Qt::white);
    painter.drawText(box, flags, instructionText());
}

void ScreenRecordingPreview::mousePressEvent(QMouseEvent *event)
{
    m_mouseDown = m_lastMouse = event->position().toPoint();
    updateMask();
}

void ScreenRecordingPreview::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_lastMouse = event->position().toPoint();
    updateMask();
}

void ScreenRecordingPreview::mouseReleaseEvent(QMouseEvent *event)
{
    m_lastMouse = event->position().toPoint();
    updateMask();
    if (m_owner)
        m_owner->updateScreenCaptureFrame(m_screenIndex, m_selectedArea);
}

void ScreenRecordingPreview::keyPressEvent(QKeyEvent *event)
{
    qCDebug(lcVideo) << "Keydown";
    if (!m_owner)
        return;
    // Escape backs out of the take; any other key records the whole screen.
    if (event->key() == Qt::Key_Escape)
        m_owner->cancelByUser();
    else
        m_owner->updateScreenCaptureFrame(m_screenIndex, QRect());
}
