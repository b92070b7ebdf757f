#pragma once
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include "PipeWireScreenSource.h"
#include "ScreenCastPortal.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QThread;

// Records an area of the screen together with a microphone into one QuickTime take (H.264
// picture, AAC sound), on its own thread. Qt Multimedia has no screen source: on X11 this grabs the
// screen with the FFmpeg libraries' X11 grabber; in a Wayland session it asks the desktop portal
// for a screen or window (the portal's own dialog chooses, then for a monitor the area asker
// narrows it) and receives its picture through PipeWire. The sound comes through the FFmpeg libraries'
// PulseAudio input. The take is written as a fragmented movie (a fragment at every keyframe, one a second),
// so a take cut off by a crash still plays up to its last complete fragment. Made and driven on the main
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
        // Wayland: what the portal gave last time to skip its question; empty: ask.
        QString restoreToken;
    };

    // Wayland: asked once the user has shared a monitor in the portal's dialog, with the monitor
    // (its place in the desktop, a null position when the portal gave none, and its size in the
    // stream's pixels), to choose the part of it to record. The answer is a rectangle in the
    // monitor's coordinates (empty: all of it), or nothing when the user backed out, which ends the
    // take without a file. The asker returns what closes its question; stop() closes it and a late
    // answer is ignored. A window's stream is recorded whole without asking.
    using AreaAnswer = std::function<void(std::optional<QRect> area)>;
    using AreaAsker = std::function<std::function<void()>(const QRect &monitor, AreaAnswer answer)>;

    explicit ScreenRecorder(QObject *parent = nullptr);
    // Ends a running take and waits for its file to be complete.
    ~ScreenRecorder() override;

    // Whether the session is a Wayland one, where the screen comes through the desktop portal.
    static bool isWaylandSession();
    // Whether screen recording can work on this desktop; why not, for the window, when it cannot
    // (no display, a Wayland session without a session bus for the portal). Whether a portal
    // answers is known only once a take asks it.
    static bool isAvailable(QString *whyNot = nullptr);
    // The same for a given X11 display name (empty: $DISPLAY, or the portal in a Wayland session).
    static bool isAvailable(const QString &display, QString *whyNot);

    // Starts a take into moviePath; false with error() when it cannot start. On X11 the take runs
    // when this returns; through the portal it waits for the user's choice and the first picture,
    // then started() follows (or failed() with the reason, and no file).
    bool start(const Settings &settings, const QString &moviePath);
    // Without an asker a take through the portal keeps Settings::area.
    void setAreaAsker(AreaAsker asker) { m_areaAsker = std::move(asker); }
    // Between start() and the first picture of a take through the portal (the area question
    // included).
    bool isWaitingForScreen() const;
    // The portal's token for the next take, once started() came (empty when it gave none).
    QString restoreToken() const { return m_restoreToken; }
    // Wayland: the shared monitor's first picture, taken before the area is asked for, so that the
    // question can show the screen it is about; null when none came in time.
    QImage sharedStill() const { return m_sharedStill; }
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
    // A take through the portal has its first picture; its time counts from here.
    void started();
    // The desktop stopped sharing the screen during the take (the user ended it there). finished()
    // follows; the file keeps what was recorded.
    void sharingEnded();
    void finished(const QString &moviePath);
    // The take broke off (the display went away, the disk is full); the file keeps what was
    // recorded up to then.
    void failed(const QString &message);

private:
    struct Take;
    void run(Take *take);
    void runFromPortal(Take *take);
    // Recorder's thread: waits (within a bound) for the first picture that the compositor made
    // without the area chooser's veil and puts it in `picture`, or the newest one when none came.
    void pictureWithoutVeil(Take *take, PipeWireScreenSource::Frame &picture);
    void startSound(Take *take);
    void completeTake(Take *take, QString failure);
    void endWithoutPicture(const QString &reason);
    void portalStarted(const ScreenCastPortal::Stream &stream, const QDBusUnixFileDescriptor &pipeWire,
                       const QString &restoreToken);
    void portalFailed(const QString &reason);
    void recordStream(const ScreenCastPortal::Stream &stream, const QDBusUnixFileDescriptor &pipeWire);
    void askForArea(const ScreenCastPortal::Stream &stream, const QDBusUnixFileDescriptor &pipeWire);
    void closeAreaQuestion();
    QString openMicrophone(const Settings &settings, Take *take);

    QString m_error;
    QString m_restoreToken;
    std::unique_ptr<ScreenCastPortal> m_portal;
    AreaAsker m_areaAsker;
    std::function<void()> m_closeAreaQuestion; // while the area question is up
    QImage m_sharedStill;
    QString m_warning;
    double m_lastLength = 0; // seconds of the last ended take
    std::unique_ptr<Take> m_take;
    std::unique_ptr<QThread> m_thread;
};
