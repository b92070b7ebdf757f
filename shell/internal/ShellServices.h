#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

// How the shell's notices reach the desktop: opening an address with the user's browser or mail
// program, and running an application-modal alert. Tests replace both. Main thread.
struct ShellServices
{
    // False when nothing could open the address (no browser or mail program).
    std::function<bool(const QUrl &url)> openUrl;
    // Shows message as plain text with the buttons in order (the first is the default); answers
    // the index of the pressed button, -1 when the alert was dismissed otherwise.
    std::function<int(const QString &message, const QStringList &buttons)> runAlert;

    // QDesktopServices and a QMessageBox.
    static ShellServices standard();
};
