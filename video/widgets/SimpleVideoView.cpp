/*
 * Plays a note's movies as one timeline with controls below, shows a video site's page in a web
 * view over them, and gives room to the recorder's preview. m_playList holds the addresses and is
 * what rebuildTimeline() makes the player's timeline from; entries that cannot be read stay in the
 * list but not in the timeline. The player reports back through signals that end in updateState()
 * and updateTime(). currentTime() asks the running take first, then the web page, then the player.
 * stop() ends takes, playback, timers and export together.
 */
#include "SimpleVideoView.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTemporaryFile>
#include <QToolButton>
#include <QUuid>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "AVRecorderDocumentView.h"
#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "NoteCommands.h"
#include "NoteUndoLists.h"
#include "NoteVideo.h"
#include "NoteWorkingFolder.h"
#include "PropertyList.h"
#include "PulseButton.h"
#include "QtVideoPlayerBackend.h"
#include "UserDefaults.h"
#include "VideoExporter.h"
#include "VideoFrameView.h"
#include "VideoLog.h"
#include "VideoProbe.h"
#include "VideoTimelinePlayer.h"
#include "VideoWindowLayout.h"
#include "WebEngineStartup.h"
#include "WebModule.h"
#include "WebVideoSite.h"
#include "WebVideoView.h"

namespace {

// A static inside the function is built at its first use, so a factory can be set at any moment
// before a view is made. While it is empty, the constructor falls back to QtVideoPlayerBackend.
SimpleVideoView::BackendFactory &playerBackendFactory()
{
    static SimpleVideoView::BackendFactory factory;
    return factory;
}

constexpr int kControlsHeight = 50; // strip below the picture: slider and buttons
constexpr int kRecordStrip = 30;    // strip below the recorder's preview

// Rounds down: 125.7 gives "02:05". Hours are not split off, so 3661 gives "61:01". The negated
// test turns NaN and the -1 that currentTime() gives for an empty timeline into 0.
QString minutesSeconds(double t)
{
    if (!(t > 0))
        t = 0;
    const int minutes = int(t / 60.0);
    const int seconds = int(t - 60.0 * minutes);
    return QString::asprintf("%02d:%02d", minutes, seconds);
}

bool isLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

void SimpleVideoView::setPlayerBackendFactory(BackendFactory factory)
{
    playerBackendFactory() = std::move(factory);
}

SimpleVideoView::SimpleVideoView(KVQNote *owner, QWidget *parent) : QWidget(parent), m_owner(owner)
{
    resize(400, 400);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);

    std::unique_ptr<VideoPlayerBackend> backend =
        playerBackendFactory() ? playerBackendFactory()() : std::make_unique<QtVideoPlayerBackend>();
    m_player = new VideoTimelinePlayer(std::move(backend), this);
    m_frameView = new VideoFrameView(this);
    m_frameView->hide();
    // The frame view only shows pictures it is handed: each frame the backend reports is copied
    // from the player into it.
    connect(m_player->backend(), &VideoPlayerBackend::frameShown, this, [this] {
        const QImage frame = m_player->snapshot();
        m_frameView->setImage(frame);
        // The movie opened before its first frame: its size is known from here.
        if (m_videoSize.isEmpty() && m_player->hasVideo() && !frame.isNull())
            m_videoSize = QSizeF(frame.size());
    });
    connect(m_player, &VideoTimelinePlayer::readyForDisplay, this, &SimpleVideoView::playerReady);
    connect(m_player, &VideoTimelinePlayer::finished, this, [this] {
        // A movie played to its end goes back to its start, wherever its stream said it ended: the
        // last frame's time or the full length, a frame short or not.
        if (!m_recording)
            m_player->setCurrentTime(0);
        updateState();
    });
    connect(m_player, &VideoTimelinePlayer::failed, this, [this](const QString &message) {
        qCWarning(lcVideo) << "SVV-failed" << m_fileURL << message;
        // A link that never became ready probably leads to a page and not to a movie, which the
        // dialog explains. A failure after that, or one of a file, goes into the label over the
        // picture, which does not interrupt the work on the note.
        if (isLink(m_fileURL) && !m_player->isReady())
            showLinkProblem();
        else
            showPlaybackProblem(message);
        updateState();
    });

