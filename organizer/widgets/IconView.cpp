#include "IconView.h"

#include "SubjectIcons.h"

#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QResizeEvent>

IconView::IconView(const QString &imageName, QWidget *parent) : ColoredView(parent), m_name(imageName)
{
    // Clicks belong to the grid, which selects the cell; the tile only shows the result.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setBgColor(Qt::transparent);
    resize(50, 50);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setGeometry(rect());
}

void IconView::setRepresentedObject(const IconView *object)
{
    if (!object)
        return;
    m_image = SubjectIcons::imageNamed(object->stringVal());
    showImage();
}

IconView *IconView::copy(QWidget *parent) const
{
    return new IconView(m_name, parent);
}

void IconView::setSelected(bool selected)
{
    m_selected = selected;
    setBgColor(selected ? palette().color(QPalette::Active, QPalette::Highlight) : QColor(Qt::transparent));
    update();
}

void IconView::resizeEvent(QResizeEvent *event)
{
    ColoredView::resizeEvent(event);
    m_icon->setGeometry(rect());
    showImage();
}

void IconView::showImage()
{
    if (m_image.isNull() || m_icon->width() <= 0 || m_icon->height() <= 0) {
        m_icon->clear();
        return;
    }
    m_icon->setPixmap(
        QPixmap::fromImage(m_image.scaled(m_icon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
