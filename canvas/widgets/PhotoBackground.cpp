#include "PhotoBackground.h"

#include "Photo.h"
#include "PhotoManager.h"
#include "PhotoOwner.h"
#include "PhotoView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// Where the photo's view lies in the layer; a photo without a size still has a place there.
QRectF viewRect(const Photo *photo)
{
    const QRectF f = photo->frame();
    return QRectF(f.x(), f.y() + Photo::PageOffset, std::max(f.width(), 1.0), std::max(f.height(), 1.0));
}

} // namespace

PhotoBackground::PhotoBackground(PhotoManager *manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(manager, &PhotoManager::stackingChanged, this, &PhotoBackground::updateViews);
    connect(manager, &PhotoManager::photoChanged, this, &PhotoBackground::photoChanged);
    updateViews();
}

void PhotoBackground::photoChanged(Photo *photo)
{
    if (PhotoView *v = m_views.value(photo)) {
        v->syncGeometry();
        v->update();
        return;
    }
    // A photo the layout moved into the live area is shown there.
    if (viewRect(photo).intersects(liveArea()))
        updateViewsSoon();
}

QRect PhotoBackground::liveArea() const
{
    if (!m_scrollArea)
        return rect();
    const QWidget *viewport = m_scrollArea->viewport();
    if (!viewport->isAncestorOf(this))
        return rect();
    // What the scroll area shows, with a screen's height above and below and a little beside it, so
    // that a scroll finds the views of the next photos made.
    const QRect shown(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    const int h = std::max(viewport->height(), 200);
    return shown.adjusted(-200, -h, 200, h);
}

void PhotoBackground::updateViewsSoon()
{
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_updatePending)
            updateViews();
    });
}

void PhotoBackground::updateViews()
{
    m_updatePending = false;
    const QRect live = liveArea();
    const QList<Photo *> &photos = m_manager->photos();
    // The topmost photos in the area, at most kMaxViews, found from the top of the stack down.
    QList<Photo *> wanted;
    for (qsizetype i = photos.size() - 1; i >= 0 && wanted.size() < kMaxViews; --i) {
        Photo *p = photos.at(i);
        if (viewRect(p).intersects(live))
            wanted.append(p);
    }
    std::reverse(wanted.begin(), wanted.end());

    // A view held by a press (a drag or a resize under way) stays until it ends, wherever its
    // photo went.
    const auto held = [](PhotoView *v) {
        return QApplication::mouseButtons() != Qt::NoButton && v->underMouse();
    };
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!wanted.contains(it.key()) && !held(it.value())) {
            // Hidden now and gone later: the view may be the one whose event led here.
            it.value()->hide();
            it.value()->deleteLater();
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    bool made = false;
    for (Photo *p : std::as_const(wanted)) {
        PhotoView *v = m_views.value(p);
        if (!v) {
            v = new PhotoView(p, m_manager, this);
            m_views.insert(p, v);
            v->show();
            made = true;
        } else {
            v->syncGeometry();
        }
    }
    // Those held keep their place in the list's order.
    if (m_views.size() > wanted.size()) {
        wanted.clear();
        for (Photo *p : photos)
            if (m_views.contains(p))
                wanted.append(p);
    }
    // Later in the list is on top. Raising is only needed when the views' order changed: a view
    // made last lies on top of those before it.
    if (made || wanted != m_stacked) {
        for (Photo *p : std::as_const(wanted))
            m_views.value(p)->raise();
        m_stacked = wanted;
    }
}

void PhotoBackground::setEditing(bool on)
{
    m_editing = on;
    setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
}

void PhotoBackground::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_manager->owner())
        m_manager->owner()->addPhotoAt(event->position());
}

void PhotoBackground::resizeEvent(QResizeEvent *)
{
    m_manager->setLayerHeight(height());
    updateViewsSoon();
}

void PhotoBackground::moveEvent(QMoveEvent *)
{
    updateViewsSoon();
}

void PhotoBackground::showEvent(QShowEvent *)
{
    watchScrollArea();
    updateViews();
}

void PhotoBackground::watchScrollArea()
{
    QAbstractScrollArea *area = nullptr;
    for (QWidget *w = parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QAbstractScrollArea *>(w);
    if (area == m_scrollArea)
        return;
    if (m_scrollArea) {
        m_scrollArea->viewport()->removeEventFilter(this);
        disconnect(m_scrollArea->verticalScrollBar(), nullptr, this, nullptr);
        disconnect(m_scrollArea->horizontalScrollBar(), nullptr, this, nullptr);
    }
    m_scrollArea = area;
    m_viewport = area ? area->viewport() : nullptr;
    if (!area)
        return;
    // A scroll shows other photos before the next paint; a resize of what is shown, soon.
    area->viewport()->installEventFilter(this);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &PhotoBackground::updateViews);
    connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &PhotoBackground::updateViews);
}

bool PhotoBackground::eventFilter(QObject *watched, QEvent *event)
{
    if (m_viewport && watched == m_viewport.data() && event->type() == QEvent::Resize)
        updateViewsSoon();
    return QWidget::eventFilter(watched, event);
}
