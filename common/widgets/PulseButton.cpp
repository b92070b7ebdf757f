/*
 * Paints the normal button, then adds the overlay on top while pulsing. The timer only requests
 * repaints; the opacity is worked out from the clock at paint time, so late ticks do not slow the
 * pulse.
 */
#include "PulseButton.h"

#include <QDateTime>
#include <QPainter>
#include <QTimer>
#include <cmath>

namespace {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
constexpr double kReferenceDateOffset = 978307200.0;

double nowSinceReferenceDate()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

constexpr int kOverlaySide = 32;

} // namespace

PulseButton::PulseButton(QWidget *parent) : QPushButton(parent) {}

void PulseButton::setOverlay(const QImage &overlay)
{
    m_overlay = overlay;
    update();
}

void PulseButton::setPulsing(bool pulsing)
{
    delete m_update;
    m_update = nullptr;
    m_pulsing = pulsing;
    if (pulsing) {
        m_startTime = nowSinceReferenceDate();
        m_update = new QTimer(this);
        m_update->setInterval(100);
        connect(m_update, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        m_update->start();
    }
    update();
}

double PulseButton::pulseOpacity(double t)
{
    // The sine is mapped from -1..1 to 0..1, then scaled: t = 0 gives 0.4, and one swing takes
    // about 4.2 seconds.
    return (std::sin(1.5 * t) * 0.5 + 0.5) * 0.8;
}

void PulseButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!m_pulsing || m_overlay.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(pulseOpacity(nowSinceReferenceDate()));
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    // Centred across and flush with the top: a width of 100 puts it at x 34 to 66.
    const QRectF target((width() - kOverlaySide) / 2.0, 0, kOverlaySide, kOverlaySide);
    painter.drawImage(target, m_overlay);
}