    if (m_owner)
        connectVideo(m_owner->video());
    // Has to come before updateTime() and layOut() below, which use the widgets made here without
    // checking them.
    buildControls();
    // Started by playerReady(): moves the slider and the time along with the playing movie ten
    // times a second.
    m_positionTimer.setInterval(100);
    connect(&m_positionTimer, &QTimer::timeout, this, &SimpleVideoView::updateState);
    // The delayed last seek of a long drag; positionChange() sets the target and starts it.
    m_sliderTimer.setSingleShot(true);
    m_sliderTimer.setInterval(100);
    connect(&m_sliderTimer, &QTimer::timeout, this, [this] {
        setCurrentTime(m_sliderTarget);
        updateTime();
    });
    m_timeUpdate.setInterval(500);
    connect(&m_timeUpdate, &QTimer::timeout, this, &SimpleVideoView::updateTime);
    updateTime();
    layOut();
}

SimpleVideoView::~SimpleVideoView()
{
    // The recorders are children and would be deleted only by the base class destructor, when this
    // class's members are gone. Their link to the pane is cut here, before the capture is stopped.
    for (AVRecorderDocument *recorder : findChildren<AVRecorderDocument *>()) {
        recorder->setDeallocing(true);
        recorder->setOwner(nullptr);
        recorder->stopCapture();
    }
    if (m_owner)
        m_owner->paneWillClose(this);
}

KVQNote *SimpleVideoView::owner() const
{
    return m_owner;
}

// ---------------------------------------------------------------------------------------------
// Controls and layout

void SimpleVideoView::buildControls()
{
    auto button = [this](const QString &tip) {
        auto *b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setToolTip(tip);
        b->setIconSize(QSize(24, 24));
        return b;
    };
    m_play = button(tr("Play"));
    m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_play->setEnabled(false);
    connect(m_play, &QToolButton::clicked, this, [this] { playPauseToggle(); });

    m_time = new QLabel(this);
    QFont font = m_time->font();
    font.setPointSize(14);
    m_time->setFont(font);
    m_time->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setRange(0, 1000);
    m_position->setEnabled(false);
    // Moves are counted per drag, so the count starts again at each press and release.
    connect(m_position, &QSlider::sliderPressed, this, [this] { m_sliderMoves = 0; });
    connect(m_position, &QSlider::sliderReleased, this, [this] { m_sliderMoves = 0; });
    // This signal comes from the user's actions and not from setValue(), so the slider following
    // the movie does not cause seeks. At this moment value() is still the old one;
    // sliderPosition() already has the new.
    connect(m_position, &QSlider::actionTriggered, this,
            [this](int) { positionChange(m_position->sliderPosition()); });

    m_camera = button(tr("Take a photo of the video"));
    m_camera->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(m_camera, &QToolButton::clicked, this, [this] {
        if (m_owner)
            m_owner->commands().captureImage();
    });
    m_horizontal = button(tr("Side by side"));
    m_horizontal->setIcon(style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
    connect(m_horizontal, &QToolButton::clicked, this, [this] {
        horizontal();
        if (m_owner && m_owner->noteWindow())
            m_owner->noteWindow()->horizontal();
    });
    m_vertical = button(tr("Stacked"));
    m_vertical->setIcon(style()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton));
    connect(m_vertical, &QToolButton::clicked, this, [this] {
        vertical();
        if (m_owner && m_owner->noteWindow())
            m_owner->noteWindow()->vertical();
    });
    m_windowed = button(tr("Own window"));
    m_windowed->setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton));
    connect(m_windowed, &QToolButton::clicked, this, [this] {
        windowed();
        if (m_owner && m_owner->noteWindow())
            m_owner->noteWindow()->windowed();
    });

    m_playerRate = new QComboBox(this);
    m_playerRate->addItems({"66%", "80%", "90%", "100%", "110%", "125%", "150%"});
    // Index 3 is 100%. The order of the entries must match the table in rateChanged(), which goes
    // by the index alone.
    m_playerRate->setCurrentIndex(3);
    m_playerRate->hide();
    connect(m_playerRate, &QComboBox::activated, this, &SimpleVideoView::rateChanged);
    m_volumeSlider = new QSlider(Qt::Horizontal, this);
    m_volumeSlider->setRange(0, 100);
    m_volumeSlider->setValue(100);
    m_volumeSlider->hide();
    // The slider's 0 to 100 becomes a volume of 0.0 to 1.0: 40 gives 0.4.
    connect(m_volumeSlider, &QSlider::valueChanged, this,
            [this](int value) { m_player->backend()->setVolume(float(value) / 100.0f); });
    horizontal();
}

void SimpleVideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// Places everything by hand from the pane's size. The widgets tested below exist only at times, so
// whoever makes one or changes its text calls this again. In a pane of 400 x 400 the picture is
// 350 high, the slider starts at 350 and the buttons at 370.
void SimpleVideoView::layOut()
{
    const int w = width();
    const int h = height();
    m_frameView->setGeometry(0, 0, w, std::max(0, h - kControlsHeight));
    m_play->setGeometry(0, h - 30, 30, 30);
    m_time->setGeometry(30, h - 23, 200, 23);
    m_playerRate->setGeometry(240, h - 23, 100, 23);
    m_position->setGeometry(5, h - kControlsHeight, std::max(0, w - 10), 20);
    m_camera->setGeometry(w - 120, h - 30, 30, 30);
    m_horizontal->setGeometry(w - 90, h - 30, 30, 30);
    m_vertical->setGeometry(w - 60, h - 30, 30, 30);
    m_windowed->setGeometry(w - 30, h - 30, 30, 30);
    if (m_recordButton)
        m_recordButton->setGeometry(w / 2 - 15, h - 30, 30, 30);
    // The page covers the whole pane, the controls included. The video inside the page does not
    // follow the widget's size by itself and is told by a script, 20 pixels smaller each way.
    if (m_webVideoPlayer) {
        m_webVideoPlayer->setGeometry(0, 0, w, h);
        m_webVideoPlayer->runJavaScript(WebVideoSite::resizeScript(w - 20, h - 20), {});
    }
    if (m_playbackProblem) {
        const int lineWidth = std::max(0, w - 20);
        m_playbackProblem->setGeometry(10, 10, lineWidth, m_playbackProblem->heightForWidth(lineWidth));
    }
    // Just above the controls: with h = 400 it lies from 310 to 340, and the slider begins at 350.
    if (m_finishing)
        m_finishing->setGeometry(10, std::max(0, h - kControlsHeight - 40), std::max(0, w - 20), 30);
    if (m_preview) {
        m_preview->setGeometry(0, 0, w, std::max(0, h - kRecordStrip));
        if (m_recorderStatus) {
            // At the preview's top right, within the pane however narrow it is, as tall as the
            // notice's wrapped lines.
            const int noticeWidth = std::clamp(m_preview->width() - 20, 0, 300);
            const int noticeHeight =
                std::min(std::max(40, m_recorderStatus->heightForWidth(noticeWidth)), m_preview->height());
            // A preview 400 wide gives a notice of 300 at x = 90; one 200 wide gives 180 at x =
            // 10.
            m_recorderStatus->setGeometry(m_preview->width() - noticeWidth - 10, 0, noticeWidth, noticeHeight);
        }
    }
}

void SimpleVideoView::horizontal()
{
    // The three buttons are not checkable: setDown() only draws them pressed, and a click leaves
    // its button up again. horizontal(), vertical() and windowed() therefore set all three each
    // time, so that one alone looks chosen.
    m_horizontal->setDown(true);
    m_vertical->setDown(false);
    m_windowed->setDown(false);
}

