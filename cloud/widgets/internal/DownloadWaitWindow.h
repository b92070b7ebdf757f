#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The small window shown while items of the container download: "Downloading" and the item's
// name over a bar, busy until the sync tool tells how much has come, with Cancel. It checks on a timer (soon
// after it shows, then every second, and whenever the sync tool's status answers change) until the
// subclass answers ready, the user cancels, or the wait times out. Closing the window does not stop the wait;
// Cancel does. Deletes itself when the wait ends. Main thread.
class DownloadWaitWindow : public QDialog
{
    Q_OBJECT
public:
    explicit DownloadWaitWindow(const QString &path);

    QString fileToLoad() const { return m_fileToLoad; }
    QString messageText() const;
    bool isWaiting() const;
    // The name shown: the last path component, and of a NoteListName component the part after
    // its last ";".
    static QString fileNameFromiCloudPath(const QString &path);

    // How long a wait lasts before it gives up (default 10 minutes) and the interval between
    // checks (default 1 s); for tests.
    static void setTimeoutMs(int ms);
    static void setCheckIntervalMs(int ms);

public slots:
    void cancel();

signals:
    // The wait ended without the work being done: cancelled or timed out.
    void abandoned();

protected:
    // Starts checking after `firstDelayMs`.
    void startWaiting(int firstDelayMs);
    virtual bool isReadyNow() = 0;
    // Runs once when ready; the window goes away after it.
    virtual void finishWaiting() = 0;
    // The wait ended without the work; called once.
    virtual void giveUp(bool timedOut) = 0;
    // How much of the item has come (0 to 100) while it downloads; nullopt when not known. The
    // bar stays busy until a check finds more than 0.
    virtual std::optional<double> percentDownloaded() { return std::nullopt; }
    void end();
    void reject() override;

private:
    void check();

    QString m_fileToLoad;
    QLabel *m_loadingText = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QTimer *m_timer = nullptr;
    QElapsedTimer m_waited;
    bool m_ended = false;
};
