/*
 * Joins a playback bar and a recording bar, stacked in one area, to a note and its audio
 * transport. Signals from the note decide which bar shows and when notices clear, while choices
 * made in the bars leave as modeRequested or go to the note's audio as adding, exporting and
 * trimming. Export and trimming put themselves off until the note's recordings are out of its
 * file. An open trim sheet holds an activity on the note: editAudio stores its completion
 * callback, and endSheetActivity runs it after the sheet has hidden.
 */
#include "AudioBarsController.h"

#include "AudioControls.h"
#include "BarNotice.h"
#include "BarNoticeArea.h"
#include "FilePanels.h"
#include "MediaLog.h"
#include "MyDocument.h"
#include "NoteAudio.h"
#include "NoteAudioFiles.h"
#include "NoteStorage.h"
#include "NoteTransport.h"
#include "RecordingControls.h"
#include "TakeAwareAlert.h"

#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <algorithm>

AudioBarsController::AudioBarsController(MyDocument *note, QWidget *barArea, QObject *parent)
    : QObject(parent), m_note(note), m_barArea(barArea)
{
    // The bars show the note's transport; without a note they show an idle one of their own.
    m_transport = note ? note->transport() : new NoteTransport(AudioTimeline::msoundFactory(), this);
    // Both bars share one transport, so they show the same state whichever of them is in front.
    m_audio = new AudioControls(m_transport, barArea);
    m_recorder = new RecordingControls(m_transport, barArea);
    m_audio->setOwner(note);
    m_recorder->setOwner(note);
    if (note) {
        // In the note's version browser both bars hide the controls that would change it.
        connect(note, &MyDocument::viewingModeChanged, this, [this](bool viewing) {
            if (m_note && m_note->audio().audioBars() != static_cast<NoteAudioBars *>(this))
                return; // not the bars the note's window shows
            m_audio->setViewOnly(viewing);
            m_recorder->setViewOnly(viewing);
        });
        // A revert empties the transport: the playback bar stops its own timers first.
        connect(note, &MyDocument::reverting, this, [this] {
            if (m_note && m_note->audio().audioBars() == static_cast<NoteAudioBars *>(this))
                m_audio->stopTimers();
        });
        // The bar of the note's mode shows; a take that starts answers what the last one's notice
        // said.
        connect(&note->audio(), &NoteAudio::modeChanged, this, [this](bool recording) {
            if (m_note && m_note->audio().audioBars() == static_cast<NoteAudioBars *>(this))
                showModeBar(recording);
        });
        connect(&note->audio(), &NoteAudio::takeStarted, this,
                &AudioBarsController::takeStartedOrNoticeDismissed);
    }
    // The playback bar is in front at first; showModeBar swaps the two when the note's mode
    // changes.
    m_recorder->hide();
    // The window is looked up when an alert is shown, not now, because the bar area may be placed
    // in its window later.
    m_alert = [this](const QString &message) {
        TakeAwareAlert::show(m_barArea ? m_barArea->window() : nullptr, QMessageBox::Information, QString(),
                             message);
    };
    connect(m_audio, &AudioControls::alertRequested, this, &AudioBarsController::showAlert);
    // Both bars send the chosen mode's index (the recording bar's segments start at text).
    const auto requestMode = [this](int index) {
        // An index that stands for no mode gives an empty optional, and nothing is requested.
        if (const std::optional<NoteMode> mode = noteModeForSegment(index))
            emit modeRequested(*mode);
    };
    connect(m_audio, &AudioControls::modeChanged, this, requestMode);
    connect(m_recorder, &RecordingControls::modeChanged, this, requestMode);
    // The bars are placed by hand, not by a layout, so the area's resizes have to reach
    // eventFilter.
    if (barArea)
        barArea->installEventFilter(this);
    fitBars();
}

void AudioBarsController::addToWiring(NoteWiring::Views &views)
{
    views.audioBars = this;
}

AudioBarsController::~AudioBarsController()
{
    delete m_takeNotice; // lives in the window, which may outlast the bars
    if (m_note) {
        // Gone with the sheet still up (its window closed): the note's held saves run once the
        // window's teardown is over, never under it, and are never left held.
        if (m_sheetActivityDone)
            QMetaObject::invokeMethod(m_note, std::move(m_sheetActivityDone), Qt::QueuedConnection);
    }
}

