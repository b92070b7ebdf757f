#pragma once
#include <QWidget>

class TrimmingCursor;

// Told when a handle of the trim range control moved.
class TrimmingSliderOwner
{
public:
    virtual ~TrimmingSliderOwner() = default;
    virtual void sliderMoved(TrimmingCursor *cursor) = 0;
};

// The trim panel's two-handle range control. Its values are read from the handles' positions, so
// the start never passes the end: a handle pushed past the other carries it along. Owned by the
// trim panel; main thread.
class TrimmingSlider : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHandleSize = 20;

    explicit TrimmingSlider(QWidget *parent = nullptr);

    void setOwner(TrimmingSliderOwner *owner) { m_owner = owner; }
    double minimumValue() const { return m_minimumValue; }
    void setMinimumValue(double value) { m_minimumValue = value; }
    double maximumValue() const { return m_maximumValue; }
    void setMaximumValue(double value) { m_maximumValue = value; }

    double startValue() const;
    double endValue() const;
    void setStartValue(double value);
    void setEndValue(double value);

    TrimmingCursor *startSlider() const { return m_startSlider; }
    TrimmingCursor *endSlider() const { return m_endSlider; }

    // A handle moved: the other one is pushed along when passed, then the owner is told.
    void cursorMoved(TrimmingCursor *cursor);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    double valueOf(const TrimmingCursor *cursor) const;
    int positionOf(double value) const;

    TrimmingCursor *m_startSlider;
    TrimmingCursor *m_endSlider;
    double m_minimumValue = 0.0;
    double m_maximumValue = 1000.0;
    TrimmingSliderOwner *m_owner = nullptr;
    // Values kept across a resize (single precision, as the handles hold them).
    float m_keptStart = 0.0f;
    float m_keptEnd = 1000.0f;
};
