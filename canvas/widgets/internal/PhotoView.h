#pragma once
#include <QPointF>
#include <QWidget>

class Photo;
class PhotoManager;

// The view of one photo on the photo layer: draws the image, the playback outline and, in photo
// mode, the four corner handles (delete, lock, two resize); turns drags into moves and resizes,
// and offers the restacking menu. Owned by its PhotoBackground. Main thread.
class PhotoView : public QWidget
{
    Q_OBJECT
public:
    // Corner handles are this many points square.
    static constexpr int HandleSize = 24;

    PhotoView(Photo *photo, PhotoManager *manager, QWidget *parent);
    Photo *photo() const { return m_photo; }
    // Geometry from the photo's page frame (the page origin lies 22 below the layer's top).
    void syncGeometry();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void exportPhoto();
    void confirmDelete();
    void toggleLockFromHandle();

    Photo *m_photo;
    PhotoManager *m_manager;
    QPointF m_lastPoint;           // global position at the last handled drag event
    bool m_resizingImage = false;  // bottom-right handle
    bool m_resizingImage2 = false; // top-left handle
};
