/*
 * A horizontal slider over 0 to 1000 that follows positions set in code but yields to the user:
 * setDoubleValue() is ignored during a drag and for kQuietAfterSeekMs after the release.
 */
#include "MSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <cmath>

MSlider::MSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 1000);
    setValue(0);
}

void MSlider::setDoubleValue(double value)
{
    if (m_dragging)
        return;
    if (m_seekTime.isValid() && m_seekTime.elapsed() < kQuietAfterSeekMs)
        return;
    const QSignalBlocker quiet(this); // a programmatic move is not the user's seek
    setValue(int(std::floor(value)));
}

void MSlider::setCol(const QColor &col)
{
    m_col = col;
    update();
}

void MSlider::setHidden(bool hidden)
{
    QSlider::setHidden(hidden);
    // A slider hidden or disabled mid-drag may never get the release, which would leave
    // setDoubleValue() blocked.
    m_dragging = false;
}

void MSlider::setEnabled(bool enabled)
{
    QSlider::setEnabled(enabled);
    m_dragging = false;
}

void MSlider::mousePressEvent(QMouseEvent *event)
{
    m_dragging = true;
    m_count = 0;
    QSlider::mousePressEvent(event);
}

void MSlider::mouseReleaseEvent(QMouseEvent *event)
{
    m_count = 0;
    // Started before the base class emits sliderReleased(), so updates from its slots are already
    // held back.
    m_seekTime.start();
    m_dragging = false;
    QSlider::mouseReleaseEvent(event);
}

void MSlider::paintEvent(QPaintEvent *event)
{
    if (m_col.isValid()) {
        QPainter painter(this);
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect groove =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
        // Filled first, so the style draws the handle over the colour.
        painter.fillRect(groove, m_col);
    }
    QSlider::paintEvent(event);
}
