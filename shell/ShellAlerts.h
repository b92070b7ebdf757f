#pragma once
#include <QString>
#include <functional>

// The shell's application-modal alerts (plain text, one button). Tests replace what shows them.
// Main thread.
class ShellAlerts
{
public:
    using Handler = std::function<void(const QString &message, const QString &button)>;
    static void show(const QString &message, const QString &button = {});
    // Replaces the message box; an empty handler puts the message box back.
    static void setHandler(Handler handler);
};
