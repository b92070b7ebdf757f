#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QProgressBar;
class QPushButton;
class VideoExporter;

// The small window that shows a movie export going on, with Cancel. It owns the exporter, closes
// itself when the export ends and says why when it failed (not when the user cancelled). Shown
// window-modal over the note; main thread.
class VideoExportProgress : public QDialog
{
    Q_OBJECT
public:
    // Starts joining `takes` into `target` and shows the window; it deletes itself when done.
    static VideoExportProgress *run(QWidget *parent, const QStringList &takes, const QString &target);

    VideoExportProgress(const QStringList &takes, const QString &target, QWidget *parent = nullptr);
    ~VideoExportProgress() override;

    VideoExporter *exporter() const { return m_exporter; }
    QProgressBar *progressBar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }

    void reject() override;

signals:
    // The export ended; the window closes right after.
    void exportFinished(bool ok, const QString &message);

private:
    void exporterFinished(bool ok, const QString &message);

    VideoExporter *m_exporter = nullptr;
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_cancelled = false;
    bool m_done = false;
};
