#pragma once
#include <QAction>
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

class AppDelegate;
class ClassListCloudUpdates;
class CloudNoteArchiver;
class CloudWindows;
class FirstPaint;
class MainMenu;
class PaneFactory;
class SingleInstance;
class WebHistory;

// The application object: one per process, one running instance per user. Its entry `main`
// hands a later launch's files to the running instance, else runs the launch sequence of the
// delegate and the event loop. Quitting goes through `terminate`, which every note may cancel.
// Main thread.
class AppMain : public QApplication
{
    Q_OBJECT
public:
    AppMain(int &argc, char **argv);
    ~AppMain() override;

    // The program's entry (called by main()): the application object, start(), the event loop.
    static int main(int argc, char **argv);
    // The launch: hands the command line's files to a running instance (then false, and this
    // process should end), else runs the delegate's launch sequence and opens them. The event loop
    // is the caller's.
    bool start();

    AppDelegate *delegate() const { return m_delegate.get(); }
    // The factory every note asks for its side panes (registered with the notes by start()).
    PaneFactory *paneFactory() const { return m_paneFactory.get(); }
    MainMenu *mainMenu() const { return m_mainMenu.get(); }

    // Menu commands (reached by name through the menus' router).
    // The Quit command: true when the application is exiting; false when a note cancelled it
    // (everything keeps running).
    Q_INVOKABLE bool terminate();
    // The seek-offset menu: its items carry the offset in seconds as their title.
    Q_INVOKABLE void setSeekOffset(QAction *item);
    void setSeekOffsetTitle(const QString &title);
    // Toggles "NoiseReductionPreference" and tells every open note.
    Q_INVOKABLE void noiseReduction();
    // The shared-folder browser; without a cloud folder set, an alert that explains it.
    Q_INVOKABLE void showIcloud();
    // A diagnostic download of one named note of the Shared Folder, told in alerts: the note is
    // the user default "DiagnosticDownloadNote" (subject;note), "Untitled.tonequill" when unset.
    Q_INVOKABLE void attemptToDownloadSpecific();
    // Check marks of the seek offset and noise reduction; the shared-folder item is removed where
    // the platform does not offer the browser.
    Q_INVOKABLE bool validateMenuItem(QAction *item);

    // The names given on the command line as the routing wants them: links as they are, files
    // as absolute paths.
    static QStringList openedNames(const QStringList &arguments);

private:
    // A single note file on the command line has its property list read on a worker while the
    // application object is made (NotePrefetch).
    static void startReadingAhead(int argc, char **argv);
    // Opens what a later launch handed over (nothing: the subject list comes forward); kept until
    // the launch sequence has run.
    void openHandedOver(const QStringList &items);
    // The main menu over the shared web history, mirrored into every note window.
    void makeMainMenu();
    // Desktop notifications for the reminders of the calendar files.
    void startReminders();
    // The container's update loop, telling the subject list of other machines' changes; stopped
    // (and its thread ended) before the application goes.
    void startCloudUpdates();
    void stopCloudUpdates();
    // Whether a note window opened from the command line is showing.
    bool commandLineWindowShown() const;

    // Destroyed in reverse: the delegate (notes, windows) before the menu and the history, and
    // those before the pane factory.
    std::unique_ptr<PaneFactory> m_paneFactory;
    std::unique_ptr<WebHistory> m_webHistory;
    std::unique_ptr<MainMenu> m_mainMenu;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<ClassListCloudUpdates> m_cloudUpdates;
    std::unique_ptr<CloudNoteArchiver> m_cloudArchiver;
    std::unique_ptr<CloudWindows> m_cloudWindows;
    FirstPaint *m_firstPaint = nullptr;            // a child of this object
    QList<QPointer<QWidget>> m_commandLineWindows; // the note windows the command line opened
    bool m_terminating = false;
    bool m_launched = false;              // the launch sequence has run
    bool m_reopened = false;              // the reopening after it has finished
    QList<QStringList> m_handedOverEarly; // hand-overs that came before it had
};
