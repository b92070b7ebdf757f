#pragma once
#include <QObject>
#include <QString>

class QWidget;

// Tells a Wayland compositor no largest size for the application's windows, while each widget
// keeps its own limits. The Wayland platform hands the compositor a window's largest size without
// the title bar the application draws itself, so a window of fixed size (a message box, a dialog
// that fits its contents) commits more than it allowed: the compositor then maps such a window
// and moves it a moment later, and a click aimed at it as it appears lands on the window beneath.
// Installed on the application object; main thread.
class WindowSizeHints : public QObject
{
public:
    explicit WindowSizeHints(QObject *parent = nullptr);
    ~WindowSizeHints() override;

    // Whether windows on that platform (QGuiApplication::platformName()) need this.
    static bool neededOn(const QString &platformName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static void lift(QWidget *window);
};
