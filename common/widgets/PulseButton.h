#pragma once
#include <QImage>
#include <QPushButton>

class QTimer;

// A record button that, while pulsing, draws an overlay image over itself with an opacity that
// swings between 0 and 0.8. Holds at most one repaint timer. Main thread.
class PulseButton : public QPushButton
{
public:
    explicit PulseButton(QWidget *parent = nullptr);

    QImage overlay() const { return m_overlay; }
    void setOverlay(const QImage &overlay);

    bool pulsing() const { return m_pulsing; }
    // true (re)starts the 0.1 s repaint timer, replacing a running one; false stops and drops it.
    void setPulsing(bool pulsing);
    // Seconds since 2001-01-01 UTC when pulsing last started; 0 before.
    double startTime() const { return m_startTime; }

    // The overlay's opacity at t seconds since 2001-01-01 UTC: (sin(1.5 t) * 0.5 + 0.5) * 0.8.
    static double pulseOpacity(double t);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_overlay;
    QTimer *m_update = nullptr; // child; null while not pulsing
    bool m_pulsing = false;
    double m_startTime = 0;
};
