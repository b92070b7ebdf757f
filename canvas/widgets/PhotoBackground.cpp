#include "PhotoBackground.h"

#include "Photo.h"
#include "PhotoManager.h"
#include "PhotoOwner.h"
#include "PhotoView.h"

#include <QMouseEvent>

PhotoBackground::PhotoBackground(PhotoManager *manager, QWidget *parent) : QWidget(parent), m_manager(manager)
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(manager, &PhotoManager::stackingChanged, this, &PhotoBackground::applyOrder);
    connect(manager, &PhotoManager::photoChanged, this, [this](Photo *p) {
        if (PhotoView *v = m_views.value(p)) {
            v->syncGeometry();
            v->update();
        }
    });
    applyOrder();
}

void PhotoBackground::applyOrder()
{
    const QList<Photo *> &photos = m_manager->photos();
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!photos.contains(it.key())) {
            delete it.value();
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    for (Photo *p : photos) {
        PhotoView *v = m_views.value(p);
        if (!v) {
            v = new PhotoView(p, m_manager, this);
            m_views.insert(p, v);
            v->show();
        }
        v->syncGeometry();
        v->raise(); // later in the list is on top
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
}
