#pragma once
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "CaptureBackend.h"
#include "NoteVideoRecorder.h"

class AVRecorderDocument;
class ScreenRecorder;

// What the recorder tells the video pane that owns it. Main thread.
class AVRecorderOwner
{
public:
    virtual ~AVRecorderOwner() = default;
    // The capture is running: the preview shows and a take can start.
    virtual void readyToRecord() {}
    // The take's file is being written.
    virtual void recordingSuccessfullyStarted() {}
    // The capture the owner stopped has ended, and the last take's file is complete.
    virtual void finishProcessing(AVRecorderDocument *recorder) = 0;
};

// The capture controller of a video note's recording mode: the camera and microphone choices
// (pop-up items that follow devices as they come and go), the quality preset, the running
// capture and the take written to fileURL. A camera take goes through its CaptureBackend (Qt
// Multimedia); "Record Screen" takes go through ScreenRecorder. The note's takes (NoteVideo)
// record with it through NoteVideoRecorder. The window half is AVRecorderDocumentView. Owned by
// the video pane (or a test); main thread.
class AVRecorderDocument : public QObject, public NoteVideoRecorder
{
    Q_OBJECT
public:
    using BackendFactory = std::function<std::unique_ptr<CaptureBackend>()>;
    // The backend every new recorder gets; empty: Qt Multimedia. For tests.
    static void setBackendFactory(BackendFactory factory);
    // The quality pop-up's titles, low to high.
    static QStringList qualityTitles();
    static QString recordScreenTitle() { return QStringLiteral("Record Screen"); }

    // fixedQuality: 0..2 fixes the preset and hides its pop-up; below 0 the user chooses.
    AVRecorderDocument(int fixedQuality, AVRecorderOwner *owner, QObject *parent = nullptr);
    ~AVRecorderDocument() override;

    // Null stops every further call to the old owner.
    void setOwner(AVRecorderOwner *owner) { m_owner = owner; }
    AVRecorderOwner *owner() const { return m_owner; }
    CaptureBackend *backend() const { return m_backend.get(); }

    // --- devices and pop-ups ---
    void refreshDevices();
    const QList<CaptureBackend::Device> &videoDevices() const { return m_videoDevices; }
    const QList<CaptureBackend::Device> &audioDevices() const { return m_audioDevices; }
    // Camera names, then "Record Screen".
    QStringList videoPopupItems() const;
    int videoPopupIndex() const { return m_videoIndex; }
    QStringList audioPopupItems() const;
    int audioPopupIndex() const { return m_audioIndex; }
    int qualityPopupIndex() const { return m_qualityIndex; }
    bool showsQualityPopup() const { return m_showsQualityPopup; }

    // Pop-up choices: each runs its changed action when the index is new.
    void selectVideoInput(int index);
    void selectAudioInput(int index);
    void selectQuality(int index);
    void videoInputChanged();
    void audioInputChanged();
    void videoQualityChanged();

    // The chosen camera's id; empty for the screen (or nothing).
    QByteArray selectedVideoDevice() const { return m_selectedVideo; }
    QByteArray selectedAudioDevice() const { return m_selectedAudio; }
    bool isScreenSelected() const { return m_screen; }
    // Empty id: the screen.
    void setSelectedVideoDevice(const QByteArray &id);
    void setSelectedAudioDevice(const QByteArray &id);
    bool selectedVideoDeviceProvidesAudio() const;
    bool hasRecordingDevice() const;
    // The quality preset chosen (0..2).
    int fixedQuality() const { return m_qualityIndex; }

    // --- capture and takes ---
    void startCapture();
    // Ends a running take and the capture; the owner hears finishProcessing once both are done.
    void stopCapture();
    bool isCapturing() const { return m_capturing; }
    QString fileURL() const { return m_filePath; }
    void setFileURL(const QString &path) { m_filePath = path; }
    void setRecording(bool on);
    bool isRecording() const { return m_recording; }
    // Seconds of the running take, from the moment its writing was reported; 0 otherwise.
    double duration() const;
    // The meter: 20 × the microphone's linear level.
    double meterValue() const { return m_meter; }

