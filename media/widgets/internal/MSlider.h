#pragma once
#include <QColor>
#include <QElapsedTimer>
#include <QSlider>

// The playback bar's position slider (also used by the video pane). While the user drags it, and
// for 0.3 s after the drag ends, the bar's position tick cannot move the knob, so a seek is not
// undone by a tick that still reports the old position. Main thread.
class MSlider : public QSlider
{
    Q_OBJECT
public:
    static constexpr int kQuietAfterSeekMs = 300;

    explicit MSlider(QWidget *parent = nullptr);

    // Changes since the last press or release; the bar counts them to end a long drag with a seek.
    int count() const { return m_count; }
    void setCount(int count) { m_count = count; }
    bool dragging() const { return m_dragging; }

    // Programmatic position (0..1000 scaled to the slider's range); ignored while dragging and
    // shortly after a release.
    void setDoubleValue(double value);
    double doubleValue() const { return value(); }

    // The bar's fill colour; invalid = the standard bar.
    QColor col() const { return m_col; }
    void setCol(const QColor &col);

    void setHidden(bool hidden);
    void setEnabled(bool enabled);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
    bool m_dragging = false;
    QElapsedTimer m_seekTime; // invalid until the first release
    QColor m_col;
};
