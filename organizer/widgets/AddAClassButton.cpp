/*
 * Draws an icon with a title beside it under a thin top rule, and tells its target when it is
 * clicked. A left press sets the dark state and repaints, and the matching release clears it and
 * then calls the target. The geometry depends only on the widget's size.
 */
#include "AddAClassButton.h"

#include "SubjectIcons.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {
// Centres a 140 wide block: width 240 gives 50, and a width below 140 gives 0, so the icon never
// starts left of the widget.
int leftOf(const QSize &size)
{
    return std::max(0, (size.width() - 140) / 2);
}
} // namespace

AddAClassButton::AddAClassButton(QWidget *parent) : QWidget(parent) {}

void AddAClassButton::setTitle(const QString &title)
{
    m_title = title;
    update();
}

QRect AddAClassButton::iconRect(const QSize &size)
{
    return QRect(leftOf(size), 0, size.height(), size.height());
}

QRect AddAClassButton::titleRect(const QSize &size)
{
    // At 200 by 30 the icon takes x 30 to 60, so the title starts at 65, 5 down, and is 135 wide.
    const int x = leftOf(size) + size.height() + 5;
    return QRect(x, (size.height() - 20) / 2, size.width() - x, 20);
}

void AddAClassButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Keeps the darken mode and opacity to the icon; the title and rule need normal painting.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Darken);
    painter.setOpacity(0.8);
    const QImage image = SubjectIcons::imageNamed(m_darken ? QStringLiteral("AddAGroup_dark.png")
                                                           : QStringLiteral("AddAGroup.png"));
    painter.drawImage(iconRect(size()), image);
    painter.restore();

    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(14);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(titleRect(size()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);

    // The rule along the top edge, across the whole width.
    painter.setPen(QPen(QColor::fromRgbF(0.5, 0.5, 0.5), 1));
    painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
}

void AddAClassButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_darken = true;
    update();
}

void AddAClassButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_darken)
        return QWidget::mouseReleaseEvent(event);
    m_darken = false;
    update();
    if (m_target)
        m_target->btnPressed(this);
}
