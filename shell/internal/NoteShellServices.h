#pragma once
#include <QObject>
#include <QPointer>

#include "NoteAppServices.h"

class MyDocument;

// What the application does for one note: recovers missing recordings into that note's working
// folder, shows its alerts and opens its links. A child of the note; main thread.
class NoteShellServices : public QObject, public NoteAppServices
{
    Q_OBJECT
public:
    explicit NoteShellServices(MyDocument *note);

    // Only a path inside the note's working folder is ever written.
    bool findAudioFileErrorMessage(const QString &path, const QString &errorMessage) override;
    std::function<QStringList(const QStringList &wantedPaths)> recordingSearch() override;
    void audioErrorReportForKey(const QString &report, const QString &key) override;
    void showAlert(const QString &message, const QString &button) override;
    // Web and mail links only; anything else (a local program, a custom scheme) is refused.
    void openURL(const QString &url) override;
    static bool isOpenableURL(const QString &url);
    // As File > Show Shared Folder… says it (SharedFolderHelp).
    void explainSharedFolderNotEnabled() override;
    // When the closing note's windows and the subject list are all that is on screen, the list
    // comes to the front (shown again if it was closed); nothing happens while the application
    // quits.
    void showClassListIfNoWindowIsLeft() override;
    void reloadSubjectPane() override;
    // Through the application delegate's routing (AppDelegate::applicationOpenFile).
    bool applicationOpenFile(const QString &path) override;

private:
    QPointer<MyDocument> m_note;
};
