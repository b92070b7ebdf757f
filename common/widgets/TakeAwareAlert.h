#pragma once
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// One-button alerts of the application's windows (plain text). Application-modal, except while a
// take runs: the user is writing into a recording note, so the alert then waits beside the windows
// without taking the keyboard or holding the other windows, and no keystroke meant for the note
// lands in it (Return would dismiss it unread). Main thread.
class TakeAwareAlert
{
public:
    // Shows the alert; returns at once while a take runs, else when it is answered. An empty
    // button label is "OK".
    static void show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &message,
                     const QString &button = {});
    // The same, told whether a take runs instead of asking the installed test.
    static void show(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &message,
                     const QString &button, bool takeRuns);

    // Whether a take runs now: installed by the application (none: never).
    static void setTakeTest(std::function<bool()> test);
    static bool takeRuns();
};
