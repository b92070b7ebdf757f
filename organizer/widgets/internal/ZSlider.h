#pragma once
#include <QSlider>

// The subject pane's zoom slider: releasing it tells the pane to resize its popover. Values are
// hundredths of the zoom factor (10 to 400). Main thread.
class ZSlider : public QSlider
{
    Q_OBJECT
public:
    explicit ZSlider(QWidget *parent = nullptr);

signals:
    void zoomReleased();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};
