#pragma once
#include <QString>
#include <QUrl>
#include <functional>

// How the organizer hands files and web addresses to the desktop: attached files open with their
// default application, but anything that would run as a program (an executable, a script, a
// desktop launcher) is only shown in the file manager; addresses open only for http, https and
// mailto. Every call ends in one handler, which tests replace so that nothing is launched.
// Main thread.
class DesktopOpener
{
public:
    enum class Action
    {
        Open,  // QDesktopServices::openUrl
        Reveal // select the item in the file manager (freedesktop FileManager1), else open its folder
    };
    using Handler = std::function<bool(Action action, const QUrl &url)>;
    // Null restores the desktop's own handling.
    static void setHandler(Handler handler);

    // Opens a local file or folder, or reveals it when it would run as a program.
    static bool openFile(const QString &path);
    // Opens a web address; false for every other scheme.
    static bool openURL(const QUrl &url);

    // True for what opening would run rather than show: executable files, desktop launchers and
    // scripts, judged on the file a link points to.
    static bool runsAsProgram(const QString &path);
};
