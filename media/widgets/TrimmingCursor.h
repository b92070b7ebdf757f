#pragma once
#include <QLabel>
#include <QPointF>

class TrimmingSlider;

// One draggable handle of the trim range control; it moves only sideways and never leaves the
// control. Owned by its TrimmingSlider; main thread.
class TrimmingCursor : public QLabel
{
    Q_OBJECT
public:
    explicit TrimmingCursor(TrimmingSlider *slider);

    bool acceptsFirstResponder() const { return true; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TrimmingSlider *m_slider;
    QPointF m_lastLocation; // pointer position in the control's coordinates
};
