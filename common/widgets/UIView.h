#pragma once
#include <QWidget>

// Base class of the page's text, ink and background views and of other drawn views. Carries two
// touch-handling flags that are only stored. Main thread.
class UIView : public QWidget
{
public:
    explicit UIView(QWidget *parent = nullptr) : QWidget(parent) {}

    bool delaysContentTouches() const { return m_delaysContentTouches; }
    void setDelaysContentTouches(bool value) { m_delaysContentTouches = value; }
    bool canCancelContentTouches() const { return m_canCancelContentTouches; }
    void setCanCancelContentTouches(bool value) { m_canCancelContentTouches = value; }

    // Marks the whole view for redrawing; subclasses that cache drawing override it.
    virtual void setNeedsDisplay() { update(); }

private:
    bool m_delaysContentTouches = false;
    bool m_canCancelContentTouches = false;
};
