// The recording half of the video pane: the recorder, its preview, the record button's states,
// the takes, and the export of the note's video.
#include "SimpleVideoView.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <filesystem>
#include <system_error>
#include <utility>

#include "AVRecorderDocumentView.h"
#include "KVQNote.h"
#include "NoteUndoLists.h"
#include "NoteVideo.h"
#include "PropertyList.h"
#include "PulseButton.h"
#include "ScreenAreaChooser.h"
#include "UserDefaults.h"
#include "VideoExporter.h"
#include "VideoFrameView.h"
#include "VideoLog.h"
#include "VideoProbe.h"
#include "VideoTimelinePlayer.h"

namespace {

enum class RecordImage
{
    Ready,     // ready to record
    Recording, // a take runs
    GoTo,      // back to the recorder from playback
};

QIcon recordButtonIcon(RecordImage image)
{
    QPixmap pixmap(30, 30);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case RecordImage::Ready:
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(QColor(210, 30, 30));
        painter.drawEllipse(QRectF(4, 4, 22, 22));
        break;
    case RecordImage::Recording:
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(QColor(210, 30, 30));
        painter.drawRect(QRectF(8, 8, 14, 14));
        break;
    case RecordImage::GoTo:
        painter.setPen(QPen(QColor(210, 30, 30), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(5, 5, 20, 20));
        break;
    }
    return QIcon(pixmap);
}

// Shows the notice the first time only; answers it while it is up (null when it was shown before).
QMessageBox *showOnce(QWidget *parent, const QString &key, const QString &text)
{
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.contains(key))
        return nullptr;
    defaults.setDoubleForKey(PropertyList::nowSinceReferenceDate(), key);
    auto *box = new QMessageBox(QMessageBox::Information, QString(), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(key);
    box->open();
    return box;
}

} // namespace

void SimpleVideoView::setRecordMode(bool on)
{
    m_recordMode = on;
}

void SimpleVideoView::setRecordModePath(bool on, const QString &folder)
{
    setRecordMode(on);
    finishSettingUpRecording(folder);
}

void SimpleVideoView::setScreenRecording(bool on)
{
    m_screenRecording = on;
    if (on && m_avrecorder)
        m_avrecorder->selectVideoInput(int(m_avrecorder->videoDevices().size()));
    // A screen note made before it knew it records the screen: it has no camera to miss.
    if (on && m_recorderStatus && m_recorderStatus->text() == noCameraText())
        showStatus(QString(), QColor(255, 210, 0));
}

AVRecorderDocument *SimpleVideoView::makeRecorder()
{
    qCDebug(lcVideo) << "On initial player creation fixedQuality is" << m_fixedQuality;
    auto *recorder = new AVRecorderDocument(m_fixedQuality, this, this);
    ScreenAreaChooser::attachTo(recorder, this);
    connect(recorder, &AVRecorderDocument::problem, this, [this, recorder](const QString &message) {
        if (recorder == m_avrecorder)
            showStatus(message, QColor(255, 210, 0));
    });
    m_avrecorder = recorder;
    return recorder;
}

NoteVideo &SimpleVideoView::video()
{
    if (m_owner)
        return m_owner->video();
    if (!m_ownVideo) {
        // A pane without a note (a universal tab's player, a test) keeps its takes itself.
        m_ownVideo = new NoteVideo(NoteVideo::Hooks{[this] { return m_recordFolder; }, [] {}}, this);
        connectVideo(*m_ownVideo);
    }
    return *m_ownVideo;
}

void SimpleVideoView::connectVideo(NoteVideo &video)
{
    // The pane shows what the note's takes do, whoever ended them (the record button, the Record
    // command, a save); another pane of the same note (a universal tab's player) is not asked.
    connect(&video, &NoteVideo::takeStarted, this, [this](const QString &) {
        if (m_takeAsked)
            showTakeStarted();
    });
    connect(&video, &NoteVideo::takeBegan, this, [this](const QString &) {
        if (!m_takeAsked || !m_recording)
            return;
        m_waitingForScreen = false;
        showTakeRunning();
    });
    connect(&video, &NoteVideo::takeNotBegun, this, [this](const QString &reason) {
        showFinishing(false);
        if (!std::exchange(m_takeAsked, false))
            return;
        if (m_endingRecorder) {
            // Stopped before anything was written (the area was still being chosen): back to
            // playback with a fresh recorder, nothing added.
            takeComplete(QString());
            return;
        }
        if (!m_recording)
            return;
        // A take that could not start (no screen grabbing here, a device gone) leaves the preview
        // up with the reason (the recorder says it); one whose screen area the user backed out of
        // choosing, ready to record.
        m_recording = false;
        m_waitingForScreen = false;
        m_recordButton->setEnabled(true);
        m_recordButton->setPulsing(false);
        m_recordButton->setIcon(recordButtonIcon(RecordImage::Ready));
        if (m_preview)
            m_preview->setShowsOptions(true);
        if (reason.isEmpty())
            showStatus(tr("Ready to Record"), QColor(255, 210, 0));
        updateTime();
    });
    connect(&video, &NoteVideo::takeEnding, this, [this](const QString &) {
        if (m_takeAsked)
            showTakeEnding();
    });
    connect(&video, &NoteVideo::takeEnded, this, [this](const QString &take) {
        showFinishing(false);
        if (std::exchange(m_takeAsked, false))
            takeComplete(take);
    });
    connect(&video, &NoteVideo::completionAwaited, this, [this](const QString &) {
        if (m_takeAsked)
            showFinishing(true);
    });
}

