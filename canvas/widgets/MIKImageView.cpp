/*
 * Draws an image fitted and centred in the widget, zooms by resizing the widget itself inside an
 * optional scroll area, and lets a drag either mark a selection or pan, depending on m_cropping.
 * The selection is kept as fractions of the image frame with y measured upwards, so it stays on
 * the same part of the image at any zoom. fractionAt() converts mouse positions into fractions and
 * paintEvent() converts them back, both by way of imageFrame().
 */
#include "MIKImageView.h"

#include "CanvasLog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace {
// The square root of two, so two steps double the scale.
constexpr double ZoomStep = 1.4142135623730951;
}

MIKImageView::MIKImageView(QWidget *parent) : QWidget(parent) {}

void MIKImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

// Fits source size s into target t with its proportions kept. A wide source tries the full height
// first and falls back to the full width: 400 x 200 in 300 x 300 would be 600 x 300, too wide, so
// it becomes 300 x 150. Tall and square sources go the other way round. An empty source gives an
// empty size, which also covers a null image.
QSizeF MIKImageView::sizeByScalingProportionallyToSizeFromSize(const QSizeF &t, const QSizeF &s)
{
    if (s.width() <= 0 || s.height() <= 0)
        return QSizeF(0, 0);
    if (s.width() > s.height()) {
        const QSizeF r(s.width() / s.height() * t.height(), t.height());
        return r.width() >= t.width() ? QSizeF(t.width(), s.height() / s.width() * t.width()) : r;
    }
    const QSizeF r(t.width(), s.height() / s.width() * t.width());
    return r.height() >= t.height() ? QSizeF(s.width() / s.height() * t.height(), t.height()) : r;
}

QRectF MIKImageView::imageFrame() const
{
    const QSizeF area = size();
    const QSizeF fit = sizeByScalingProportionallyToSizeFromSize(area, m_image.size());
    const double x = std::round((area.width() - fit.width()) / 2);
    const double y = std::round((area.height() - fit.height()) / 2);
    return QRectF(x, y, std::ceil(fit.width()), std::ceil(fit.height()));
}

QPointF MIKImageView::fractionAt(const QPointF &p) const
{
    const QRectF f = imageFrame();
    if (f.width() <= 0 || f.height() <= 0)
        return {};
    // With a frame from y 75 to 225, a point at y 100 gives (225 - 100) / 150 = 0.83. Points
    // outside the frame give values below 0 or above 1.
    return QPointF((p.x() - f.x()) / f.width(), (f.bottom() - p.y()) / f.height());
}

QSize MIKImageView::viewportSize() const
{
    // The scroll area's room inside its frame with no scroll bars shown: valid before its viewport
    // has been laid out, and the same whatever the scroll bar policy.
    return m_enclosing ? m_enclosing->contentsRect().size()
                       : (parentWidget() ? parentWidget()->size() : size());
}

void MIKImageView::scrollBy(const QPointF &d)
{
    if (!m_enclosing)
        return;
    QScrollBar *h = m_enclosing->horizontalScrollBar();
    QScrollBar *v = m_enclosing->verticalScrollBar();
    h->setValue(h->value() + int(std::lround(d.x())));
    v->setValue(v->value() + int(std::lround(d.y())));
}

