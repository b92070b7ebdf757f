#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class ClassList;
class ConflictCopies;
class Document;
class KVQDocumentController;
class MyDocument;
class SessionState;
class ShellDocumentPanels;
class UserDefaults;

// The application's delegate: the launch sequence, the reopening of the working folders the last
// run left, the one routing point for every file or link that is opened, recovery of missing
// recordings, and termination with its cancel. Its menu and notice operations live with the
// menus. One per application (TheAppDelegate); main thread.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // defaults: the user defaults to use (not owned; the standard ones when null).
    explicit AppDelegate(UserDefaults *defaults = nullptr, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The shared document controller, made by applicationWillFinishLaunching unless one was
    // given before (tests); a given one is not owned.
    KVQDocumentController *documentController() const { return m_controller; }
    void setDocumentController(KVQDocumentController *controller);

    // Hooks with the organizer's defaults: showing the subject list (ClassListWindow), the list
    // that takes unpacked subjects (ClassList::theClassList), the release notes after a version
    // change (none unless given) and the download of a cloud item that is not local yet (an
    // alert unless given).
    void setSubjectListShower(std::function<void()> show) { m_showSubjectList = std::move(show); }
    void setClassList(ClassList *list);
    void setReleaseNotesShower(std::function<void()> show) { m_showReleaseNotes = std::move(show); }
    void setCloudDownloader(std::function<bool(const QString &path)> download)
    {
        m_download = std::move(download);
    }
    void setSession(std::unique_ptr<SessionState> session);
    // Who starts the reopening that applicationDidFinishLaunching asks for (the application waits
    // for the first window to paint); unset, it starts half a second later.
    void setReopeningScheduler(std::function<void(std::function<void()> reopen)> schedule)
    {
        m_scheduleReopening = std::move(schedule);
    }

    // Launch, in order.
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // The reopening: the subject list first, then the notes of the last session and the working
    // folders left in TemporaryFiles (reopened when new, deleted when older than 14 days). Guarded
    // by "startingAutoOpen": a launch after a run that died here shows the subject list only.
    void openAutosaves();

    // The routing of a path or http(s) link. True when it was opened (or was open already);
    // a failure has been shown in one alert.
    bool applicationOpenFile(const QString &name);
    bool applicationShouldOpenUntitledFile() const { return false; }
    bool applicationHandleOpenURL(const QString &) { return true; }
    // The open note whose file or working folder is at path (canonical paths compared).
    MyDocument *noteForPath(const QString &path) const;

    // Menu commands (reached by name through the menus' router).
    Q_INVOKABLE void newDocument(QObject *sender = nullptr);
    Q_INVOKABLE void importAudioFiles();
    Q_INVOKABLE void showClassList();
    Q_INVOKABLE void showBackupFolder();

    // Recovery of a missing recording from the sister product's folder: every file of the wanted
    // name below searchFolder (default the per-user "com.Quorvane.Kestrelfin" beside ours) is a
    // match; the first is copied to wantedPath and a later, larger one replaces it. Each copy goes
    // to a temporary name first and is renamed into place; wantedPath must lie inside
    // allowedFolder (the note's working folder). One "Match found" paragraph per match.
    static bool findAudioFileErrorMessage(const QString &wantedPath, QString *errorMessage,
                                          const QString &allowedFolder, const QString &searchFolder = {});
    // The same for many recordings at once, in one walk of the folder searched: the paths put
    // back. Touches files only; any thread.
    static QStringList findAudioFiles(const QStringList &wantedPaths, const QString &allowedFolder,
                                      const QString &searchFolder = {}, QString *errorMessage = nullptr);
    static void audioErrorReportForKey(const QString &, const QString &) {}
    void cleanupAutosaveBackupFolder() {}

    // Termination. terminate is the Quit command: AppTerminating is set, the session written, and
    // every document asked in turn (each note stops its recording and saves; an untitled note
    // writes its working folder, kept for the next launch). When one refuses, nothing is closed,
    // AppTerminating is cleared and the answer is false; otherwise every document closes and
    // the answer is true (the application may exit). A note recording a video take holds the
    // quit until the take's file is complete: its take is ended, the answer is false with
    // isQuitWaitingForTakes() true, and `again` runs once every such take is complete (by
    // default terminate itself), to ask the documents then.
    bool terminate(std::function<void()> again = {});
    bool isQuitWaitingForTakes() const { return m_quitWaitsForTakes; }
    bool applicationShouldTerminate() { return true; }
    void applicationWillTerminate();

    // Writes the session file now (also done on its own whenever notes open, close or move).
    void writeSession();

signals:
    void launchFinished();

private:
    UserDefaults &defaults() const;
    ClassList &classList() const;
    void alert(const QString &message) const;
    bool importSubjectArchive(const QString &path);
    bool isOpenWorkingFolder(const QString &path) const;
    // Tells the user, in one alert shortly after the launch, which reopened notes got back a take
    // that the last run was recording when it ended.
    void recoverInterruptedTakes();
    // Tells, in the note's window and without taking the keyboard, that its file changed elsewhere
    // and where the changes it held are kept.
    void tellKeptEdits(MyDocument &note, const QString &keptFile);
    static constexpr int kRecoveryAlertDelayMs = 300;
    void scheduleSessionWrite();
    // Ends every note's video take and runs `again` once each take's file is complete; false when
    // no note records one.
    bool endVideoTakesThen(std::function<void()> again);

    UserDefaults *m_defaults;
    KVQDocumentController *m_controller = nullptr;
    bool m_ownsController = false;
    QPointer<ClassList> m_classList;
    std::function<void()> m_showSubjectList;
    std::function<void(std::function<void()>)> m_scheduleReopening;
    std::function<void()> m_showReleaseNotes;
    std::function<bool(const QString &)> m_download;
    std::unique_ptr<SessionState> m_session;
    std::unique_ptr<ShellDocumentPanels> m_panels;
    std::unique_ptr<ConflictCopies> m_conflictCopies; // kept versions opened before they had a name
    QList<QVariantMap> m_pendingRestore;
    bool m_sessionRead = false;
    bool m_sessionWriteScheduled = false;
    bool m_quitWaitsForTakes = false;
    // Whether each note held unsaved changes when the session was last written: it is written
    // again when that changes, not at every key.
    QHash<const QObject *, bool> m_sessionEdited;
};

// The one application delegate, set at the start of launching; nullptr before.
extern AppDelegate *TheAppDelegate;
