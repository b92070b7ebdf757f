#pragma once
#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

// Records an area of the X11 screen together with a microphone into one QuickTime take (H.264
// picture, AAC sound), on its own thread. Qt Multimedia has no screen source, so this grabs the
// screen with the FFmpeg libraries' X11 grabber and the sound with their PulseAudio input. The
// take is written as a fragmented movie (a fragment at every keyframe, one a second), so a take
// cut off by a crash still plays up to its last complete fragment. Made and driven on the main
// thread; signals arrive there.
class ScreenRecorder : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString display; // X11 display name; empty: $DISPLAY
        QRect area;      // in screen pixels; empty: the whole screen. Odd sizes lose a pixel (H.264).
        int framesPerSecond = 15;
        QString audioSource; // PulseAudio source name; empty: the default; "none": no sound
        int quality = 1;     // 0 low, 1 medium, 2 high
    };

    explicit ScreenRecorder(QObject *parent = nullptr);
    // Ends a running take and waits for its file to be complete.
    ~ScreenRecorder() override;

    // Whether screen recording can work on this desktop; why not, for the window, when it cannot
    // (a Wayland session without X11, no display).
    static bool isAvailable(QString *whyNot = nullptr);
    // The same for a given X11 display name (empty: $DISPLAY).
    static bool isAvailable(const QString &display, QString *whyNot);

    // Starts a take into moviePath; false with error() when it cannot start.
    bool start(const Settings &settings, const QString &moviePath);
    // Ends the take; finished() follows once the file is complete.
    void stop();
    bool isRecording() const;
    // Length recorded so far, in seconds.
    double recordedSeconds() const;
    QString error() const { return m_error; }
    // Set by start() when the take goes on without sound because the microphone could not be
    // opened; empty otherwise.
    QString warning() const { return m_warning; }

signals:
    void finished(const QString &moviePath);
    // The take broke off (the display went away, the disk is full); the file keeps what was
    // recorded up to then.
    void failed(const QString &message);

private:
    struct Take;
    void run(Take *take);

    QString m_error;
    QString m_warning;
    double m_lastLength = 0; // seconds of the last ended take
    std::unique_ptr<Take> m_take;
    std::unique_ptr<QThread> m_thread;
};