void MIKImageView::zoomIn()
{
    if (m_image.isNull())
        return;
    const QSizeF old = size();
    // The scale at which the image is shown now, times one step. A 400 x 200 image in a 400 x 400
    // widget has min(1, 2) = 1, so s is 1.41 and the new size is 565 x 282.
    const float s =
        float(std::min(old.width() / m_image.width(), old.height() / m_image.height()) * ZoomStep);
    // The width never falls below the viewport's, so a narrow image stays centred across it.
    const QSize nw(int(std::max(double(m_image.width() * s), double(viewportSize().width()))),
                   int(m_image.height() * s));
    resize(nw);
    if (m_enclosing) {
        m_enclosing->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_enclosing->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    // Half the growth keeps the middle of the view in place. It follows the resize because the
    // scroll ranges depend on the widget's size.
    scrollBy(QPointF((nw.width() - old.width()) / 2, (nw.height() - old.height()) / 2));
    ++m_zoomLevel;
    qCDebug(lcCanvas) << "Zoomin by" << s;
}

void MIKImageView::zoomOut()
{
    if (m_image.isNull())
        return;
    const QSizeF old = size();
    const float s =
        float(std::min(old.width() / m_image.width(), old.height() / m_image.height()) / ZoomStep);
    const QSize vp = viewportSize();
    const QSize nw(int(std::max(double(m_image.width() * s), double(vp.width()))), int(m_image.height() * s));
    resize(nw);
    // The shift is negative here, back by half of what the widget lost.
    scrollBy(QPointF(-(old.width() - nw.width()) / 2, -(old.height() - nw.height()) / 2));
    if (m_enclosing) {
        m_enclosing->setHorizontalScrollBarPolicy(nw.width() < m_enclosing->width() ? Qt::ScrollBarAlwaysOff
                                                                                    : Qt::ScrollBarAsNeeded);
        m_enclosing->setVerticalScrollBarPolicy(nw.height() < m_enclosing->height() ? Qt::ScrollBarAlwaysOff
                                                                                    : Qt::ScrollBarAsNeeded);
    }
    --m_zoomLevel;
}

void MIKImageView::reset()
{
    m_cropping = true;
    // Level 0 is the fitted size; zoomIn() and zoomOut() count steps from it, and the level may go
    // below zero.
    m_zoomLevel = 0;
    resize(viewportSize());
    update();
}

void MIKImageView::setSelectionRect(const QRectF &r)
{
    m_selectionRect = r;
    update();
}

void MIKImageView::setCropping(bool on)
{
    m_cropping = on;
    qCDebug(lcCanvas) << "Now cropping?" << on;
}

void MIKImageView::mousePressEvent(QMouseEvent *event)
{
    m_previousDragPoint = event->globalPosition();
    m_thereWasDragging = false;
    // The press point becomes the origin of an empty selection, which paintEvent() treats as none.
    if (m_cropping)
        m_selectionRect = QRectF(fractionAt(event->position()), QSizeF(0, 0));
}

void MIKImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_thereWasDragging = true;
    if (m_cropping) {
        const QPointF f = fractionAt(event->position());
        // Negative when dragging left or down past the origin, which stays at the press point;
        // paintEvent() normalizes the rectangle before drawing.
        m_selectionRect.setWidth(float(f.x() - m_selectionRect.x()));
        m_selectionRect.setHeight(float(f.y() - m_selectionRect.y()));
        update();
    } else {
        // Global positions are used because scrolling moves this widget under the pointer, which
        // would alter local ones.
        scrollBy(m_previousDragPoint - event->globalPosition());
        m_previousDragPoint = event->globalPosition();
    }
}

void MIKImageView::mouseReleaseEvent(QMouseEvent *)
{
    // Needed after a plain click too: the press emptied the selection without asking for a
    // repaint.
    update();
}

void MIKImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF f = imageFrame();
    if (!m_image.isNull())
        painter.drawImage(f, m_image);
    if (m_selectionRect.width() == 0)
        return;
    // The selection in widget coordinates: fractions are measured up from the frame's bottom.
    const QRectF sel = m_selectionRect.normalized();
    // With a frame from y 75 to 225, a selection at 0.2 with height 0.5 has its top at 225 - 0.7 *
    // 150 = 120 and is 75 high.
    const QRectF s(f.x() + sel.x() * f.width(), f.bottom() - (sel.y() + sel.height()) * f.height(),
                   sel.width() * f.width(), sel.height() * f.height());
    const QColor dim(0, 0, 0, int(0.7 * 255));
    // The upper and lower bands span the whole frame and the side bands only the selection's
    // height. Overlapping bands would darken twice, as the colour is translucent.
    painter.fillRect(QRectF(f.x(), f.y(), f.width(), s.y() - f.y()), dim);
    painter.fillRect(QRectF(f.x(), s.bottom(), f.width(), f.bottom() - s.bottom()), dim);
    painter.fillRect(QRectF(f.x(), s.y(), s.x() - f.x(), s.height()), dim);
    painter.fillRect(QRectF(s.right(), s.y(), f.right() - s.right(), s.height()), dim);
    painter.setPen(Qt::white);
    painter.drawRect(s);
}