void SimpleVideoView::showFinishing(bool shown)
{
    if (!shown) {
        if (m_finishing)
            m_finishing->hide();
        return;
    }
    if (!m_finishing) {
        m_finishing = new QLabel(tr("Finishing the recording…"), this);
        m_finishing->setObjectName(QStringLiteral("takeFinishing"));
        m_finishing->setFocusPolicy(Qt::NoFocus);
        m_finishing->setTextInteractionFlags(Qt::NoTextInteraction);
        m_finishing->setMargin(6);
        m_finishing->setStyleSheet(
            QStringLiteral("color: white; background: rgba(40, 40, 40, 210); border-radius: 4px;"));
    }
    m_finishing->show();
    m_finishing->raise();
    layOut();
}

void SimpleVideoView::finishSettingUpRecording(const QString &folder)
{
    m_recordFolder = folder;
    if (!m_recordMode) {
        // Record mode left (the note read a folder without takes of its own): no preview and no
        // record button; a running take still ends into the list.
        if (previewShown() && !m_recording) {
            hidePreview();
            if (m_avrecorder)
                m_avrecorder->stopCapture();
            m_timeUpdate.stop();
            setControlsShown(true);
        }
        if (m_recordButton && !m_recording)
            m_recordButton->hide();
        return;
    }
    if (!m_avrecorder)
        makeRecorder();
    if (m_recordButton) {
        m_recordButton->show();
    } else {
        m_recordButton = new PulseButton(this);
        m_recordButton->setFlat(true);
        m_recordButton->setIconSize(QSize(30, 30));
        m_recordButton->setToolTip(tr("Record"));
        m_recordButton->setIcon(recordButtonIcon(RecordImage::Ready));
        connect(m_recordButton, &QPushButton::clicked, this, [this] { recordPauseToggle(); });
        m_recordButton->show();
    }
    if (m_playList.isEmpty()) {
        // A new note shows the preview at once, without recording.
        showPreview(true);
        showStatus(QString(), QColor(255, 210, 0));
        m_timeUpdate.start();
    } else if (previewShown() && !m_recording) {
        // Takes read from another folder are shown, not the camera.
        leavePreview();
    }
    if (m_screenRecording)
        setScreenRecording(true);
    if (previewShown() && !m_recording && noCameraForCameraTake())
        showStatus(noCameraText(), QColor(255, 210, 0));
    layOut();
    updateTime();
}

bool SimpleVideoView::noCameraForCameraTake() const
{
    // Without a camera the recorder falls back to the screen; a camera note says so.
    return m_avrecorder && !m_screenRecording && m_avrecorder->videoDevices().isEmpty();
}

QString SimpleVideoView::noCameraText()
{
    return tr("No camera was found. The record button records the screen instead.");
}

bool SimpleVideoView::previewShown() const
{
    return m_preview && !m_preview->isHidden();
}

void SimpleVideoView::showPreview(bool withOptions)
{
    if (!m_avrecorder)
        makeRecorder();
    if (!m_preview || m_preview->recorder() != m_avrecorder) {
        delete m_preview;
        m_preview = new AVRecorderDocumentView(m_avrecorder, this);
        m_recorderStatus = new QLabel(m_preview);
        QFont font = m_recorderStatus->font();
        font.setPointSize(16);
        m_recorderStatus->setFont(font);
        m_recorderStatus->setAlignment(Qt::AlignRight | Qt::AlignTop);
        m_recorderStatus->setWordWrap(true);
    }
    m_preview->setShowsOptions(withOptions);
    setControlsShown(false);
    m_frameView->hide();
    m_preview->show();
    m_preview->raise();
    m_avrecorder->startCapture();
    layOut();
    updateTime();
}

