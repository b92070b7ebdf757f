#pragma once
#include <QObject>
#include <QRect>
#include <QString>

// Records an area of the X11 screen together with a microphone into one QuickTime take (H.264
// picture, AAC sound), on its own thread. Qt Multimedia has no screen source, so this grabs the
// screen with the FFmpeg libraries' X11 grabber. Made and driven on the main thread.
class ScreenRecorder : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString display; // X11 display name; empty: $DISPLAY
        QRect area;      // in screen pixels; empty: the whole screen
        int framesPerSecond = 15;
        QString audioSource; // PulseAudio source name; empty: the default; "none": no sound
        int quality = 1;     // 0 low, 1 medium, 2 high
    };

    explicit ScreenRecorder(QObject *parent = nullptr);
    ~ScreenRecorder() override;

    // Whether screen recording can work on this desktop; why not, for the window, when it cannot
    // (a Wayland session without X11, no display).
    static bool isAvailable(QString *whyNot = nullptr);

    // Starts a take into moviePath; false with error() when it cannot start.
    bool start(const Settings &settings, const QString &moviePath);
    // Ends the take; finished() follows once the file is complete.
    void stop();
    bool isRecording() const;
    // Length recorded so far, in seconds.
    double recordedSeconds() const;
    QString error() const { return m_error; }

signals:
    void finished(const QString &moviePath);
    void failed(const QString &message);

private:
    QString m_error;
};
