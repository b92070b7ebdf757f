/*
 * Paints a stored image centred in the widget, shrinking it when either side is too long. Sizes
 * are in device-independent pixels, so a 200 x 100 image with pixel ratio 2 counts as 100 x 50.
 */
#include "UIImageView.h"

#include <QPainter>

UIImageView::UIImageView(QWidget *parent) : QWidget(parent) {}

void UIImageView::setImage(const QImage &image)
{
    m_image = image;
    updateGeometry();
    update();
}

QSize UIImageView::sizeHint() const
{
    return m_image.isNull() ? QWidget::sizeHint() : m_image.deviceIndependentSize().toSize();
}

void UIImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    const QSizeF natural = m_image.deviceIndependentSize();
    QSizeF fitted = natural;
    if (natural.width() > width() || natural.height() > height())
        fitted = natural.scaled(size(), Qt::KeepAspectRatio);
    // A 400 x 200 image in a 100 x 100 view is fitted to 100 x 50 and drawn at 0, 25.
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}