void SimpleVideoView::vertical()
{
    m_horizontal->setDown(false);
    m_vertical->setDown(true);
    m_windowed->setDown(false);
}

void SimpleVideoView::windowed()
{
    qCDebug(lcVideo) << "Pressed Windowed";
    m_horizontal->setDown(false);
    m_vertical->setDown(false);
    m_windowed->setDown(true);
}

QSizeF SimpleVideoView::windowWillResizeToSize(const QSizeF &proposed) const
{
    return VideoWindowLayout::windowWillResizeToSize(proposed, m_videoSize);
}

void SimpleVideoView::setControlsShown(bool shown)
{
    for (QWidget *w : {static_cast<QWidget *>(m_play), static_cast<QWidget *>(m_camera),
                       static_cast<QWidget *>(m_position)})
        w->setVisible(shown);
    // Shown is not the same as usable: the play button also needs a ready player, and the picture
    // a movie that has one.
    m_play->setEnabled(shown && m_player->isReady());
    m_camera->setEnabled(shown);
    m_frameView->setVisible(shown && m_player->isReady() && m_player->hasVideo());
}

// ---------------------------------------------------------------------------------------------
// Opening

double SimpleVideoView::probedDuration(const QUrl &url) const
{
    if (!url.isLocalFile())
        return 0; // a link's length comes with its loading
    // A file that cannot be probed counts as 0 seconds long, like a link.
    const std::optional<VideoProbe::Info> info = VideoProbe::probe(url.toLocalFile());
    return info ? info->duration : 0;
}

// The result tells whether a site's page took over the pane. A file or link given to the player
// also answers false, so false does not mean that opening failed.
bool SimpleVideoView::openVideo(const QString &urlString)
{
    const QUrl url(urlString);
    if (!url.isLocalFile() && !isLink(url)) {
        qCWarning(lcVideo) << "video address refused" << urlString;
        return false;
    }
    // Asked before m_fileURL changes: openWebVideo() sets it itself, and only when the page can be
    // shown, so a refusal leaves the old address in place.
    if (WebVideoSite::isSitePage(url))
        return openWebVideo(url);
    m_fileURL = url;
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        qCInfo(lcVideo) << "SVV-opened?" << info.isReadable() << info.size();
        if (!info.isReadable() || !VideoProbe::probe(info.filePath())) {
            // The address is kept although it does not play: playList() still names the movie, and
            // reattaching in showMissing() needs the entry to replace it.
            if (m_playList.isEmpty())
                m_playList << url.toString(QUrl::FullyEncoded);
            // A file that is there but cannot be read as a movie is damaged, not missing: nothing
            // to reattach, and the note goes on without a window in the way.
            if (info.isReadable())
                showPlaybackProblem(tr("the file cannot be read as a movie"));
            else
                showMissing(url);
            return false;
        }
    }
    if (m_recordMode && m_player->timeline().count() > 0) {
        // A take just recorded joins the end of the timeline; the player stays where it is.
        m_player->appendSegment(url, probedDuration(url));
        updateTime();
        return false;
    }
    if (m_playList.isEmpty())
        m_playList << url.toString(QUrl::FullyEncoded);
    rebuildTimeline(false);
    return false;
}

