/*
 * Lets a rule decide where a dragged divider may go. The split view makes its own handle, which
 * turns pointer moves into a proposed position and hands it to dragDividerTo(). There the
 * constrainer, if one is set, answers with the position to use.
 */
#include "NoteSplitView.h"

#include <QMouseEvent>
#include <QSplitterHandle>

namespace {

// Moves the divider to where the pointer is, less the point within the handle where it was
// grabbed, after the split view's rule has answered.
class ConstrainedHandle : public QSplitterHandle
{
public:
    ConstrainedHandle(Qt::Orientation orientation, NoteSplitView *parent)
        : QSplitterHandle(orientation, parent), m_split(parent)
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_grabOffset = pick(event->position().toPoint());
        QSplitterHandle::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // Mapped into the split view because the handle itself moves during the drag. Grabbed 3
        // pixels into the handle, a pointer at 203 proposes 200.
        const QPoint inSplit = m_split->mapFromGlobal(event->globalPosition().toPoint());
        const int index = m_split->indexOf(this);
        // QSplitter keeps handle 0 hidden, so handle 1 is the first divider, index 0 in
        // dragDividerTo(). Other handles move without the rule.
        if (index == 1)
            m_split->dragDividerTo(pick(inSplit) - m_grabOffset);
        else
            moveSplitter(pick(inSplit) - m_grabOffset);
    }

private:
    int pick(const QPoint &p) const { return orientation() == Qt::Horizontal ? p.x() : p.y(); }

    NoteSplitView *m_split;
    int m_grabOffset = 0;
};

} // namespace

NoteSplitView::NoteSplitView(Qt::Orientation orientation, QWidget *parent) : MSplitView(orientation, parent)
{
    setOpaqueResize(true);
    setChildrenCollapsible(true);
}

QSplitterHandle *NoteSplitView::createHandle()
{
    return new ConstrainedHandle(orientation(), this);
}

void NoteSplitView::dragDividerTo(int proposed)
{
    if (count() < 2)
        return;
    const int position = m_constrainer ? m_constrainer(proposed) : proposed;
    setPositionOfDividerAtIndex(position, 0);
}

int NoteSplitView::dividerPosition() const
{
    if (count() < 2)
        return 0;
    // The first child starts at 0, so its size is the divider's position.
    return sizes().value(0);
}
