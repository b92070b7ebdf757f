#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

// Joins a video note's takes, in playing order, into one QuickTime movie: every frame re-encoded
// as H.264, the sound as AAC stereo at 128 kbit/s and 44.1 kHz. Works on its own thread; the
// movie is written to a temporary file beside the target, which replaces the target only when
// it is complete. Made on the main thread; signals arrive there.
class VideoExporter : public QObject
{
    Q_OBJECT
public:
    VideoExporter(const QStringList &takes, const QString &outputPath, QObject *parent = nullptr);
    ~VideoExporter() override;

    // Begins the export; finished() follows exactly once.
    void start();
    // Asks the export to end early; finished(false, ...) follows and the target is untouched.
    void cancel();

signals:
    // 0..1 of the joined length written so far.
    void progress(double fraction);
    // ok false: message says why (cancelled, unreadable take, disk full, ...).
    void finished(bool ok, const QString &message);

private:
    QStringList m_takes;
    QString m_outputPath;
};
