/*
 * Builds a row of checkable tool buttons in an exclusive button group, where a button's position
 * in m_segments is also its group id. Clicks travel from the group to selectedSegmentChanged,
 * while selection from code goes straight to the button. Icon sizes are worked out again on each
 * resize.
 */
#include "UISegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

UISegmentedControl::UISegmentedControl(const QList<QIcon> &items, QWidget *parent) : QWidget(parent)
{
    setGeometry(0, 0, 100, 50);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setIcon(items.at(i));
        // The explicit id lets checkedId and idClicked speak in segment indexes; ids the group
        // assigns itself are negative.
        m_group->addButton(button, int(i));
        layout->addWidget(button);
        m_segments.append(button);
    }
    // idClicked follows clicks, not setChecked, which keeps setSelectedSegment silent. Clicking
    // the segment already selected emits it again.
    connect(m_group, &QButtonGroup::idClicked, this, &UISegmentedControl::selectedSegmentChanged);
    fitIcons();
}

UISegmentedControl::UISegmentedControl(const QList<QIcon> &items, const QStringList &toolTips,
                                       QWidget *parent)
    : UISegmentedControl(items, parent)
{
    // Stops at the shorter list, so segments beyond the last tool tip keep none.
    for (qsizetype i = 0; i < toolTips.size() && i < m_segments.size(); ++i)
        m_segments.at(i)->setToolTip(toolTips.at(i));
}

void UISegmentedControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitIcons();
}

// Drawn images take the room their segment has, less a small margin; fixed-size images are never
// drawn larger than they are.
void UISegmentedControl::fitIcons()
{
    // Also keeps the division below from dividing by zero.
    if (m_segments.isEmpty())
        return;
    const int segmentWidth = width() / int(m_segments.size());
    // Four segments in a 100 x 50 control are 25 wide, giving icons of 15; ten segments would give
    // 0, which is raised to 12.
    const int side = std::clamp(std::min(height(), segmentWidth) - 10, 12, 48);
    for (QToolButton *button : std::as_const(m_segments))
        button->setIconSize(QSize(side, side));
}

QToolButton *UISegmentedControl::segmentAt(int segment) const
{
    // Null for an index out of range; the getters turn that into an empty icon or string, and the
    // setters do nothing.
    return segment >= 0 && segment < m_segments.size() ? m_segments.at(segment) : nullptr;
}

QIcon UISegmentedControl::imageForSegment(int segment) const
{
    const QToolButton *button = segmentAt(segment);
    return button ? button->icon() : QIcon();
}

void UISegmentedControl::setImageForSegment(const QIcon &image, int segment)
{
    if (QToolButton *button = segmentAt(segment))
        button->setIcon(image);
}

QString UISegmentedControl::toolTipForSegment(int segment) const
{
    const QToolButton *button = segmentAt(segment);
    return button ? button->toolTip() : QString();
}

void UISegmentedControl::setToolTipForSegment(const QString &toolTip, int segment)
{
    if (QToolButton *button = segmentAt(segment))
        button->setToolTip(toolTip);
}

int UISegmentedControl::selectedSegment() const
{
    return m_group->checkedId();
}

void UISegmentedControl::setSelectedSegment(int segment)
{
    // An index out of range, such as -1, falls through and clears the selection.
    if (QToolButton *button = segmentAt(segment)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its checked button; lift exclusivity for a moment.
    if (QAbstractButton *checked = m_group->checkedButton()) {
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}
