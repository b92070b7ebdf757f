#pragma once
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "NoteTransport.h"

class MSlider;
#include "MyDocument.h"
class BarNotice;
class BarNoticeArea;
class FontSizePopup;
class QLabel;
class QTimer;
class QToolButton;
class UISegmentedControl;

// The playback bar at the foot of an audio note: a view of the note's transport, which plays the
// note's recordings as one timeline, with play/pause, skips, a position slider, elapsed and total
// time and the tool-mode segments. It draws what the transport reports and sends it commands; its
// own answers (position, paused, ...) are the last report. Owned by the note window (Qt parent);
// holds its note and the note's transport through guarded pointers. Main thread.
class AudioControls : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSliderSettleMs = 100;

    explicit AudioControls(NoteTransport *transport, QWidget *parent = nullptr);
    ~AudioControls() override;

    void setOwner(MyDocument *owner) { m_owner = owner; }
    // The window's band where the bar's notice shows (null: beside the bar).
    void setNoticeArea(BarNoticeArea *area);
    MyDocument *owner() const { return m_owner; }

    bool KVQMode() const { return m_KVQMode; }
    void setKVQMode(bool compact);
    void setViewOnly(bool viewOnly);

    // As last reported by the transport.
    bool playing() const { return m_state.playing; }
    bool paused() const { return m_state.paused; }
    float totalDuration() const { return float(m_state.totalDuration); }
    float currentTime() const { return float(m_state.currentTime); }
    void setCurrentTime(float time);

    void updatePlayButton();
    void pause();
    void play();
    void ffwd();
    void rwd();
    void ffwd3();
    void rwd3();
    // The record button: pauses playback, then asks the note to record.
    void recordMode();

    void loadAudioFiles(QStringList *paths);
    void updateAudioFiles();
    void stop();
    void stopTimers();
    void cleanForReuse();

    bool amplifying() const { return m_state.amplifying; }
    void setAmplifying(bool on);
    bool reducingNoise() const { return m_state.reducingNoise; }
    void setReducingNoise(bool on);
    // The amplifier button's toggle; stores "AmpPreference" and explains the amplifier once.
    void amp();
    // Selects the font pop-up item whose number equals size (item 0, "-", when none does).
    void updateFontSelection(float size);
    void setRate(float rate);

    void selectMode(int mode);
    // Draws a report of the transport: slider, time texts, play and amplifier buttons.
    void showState(const NoteTransport::PlaybackState &state);
    // The slider's action.
    void positionChange();

    MSlider *position() const { return m_position; }
    // Controls the bar makes and lays out but keeps hidden: a second record button, the
    // one-segment play control, the amplifier button (checked while amplifying) and the
    // font-size pop-up, whose choice goes to the note's fontSizeChange.
    QToolButton *recordButton() const { return m_record; }
    UISegmentedControl *playSimple() const { return m_playSimple; }
    QToolButton *ampButton() const { return m_amp; }
    FontSizePopup *fontSizes() const { return m_fontSizes; }
    QString timeInText() const;
    QString timeOutText() const;
    // Files of the timeline that cannot be played (kept in the note, shown in the tool tip).
    QStringList unplayablePaths() const { return m_state.unplayablePaths; }
    // The notice above the bar that says recordings of the note cannot be played (not opened, or
    // their player failed, with its reason); null while none shows. It never takes the keyboard.
    QWidget *playbackNotice() const;

    // A take that could not start (or stopped on its own) is shown in the bar, plainly, in place
    // of the position slider, until it is cleared: by a take that starts, or by the user
    // putting away the notice that said why.
    void setNotRecording(bool shown);
    // The "Not recording" text while the bar shows it, else null.
    QWidget *notRecording() const;

    // "%d:%02d" of whole minutes and seconds.
    static QString formatTime(float seconds);

signals:
    // Modal alerts are the window's; the bar asks for them.
    void alertRequested(const QString &message);
    void modeChanged(int mode);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();
    void setControlsEnabled();
    void updateAmpButton();
    void updatePlaybackNotice();
    void showPlaybackNotice(const QString &text);

    QPointer<MyDocument> m_owner;
    QPointer<NoteTransport> m_transport;
    MSlider *m_position;
    QLabel *m_timeIn;
    QLabel *m_timeOut;
    QToolButton *m_play;
    QIcon m_playIcon;  // shown while paused
    QIcon m_pauseIcon; // shown while playing
    QIcon m_ampOnIcon;
    QIcon m_ampOffIcon;
    QToolButton *m_rwd;
    QToolButton *m_ffwd;
    QToolButton *m_recordSimple;
    UISegmentedControl *m_playModes;
    QToolButton *m_record;            // hidden
    UISegmentedControl *m_playSimple; // hidden
    QToolButton *m_amp;               // hidden
    FontSizePopup *m_fontSizes;       // hidden
    QWidget *m_theLine = nullptr;     // separator of the compact layout
    NoteTransport::PlaybackState m_state; // the transport's last report
    QTimer *m_sliderTimer;
    float m_sliderTarget = 0.0f;
    bool m_reactivePositionChange = false;
    bool m_KVQMode = false;
    bool m_viewOnly = false;
    QPointer<BarNotice> m_playbackNotice; // beside the bar in its window; made when needed
    QLabel *m_notRecording = nullptr;      // made when first needed
    QPointer<BarNoticeArea> m_noticeArea;  // the window's band for the notice, when it has one
};