bool SimpleVideoView::openWebVideo(const QUrl &url)
{
    const WebModuleTable *web = nullptr;
    // Both checks run only while there is no view yet and before anything is changed. Past this
    // block either a view exists or `web` is set, which is what makes the use of `web` below
    // valid.
    if (!m_webVideoPlayer) {
        QString reason;
        if (!WebEngineStartup::mayStart(&reason)) {
            qCWarning(lcVideo) << "site video not shown: the web engine may not start" << url;
            showNotice(reason);
            return false;
        }
        // The page plays in a view of the web module, loaded now if no web page came before.
        web = WebModule::table(&reason);
        if (!web) {
            qCWarning(lcVideo) << "site video not shown: no web module" << url;
            showNotice(reason);
            return false;
        }
    }
    m_fileURL = url;
    if (m_playList.isEmpty())
        m_playList << url.toString(QUrl::FullyEncoded);
    if (!m_webVideoPlayer) {
        m_webVideoPlayer = web->makeWebVideoView(this);
        m_webVideoTimer.setInterval(200);
        connect(&m_webVideoTimer, &QTimer::timeout, this, [this] {
            if (!m_webVideoPlayer)
                return;
            // The page answers later, not within this call. currentTime() therefore gives the last
            // answer stored here, up to a poll old. The pane may be gone when the answer comes,
            // hence the weak pointer; an answer that is no number counts as 0.
            m_webVideoPlayer->runJavaScript(WebVideoSite::currentTimeScript(),
                                            [self = QPointer<SimpleVideoView>(this)](const QVariant &answer) {
                                                if (!self)
                                                    return;
                                                bool ok = false;
                                                const double t = answer.toDouble(&ok);
                                                self->m_webVideoTime = ok ? t : 0;
                                            });
        });
    }
    m_webVideoPlayer->loadURL(url);
    m_webVideoPlayer->show();
    m_webVideoPlayer->raise();
    m_webVideoTimer.start();
    // The first resize script may run before the page has its video; a second layout follows after
    // a second.
    QTimer::singleShot(1000, this, [this] { layOut(); });
    layOut();
    return true;
}

void SimpleVideoView::loadPlayList(const QVariantList &list)
{
    // The list replaces whatever the pane showed (a note that reads another working folder keeps
    // its pane); a running take goes on and joins the new list when it ends.
    const bool showedSomething = !m_playList.isEmpty() || m_webVideoPlayer || !m_fileURL.isEmpty();
    if (showedSomething) {
        qCInfo(lcVideo) << "play list replaced:" << m_playList.size() << "entries go";
        m_player->pause();
        m_playList.clear();
        m_fileURL.clear();
        m_webVideoTimer.stop();
        if (m_webVideoPlayer) {
            // The next site page gets a new view and connects the poll again.
            disconnect(&m_webVideoTimer, &QTimer::timeout, this, nullptr);
            m_webVideoPlayer->stopLoading();
            m_webVideoPlayer->hide();
            m_webVideoPlayer->deleteLater();
            // With no web view, currentTime() and setCurrentTime() go to the player again.
            m_webVideoPlayer = nullptr;
        }
        m_webVideoTime = 0;
        m_videoSize = QSizeF();
        m_frameView->hide();
        // The play list is empty here, so this empties the player's timeline as well.
        rebuildTimeline(false);
    }
    if (list.isEmpty())
        return;
    // A single entry goes through openVideo(), which knows a site's page and reports a damaged
    // file. In record mode it does not, because openVideo() would take it for a new take and
    // append it.
    if (list.size() == 1 && !m_recordMode) {
        openVideo(list.first().toString());
        return;
    }
    for (const QVariant &v : list)
        m_playList << v.toString();
    rebuildTimeline(false);
    // rebuildTimeline() has left out the files that cannot be read. Only the first of them is
    // asked about, so that one dialog opens and not a row of them.
    for (const QString &entry : std::as_const(m_playList)) {
        const QUrl url(entry);
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isReadable()) {
            showMissing(url);
            break;
        }
    }
}

void SimpleVideoView::rebuildTimeline(bool keepTime)
{
    // Read before setTimeline() replaces what the time refers to. Without keepTime, the -1 keeps
    // the seek below from running.
    const double t = keepTime ? currentTime() : -1;
    VideoSegmentTimeline timeline;
    for (const QString &entry : std::as_const(m_playList)) {
        const QUrl url(entry);
        if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isReadable())
            continue;
        timeline.append(url, probedDuration(url));
    }
    m_player->setTimeline(timeline);
    if (t > 0)
        m_player->setCurrentTime(t);
    updateTime();
}

