#pragma once
#include <QString>
#include <QStringList>

#include <functional>

// What the note asks of the application: restoring a recording that went missing, reporting
// recordings that could not be gathered, alerts and the application's help. The shell implements
// it with the application delegate and modal alerts. Main thread.
class NoteAppServices
{
public:
    virtual ~NoteAppServices() = default;
    // Tries to put the recording named by path back at that path; true when it did.
    virtual bool findAudioFileErrorMessage(const QString &path, const QString &errorMessage) = 0;
    // The same for many recordings at once (those a note lists may be missing by the thousand), as
    // a search to run on a worker thread: it puts each recording it finds at its wanted path and
    // answers the paths put back. Empty when there is nowhere to look.
    virtual std::function<QStringList(const QStringList &wantedPaths)> recordingSearch() { return {}; }
    virtual void audioErrorReportForKey(const QString &report, const QString &key) = 0;
    virtual void showAlert(const QString &message, const QString &button) = 0;
    virtual void openURL(const QString &url) = 0;
    // The user asked for the Shared Folder while none is set: the application opens its help page
    // about it and says, with the address of the instructions, that it is not enabled.
    virtual void explainSharedFolderNotEnabled() = 0;
    // The note is closing and its window with it: when no other window of the application is
    // left on screen, the subject list comes back.
    virtual void showClassListIfNoWindowIsLeft() {}
    // The note was given a new file: the open subject pane lists its notes again.
    virtual void reloadSubjectPane() {}
    // Opens a file or folder the way the application opens one from outside (a universal copy's
    // new working folder): false when no note came of it, the user having been told why.
    virtual bool applicationOpenFile(const QString &) { return false; }
};
