/*
 * Draws the playback bar and turns its clicks and drags into commands to a NoteTransport. Control
 * runs in a loop: a handler calls the transport, playbackChanged brings a report to showState, and
 * showState stores it in m_state and redraws from it. The handlers leave m_state alone, so what
 * they read there is the last report and not what they have just asked for. Commands to the
 * transport or the owner are dropped once that object is gone. layOut places the children for both
 * the normal and the compact form, and has to run again whenever size, form, view-only state or
 * the "Not recording" text changes.
 */
#include "AudioControls.h"

#include "AppIcons.h"
#include "BarNotice.h"
#include "BarNoticeArea.h"
#include "FontSizePopup.h"
#include "MSlider.h"
#include "MyDocument.h"
#include "NoteAudio.h"
#include "UISegmentedControl.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// Stored frames count from the bottom-left corner; widgets from the top-left.
void placeFromBottom(QWidget *bar, QWidget *child, int x, int y, int w, int h)
{
    // In a bar 70 high, a child at y 40 with height 25 gets its top edge at 70 - 40 - 25 = 5. The
    // result holds only for the bar's present height, so a resize has to place the children again.
    child->setGeometry(x, bar->height() - y - h, w, h);
}

// Transport images: the desktop theme's where it has them, else ours.
QIcon transportIcon(const char *themeName, const char *ownName)
{
    return AppIcons::themedIcon(QLatin1String(themeName), QLatin1String(ownName));
}

