/*
 * Connects a note to application-wide services: finding its recordings, alerts, links, opening
 * files and the subject list. The object is a child of its note, whose autosave folder steers both
 * recording searches. Most other calls are passed on after a check of the link, of the app
 * delegate or of whether the application is terminating.
 */
#include "NoteShellServices.h"

#include "ClassList.h"

#include "AppDelegate.h"
#include "ClassListWindow.h"
#include "DocumentController.h"
#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "MyDocument.h"
#include "SharedFolderHelp.h"
#include "ShellAlerts.h"
#include "ShellLog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

NoteShellServices::NoteShellServices(MyDocument *note) : QObject(note), m_note(note) {}

bool NoteShellServices::findAudioFileErrorMessage(const QString &path, const QString &)
{
    if (!m_note)
        return false;
    QString message;
    const bool found = AppDelegate::findAudioFileErrorMessage(path, &message, m_note->autoSavePath());
    // The message only reaches the log; the caller learns just the result.
    if (!message.isEmpty())
        qCInfo(lcShell) << "recording recovery:" << message;
    return found;
}

std::function<QStringList(const QStringList &)> NoteShellServices::recordingSearch()
{
    // The returned function is empty here, and calling an empty std::function throws, so callers
    // must test it first.
    if (!m_note)
        return {};
    // Captured by value, so the search does not need the note later, but it keeps the folder as it
    // was at this moment.
    const QString folder = m_note->autoSavePath();
    return [folder](const QStringList &wanted) {
        const QStringList found = AppDelegate::findAudioFiles(wanted, folder);
        if (!found.isEmpty())
            qCInfo(lcShell) << "recordings recovered:" << found.size() << "of" << wanted.size();
        return found;
    };
}

void NoteShellServices::audioErrorReportForKey(const QString &, const QString &) {}

void NoteShellServices::showAlert(const QString &message, const QString &button)
{
    ShellAlerts::show(message, button);
}

bool NoteShellServices::isOpenableURL(const QString &url)
{
    // Checked before parsing: 8192 UTF-16 units pass, 8193 do not.
    if (url.size() > 8192)
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    // A mailto link has no host; its recipient is the path, so "mailto:?subject=x" is refused.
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
    // Parsed in the same strict mode as the check, so the address opened is the one that was
    // accepted.
    QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

void NoteShellServices::explainSharedFolderNotEnabled()
{
    SharedFolderHelp::explainNotEnabled();
}

void NoteShellServices::reloadSubjectPane()
{
    if (!AppTerminating)
        ClassList::theClassList().reloadProj();
}

bool NoteShellServices::applicationOpenFile(const QString &path)
{
    if (!TheAppDelegate) {
        qCWarning(lcShell) << "nothing opens files yet" << path;
        return false;
    }
    return TheAppDelegate->applicationOpenFile(path);
}

void NoteShellServices::showClassListIfNoWindowIsLeft()
{
    if (AppTerminating || !TheAppDelegate)
        return;
    // For a document that is not a KVQNote, own stays null and its windows count like any others.
    const auto *note = qobject_cast<const KVQNote *>(m_note.data());
    const QWidget *own = note ? dynamic_cast<const QWidget *>(note->noteWindow()) : nullptr;
    const ClassListWindow *list = ClassListWindow::existingClassListWindow();
    const QWidget *listWindow = list ? list->window() : nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            continue;
        // The closing note's windows (its own and the tool windows it owns) and the subject
        // list's do not count: the list comes to the front also when it is already up.
        bool counts = true;
        // Walks up the parents: a tool window owned by the note's window reaches own at the second
        // step and stops counting.
        for (const QWidget *w = window; w && counts; w = w->parentWidget())
            counts = w != own && w != listWindow;
        if (counts)
            return;
    }
    TheAppDelegate->showClassList();
}
