#pragma once
#include <QImage>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <memory>

#include "AVRecorderDocument.h"
#include "NotePane.h"
#include "NoteVideoPane.h"

class AVRecorderDocumentView;
class KVQNote;
class NoteVideo;
class PulseButton;
class QComboBox;
class QLabel;
class QProgressDialog;
class QSlider;
class QToolButton;
class VideoExporter;
class VideoFrameView;
class VideoPlayerBackend;
class VideoTimelinePlayer;
class WebVideoView;

// The side pane of a video note: plays one movie or link, or the note's takes back to back as
// one timeline, and in a recording note records new takes from a camera or the screen into the
// note's working folder. Its position in seconds is the note's time: what the user writes is
// stamped with it and a click on a stamp seeks it. While a take runs its time is the whole
// recorded length. Owned by its widget parent (the note window, or its own window); keeps the
// note without owning it; main thread.
class SimpleVideoView : public QWidget, public NotePane, public NoteVideoPane, public AVRecorderOwner
{
    Q_OBJECT
public:
    using BackendFactory = std::function<std::unique_ptr<VideoPlayerBackend>()>;
    // The movie player every new pane gets; empty: Qt Multimedia. For tests.
    static void setPlayerBackendFactory(BackendFactory factory);

    explicit SimpleVideoView(KVQNote *owner, QWidget *parent = nullptr);
    ~SimpleVideoView() override;

    KVQNote *owner() const;
    VideoTimelinePlayer *player() const { return m_player; }
    QUrl fileURL() const { return m_fileURL; }
    // The outside video site's page, when one is shown; null otherwise.
    WebVideoView *webVideoPlayer() const { return m_webVideoPlayer; }
    QSizeF videoSize() const { return m_videoSize; }
    QString timeText() const;
    bool isPlaying() const;
    float playbackSpeed() const { return m_playbackSpeed; }

    // --- time ---
    // Seconds of the whole timeline, plus the running take while recording.
    double duration() const override;
    // While recording: duration(); without anything to play: -1.
    double currentTime() const override;
    // Seconds; held until the first frame when the player is not ready.
    void setCurrentTime(double time) override;

    // --- NotePane ---
    NoteVideoPane *videoRole() override { return this; }
    void horizontal() override;
    void vertical() override;
    void windowed();
    void stop() override;
    QImage imageWithSubviews() override;

    // --- NoteVideoPane ---
    void loadPlayList(const QVariantList &list) override;
    QVariantList playList() const override;
    bool openVideo(const QString &url) override;
    void playPauseToggle() override;
    void setRate(float rate) override;
    bool recordMode() const override { return m_recordMode; }
    void setRecordMode(bool on);
    void setRecordModePath(bool on, const QString &folder) override;
    bool isRecording() const override { return m_recording; }
    void recordPauseToggle() override;
    bool screenRecording() const override { return m_screenRecording; }
    void setScreenRecording(bool on) override;
    int fixedQuality() const override { return m_fixedQuality; }
    void setFixedQuality(int quality) override { m_fixedQuality = quality; }
    void exportVideo() override;
    QString takeInProgress() const override;
    void recoverTake(const QString &url) override;
    QSizeF windowWillResizeToSize(const QSizeF &proposed) const override;

    // --- AVRecorderOwner ---
    void readyToRecord() override {}
    void finishProcessing(AVRecorderDocument *recorder) override;

    // --- recording state, for the window and tests ---
    AVRecorderDocument *avrecorder() const { return m_avrecorder; }
    AVRecorderDocumentView *previewView() const { return m_preview; }
    bool previewShown() const;
    QLabel *recorderStatus() const { return m_recorderStatus; }
    PulseButton *recordButton() const { return m_recordButton; }
    QToolButton *playButton() const { return m_play; }
    // The line over the picture that says a take could not be loaded or played; null until then.
    QLabel *playbackProblem() const { return m_playbackProblem; }
    // The line that says a close waits for the take's file; null until one did.
    QLabel *finishingNotice() const { return m_finishing; }
    QToolButton *windowedButton() const { return m_windowed; }
    QSlider *positionSlider() const { return m_position; }
    QComboBox *playerRate() const { return m_playerRate; }
    int lastVInput() const { return m_lastVInput; }
    int lastAInput() const { return m_lastAInput; }
    void rateChanged(int index);
    // The export running now; null otherwise.
    VideoExporter *exporter() const { return m_exporter; }
    // Writes the takes to path (one take: a copy); the result is shown when it ends.
    void exportTo(const QString &path);

signals:
    // A take ended and its file joined the play list (or was found unplayable).
    void takeCompleted();
    // An export ended: ok, and why not.
    void exportFinished(bool ok, const QString &message);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void buildControls();
    void layOut();
    void updateState();
    void updateTime();
    void positionChange(int value);
    void playerReady();
    void setControlsShown(bool shown);
    void rebuildTimeline(bool keepTime);
    double probedDuration(const QUrl &url) const;
    void showMissing(const QUrl &url);
    void showLinkProblem();
    // Says over the picture, without taking the keyboard, that a take cannot be played and why.
    void showPlaybackProblem(const QString &reason);
    // A site's page with its video, in a web view; false (the user told why) when the web engine
    // may not start.
    bool openWebVideo(const QUrl &url);

