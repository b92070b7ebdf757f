#pragma once
#include <QString>
#include <functional>

// The shell's alerts (plain text, one button): application-modal, except while a note records a
// take, when the alert shows beside the windows without taking the keyboard. Tests replace what
// shows them. Main thread.
class ShellAlerts
{
public:
    using Handler = std::function<void(const QString &message, const QString &button)>;
    static void show(const QString &message, const QString &button = {});
    // Replaces the message box; an empty handler puts the message box back.
    static void setHandler(Handler handler);
    // Whether any open note records a take (the test every window's alerts use).
    static bool takeRuns();
};
