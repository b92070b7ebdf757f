#include "PageTiledDisplay.h"

#include <QPaintEvent>
#include <QPainter>

#include "PageDisplay.h"

PageTiledDisplay::PageTiledDisplay(QObject *owner, QWidget *parent) : QWidget(parent), m_tileOwner(owner)
{
    setGeometry(0, 0, kSide, kSide);
}

QRect PageTiledDisplay::tileGeometry(int index) const
{
    // x = 100 × index, y = 0 measured upward from the bottom edge.
    return QRect(PageDisplay::kWidth * index, height() - PageDisplay::kHeight, PageDisplay::kWidth,
                 PageDisplay::kHeight);
}

void PageTiledDisplay::updateDisplays(const QVariantList &descriptions)
{
    qDeleteAll(m_displays);
    m_displays.clear();
    for (const QVariant &v : descriptions) {
        auto *tile = new PageDisplay(v.toMap(), m_tileOwner, this);
        tile->setGeometry(tileGeometry(int(m_displays.size())));
        tile->show();
        m_displays << tile;
    }
    update();
}

void PageTiledDisplay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (int i = 0; i < m_displays.size(); ++i)
        m_displays.at(i)->setGeometry(tileGeometry(i));
}

void PageTiledDisplay::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.fillRect(event->rect(), QColor(Qt::lightGray));
}