// Watches two widgets, the bar area for resizes and the trim sheet's view for hiding. It passes
// the base class's answer on, so the events still reach their widgets.
bool AudioBarsController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_barArea && event->type() == QEvent::Resize)
        fitBars();
    // However the sheet goes (Cancel, Trim, Escape, its close button), the note's activity ends,
    // after the action that closed it has finished: a trim completes before held saves run.
    if (m_audioEditing && watched == m_audioEditing->view() && event->type() == QEvent::Hide)
        QMetaObject::invokeMethod(this, &AudioBarsController::endSheetActivity, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void AudioBarsController::fitBars()
{
    if (!m_barArea)
        return;
    // The hidden bar is sized too, so showModeBar can swap them without another fit.
    m_audio->setGeometry(m_barArea->rect());
    m_recorder->setGeometry(m_barArea->rect());
}

void AudioBarsController::showAlert(const QString &message)
{
    // The log gets the first 80 characters; the alert gets the whole message.
    qCInfo(lcMedia) << "alert:" << message.left(80);
    if (m_alert)
        m_alert(message);
}

bool AudioBarsController::isRecording() const
{
    return m_transport && m_transport->recording();
}

float AudioBarsController::recordTime() const
{
    return m_transport ? float(m_transport->recordTime()) : 0.0f;
}

void AudioBarsController::hideVolume()
{
    m_recorder->hideVolume();
}

// Selects the mode's segment in both bars. The recording bar lacks the playback bar's first
// segment, so its index is one lower: segment 2 becomes 1, and both 0 and 1 become 0. A negative
// segment means the mode has none, and both bars keep their selection.
void AudioBarsController::showMode(NoteMode mode)
{
    const int segment = segmentForNoteMode(mode);
    if (segment < 0)
        return;
    m_audio->selectMode(segment);
    m_recorder->selectMode(std::max(segment - 1, 0));
}

bool AudioBarsController::recordingBarShown() const
{
    // isHidden tells whether the bar itself was hidden, so the answer also holds while the window
    // is not on screen.
    return !m_recorder->isHidden();
}

void AudioBarsController::showModeBar(bool recording)
{
    if (recording) {
        m_recorder->show();
        m_audio->hide();
    } else {
        m_audio->show();
        m_recorder->hide();
    }
}

float AudioBarsController::totalDuration() const
{
    return m_transport ? float(m_transport->totalDuration()) : 0.0f;
}

float AudioBarsController::currentTime() const
{
    return m_transport ? float(m_transport->currentTime()) : 0.0f;
}

// Pausing is asked separately, so paused playback counts as not playing.
bool AudioBarsController::isPlaying() const
{
    return m_transport && m_transport->playing() && !m_transport->paused();
}

void AudioBarsController::showTakeNotice(const QString &message, bool failed)
{
    qCInfo(lcMedia) << "take notice:" << message.left(80);
    if (!m_barArea)
        return;
    // Made on first use and then reused, so a newer message replaces the older one in the same
    // notice.
    if (!m_takeNotice) {
        m_takeNotice = new BarNotice(QStringLiteral("takeNotice"), m_barArea, m_noticeArea);
        connect(m_takeNotice, &BarNotice::dismissed, this,
                &AudioBarsController::takeStartedOrNoticeDismissed);
    }
    m_takeNotice->showText(message);
    // A later notice that is no failure leaves this mark standing; takeStartedOrNoticeDismissed
    // takes it down.
    if (failed)
        m_audio->setNotRecording(true);
}

// The area is remembered as well as passed on, because the take notice may be made later. It can
// therefore be set before or after the first notice.
void AudioBarsController::setNoticeArea(BarNoticeArea *area)
{
    m_noticeArea = area;
    m_audio->setNoticeArea(area);
    m_recorder->setNoticeArea(area);
    if (m_takeNotice)
        m_takeNotice->setArea(area);
}

QWidget *AudioBarsController::takeNotice() const
{
    return m_takeNotice && !m_takeNotice->isHidden() ? m_takeNotice.data() : nullptr;
}

// Reached both when a take starts and when the user dismisses the notice, so the notice and the
// playback bar's mark go together.
void AudioBarsController::takeStartedOrNoticeDismissed()
{
    if (m_takeNotice)
        m_takeNotice->hide();
    m_audio->setNotRecording(false);
}

void AudioBarsController::relayout()
{
    fitBars();
    emit relayoutRequested();
}

void AudioBarsController::addAudioFromAFile()
{
    if (!m_note)
        return;
    const QStringList chosen = FilePanels::openFiles(
        m_barArea ? m_barArea->window() : nullptr, tr("Add Audio"),
        tr("Audio files (*.CAF *.caf *.WAV *.wav *.mp4 *.mp3 *.aiff *.aif *.m4a *.m4b *.3gp)"));
    // Each message that comes back gets an alert of its own.
    for (const QString &refused : m_note->audio().addAudioFromFiles(chosen))
        showAlert(refused);
}

void AudioBarsController::exportAudioFile()
{
    if (!m_note)
        return;
    // Exported once the recordings of a note just opened are out of its file.
    if (m_note->audio().holdUntilRecordingsOut([self = QPointer(this)] {
            // self is empty if the bars were destroyed during the wait. Otherwise the export
            // starts again from the top and checks the note anew.
            if (self)
                self->exportAudioFile();
        }))
        return;
    QWidget *window = m_barArea ? m_barArea->window() : nullptr;
    const QStringList &paths = m_note->audio().audioFullPaths();
    QString error;
    if (NoteAudioFiles::hasImportedAudio(paths)) {
        // A single imported file keeps its own type: for an mp3 the panel offers *.mp3 alone, and
        // the CAF or WAV choice below is skipped.
        if (paths.size() == 1) {
            const QString suffix = QFileInfo(paths.first()).suffix();
            const QString target = FilePanels::saveFile(window, tr("Export Audio"),
                                                        NoteAudioFiles::importedExportName(paths.first()),
                                                        QStringLiteral("*.%1").arg(suffix));
            // An empty target means no file was chosen, so nothing is exported and no alert
            // appears.
            if (!target.isEmpty() && !m_note->audio().exportImportedAudioToPath(target, &error))
                showAlert(error);
            return;
        }
        showAlert(
            tr("This note contains both imported audio and recorded audio. Only the recorded portion will be "
               "exported."));
    }
    const NoteAudioFiles::ExportProposal proposal =
        NoteAudioFiles::exportProposal(m_note->storage().savePath());
    QFileDialog saver(window, tr("Export Audio"));
    FilePanels::prepare(saver);
    saver.setAcceptMode(QFileDialog::AcceptSave);
    const QString cafFilter = tr("IMA4 CAF file (CAF) (*.CAF *.caf)");
    const QString wavFilter = tr("Wave file (WAV) (*.WAV *.wav)");
    saver.setNameFilters({cafFilter, wavFilter});
    if (!proposal.directory.isEmpty())
        saver.setDirectory(proposal.directory);
    saver.selectFile(proposal.fileName);
    // The file-type choice renames the proposal's extension.
    connect(&saver, &QFileDialog::filterSelected, &saver, [&saver, wavFilter](const QString &filter) {
        const QStringList selected = saver.selectedFiles();
        // The name goes back without its directory, so the dialog stays in the folder the user has
        // browsed to.
        const QString name = selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
        if (!name.isEmpty())
            saver.selectFile(NoteAudioFiles::exportNameForType(name, filter == wavFilter));
    });
    if (saver.exec() != QDialog::Accepted || saver.selectedFiles().isEmpty())
        return;
    // The chosen file type decides the format, not an extension typed into the name; the output
    // path is then derived from the same choice.
    const bool wav = saver.selectedNameFilter() == wavFilter;
    const QString output = NoteAudioFiles::exportOutputPath(saver.selectedFiles().first(), wav);
    if (!m_note->audio().exportAudioToPath(output, wav, &error))
        showAlert(error);
}

void AudioBarsController::editAudio()
{
    if (!m_note)
        return;
    // The trim sheet opens once the recordings of a note just opened are out of its file.
    if (m_note->audio().holdUntilRecordingsOut([self = QPointer(this)] {
            if (self)
                self->editAudio();
        }))
        return;
    // The panel is built once and kept for later openings. This controller is its parent, its
    // owner for the Trim and Cancel callbacks, and the event filter that notices its view hiding.
    if (!m_audioEditing) {
        m_audioEditing = new AudioEditingViewController(m_barArea ? m_barArea->window() : nullptr);
        m_audioEditing->setParent(this);
        m_audioEditing->setOwner(this);
        m_audioEditing->view()->installEventFilter(this);
    }
    // Asking again while the sheet is up must not begin a second activity, which would overwrite
    // the stored callback of the first.
    if (trimSheetShown())
        return;
    QString error;
    // Comes before the activity begins, so a failure here leaves nothing held on the note.
    if (!m_note->audio().prepareAudioEditing(&error)) {
        showAlert(error);
        return;
    }
    m_audioEditing->setDuration(totalDuration());
    // Without this, the callback stored below would replace the old one, and the previous activity
    // would never end.
    endSheetActivity(); // a hide still queued from the last sheet
    // The callback is stored and not called, which keeps the activity going after this method
    // returns.
    m_note->performActivityWithSynchronousWaitingUsingBlock(
        [this](std::function<void()> done) { m_sheetActivityDone = std::move(done); });
    m_audioEditing->view()->open(); // window-modal sheet
}

bool AudioBarsController::trimSheetShown() const
{
    return m_audioEditing && m_audioEditing->view() && m_audioEditing->view()->isVisible();
}

void AudioBarsController::endSheetActivity()
{
    // A queued call may come when the sheet is open again or the activity has already ended; in
    // both cases there is nothing to finish.
    if (trimSheetShown() || !m_sheetActivityDone)
        return;
    // The member is emptied before the call, so anything that done() sets off finds no activity
    // pending and cannot end it twice.
    auto done = std::move(m_sheetActivityDone);
    m_sheetActivityDone = nullptr;
    done();
}

// Hiding the view makes eventFilter queue endSheetActivity. The panel calls this before
// shortenToStartEnd, so ending the activity directly here would let held saves run before the
// trim.
void AudioBarsController::dismissAudioPanel()
{
    if (m_audioEditing)
        m_audioEditing->view()->hide();
}

// start and end are fractions of the whole recording: 0.5 and 0.8 of 75.9 s stand for 37.95 s and
// 60.72 s. The sheet is already hidden here, so an error appears as an alert over the note's
// window.
void AudioBarsController::shortenToStartEnd(float start, float end)
{
    QString error;
    if (m_note && !m_note->audio().shortenToStartEnd(start, end, &error))
        showAlert(error);
}
