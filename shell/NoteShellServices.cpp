#include "NoteShellServices.h"

#include "AppDelegate.h"
#include "MyDocument.h"
#include "ShellAlerts.h"
#include "ShellLog.h"

#include <QDesktopServices>
#include <QUrl>

NoteShellServices::NoteShellServices(MyDocument *note) : QObject(note), m_note(note) {}

bool NoteShellServices::findAudioFileErrorMessage(const QString &path, const QString &)
{
    if (!m_note)
        return false;
    QString message;
    const bool found = AppDelegate::findAudioFileErrorMessage(path, &message, m_note->autoSavePath());
    if (!message.isEmpty())
        qCInfo(lcShell) << "recording recovery:" << message;
    return found;
}

void NoteShellServices::audioErrorReportForKey(const QString &, const QString &) {}

void NoteShellServices::showAlert(const QString &message, const QString &button)
{
    ShellAlerts::show(message, button);
}

bool NoteShellServices::isOpenableURL(const QString &url)
{
    if (url.size() > 8192)
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !parsed.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

void NoteShellServices::openURL(const QString &url)
{
    if (!isOpenableURL(url)) {
        qCWarning(lcShell) << "link not opened" << url.left(200);
        return;
    }
    QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}
