#pragma once
#include "UIView.h"

// The recording bar's level meter: a green bar over a dark track, value 0..1. Owned by the
// recording bar; main thread.
class VolumeView : public UIView
{
    Q_OBJECT
public:
    explicit VolumeView(QWidget *parent = nullptr);

    float value() const { return m_value; }
    void setValue(float value);

    // Pieces as placed for the current value (track coordinates, x from the left).
    bool leftAnchorShown() const { return m_leftShown; }
    bool foregroundShown() const { return m_foregroundShown; }
    bool rightAnchorShown() const { return m_rightShown; }
    int foregroundWidth() const { return m_foregroundWidth; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    float m_value = 0.0f;
    int m_width = 0; // the view's width, whole points
    bool m_leftShown = false;
    bool m_foregroundShown = false;
    bool m_rightShown = false;
    int m_foregroundWidth = 0;
};
