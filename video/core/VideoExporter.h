#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;

// Joins a video note's takes, in playing order, into one QuickTime movie: every frame re-encoded
// as H.264, the sound as AAC stereo at 128 kbit/s and 44.1 kHz. The movie has the picture size of
// the first take with picture; takes of another size are scaled to fit it, with black bars. A take
// without sound leaves silence of its length, so the takes after it stay in step.
// Works on its own thread; the movie is written to a temporary file beside the target, which
// replaces the target only when it is complete (an old target stays until then, and stays for
// good when the export fails or is cancelled). Made on the main thread; signals arrive there.
class VideoExporter : public QObject
{
    Q_OBJECT
public:
    // takes: paths of local movie files, in playing order; outputPath: the movie to write.
    VideoExporter(const QStringList &takes, const QString &outputPath, QObject *parent = nullptr);
    // Cancels a running export and waits for its thread.
    ~VideoExporter() override;

    // Begins the export; finished() follows exactly once. A second call does nothing.
    void start();
    // Asks the export to end early; finished(false, ...) follows and the target is untouched.
    void cancel();
    bool isRunning() const;

    QStringList takes() const { return m_takes; }
    QString outputPath() const { return m_outputPath; }

signals:
    // 0..1 of the joined length written so far.
    void progress(double fraction);
    // ok false: message says why (cancelled, unreadable take, disk full, ...).
    void finished(bool ok, const QString &message);

private:
    // The whole export, on the worker thread; false with *message on failure.
    bool exportTakes(QString *message);
    void reportProgress(double fraction);

    QStringList m_takes;
    QString m_outputPath;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_cancelled{false};
    double m_lastReported = -1; // worker thread only
    bool m_started = false;
};