QVariantList SimpleVideoView::playList() const
{
    QVariantList list;
    for (const QString &entry : m_playList)
        list << entry;
    return list;
}

void SimpleVideoView::playerReady()
{
    qCDebug(lcVideo) << "SVV-display";
    // The frames' own size once one is shown; a movie ready before its first frame takes it then.
    m_videoSize = m_player->hasVideo() ? QSizeF(m_player->videoSize()) : QSizeF();
    if (!m_player->hasVideo())
        m_camera->hide(); // nothing to photograph in sound alone
    // While the recorder's preview is up, the movie's picture stays hidden, even when its player
    // becomes ready.
    const bool controls = !previewShown();
    m_frameView->setVisible(controls && m_player->hasVideo());
    m_position->setEnabled(true);
    m_play->setEnabled(true);
    m_positionTimer.start();
    // Something plays now, so an earlier problem no longer holds.
    if (m_playbackProblem)
        m_playbackProblem->hide();
    updateState();
}

void SimpleVideoView::showMissing(const QUrl &url)
{
    qCWarning(lcVideo) << "SVV-AVKeyValueStatusFailed" << url;
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), tr("The video could not be loaded."),
                                QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *reattach = box->addButton(tr("Reattach Video"), QMessageBox::ActionRole);
    // The box is opened without blocking and deletes itself when closed, so the answer is handled
    // in this function. The note is checked again, since time has passed while the box was open.
    connect(box, &QMessageBox::finished, this, [this, box, reattach, url] {
        if (box->clickedButton() != reattach || !m_owner)
            return;
        const QString chosen =
            QFileDialog::getOpenFileName(this, tr("Select a copy of the missing video file"));
        if (chosen.isEmpty())
            return;
        // The copy goes into the note's working folder only, under the missing take's name.
        const QString name = QFileInfo(url.toLocalFile()).fileName();
        // The name comes from the play list and not from the file just picked. With anything but a
        // plain name, the target could lie outside the working folder.
        if (!NoteWorkingFolder::isPlainFileName(name)) {
            qCWarning(lcVideo) << "reattach refused: odd take name" << name;
            return;
        }
        const QString target = QDir(m_owner->autoSavePath()).filePath(name);
        const QString part = target + QStringLiteral(".part");
        // QFile::copy() does not overwrite, so a part left by an earlier attempt would make it
        // fail.
        QFile::remove(part);
        std::error_code error;
        // The copy grows under another name and takes the take's name only when complete, so a
        // half-written movie never stands there. std::filesystem::rename() replaces a target that
        // exists, which QFile::rename() would refuse. Either step's failure ends up in `error`.
        if (QFile::copy(chosen, part))
            std::filesystem::rename(QFile::encodeName(part).toStdString(),
                                    QFile::encodeName(target).toStdString(), error);
        else
            error = std::make_error_code(std::errc::io_error);
        if (error) {
            QFile::remove(part);
            qCWarning(lcVideo) << "reattach copy failed" << chosen << target;
            showNotice(tr("The video could not be copied into the note."));
            return;
        }
        const QString missing = url.toString(QUrl::FullyEncoded);
        const QString now = QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded);
        // Replaces each entry with this address, as the list may name the same take more than
        // once.
        for (QString &entry : m_playList)
            if (entry == missing)
                entry = now;
        m_fileURL = QUrl(now);
        rebuildTimeline(false);
        // The play list now names the copy, which is a change to the note.
        m_owner->undoLists()->addBlankUndo();
        m_owner->setHasEdited(true);
    });
    box->open();
}

