#include "DocumentButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

DocumentButton::DocumentButton(const QString &title, const QImage &image, QWidget *parent)
    : QWidget(parent), m_title(title), m_image(image)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
}

QRect DocumentButton::imageRect(const QSize &buttonSize)
{
    return QRect(10, 0, buttonSize.width() - 20, buttonSize.height() - 20);
}

void DocumentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int w = width(), h = height();
    const QRect imageRect = DocumentButton::imageRect(size());
    if (!m_image.isNull())
        painter.drawImage(imageRect, m_image);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, h - 20, w, 20), Qt::AlignCenter | Qt::TextWordWrap, m_title);
    if (m_glow)
        painter.fillRect(rect(), QColor(255, 255, 255, 40)); // a light veil keeps the image visible
    if (m_pressed) {
        painter.setOpacity(0.3);
        painter.fillRect(imageRect, Qt::black);
    }
    if (hasFocus()) {
        painter.setOpacity(1.0);
        painter.setPen(QPen(QColor(255, 255, 255, 120), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void DocumentButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void DocumentButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    emit triggered();
}

void DocumentButton::enterEvent(QEnterEvent *event)
{
    m_glow = true;
    update();
    QWidget::enterEvent(event);
}

void DocumentButton::leaveEvent(QEvent *event)
{
    m_glow = false;
    update();
    QWidget::leaveEvent(event);
}

void DocumentButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit triggered();
        return;
    }
    QWidget::keyPressEvent(event);
}
