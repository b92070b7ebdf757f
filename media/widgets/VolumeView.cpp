/*
 * Works out in setValue which of three bar pieces show and how long the middle one is; paintEvent
 * draws from those stored results.
 */
#include "VolumeView.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

VolumeView::VolumeView(QWidget *parent) : UIView(parent)
{
    resize(200, 27);
    // Needed before setValue, which measures the pieces against m_width; the resize event has not
    // arrived yet.
    m_width = width();
    setValue(0.0f);
}

void VolumeView::setValue(float value)
{
    m_value = value;
    // k end-cap units per 142 points; the middle piece spans what the caps leave.
    const int k = m_width / 142;
    const int span = m_width - 14 * k;
    m_leftShown = value > 0.0f;
    // Testing span first keeps a zero width from dividing by zero.
    m_foregroundShown = span > 0 && !(value < float(3 * k) / float(span));
    m_rightShown = value / 0.97f > 1.0f;
    // Full length is reached at 0.97. At width 200, k is 1 and span 186, so value 0.5 gives 95.
    m_foregroundWidth = int(std::min(1.0f, value / 0.97f) * float(span));
    update();
}

void VolumeView::resizeEvent(QResizeEvent *event)
{
    UIView::resizeEvent(event);
    m_width = event->size().width();
}

void VolumeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40));
    painter.drawRoundedRect(rect(), 6, 6);
    const QColor green(60, 200, 70);
    painter.setBrush(green);
    const int k = std::max(1, m_width / 142);
    if (m_leftShown)
        painter.drawRect(3, 3, 4 * k, height() - 6);
    if (m_foregroundShown)
        painter.drawRect(7, 3, m_foregroundWidth, height() - 6);
    if (m_rightShown)
        painter.drawRect(m_width - 7 * k, 3, 4 * k, height() - 6);
}
