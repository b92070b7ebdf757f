/*
 * Decides how a file or address reaches the desktop. The public calls classify their input first,
 * by program check or by scheme, and then pass an action and a URL to one internal function. That
 * function prefers the installed handler, and otherwise uses the desktop's URL service or the file
 * manager on the session bus.
 */
#include "DesktopOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>

#include "OrganizerLog.h"

namespace {

DesktopOpener::Handler &handler()
{
    // Built on first use and returned by reference, so setHandler replaces the very object that
    // later calls consult.
    static DesktopOpener::Handler h;
    return h;
}

bool desktop(DesktopOpener::Action action, const QUrl &url)
{
    if (handler())
        return handler()(action, url);
    if (action == DesktopOpener::Action::Open)
        return QDesktopServices::openUrl(url);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url.toString()} << QString();
    // Blocks the caller for up to two seconds. An error or a timeout gives a different message
    // type and falls through to opening the parent folder.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    // Without a file manager on the bus, the folder itself opens.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absolutePath()));
}

} // namespace

void DesktopOpener::setHandler(Handler h)
{
    handler() = std::move(h);
}

bool DesktopOpener::runsAsProgram(const QString &path)
{
    // Resolves links, so a link is judged by its target. A missing file or a dangling link gives
    // an empty path and ends as false below.
    const QFileInfo info(QFileInfo(path).canonicalFilePath());
    // Folders must leave here, because their search permission would make them count as executable
    // in the next test.
    if (!info.exists() || info.isDir())
        return false;
    if (info.isExecutable())
        return true;
    static const QStringList programTypes = {
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-appimage"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-csh"),
    };
    const QMimeDatabase db;
    // Name and content are judged separately, and either one is enough. A file "notes.txt" that
    // starts with a shell script line and has no execute permission passes as text by extension,
    // but its content gives the shell script type, so the answer is true.
    for (const QMimeType &type : {db.mimeTypeForFile(info, QMimeDatabase::MatchExtension),
                                  db.mimeTypeForFile(info, QMimeDatabase::MatchContent)}) {
        for (const QString &program : programTypes) {
            // Also matches types derived from a listed one, not just the exact name.
            if (type.inherits(program))
                return true;
        }
    }
    return false;
}

bool DesktopOpener::openFile(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    if (runsAsProgram(path)) {
        qCInfo(lcOrganizer) << "shown instead of run" << path;
        return desktop(Action::Reveal, url);
    }
    return desktop(Action::Open, url);
}

bool DesktopOpener::openURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A file address is refused here too, so local files don't get past the program check in
    // openFile by this route.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("mailto"))) {
        qCWarning(lcOrganizer) << "link not opened: only web and mail addresses are" << url;
        return false;
    }
    return desktop(Action::Open, url);
}
