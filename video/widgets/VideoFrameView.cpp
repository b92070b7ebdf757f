/*
 * Paints one image, scaled and centred, on black. setImage only stores it and schedules a repaint;
 * the fitting is worked out in paintEvent from the view's current size.
 */
#include "VideoFrameView.h"

#include <QPainter>

VideoFrameView::VideoFrameView(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent has to cover every pixel, even with no
    // image.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoFrameView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void VideoFrameView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    // A 1920x1080 image in an 800x600 view becomes 800x450, drawn 75 pixels down.
    const QSizeF size = QSizeF(m_image.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}
