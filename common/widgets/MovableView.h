#pragma once
#include "UIImageView.h"
#include "WindowDragHandle.h"

// An image view that drags its window when pressed (the title art of borderless windows).
// Main thread.
class MovableView : public UIImageView
{
public:
    explicit MovableView(QWidget *parent = nullptr) : UIImageView(parent) {}

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    WindowDragHandle m_drag;
};
