#pragma once
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QScreen;
class ScreenAreaChooser;

// The veil that covers one screen while the user picks what to record, the screen showing through
// it (live, or as a still taken before the veil opened): a click
// chooses the whole screen, a drag a rectangle (drawn dark while the mouse moves), a key press the
// whole screen. Reports to its owner, the ScreenAreaChooser, which closes it. Main thread.
class ScreenRecordingPreview : public QWidget
{
    Q_OBJECT
public:
    // Shows the overlay on `screen` at once. `screenIndex` is the number the owner knows the
    // screen by. `still`, when given, is the screen's picture to lie under the veil.
    ScreenRecordingPreview(QScreen *screen, int screenIndex, ScreenAreaChooser *owner,
                           const QImage &still = QImage());

    int screenIndex() const { return m_screenIndex; }
    void setScreenIndex(int index) { m_screenIndex = index; }
    // The rectangle between the press and the mouse, in the overlay's own pixels; empty before a
    // press and after a plain click.
    QRect selectedArea() const { return m_selectedArea; }
    // Places the dark area on the rectangle between the press and the mouse.
    void updateMask();

    static QString instructionText();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<ScreenAreaChooser> m_owner;
    int m_screenIndex = 0;
    bool m_translucentPaint = false; // the window itself cannot be made translucent (Wayland)
    QPixmap m_still;                 // the screen as it was before the overlay opened; null: none
    QPoint m_mouseDown;
    QPoint m_lastMouse;
    QRect m_selectedArea;
};
