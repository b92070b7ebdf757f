#pragma once
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <QScrollArea>

// The crop editor's image view: shows an image scaled to fit, zooms in steps of sqrt(2) inside
// its scroll area, and holds a rubber-band selection in fractions of the shown image with y
// measured up from the image's bottom edge (the crop form of a photo). Owned by its PhotoEditor
// through the scroll area. Main thread.
class MIKImageView : public QWidget
{
    Q_OBJECT
public:
    explicit MIKImageView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    const QImage &image() const { return m_image; }
    void setEnclosing(QScrollArea *enclosing) { m_enclosing = enclosing; }
    QScrollArea *enclosing() const { return m_enclosing; }

    // Fit into (tw, th) keeping the source's aspect ratio.
    static QSizeF sizeByScalingProportionallyToSizeFromSize(const QSizeF &target, const QSizeF &source);
    // Where the image is drawn: fitted, centred, origin rounded and size rounded up. Widget
    // coordinates (y down).
    QRectF imageFrame() const;

    void zoomIn();
    void zoomOut();
    int zoomLevel() const { return m_zoomLevel; }
    // Back to fitting the scroll area, no zoom, selecting.
    void reset();

    // Fractions of the image frame, y up from its bottom; width and height may be negative.
    QRectF selectionRect() const { return m_selectionRect; }
    void setSelectionRect(const QRectF &r);
    bool cropping() const { return m_cropping; }
    void setCropping(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointF fractionAt(const QPointF &p) const;
    QSize viewportSize() const;
    void scrollBy(const QPointF &delta);

    QImage m_image;
    QPointer<QScrollArea> m_enclosing;
    QPointF m_previousDragPoint; // global position
    int m_zoomLevel = 0;
    bool m_thereWasDragging = false;
    QRectF m_selectionRect;
    bool m_cropping = true;
};
