#pragma once
#include <QWidget>

// A top-level window that may become the active (key and main) window even without a frame; the
// welcome tour's window. Main thread.
class MWindow : public QWidget
{
public:
    explicit MWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {})
        : QWidget(parent, flags | Qt::Window)
    {
    }

    bool canBecomeKeyWindow() const { return true; }
    bool canBecomeMainWindow() const { return true; }
};