void SimpleVideoView::hidePreview()
{
    if (m_preview) {
        m_preview->hide();
        m_preview->deleteLater();
        m_preview = nullptr;
        m_recorderStatus = nullptr;
    }
}

void SimpleVideoView::showStatus(const QString &text, const QColor &color)
{
    if (!m_recorderStatus)
        return;
    m_recorderStatus->setText(text);
    m_recorderStatus->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    m_recorderStatus->show();
    m_recorderStatus->raise();
    layOut(); // the notice takes the height its lines need
}

void SimpleVideoView::recordPauseToggle()
{
    if (!m_recordMode || !m_recordButton)
        return;
    if (m_player->isPlaying()) {
        qCDebug(lcVideo) << "Pausing playback first";
        playPauseToggle();
    }
    if (m_recording) {
        qCDebug(lcVideo) << "Was recording";
        endTake();
        return;
    }
    if (!m_avrecorder)
        makeRecorder();
    const bool nothingToChoose =
        m_avrecorder->videoDevices().size() <= 1 && m_avrecorder->audioDevices().size() <= 1;
    // A camera take without a camera would silently become a screen take: a press that would
    // start one without the preview up says so and shows the choices; the next one records the
    // screen.
    const bool noCamera = noCameraForCameraTake();
    if (previewShown() || (nothingToChoose && !noCamera)) {
        startTake();
        return;
    }
    if (noCamera) {
        qCInfo(lcVideo) << "no camera: the screen is offered instead";
        m_recordButton->setIcon(recordButtonIcon(RecordImage::Ready));
        m_recordButton->setPulsing(false);
        showPreview(true);
        m_play->show();
        m_play->setEnabled(true);
        showStatus(noCameraText(), QColor(255, 210, 0));
        return;
    }
    // Several inputs: the first press only shows the preview with its choices.
    qCDebug(lcVideo) << "Set up for recording";
    m_recordButton->setIcon(recordButtonIcon(RecordImage::Ready));
    m_recordButton->setPulsing(false);
    showPreview(true);
    m_play->show();
    m_play->setEnabled(true);
    showStatus(tr("Ready to Record\nSelect inputs"), QColor(255, 210, 0));
    showOnce(window(), QStringLiteral("firstSwitchBackToRecord"),
             tr("This computer has multiple video or audio inputs. Hitting the record button once will "
                "prepare to record and bring you to where you can select inputs. Hit the record button a "
                "second time to start recording."));
}

void SimpleVideoView::startTake()
{
    if (m_recordFolder.isEmpty() && m_owner)
        m_recordFolder = m_owner->autoSavePath();
    QMessageBox *qualityNotice =
        m_avrecorder->fixedQuality() == 2
            ? showOnce(window(), QStringLiteral("firstHQRecording"),
                       tr("Recording in High quality will generate very large files, which take a long time "
                          "to open, save, or export. Please be patient when working with these notes."))
            : nullptr;
    qCInfo(lcVideo) << "Start recording";
    qCDebug(lcVideo) << "lastVInput=" << m_lastVInput << m_lastAInput;
    if (m_avrecorder->isScreenSelected())
        m_screenRecording = true;
    const QPointer<AVRecorderDocument> recorder = m_avrecorder;
    auto begin = [this, recorder] {
        if (!recorder || recorder != m_avrecorder)
            return;
        if (video().isBusy()) {
            // The last take's file is still being completed by its recorder, which the note must
            // go on hearing: the next take waits for the button to come back.
            showStatus(tr("A take is still being recorded."), QColor(255, 210, 0));
            return;
        }
        video().setRecorder(recorder);
        QString why;
        m_takeAsked = true;
        if (!video().startTake(&why)) {
            m_takeAsked = false;
            showStatus(why, QColor(255, 210, 0));
        }
    };
    if (qualityNotice && m_avrecorder->isScreenSelected()) {
        // The area overlay would cover the notice and the take would record it: the take is asked
        // for once the notice is closed.
        m_recording = true;
        showTakeStarted();
        connect(qualityNotice, &QDialog::finished, this, [this, begin] {
            if (!m_recording)
                return; // stopped while the notice was up
            m_recording = false;
            begin();
        });
    } else {
        begin();
    }
}

