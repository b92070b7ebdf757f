#pragma once
#include <QObject>
#include <QPointer>

#include <functional>

#include "AudioEditingViewController.h"
#include "NoteAudioBars.h"
#include "NoteWiring.h"

class AudioControls;
#include "MyDocument.h"
class BarNotice;
class BarNoticeArea;
class NoteTransport;
class QWidget;
class RecordingControls;

// Puts an audio note's two bars in its window: makes the playback and the recording bar inside
// the note's bar area, shows the one of the note's mode (NoteAudio::modeChanged), and carries the
// note's requests to the recording bar and to the window (alerts, notices, panels, the trim sheet).
// The bars show the note's transport and send the note its record commands; the note runs its takes
// and commands its transport itself. Owned by the note window (Qt parent); the note holds it non-owning
// through the window's wiring. Main thread.
class AudioBarsController : public QObject, public NoteAudioBars, private AudioEditingOwner
{
    Q_OBJECT
public:
    // barArea: the widget the visible bar fills (the note's content view); the bars become its
    // children. They show the note's transport; the note's wiring hands them to the note.
    AudioBarsController(MyDocument *note, QWidget *barArea, QObject *parent = nullptr);
    ~AudioBarsController() override;

    AudioControls *audio() const { return m_audio; }
    RecordingControls *recorder() const { return m_recorder; }
    AudioEditingViewController *audioEditing() const { return m_audioEditing; }
    // The bars' faces that the note's wiring hands to the note.
    void addToWiring(NoteWiring::Views &views);

    // The window's band where the bars' notices show, between the bars and the page; without
    // one they lie beside the bars.
    void setNoticeArea(BarNoticeArea *area);
    // What a take's start, end or failure told, beside the bars; null while it is put away.
    QWidget *takeNotice() const;

    // Modal alerts go through this; replaceable for tests.
    void setAlertHandler(std::function<void(const QString &)> handler) { m_alert = std::move(handler); }

    // Menu commands with their panels.
    void addAudioFromAFile();
    void exportAudioFile();
    // Opens the trim sheet as a document activity of the note: the note's saves and autosaves
    // wait until the sheet closes, and run once it has.
    void editAudio();
    bool trimSheetShown() const;

    // What the bars show of the note's transport (its last report), for the window and tests.
    float recordTime() const;
    float totalDuration() const;
    float currentTime() const;
    bool isPlaying() const;

    bool isRecording() const;
    // The recording bar shows (the note is in record mode), else the playback bar.
    bool recordingBarShown() const;

    // NoteAudioBars
    void hideVolume() override;
    void showMode(NoteMode mode) override;
    void relayout() override;
    void showAlert(const QString &message) override;
    void showTakeNotice(const QString &message, bool failed) override;

signals:
    // The note's tool mode chosen on a bar's tool segments.
    void modeRequested(NoteMode mode);
    void relayoutRequested();

private:
    void dismissAudioPanel() override;
    void shortenToStartEnd(float start, float end) override;
    void fitBars();
    void endSheetActivity();
    void takeStartedOrNoticeDismissed();
    // Shows the recording bar in record mode, else the playback bar.
    void showModeBar(bool recording);
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<MyDocument> m_note;
    QPointer<QWidget> m_barArea;
    QPointer<NoteTransport> m_transport; // the note's, or an idle one of its own without a note
    AudioControls *m_audio;
    RecordingControls *m_recorder;
    AudioEditingViewController *m_audioEditing = nullptr; // child, made on first use
    std::function<void(const QString &)> m_alert;
    QPointer<BarNotice> m_takeNotice;     // made when first needed; lives in the bars' window
    QPointer<BarNoticeArea> m_noticeArea; // the window's, when it has one
    // Ends the note's activity of the open trim sheet; empty while no sheet is up.
    std::function<void()> m_sheetActivityDone;
};