QToolButton *makeButton(QWidget *parent, const QIcon &icon, const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// The transport must not be null: it is used here directly, while later commands go through the
// guarded pointer. Reports are connected only after the children exist, because showState writes
// to them, and the stored preferences are sent last so that the reports they cause are drawn too.
AudioControls::AudioControls(NoteTransport *transport, QWidget *parent)
    : QWidget(parent), m_transport(transport)
{
    Q_ASSERT(transport);
    connect(transport, &QObject::destroyed, this, &AudioControls::stopTimers);

    const QIcon recordIcon = transportIcon("media-record", "media-record");
    m_recordSimple = makeButton(this, recordIcon, tr("Record"));
    m_recordSimple->setObjectName("recordSimple");
    connect(m_recordSimple, &QToolButton::clicked, this, &AudioControls::recordMode);

    // Made like the visible controls but never shown; the operations that name them reach them.
    m_record = makeButton(this, recordIcon, tr("Record"));
    m_record->setObjectName("record");
    connect(m_record, &QToolButton::clicked, this, &AudioControls::recordMode);

    m_position = new MSlider(this);
    m_position->setObjectName("position");
    m_position->setFocusPolicy(Qt::NoFocus); // the keys stay with the page
    connect(m_position, &QSlider::valueChanged, this, &AudioControls::positionChange);

    m_playIcon = transportIcon("media-playback-start", "media-play");
    m_pauseIcon = transportIcon("media-playback-pause", "media-pause");
    m_play = makeButton(this, m_playIcon, tr("Start Playing"));
    m_play->setObjectName("play");
    connect(m_play, &QToolButton::clicked, this, &AudioControls::play);

    m_playSimple = new UISegmentedControl({m_playIcon}, {tr("Start Playing")}, this);
    m_playSimple->setObjectName("playSimple");
    connect(m_playSimple, &UISegmentedControl::selectedSegmentChanged, this, &AudioControls::play);

    // The style's speaker images are made when the button first shows: making one loads the
    // image-format plugins, which nothing else of the launch needs.
    const QPointer<AudioControls> bar(this);
    // An icon may be asked for its image after the bar has gone, hence the guarded pointer: the
    // maker then falls back to the application's style.
    const auto styleIcon = [bar](QStyle::StandardPixmap image) {
        return AppIcons::deferred(
            [bar, image] { return (bar ? bar->style() : QApplication::style())->standardIcon(image); });
    };
    m_ampOnIcon = styleIcon(QStyle::SP_MediaVolume);
    m_ampOffIcon = styleIcon(QStyle::SP_MediaVolumeMuted);
    m_amp = makeButton(this, QIcon(), tr("Amplifier"));
    m_amp->setObjectName("amp");
    m_amp->setCheckable(true);
    connect(m_amp, &QToolButton::clicked, this, &AudioControls::amp);

    m_fontSizes = new FontSizePopup(this);
    m_fontSizes->setObjectName("fontSizes");
    // An explicit hide keeps these four hidden when the bar itself is shown; children that were
    // never hidden would appear along with it.
    for (QWidget *unplaced : std::initializer_list<QWidget *>{m_record, m_playSimple, m_amp, m_fontSizes})
        unplaced->hide();

    // Held down, the skips repeat after 0.5 s every 2 s.
    m_rwd = makeButton(this, transportIcon("media-seek-backward", "media-rewind"), tr("Back 16 seconds"));
    m_ffwd =
        makeButton(this, transportIcon("media-seek-forward", "media-fast-forward"), tr("Forward 14 seconds"));
    for (QToolButton *skip : {m_rwd, m_ffwd}) {
        skip->setAutoRepeat(true);
        skip->setAutoRepeatDelay(500);
        skip->setAutoRepeatInterval(2000);
    }
    m_rwd->setObjectName("rwd");
    m_ffwd->setObjectName("ffwd");
    connect(m_rwd, &QToolButton::clicked, this, &AudioControls::rwd);
    connect(m_ffwd, &QToolButton::clicked, this, &AudioControls::ffwd);

    m_timeIn = new QLabel(QStringLiteral("00:00"), this);
    m_timeIn->setAlignment(Qt::AlignCenter);
    m_timeOut = new QLabel(QStringLiteral("00:00"), this);
    m_timeOut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel *label : {m_timeIn, m_timeOut}) {
        QFont font = label->font();
        font.setPointSize(14);
        label->setFont(font);
    }

    const QList<QIcon> icons{
        AppIcons::icon(QStringLiteral("tool-touch")), AppIcons::icon(QStringLiteral("tool-text")),
        AppIcons::icon(QStringLiteral("tool-pen")), AppIcons::icon(QStringLiteral("tool-highlighter")),
        AppIcons::icon(QStringLiteral("tool-photo"))};
    m_playModes = new UISegmentedControl(
        icons,
        {tr("Touch tool - click on a word or drawing to jump to the time in the recording when it was made."),
         tr("Text tool"), tr("Pen Tool"), tr("Highlighter tool"), tr("Photo tool")},
        this);
    // Selected before the signal is connected, so the initial choice is not announced as
    // modeChanged.
    m_playModes->setSelectedSegment(0);
    connect(m_playModes, &UISegmentedControl::selectedSegmentChanged, this,
            [this](int segment) { emit modeChanged(segment); });

    m_sliderTimer = new QTimer(this);
    // Each late slider change restarts this one-shot timer, so a drag is followed by one settling
    // seek, kSliderSettleMs after its last change.
    m_sliderTimer->setSingleShot(true);
    m_sliderTimer->setInterval(kSliderSettleMs);
    connect(m_sliderTimer, &QTimer::timeout, this, [this] { setCurrentTime(m_sliderTarget); });
    // Comes after the children are made, because the resize leads to layOut, which dereferences
    // them.
    resize(600, 70);

    // From here on the bar draws every report; the first is the transport's state now.
    connect(transport, &NoteTransport::playbackChanged, this, &AudioControls::showState);
    showState(transport->playbackState());
    // showState refreshes the controls and the amplifier button only for values that differ from
    // the previous report. A first report equal to the default state would leave both undrawn, so
    // they are set here once regardless.
    setControlsEnabled();
    updateAmpButton();
    // The amplifier is on unless the user turned it off; noise reduction is off unless turned on.
    const UserDefaults &defaults = UserDefaults::standard();
    // With no stored "AmpPreference" the first test is already true and the amplifier goes on; a
    // stored false fails both tests and turns it off.
    transport->setAmplifying(!defaults.contains("AmpPreference") || defaults.boolForKey("AmpPreference"));
    transport->setReducingNoise(defaults.boolForKey("NoiseReductionPreference"));
}