void SimpleVideoView::showTakeStarted()
{
    m_recording = true;
    showPreview(false);
    if (m_avrecorder && m_avrecorder->isScreenSelected()) {
        // Until the screen's first picture (the notice, the area and the desktop's own dialogs
        // come first) nothing is recorded: the pane neither says so nor offers to stop.
        m_waitingForScreen = true;
        m_recordButton->setIcon(recordButtonIcon(RecordImage::Ready));
        m_recordButton->setPulsing(false);
        m_recordButton->setEnabled(false);
        showStatus(tr("Choose the screen to record"), QColor(255, 210, 0));
    } else {
        m_waitingForScreen = false;
        showTakeRunning();
    }
    updateTime();
}

void SimpleVideoView::showTakeRunning()
{
    m_recordButton->setIcon(recordButtonIcon(RecordImage::Recording));
    m_recordButton->setPulsing(true);
    m_recordButton->setEnabled(true);
    showStatus(tr("Recording"), QColor(230, 40, 40));
    m_timeUpdate.start();
    updateTime();
}

void SimpleVideoView::endTake()
{
    // Ending returns at once; the take joins the play list once its file is complete
    // (takeComplete). Stopped while the area was still being chosen, or before it was asked
    // for (the quality notice up), no take was begun.
    if (!video().endTake()) {
        if (m_recording) {
            // Only the quality notice was up: nothing was asked of the recorder yet.
            m_recording = false;
            m_waitingForScreen = false;
            m_recordButton->setEnabled(true);
            m_recordButton->setIcon(recordButtonIcon(RecordImage::Ready));
            m_recordButton->setPulsing(false);
            updateTime();
        }
        return;
    }
}

void SimpleVideoView::showTakeEnding()
{
    m_recording = false;
    m_waitingForScreen = false;
    // The recorder reports its end to the note; the next take gets a recorder of its own.
    m_endingRecorder = m_avrecorder;
    m_avrecorder = nullptr;
    hidePreview();
    m_recordButton->setPulsing(false);
    m_recordButton->setEnabled(false);
    m_timeUpdate.stop();
    updateTime();
}

void SimpleVideoView::leavePreview()
{
    AVRecorderDocument *recorder = m_avrecorder;
    m_avrecorder = nullptr;
    hidePreview();
    if (recorder)
        recorder->stopCapture(); // its stop report adds nothing: no take was running
    m_timeUpdate.stop();
    m_recordButton->setEnabled(true);
    m_recordButton->setIcon(recordButtonIcon(RecordImage::GoTo));
    m_recordButton->setPulsing(false);
    setControlsShown(true);
    makeRecorder();
    updateTime();
}

void SimpleVideoView::finishProcessing(AVRecorderDocument *recorder)
{
    // Every recorder the pane stopped ends here: after a take (whose end the note has heard
    // first), after the play button left the preview, or as the pane closes.
    recorder->setOwner(nullptr);
    recorder->deleteLater();
}

void SimpleVideoView::takeComplete(const QString &take)
{
    if (m_stopped)
        return;
    AVRecorderDocument *recorder = m_endingRecorder;
    m_endingRecorder = nullptr;
    if (recorder) {
        qCDebug(lcVideo) << "AT finished processing fixedQuality is" << recorder->fixedQuality();
        m_fixedQuality = recorder->fixedQuality();
        m_lastVInput = recorder->isScreenSelected() ? -1 : recorder->videoPopupIndex();
        m_lastAInput = recorder->audioPopupIndex();
    }
    m_recordButton->setEnabled(true);

    if (take.isEmpty()) {
        // Nothing was recorded.
    } else if (VideoProbe::probe(take)) {
        const QString entry = QUrl::fromLocalFile(take).toString(QUrl::FullyEncoded);
        m_playList << entry;
        openVideo(entry);
    } else {
        qCWarning(lcVideo) << "take left no playable movie" << take;
        showNotice(tr("The last take could not be recorded."));
    }

    // The next recorder takes the inputs of this take.
    AVRecorderDocument *next = makeRecorder();
    const int cameras = int(next->videoDevices().size());
    if (m_lastVInput < 0 || m_lastVInput >= cameras || m_screenRecording) {
        m_screenRecording = true;
        next->selectVideoInput(cameras);
    } else {
        qCDebug(lcVideo) << "Selecting video" << m_lastVInput;
        next->selectVideoInput(m_lastVInput);
    }
    if (m_lastAInput >= 0 && m_lastAInput < next->audioDevices().size()) {
        qCDebug(lcVideo) << "Selecting audio" << m_lastAInput;
        next->selectAudioInput(m_lastAInput);
    }
    setControlsShown(true);
    m_recordButton->setIcon(recordButtonIcon(RecordImage::GoTo));
    m_recordButton->setPulsing(false);
    updateTime();
    emit takeCompleted();
}

