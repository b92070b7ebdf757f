#pragma once
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class Photo;
class PhotoManager;
class PhotoView;
class QAbstractScrollArea;

// The transparent layer of a note page that shows the photos of its PhotoManager, stacked in the
// manager's list order; in photo mode a click on it adds a photo there. A note may hold photos by
// the thousand, most of them off screen: the layer holds a PhotoView only for the photos in and near
// the part of it its scroll area shows (the whole layer outside a scroll area), the topmost
// kMaxViews of them at most, and makes and drops views as that part moves. Owned by the note page.
// Main thread.
class PhotoBackground : public QWidget
{
    Q_OBJECT
public:
    // The most photo views the layer holds at once.
    static constexpr int kMaxViews = 600;

    PhotoBackground(PhotoManager *manager, QWidget *parent = nullptr);

    void setEditing(bool on);
    bool editing() const { return m_editing; }
    // The photo's view while it has one (it lies in or near the part on screen).
    PhotoView *viewFor(Photo *photo) const { return m_views.value(photo); }
    int viewCount() const { return int(m_views.size()); }
    // The photos the layer shows (printing and the PDF export draw them from their images).
    PhotoManager *manager() const { return m_manager; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The views for the photos in the live area now, stacked in list order.
    void updateViews();
    // The same once control returns to the event loop, for a burst of changes.
    void updateViewsSoon();
    void photoChanged(Photo *photo);
    // The part of the layer (its own coordinates) whose photos have views.
    QRect liveArea() const;
    void watchScrollArea();

    PhotoManager *m_manager;
    QHash<Photo *, PhotoView *> m_views;
    // The photos with views, in list order (bottom first), as last stacked.
    QList<Photo *> m_stacked;
    QPointer<QAbstractScrollArea> m_scrollArea;
    // Its viewport, whose resizes the filter watches: compared as a widget, since the filter still
    // sees events while the scroll area is being destroyed and is no longer a scroll area.
    QPointer<QWidget> m_viewport;
    bool m_editing = false;
    bool m_updatePending = false;
};