void SimpleVideoView::showLinkProblem()
{
    auto *box = new QMessageBox(
        QMessageBox::Warning, QString(),
        tr("The video could not be loaded. Make sure this is a link to the actual video, not the page "
           "containing the video."),
        QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *more = box->addButton(tr("More information"), QMessageBox::HelpRole);
    connect(box, &QMessageBox::finished, this, [box, more] {
        if (box->clickedButton() == more)
            QDesktopServices::openUrl(
                QUrl(QStringLiteral("https://duckduckgo.com/?q=download+a+video+from+a+website")));
    });
    box->open();
}

void SimpleVideoView::showPlaybackProblem(const QString &reason)
{
    // Made at the first problem and reused after that. It takes neither focus nor text selection,
    // so typing in the note goes on undisturbed.
    if (!m_playbackProblem) {
        m_playbackProblem = new QLabel(this);
        m_playbackProblem->setObjectName(QStringLiteral("playbackProblem"));
        m_playbackProblem->setWordWrap(true);
        m_playbackProblem->setFocusPolicy(Qt::NoFocus);
        m_playbackProblem->setTextInteractionFlags(Qt::NoTextInteraction);
        m_playbackProblem->setMargin(6);
        m_playbackProblem->setStyleSheet(
            QStringLiteral("color: white; background: rgba(120, 20, 20, 210); border-radius: 4px;"));
    }
    // A blank reason would leave empty brackets in the sentence.
    const QString why = reason.trimmed().isEmpty() ? tr("unknown error") : reason.trimmed();
    m_playbackProblem->setText(
        tr("This recording cannot be played (%1). The file may be damaged, or this computer may lack "
           "the decoder it needs. The note's text and drawings can still be edited.")
            .arg(why));
    m_playbackProblem->show();
    m_playbackProblem->raise();
    // The label's height depends on how its new text wraps.
    layOut();
}

void SimpleVideoView::showNotice(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Information, QString(), text, QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---------------------------------------------------------------------------------------------
// Time

double SimpleVideoView::duration() const
{
    double d = m_player->duration();
    // The running take is not in the player's timeline yet, so its seconds are added: 60 s of
    // earlier takes and 12 s of this one give 72. Without a note the view counts on its own takes.
    if (m_recording) {
        const NoteVideo *takes = m_owner ? &m_owner->video() : m_ownVideo.data();
        if (takes)
            d += takes->takeSeconds();
    }
    return d;
}

double SimpleVideoView::currentTime() const
{
    // While recording, the present moment is the end of everything recorded so far.
    if (m_recording)
        return duration();
    if (m_webVideoPlayer)
        return m_webVideoTime;
    // With nothing loaded the answer is -1, which a caller can tell from the start of a movie at
    // 0.
    if (m_player->timeline().count() == 0)
        return -1.0;
    return m_player->currentTime();
}

void SimpleVideoView::setCurrentTime(double time)
{
    // A page can only be asked by script to seek; m_webVideoTime follows with the next poll. Times
    // below 0 count as 0 on both ways.
    if (m_webVideoPlayer) {
        m_webVideoPlayer->runJavaScript(WebVideoSite::seekScript(std::max(0.0, time)), {});
        return;
    }
    qCDebug(lcVideo) << "Seek to" << time;
    // On the moment itself: a click on a word brings back what was said as it was typed, not the
    // whole second after it.
    m_player->setCurrentTime(std::max(0.0, time));
    updateTime();
}

bool SimpleVideoView::isPlaying() const
{
    return m_player->isPlaying();
}

void SimpleVideoView::updateState()
{
    const double d = duration();
    const double t = currentTime();
    // A slider under the user's hand is left alone, or it would jump back to the playing position.
    // The test of d avoids a division by zero. At 30 s of 120 s the slider stands at 250.
    if (!m_position->isSliderDown() && d > 0)
        m_position->setValue(int(std::lround(t / d * 1000.0)));
    if (m_player->isPlaying()) {
        m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    } else {
        m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    }
    updateTime();
}

QString SimpleVideoView::timeText() const
{
    return m_time->text();
}

void SimpleVideoView::updateTime()
{
    // No movie and no take under way, or a take still waiting for its screen to be chosen: there
    // is no time to show.
    if (m_playList.isEmpty() && (video().runningTake().isEmpty() || m_waitingForScreen)) {
        m_time->setText(QStringLiteral("--:--"));
        return;
    }
    // During a take or its preview there is no position within a movie, so only the total length
    // appears.
    if (m_recording || previewShown()) {
        m_time->setText(minutesSeconds(duration()));
        return;
    }
    const double d = duration();
    // During a drag the text follows the slider and not the player, which may still be seeking.
    // Position 500 of a 90 s movie shows "00:45 / 01:30".
    const double shown = m_position->isSliderDown() ? m_position->value() * d / 1000.0 : currentTime();
    m_time->setText(minutesSeconds(shown) + QStringLiteral(" / ") + minutesSeconds(d));
}

void SimpleVideoView::positionChange(int value)
{
    const double t = duration() * value / 1000.0;
    // Each new move cancels the waiting seek, so only the one armed by the last move can fire.
    m_sliderTimer.stop();
    // Many moves in one drag: a trailing seek makes sure the last position is shown.
    if (++m_sliderMoves >= 16) {
        m_sliderTarget = t;
        m_sliderTimer.start();
    }
    setCurrentTime(t);
}

void SimpleVideoView::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch is 120 units and moves one second; finer wheels move parts of one, 60
    // units half a second. Turning up goes back in time. A sideways turn wins over an upright one.
    const QPointF delta = QPointF(event->angleDelta()) / 120.0;
    const double t = currentTime();
    setCurrentTime(delta.x() != 0 ? t + delta.x() : t - delta.y());
    event->accept();
}

void SimpleVideoView::playPauseToggle()
{
    if (m_recording)
        return; // the take ends with the record button
    if (previewShown()) {
        leavePreview();
        return;
    }
    // The icon is changed at once here and below, without waiting for the next updateState().
    if (m_player->isPlaying()) {
        m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        m_player->pause();
        return;
    }
    // At the end, play starts over. Without the length test, an unknown length of 0 would count as
    // being at the end.
    if (duration() > 0 && currentTime() >= duration())
        m_player->setCurrentTime(0);
    // The speed may have been chosen while paused, so it is handed over at each start.
    m_player->setRate(m_playbackSpeed);
    m_player->play();
    m_play->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
}

void SimpleVideoView::setRate(float rate)
{
    // Drops zero, negative and NaN speeds; pausing has its own call.
    if (!(rate > 0))
        return;
    m_playbackSpeed = rate;
    m_player->setRate(rate);
}

void SimpleVideoView::rateChanged(int index)
{
    static const float rates[] = {0.66f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f};
    // Index 5, "125%", gives 1.25. An index outside the table, such as -1 for no choice, means
    // normal speed.
    setRate(index >= 0 && index < 7 ? rates[index] : 1.0f);
}

// Gives the movie's current frame alone, without controls or labels. It is null when the player
// has no frame, and the caller has to expect that.
QImage SimpleVideoView::imageWithSubviews()
{
    const QImage frame = m_player->snapshot();
    if (frame.isNull())
        qCWarning(lcVideo) << "no frame to photograph" << m_fileURL;
    return frame;
}

// ---------------------------------------------------------------------------------------------
// Closing

void SimpleVideoView::stop()
{
    // The take ends first, while its recorder still belongs to this pane; the loop below cuts that
    // link.
    if (m_recording)
        endTake();
    for (AVRecorderDocument *recorder : findChildren<AVRecorderDocument *>()) {
        // Cleared before the capture stops, so that the recorder no longer has this pane to turn
        // to while it stops.
        recorder->setOwner(nullptr);
        recorder->stopCapture();
    }
    m_avrecorder = nullptr;
    hidePreview();
    m_timeUpdate.stop();
    m_player->pause();
    m_stopped = true;
    m_positionTimer.stop();
    // A seek still waiting from a drag must not reach the player after it has been paused.
    // m_playList stays as it is, so playList() can still be asked after stopping.
    m_sliderTimer.stop();
    m_webVideoTimer.stop();
    if (m_webVideoPlayer)
        m_webVideoPlayer->stopLoading();
    if (m_exporter)
        m_exporter->cancel();
}