QString SimpleVideoView::takeInProgress() const
{
    // While the screen area is being chosen the take's file is only named, not begun.
    const NoteVideo *takes = m_owner ? &m_owner->video() : m_ownVideo.data();
    const QString path = takes ? takes->takeInProgress() : QString();
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

void SimpleVideoView::recoverTake(const QString &urlString)
{
    const QUrl url(urlString);
    if (!url.isLocalFile())
        return;
    const QString path = url.toLocalFile();
    for (const QString &entry : std::as_const(m_playList))
        if (QUrl(entry).toLocalFile() == path)
            return; // it was finished after all
    const std::optional<VideoProbe::Info> info = VideoProbe::probe(path);
    if (info && info->duration > 0) {
        qCInfo(lcVideo) << "interrupted take recovered" << path << info->duration;
        m_playList << urlString;
        rebuildTimeline(true);
        if (m_owner) {
            m_owner->undoLists()->addBlankUndo();
            m_owner->setHasEdited(true);
        }
        showNotice(tr("The take that was being recorded when Tonequill stopped has been recovered."));
        return;
    }
    qCWarning(lcVideo) << "interrupted take cannot be played" << path;
    showNotice(tr("The take that was being recorded when Tonequill stopped could not be recovered. Its "
                  "file \"%1\" stays in the note's folder.")
                   .arg(QFileInfo(path).fileName()));
}

// ---------------------------------------------------------------------------------------------
// Export

void SimpleVideoView::exportVideo()
{
    if (m_playList.isEmpty())
        return;
    const QString extension =
        m_playList.size() == 1 ? QFileInfo(QUrl(m_playList.first()).path()).suffix() : QStringLiteral("mov");
    const QString name = QStringLiteral("Video.") + (extension.isEmpty() ? QStringLiteral("mov") : extension);
    const QString path =
        QFileDialog::getSaveFileName(window(), tr("Export Movie"), name, tr("Movie (*.%1)").arg(extension));
    if (path.isEmpty())
        return;
    exportTo(path);
}

void SimpleVideoView::exportTo(const QString &path)
{
    QStringList takes;
    for (const QString &entry : std::as_const(m_playList)) {
        const QUrl url(entry);
        if (url.isLocalFile())
            takes << url.toLocalFile();
    }
    auto report = [this](bool ok, const QString &message) {
        if (!ok)
            showNotice(tr("The movie could not be exported: %1").arg(message));
        emit exportFinished(ok, message);
    };
    if (takes.isEmpty()) {
        report(false, tr("The note has no video of its own to export."));
        return;
    }
    if (takes.size() == 1) {
        // One take: a copy, written beside the target and put in its place only when complete.
        const QString temporary =
            QFileInfo(path).dir().filePath(QStringLiteral(".") + QFileInfo(path).fileName() +
                                           QStringLiteral(".") + QUuid::createUuid().toString(QUuid::Id128));
        if (!QFile::copy(takes.first(), temporary)) {
            QFile::remove(temporary);
            qCWarning(lcVideo) << "export copy failed" << takes.first() << path;
            report(false, tr("The video could not be copied."));
            return;
        }
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                                QFile::encodeName(path).toStdString(), error);
        if (error) {
            QFile::remove(temporary);
            qCWarning(lcVideo) << "export rename failed" << path << error.message().c_str();
            report(false, QString::fromStdString(error.message()));
            return;
        }
        report(true, QString());
        return;
    }
    if (m_exporter)
        return;
    m_exporter = new VideoExporter(takes, path, this);
    m_exportProgress = new QProgressDialog(tr("Exporting movie…"), tr("Cancel"), 0, 1000, window());
    m_exportProgress->setWindowModality(Qt::WindowModal);
    m_exportProgress->setMinimumDuration(0);
    m_exportProgress->setAutoClose(false);
    m_exportProgress->setAutoReset(false);
    connect(m_exportProgress, &QProgressDialog::canceled, m_exporter, &VideoExporter::cancel);
    connect(m_exporter, &VideoExporter::progress, m_exportProgress,
            [this](double fraction) { m_exportProgress->setValue(int(fraction * 1000)); });
    connect(m_exporter, &VideoExporter::finished, this, [this, report](bool ok, const QString &message) {
        m_exportProgress->deleteLater();
        m_exportProgress = nullptr;
        m_exporter->deleteLater();
        m_exporter = nullptr;
        report(ok, message);
    });
    m_exportProgress->show();
    m_exporter->start();
}
