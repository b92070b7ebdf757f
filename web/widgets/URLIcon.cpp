/*
 * Turns a left-button drag on the label into a copy-or-link drag of the stored address; one flag,
 * cleared by press and release, holds each press to a single drag.
 */
#include "URLIcon.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

#include "WebLog.h"

URLIcon::URLIcon(QWidget *parent) : QLabel(parent)
{
    setScaledContents(true);
}

void URLIcon::setImage(const QImage &image)
{
    setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

void URLIcon::mousePressEvent(QMouseEvent *)
{
    m_dragging = false;
}

void URLIcon::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void URLIcon::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // Set before the address check and before exec(), which handles events while it waits, so
    // later moves of this press return early.
    m_dragging = true;
    if (!m_url.isValid() || m_url.isEmpty())
        return;
    qCDebug(lcWeb) << "Dragging" << m_url;
    auto *mime = new QMimeData;
    mime->setUrls({m_url});
    mime->setText(m_url.toString());
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    if (!pixmap().isNull())
        drag->setPixmap(pixmap().scaled(32, 32, Qt::KeepAspectRatio));
    drag->setHotSpot(QPoint(16, 16));
    drag->exec(Qt::CopyAction | Qt::LinkAction);
}
