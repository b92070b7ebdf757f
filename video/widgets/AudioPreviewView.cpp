/*
 * Paints a black background and, for a level above 0, a centred green circle; setAudioLevel()
 * stores the level and asks for the repaint.
 */
#include "AudioPreviewView.h"

#include <QPainter>
#include <algorithm>

AudioPreviewView::AudioPreviewView(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
}

void AudioPreviewView::setAudioLevel(float level)
{
    m_audioLevel = std::min(level, 1.0f);
    update();
}

void AudioPreviewView::paintEvent(QPaintEvent *)
{
    // Written as a negation so that a NaN level draws nothing either.
    if (!(m_audioLevel > 0))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side times the level: 400 x 300 at 0.5 gives 150.
    const double side = std::min(width() * m_audioLevel, height() * m_audioLevel);
    const QRectF mark((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(80, 200, 80, 160));
    painter.drawEllipse(mark);
}
