#pragma once
#include <QPointer>
#include <QWidget>

#include <memory>

#include "NoteTransport.h"

#include "MyDocument.h"
class BarNotice;
class BarNoticeArea;
class FontSizePopup;
class PulseButton;
class QLabel;
class QToolButton;
class UISegmentedControl;
class VolumeView;

// The recording bar at the foot of an audio note while it records: a view of the note's transport,
// which records the takes the note starts and ends; its stop button sends the note's record
// command. It shows the recording time and the level meter the transport reports, the tool-mode
// segments, and warns once per take when the input stays silent. Its own answers (recording, time,
// offset) are the last report. Owned by the note window (Qt parent); main thread.
class RecordingControls : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSilentTicks = 10; // a longer run of reports of level 0 warns
    // Buffers with sound after the warning that take it away again.
    static constexpr int kSoundBuffersToClear = 5;
    static constexpr int kTimecodePointSize = 15;
    static constexpr int kTimecodeMinimumPointSize = 8;
    static constexpr int kMinimumMeterWidth = 40; // narrower, the meter is not shown

    explicit RecordingControls(NoteTransport *transport, QWidget *parent = nullptr);
    ~RecordingControls() override;

    void setOwner(MyDocument *owner) { m_owner = owner; }
    // The window's band where the bar's notice shows (null: beside the bar).
    void setNoticeArea(BarNoticeArea *area);
    MyDocument *owner() const { return m_owner; }

    bool KVQMode() const { return m_KVQMode; }
    void setKVQMode(bool compact);
    void setViewOnly(bool viewOnly);

    bool showingVolume() const { return m_showingVolume; }
    // Toggles the meter and stores the state under "showVolume".
    void hideVolume();

    // The stop button (and the hidden record button): the owner's record command, which ends the
    // running take.
    void record();

    void setRecordOffset(float seconds);
    // Where the next take starts, or where the running one started.
    float recordOffset() const { return float(m_offset); }
    bool recording() const { return m_state.recording; }
    // Seconds on the timeline while a take runs, else 0.
    float recordTime() const { return m_state.recording ? float(m_state.time) : 0.0f; }

    // Selects the first font pop-up item whose number equals size (item 0, "-", when none does).
    void updateFontSelection(float size);

    void selectMode(int mode);
    int selectedMode() const;
    // The segments' action, on a click only: the chosen tool (segment + 1) goes to the note.
    void changeMode();

    // Draws a report of the transport: time text, meter and silence warning.
    void showProgress(const NoteTransport::RecordingState &state);
    QString timecodeText() const;
    // The silence warning of the running take, shown in the window beside the bar without taking
    // the keyboard; null while none is shown.
    QWidget *silenceNotice() const;
    // The stop button.
    QWidget *stopButton() const;
    QLabel *timecode() const { return m_timecode; }
    VolumeView *volume() const { return m_volume; }
    // Made and laid out but kept hidden: a second record button and the font-size pop-up, whose
    // choice goes to the note's fontSizeChange.
    QToolButton *recordButton() const { return m_record; }
    FontSizePopup *fontSizes() const { return m_fontSizes; }

signals:
    void modeChanged(int mode); // the note's tool mode: segment + 1

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void recordingChanged(bool recording);
    void showTime(const QString &state, float seconds);
    void showSilenceNotice(const QString &text);
    void hideSilenceNotice();
    void layOut();
    int timecodeWidth(const QFont &font) const;
    void placeTimecode(const QRect &frame, int left, int right);

    QPointer<MyDocument> m_owner;
    QPointer<NoteTransport> m_transport;
    NoteTransport::RecordingState m_state; // the transport's last report
    double m_offset = 0.0;                 // the last reported offset between takes
    QLabel *m_timecode;
    QString m_clockText = QStringLiteral("00:00"); // minutes and seconds the text shows
    PulseButton *m_recordSimple;
    QToolButton *m_record;      // hidden
    FontSizePopup *m_fontSizes; // hidden
    VolumeView *m_volume;
    UISegmentedControl *m_recordModes;
    bool m_showingVolume = true;
    bool m_KVQMode = false;
    bool m_viewOnly = false;
    int m_lastlvl = 0; // consecutive ticks with a level of exactly 0
    bool m_dismissedSilence = false;
    // Made on the first warning; a child of the bar's window while shown there.
    QPointer<BarNotice> m_silenceNotice;
    QPointer<BarNoticeArea> m_noticeArea;
    int m_soundBuffersAtNotice = 0; // the take's buffers with sound when the notice showed
};