AudioControls::~AudioControls()
{
    delete m_playbackNotice; // lives in the window, which may outlast the bar
    stopTimers();
    // The window is going: its note stops playing.
    if (m_transport) {
        // Disconnected before stop, so that a report caused by stopping cannot reach showState
        // during destruction and make the notice anew just after it was deleted.
        disconnect(m_transport, nullptr, this, nullptr);
        m_transport->stop();
    }
}

// Fractions are cut off, not rounded: 125.7 gives 2 minutes and a rest of 5, shown as "2:05".
// Minutes are not padded and there are no hours, so 3600 reads "60:00".
QString AudioControls::formatTime(float seconds)
{
    const int minutes = int(seconds / 60.0f);
    const int rest = int(seconds - float(minutes) * 60.0f);
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

QString AudioControls::timeInText() const
{
    return m_timeIn->text();
}

QString AudioControls::timeOutText() const
{
    return m_timeOut->text();
}

// Also brings the playback notice up to date, so a caller that runs this need not call
// updatePlaybackNotice as well.
void AudioControls::setControlsEnabled()
{
    // While the recordings come out of the note file the buttons take commands (the note runs them
    // once they are out); the slider has no length to go by yet.
    const bool any = m_state.totalDuration != 0.0;
    for (QWidget *w : std::initializer_list<QWidget *>{m_play, m_playSimple, m_rwd, m_ffwd, m_amp})
        w->setEnabled(any || m_state.recordingsLoading);
    m_position->setEnabled(any);
    updatePlaybackNotice();
}

// Recordings that could not be opened, and recordings whose player failed with the player's
// reason. A failure reported anew (playback asked of a failed recording) brings the notice back
// after the user dismissed it.
void AudioControls::updatePlaybackNotice()
{
    const QStringList &unplayable = m_state.unplayablePaths;
    const QList<AudioTimeline::PlaybackFailure> &failures = m_state.playbackFailures;
    // The list of paths may be shorter than the number of recordings it stands for, so the larger
    // of the two counts is taken. With a count of 1000 and 3 paths, the total is 1000 and the text
    // names 3 files and then "997 more".
    const qsizetype unplayableCount = std::max(m_state.unplayableCount, unplayable.size());
    const int count = int(unplayableCount + failures.size());
    m_position->setToolTip(count == 0 ? QString()
                                      : tr("%n recording(s) of this note cannot be played.", nullptr, count));
    if (count == 0) {
        // Only hidden, so that showPlaybackNotice can use the same notice again for a later
        // failure.
        if (m_playbackNotice)
            m_playbackNotice->hide();
        return;
    }
    QStringList sentences;
    if (unplayableCount > 0) {
        // The first few by name: a note may list recordings by the thousand.
        QStringList names;
        for (const QString &path : unplayable)
            names << QFileInfo(path).fileName();
        if (unplayableCount > unplayable.size())
            names << tr("%n more", nullptr, int(unplayableCount - unplayable.size()));
        sentences << tr("%n recording(s) of this note cannot be played (%1): the file may be damaged or "
                        "missing, or this computer may lack the decoder it needs.",
                        nullptr, int(unplayableCount))
                         .arg(names.join(QStringLiteral(", ")));
    }
    for (const AudioTimeline::PlaybackFailure &failure : failures) {
        // The player's reason may bring its own full stop, and the sentence adds one. Stripping
        // them turns "No decoder.." into "No decoder", which then ends in a single stop.
        QString reason = failure.reason.trimmed();
        while (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        sentences
            << tr("The recording %1 cannot be played: %2.").arg(QFileInfo(failure.path).fileName(), reason);
    }
    sentences << tr("The note's text and its other recordings can still be used.");
    showPlaybackNotice(sentences.join(QLatin1Char(' ')));
}

void AudioControls::showPlaybackNotice(const QString &text)
{
    // The notice lives in the window and may be destroyed apart from the bar. The guarded pointer
    // is then null, and the next failure makes a new one in the current area.
    if (!m_playbackNotice)
        m_playbackNotice = new BarNotice(QStringLiteral("playbackNotice"), this, m_noticeArea);
    m_playbackNotice->showText(text);
}

void AudioControls::setNoticeArea(BarNoticeArea *area)
{
    // Kept even while there is no notice, since one made later takes its area from here; a notice
    // that exists already is moved at once.
    m_noticeArea = area;
    if (m_playbackNotice)
        m_playbackNotice->setArea(area);
}

QWidget *AudioControls::playbackNotice() const
{
    // isVisible also needs the window to be showing, so this is null for a notice in a hidden
    // window, even one that was not put away.
    return m_playbackNotice && m_playbackNotice->isVisible() ? m_playbackNotice.data() : nullptr;
}

// The label is made on the first call with true; clearing before that does nothing. Later calls
// reuse it, and layOut then swaps it with the slider and the elapsed time.
void AudioControls::setNotRecording(bool shown)
{
    if (shown && !m_notRecording) {
        m_notRecording = new QLabel(tr("Not recording"), this);
        m_notRecording->setObjectName(QStringLiteral("notRecording"));
        m_notRecording->setAlignment(Qt::AlignCenter);
        QFont font = m_notRecording->font();
        font.setPointSize(14);
        font.setBold(true);
        m_notRecording->setFont(font);
        m_notRecording->setAutoFillBackground(true);
    }
    if (!m_notRecording)
        return;
    m_notRecording->setVisible(shown);
    layOut();
}

QWidget *AudioControls::notRecording() const
{
    // Tests isHidden rather than isVisible, so the answer stays the same while the bar itself is
    // hidden, for example behind the recording bar.
    return m_notRecording && !m_notRecording->isHidden() ? m_notRecording : nullptr;
}

void AudioControls::updatePlayButton()
{
    // Goes by paused alone and does not look at playing, so the report has to say paused whenever
    // the button should offer to play.
    const QIcon &icon = m_state.paused ? m_playIcon : m_pauseIcon;
    m_play->setIcon(icon);
    m_playSimple->setImageForSegment(icon, 0);
}

// Commands go to the transport; every view of it redraws from the report that follows.
void AudioControls::setCurrentTime(float time)
{
    if (m_transport)
        m_transport->setCurrentTime(time);
}

void AudioControls::pause()
{
    if (m_transport)
        m_transport->pause();
}

void AudioControls::play()
{
    // The one-segment control acts as a momentary button.
    m_playSimple->setSelectedSegment(-1);
    if (m_transport)
        m_transport->play();
}

void AudioControls::ffwd()
{
    if (m_transport)
        m_transport->ffwd();
}

void AudioControls::rwd()
{
    if (m_transport)
        m_transport->rwd();
}

void AudioControls::ffwd3()
{
    if (m_transport)
        m_transport->ffwd3();
}

void AudioControls::rwd3()
{
    if (m_transport)
        m_transport->rwd3();
}

void AudioControls::recordMode()
{
    // play toggles, so it may be called only while sound is running; on a paused note it would
    // start playback just before the recording.
    if (m_state.playing && !m_state.paused)
        play(); // pauses
    if (m_owner)
        m_owner->audio().recordMode();
}

void AudioControls::loadAudioFiles(QStringList *paths)
{
    if (m_transport)
        m_transport->loadAudioFiles(paths);
}

void AudioControls::updateAudioFiles()
{
    if (m_transport)
        m_transport->updateAudioFiles();
}

void AudioControls::stop()
{
    if (m_transport)
        m_transport->stop();
}

// Drops a settling seek that is still waiting. It also runs when the transport is destroyed, as
// the seek would have no receiver.
void AudioControls::stopTimers()
{
    m_sliderTimer->stop();
}

void AudioControls::cleanForReuse()
{
    if (m_transport)
        m_transport->cleanForReuse();
}

void AudioControls::setAmplifying(bool on)
{
    if (m_transport)
        m_transport->setAmplifying(on);
}

void AudioControls::setReducingNoise(bool on)
{
    if (m_transport)
        m_transport->setReducingNoise(on);
}

void AudioControls::updateAmpButton()
{
    m_amp->setChecked(m_state.amplifying);
    m_amp->setIcon(m_state.amplifying ? m_ampOnIcon : m_ampOffIcon);
}

void AudioControls::updateFontSelection(float size)
{
    m_fontSizes->selectSize(size);
}

// Asks for the opposite of the last report, not of the button's check mark, which the click has
// already flipped.
void AudioControls::amp()
{
    setAmplifying(!m_state.amplifying);
    UserDefaults &defaults = UserDefaults::standard();
    if (!defaults.contains("AmpPopup")) {
        // Stored before the alert goes out, so the explanation comes up only once, even if the
        // button is used again while it shows.
        defaults.setIntegerForKey(1, "AmpPopup");
        if (m_state.playing && !m_state.paused)
            play(); // pauses while the explanation is up
        emit alertRequested(
            tr("The amplifier automatically adjusts volume to make quiet sections louder. Disabling "
               "it may make voices harder to understand."));
    }
    // Stores the last reported state. The new setting is therefore saved only if the transport's
    // report has reached showState by now, as it does when the transport reports from within
    // setAmplifying.
    defaults.setBoolForKey(m_state.amplifying, "AmpPreference");
}

void AudioControls::setRate(float rate)
{
    if (m_transport)
        m_transport->setRate(rate);
}

void AudioControls::selectMode(int mode)
{
    // Keeps a mode set from outside from coming back as modeChanged, which is meant for the user's
    // own choice.
    const QSignalBlocker quiet(m_playModes);
    m_playModes->setSelectedSegment(mode);
}

void AudioControls::showState(const NoteTransport::PlaybackState &state)
{
    // Enabling the slider ends a drag in progress: only a change of the recordings does it.
    const bool recordingsChanged = state.totalDuration != m_state.totalDuration ||
                                   state.unplayablePaths != m_state.unplayablePaths ||
                                   state.unplayableCount != m_state.unplayableCount ||
                                   state.recordingsLoading != m_state.recordingsLoading;
    // Either change is enough: when playback fails again with the same list, a different
    // failureReports still brings the notice back.
    const bool failuresChanged =
        state.playbackFailures != m_state.playbackFailures || state.failureReports != m_state.failureReports;
    const bool ampChanged = state.amplifying != m_state.amplifying;
    // Stored after the comparisons, which need the old report, and before the update calls, which
    // read the new one from m_state.
    m_state = state;
    if (recordingsChanged)
        setControlsEnabled();
    else if (failuresChanged)
        updatePlaybackNotice();
    if (ampChanged)
        updateAmpButton();
    updatePlayButton();
    if (state.recordingsLoading) {
        m_timeIn->setText(QStringLiteral("00:00"));
        m_timeOut->setText(tr("Loading"));
        m_timeOut->setToolTip(tr("The recordings are being read from the note file."));
        return;
    }
    m_timeOut->setToolTip(QString());
    if (!state.hasPlayer) {
        m_timeIn->setText(QStringLiteral("00:00"));
        m_timeOut->setText(QStringLiteral("00:00"));
        return;
    }
    m_reactivePositionChange = true;
    const float total = float(state.totalDuration);
    const float now = float(state.currentTime);
    // The slider counts thousandths of the timeline: at 50.1 s of 200 s, p is 250.5. One step is
    // then 0.2 s, so at 50.15 s (250.75) the knob stays where it is. An empty timeline gives 0
    // instead of a division by zero.
    const double p = total > 0 ? double(now) / double(total) * 1000.0 : 0.0;
    // Only whole steps of 1/1000 of the timeline move the knob.
    if (std::floor(m_position->doubleValue()) != std::floor(p))
        m_position->setDoubleValue(p);
    m_timeIn->setText(formatTime(now));
    m_timeOut->setText(formatTime(total));
}

// Turns the slider's thousandths back into seconds: value 250 on a 200 s timeline seeks to 50 s.
// The seek goes out for each change; the delayed one comes on top of it.
void AudioControls::positionChange()
{
    m_reactivePositionChange = false;
    const float t = float(m_state.totalDuration) * float(m_position->value()) / 1000.0f;
    // A waiting seek holds an older target and would pull playback back after the seek made here.
    m_sliderTimer->stop();
    m_position->setCount(m_position->count() + 1);
    // A long drag ends with one more seek shortly after its last change.
    if (m_position->count() >= 16) {
        m_sliderTarget = t;
        m_sliderTimer->start();
    }
    setCurrentTime(t);
}

void AudioControls::setKVQMode(bool compact)
{
    m_KVQMode = compact;
    // The ticks stand 100 steps apart, one for each tenth of the timeline.
    m_position->setTickPosition(compact ? QSlider::TicksBelow : QSlider::NoTicks);
    m_position->setTickInterval(compact ? 100 : 0);
    layOut();
}

void AudioControls::setViewOnly(bool viewOnly)
{
    m_viewOnly = viewOnly;
    layOut();
}

void AudioControls::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void AudioControls::layOut()
{
    const int W = width();
    int playX = 102, playY = 7;
    if (!m_KVQMode) {
        placeFromBottom(this, m_position, 65, 40, W - 130, 25);
        placeFromBottom(this, m_timeIn, 5, 35, 60, 25);
        placeFromBottom(this, m_timeOut, W - 65, 35, 60, 25);
        placeFromBottom(this, m_playModes, W - 195, 7, 190, 30);
        placeFromBottom(this, m_recordSimple, 0, 4, 60, 34);
        if (m_theLine)
            m_theLine->hide();
    } else {
        // Below a width of 600 the whole transport row moves up by 35: at 600 the play button sits
        // 47 above the bottom edge, at 599 it sits at 82.
        const int lift = W >= 600 ? 0 : 35;
        playX = 110;
        playY = 47 + lift;
        placeFromBottom(this, m_position, 260, 50 + lift, W - 327, 25);
        placeFromBottom(this, m_timeIn, W >= 600 ? 200 : 196, 45 + lift, 60, 25);
        placeFromBottom(this, m_timeOut, W - 65, 45 + lift, 60, 25);
        placeFromBottom(this, m_recordSimple, 4, 43 + lift, 60, 34);
        // Made on the first compact layout and kept; the normal form only hides it.
        if (!m_theLine) {
            m_theLine = new QWidget(this);
            m_theLine->setAutoFillBackground(true);
            QPalette palette = m_theLine->palette();
            palette.setColor(QPalette::Window, Qt::darkGray);
            m_theLine->setPalette(palette);
        }
        placeFromBottom(this, m_theLine, 0, 42 + lift, W, 1);
        m_theLine->show();
    }
    placeFromBottom(this, m_record, 5, 7, 52, 29);
    placeFromBottom(this, m_playSimple, 5, 7, 60, 32);
    placeFromBottom(this, m_amp, 80, 5, 50, 30);
    placeFromBottom(this, m_fontSizes, 185, 6, 57, 30);
    placeFromBottom(this, m_play, playX, playY, 50, 30);
    placeFromBottom(this, m_rwd, playX - 48, playY, 50, 30);
    placeFromBottom(this, m_ffwd, playX + 38, playY, 50, 30);
    // The segments are placed only in the normal form, so in the compact one they must stay hidden
    // or they would show at an outdated position.
    m_playModes->setVisible(!m_KVQMode && !m_viewOnly);
    m_recordSimple->setVisible(!m_viewOnly);
    // Over the slider and the elapsed time, which it stands in for while it shows.
    const bool notRecording = m_notRecording && !m_notRecording->isHidden();
    // Uses the geometries set above, so it must follow the placing. In the normal form at width
    // 600 the time spans x 5 to 65 and the slider 65 to 535, which gives the text 5 to 535.
    if (notRecording) {
        const QRect over = m_position->geometry().united(m_timeIn->geometry());
        m_notRecording->setGeometry(over);
        m_notRecording->raise();
    }
    m_position->setVisible(!notRecording);
    m_timeIn->setVisible(!notRecording);
}