    void finishSettingUpRecording(const QString &folder);
    AVRecorderDocument *makeRecorder();
    void showPreview(bool withOptions);
    // A camera note whose recorder found no camera (its takes would be of the screen).
    bool noCameraForCameraTake() const;
    static QString noCameraText();
    void hidePreview();
    void dropRecorder();
    // The takes this pane records and shows: its note's, or its own without a note.
    NoteVideo &video();
    void connectVideo(NoteVideo &video);
    // Asks the note for a take with the recorder and its choices (after the quality notice).
    void startTake();
    // The note's take was asked for: the preview without choices, waiting for the screen or running.
    void showTakeStarted();
    // The look of a running take: stop button, pulsing, "Recording", the clock running.
    void showTakeRunning();
    void endTake();
    // The note's take is ending: the preview goes, the button waits for the file.
    void showTakeEnding();
    // Says over the picture, without taking the keyboard, that the window waits for the take's
    // file before it closes.
    void showFinishing(bool shown);
    // The note's take is complete: it joins the play list (none when empty: nothing was written)
    // and the next recorder is made.
    void takeComplete(const QString &take);
    void leavePreview();
    void showStatus(const QString &text, const QColor &color);
    void showNotice(const QString &text);

    QPointer<KVQNote> m_owner;
    VideoTimelinePlayer *m_player = nullptr; // child
    VideoFrameView *m_frameView = nullptr;
    QUrl m_fileURL;
    QStringList m_playList; // absolute URL strings of the finished takes (or the one movie)
    QSizeF m_videoSize;
    bool m_stopped = false;
    WebVideoView *m_webVideoPlayer = nullptr; // child while a site's page is shown
    double m_webVideoTime = 0;                // seconds, as the page said last
    QTimer m_webVideoTimer;
    float m_playbackSpeed = 1.0f;

    QToolButton *m_play = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_playbackProblem = nullptr; // child once a take failed
    QLabel *m_finishing = nullptr;       // child once a close waited for a take
    QSlider *m_position = nullptr;
    QToolButton *m_camera = nullptr;
    QToolButton *m_horizontal = nullptr;
    QToolButton *m_vertical = nullptr;
    QToolButton *m_windowed = nullptr;
    QComboBox *m_playerRate = nullptr; // made, placed only inside tabs
    QSlider *m_volumeSlider = nullptr; // made, never placed
    QTimer m_positionTimer;
    QTimer m_sliderTimer;
    int m_sliderMoves = 0;
    double m_sliderTarget = 0;

    // recording
    bool m_recordMode = false;
    bool m_recording = false;
    QPointer<NoteVideo> m_ownVideo;                // child; the takes of a pane without a note
    QPointer<AVRecorderDocument> m_endingRecorder; // child; the recorder of the take ending
    bool m_takeAsked = false;                      // the note's take running now was asked for by this pane
    QString m_recordFolder;
    // A screen take was asked for and its first picture has not come (the quality notice, the area
    // chooser or the desktop's own dialogs are up): nothing is recorded yet.
    bool m_waitingForScreen = false;
    PulseButton *m_recordButton = nullptr;
    QTimer m_timeUpdate;
    AVRecorderDocument *m_avrecorder = nullptr;  // child; the recorder for the next take
    AVRecorderDocumentView *m_preview = nullptr; // child while shown
    QLabel *m_recorderStatus = nullptr;          // inside the preview
    int m_fixedQuality = -1;
    int m_lastVInput = -1;
    int m_lastAInput = -1;
    bool m_screenRecording = false;

    VideoExporter *m_exporter = nullptr; // child while an export runs
    QProgressDialog *m_exportProgress = nullptr;
};