    // Shows the user the screens to record from and calls report once with the chosen screen's
    // number and area (X11 root-window pixels; empty: the whole screen). Returns what closes the
    // question unanswered. Supplied by the window side, which owns the overlays. `monitor` null:
    // every screen, before an X11 take. Otherwise a Wayland take asks after the desktop's own
    // dialog, over the monitor the user shared there only: `monitor` is its place in the desktop
    // (a null position when the desktop gave none) and its size in the stream's pixels, and the
    // area reported is in those coordinates.
    using ReportScreen = std::function<void(int screen, const QRect &area)>;
    using ScreenAsker = std::function<std::function<void()>(const QRect &monitor, ReportScreen report)>;
    void setScreenAsker(ScreenAsker asker) { m_screenAsker = std::move(asker); }
    // While the area of a Wayland screen take is asked for: the shared monitor's picture, to show
    // under the question; null elsewhere.
    QImage screenStill() const;

    // Asks for the screen and area, records them, then runs done once. Without an asker, and in a
    // Wayland session (where the area is asked once the desktop's dialog has shared a monitor),
    // the whole screen is used at once. Asking again, or stopping the capture, drops an unanswered question.
    // An answer with screen -1 means the user backed out: done does not run and
    // screenChoiceCancelled is sent.
    void askForScreenSelection(std::function<void()> done);
    // Also while the desktop's own sharing dialog is up, before a Wayland screen take's first
    // picture: the take's file is then only named.
    bool isAskingForScreen() const;
    // The screen and area the next screen take records; an area without width or height records
    // the whole screen.
    void updateScreenCapture(int screen, const QRect &frame);
    int selectedScreen() const { return m_selectedScreen; }
    QRect selectedFrame() const { return m_selectedFrame; }
    // Why a screen take cannot be recorded here; empty when it can.
    static QString screenUnavailableReason();
    // The user default that keeps the desktop portal's token, so that the next screen take does not
    // ask for the screen again.
    static QString screenCastTokenKey() { return QStringLiteral("ScreenCastRestoreToken"); }

    // --- NoteVideoRecorder ---
    void setTakeListener(Listener *listener) override { m_takeListener = listener; }
    // The file named, the screen's area asked first for a screen take, the capture started when
    // it was not; ends with the capture (stopCapture).
    void beginTake(const QString &path) override;
    void endTake() override { stopCapture(); }
    double takeSeconds() const override { return duration(); }

    void setDeallocing(bool going) { m_deallocing = going; }
    bool deallocing() const { return m_deallocing; }

signals:
    // Pop-up items or selections changed.
    void choicesChanged();
    // Something the user should read in the recorder's window ("No video input could be found.").
    void problem(const QString &message);
    void levelChanged(double meterValue);
    void recordingChanged(bool recording);
    // The user backed out of choosing the screen area; the take that waited for it never began.
    void screenChoiceCancelled();
    // The desktop stopped sharing the screen during a screen take (the user ended the sharing
    // there); the take's file keeps what was recorded, and the take should end as if stopped.
    void screenSharingEnded();

private:
    void updateAudioLevels();
    void takeEnded();
    void maybeFinishProcessing();
    void startScreenTake();
    void dropScreenQuestion();
    // Tells the take's listener from the event loop, never from inside a call of its.
    void tellListener(std::function<void(Listener *)> tell);
    // The take asked for will not be written: the listener hears why.
    void notBegun(const QString &why);

    AVRecorderOwner *m_owner = nullptr;
    Listener *m_takeListener = nullptr;
    bool m_takeAsked = false; // beginTake came, and its end has not been told
    std::unique_ptr<CaptureBackend> m_backend;
    ScreenRecorder *m_screenRecorder = nullptr; // child; made for the first screen take
    QList<CaptureBackend::Device> m_videoDevices;
    QList<CaptureBackend::Device> m_audioDevices;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    int m_qualityIndex = 1;
    int m_initialQuality = -1;
    bool m_showsQualityPopup = true;
    QByteArray m_selectedVideo;
    QByteArray m_selectedAudio;
    bool m_screen = false;
    bool m_refreshedOnce = false;
    bool m_capturing = false;
    bool m_recording = false;
    bool m_startReported = false;
    bool m_takeFinishing = false; // a stopped take's file is still being completed
    bool m_stopPending = false;   // stopCapture waits for the take to complete
    bool m_deallocing = false;
    QString m_filePath;
    int m_selectedScreen = 0;
    QRect m_selectedFrame;
    ScreenAsker m_screenAsker;
    std::function<void()> m_cancelScreenQuestion;
    QTimer m_levelTimer;
    double m_meter = 0;
};
