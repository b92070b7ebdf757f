/*
 * Draws the background, starts window drags and finds the object that menu commands go to. Owner
 * and note are held as plain QObjects and cross-cast to ColoredViewOwner on each call, so a
 * destroyed one simply reads as null. Mouse events go to the drag helper first and reach QWidget
 * only when it declines them.
 */
#include "ColoredView.h"

#include <QMouseEvent>
#include <QPainter>

ColoredView::ColoredView(QWidget *parent) : QWidget(parent) {}

void ColoredView::setBgColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

ColoredViewOwner *ColoredView::owner() const
{
    return dynamic_cast<ColoredViewOwner *>(m_owner.data());
}

void ColoredView::setOwner(QObject *owner)
{
    Q_ASSERT(!owner || dynamic_cast<ColoredViewOwner *>(owner));
    m_owner = owner;
}

bool ColoredView::validateMenuItem(QAction *item) const
{
    ColoredViewOwner *target = owner();
    return target && target->validateMenuItem(item);
}

bool ColoredView::validateUserInterfaceItem(QAction *item) const
{
    ColoredViewOwner *target = owner();
    return target && target->validateUserInterfaceItem(item);
}

bool ColoredView::isDocumentEdited() const
{
    // The edited state comes from the current note, which may differ from the owner.
    const auto *note = dynamic_cast<const ColoredViewOwner *>(m_currentNote.data());
    return note && note->isDocumentEdited();
}

ColoredViewOwner *ColoredView::commandOwnerFor(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *view = dynamic_cast<ColoredView *>(w)) {
            // An ownerless view does not end the walk; an enclosing view further up can still
            // answer.
            if (ColoredViewOwner *target = view->owner())
                return target;
        }
    }
    return nullptr;
}

void ColoredView::paintEvent(QPaintEvent *)
{
    if (m_bgColor.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_bgColor);
}

void ColoredView::mousePressEvent(QMouseEvent *event)
{
    if (!m_drag.press(this, event))
        QWidget::mousePressEvent(event);
}

void ColoredView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.move(this, event))
        QWidget::mouseMoveEvent(event);
}

void ColoredView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_drag.release(event))
        QWidget::mouseReleaseEvent(event);
}
