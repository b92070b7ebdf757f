#include "BarNoticeArea.h"

#include "BarNotice.h"

#include <QTimer>

#include <algorithm>

BarNoticeArea::BarNoticeArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("barNotices"));
    setFocusPolicy(Qt::NoFocus);
}

BarNoticeArea::~BarNoticeArea()
{
    // The notices are destroyed with the band, once it is no longer a band: they tell it nothing
    // then.
    for (const QPointer<BarNotice> &notice : std::as_const(m_notices))
        if (notice)
            disconnect(notice, nullptr, this, nullptr);
}

void BarNoticeArea::add(BarNotice *notice)
{
    if (!notice)
        return;
    m_notices.removeAll(nullptr);
    if (!m_notices.contains(notice)) {
        m_notices.append(notice);
        connect(notice, &BarNotice::shownChanged, this, &BarNoticeArea::changedSoon);
        connect(notice, &QObject::destroyed, this, &BarNoticeArea::changedSoon);
    }
    if (notice->parentWidget() != this) {
        const bool visible = !notice->isHidden();
        notice->setParent(this);
        notice->setVisible(visible);
    }
    changedSoon();
}

QList<BarNotice *> BarNoticeArea::shown() const
{
    QList<BarNotice *> notices;
    for (const QPointer<BarNotice> &notice : m_notices)
        if (notice && notice->parentWidget() == this && !notice->isHidden())
            notices << notice;
    return notices;
}

QList<int> BarNoticeArea::heightsFor(int width, int maxHeight) const
{
    const QList<BarNotice *> notices = shown();
    QList<int> heights;
    int total = 0;
    for (BarNotice *notice : notices) {
        heights << notice->heightForWidth(width);
        total += heights.constLast();
    }
    if (total <= maxHeight || total <= 0)
        return heights;
    // Too tall together: each keeps its share of the band, never less than its first line, and
    // the rest of its text scrolls.
    for (int i = 0; i < heights.size(); ++i)
        heights[i] =
            std::max(notices.at(i)->minimumBandHeight(), int(qint64(heights.at(i)) * maxHeight / total));
    return heights;
}

int BarNoticeArea::heightFor(int width, int maxHeight) const
{
    int total = 0;
    for (int height : heightsFor(width, maxHeight))
        total += height;
    return total;
}

void BarNoticeArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void BarNoticeArea::layOut()
{
    const QList<BarNotice *> notices = shown();
    const QList<int> heights = heightsFor(width(), height());
    int y = 0;
    for (int i = 0; i < notices.size(); ++i) {
        notices.at(i)->setGeometry(0, y, width(), heights.at(i));
        y += heights.at(i);
    }
}

void BarNoticeArea::changedSoon()
{
    // Several notices may change in one step (a take ends: its notices go, another comes).
    if (m_changeQueued)
        return;
    m_changeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_changeQueued = false;
        layOut();
        emit noticesChanged();
    });
}
