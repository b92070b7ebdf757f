#include "RecordingControls.h"

#include "AppIcons.h"
#include "BarNotice.h"
#include "BarNoticeArea.h"
#include "FontSizePopup.h"
#include "MediaLog.h"
#include "MyDocument.h"
#include "NoteAudio.h"
#include "PulseButton.h"
#include "UISegmentedControl.h"
#include "UserDefaults.h"
#include "VolumeView.h"

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

void placeFromBottom(QWidget *bar, QWidget *child, int x, int y, int w, int h)
{
    child->setGeometry(x, bar->height() - y - h, w, h);
}

} // namespace

RecordingControls::RecordingControls(NoteTransport *transport, QWidget *parent)
    : QWidget(parent), m_transport(transport)
{
    Q_ASSERT(transport);

    m_timecode = new QLabel(this);
    m_timecode->setObjectName("timecode");
    m_timecode->setAlignment(Qt::AlignCenter);

    m_recordSimple = new PulseButton(this);
    m_recordSimple->setObjectName("recordSimple");
    m_recordSimple->setIcon(
        AppIcons::themedIcon(QStringLiteral("media-playback-stop"), QStringLiteral("media-stop")));
    m_recordSimple->setFlat(true);
    m_recordSimple->setToolTip(tr("Stop Recording"));
    m_recordSimple->setPulsing(true);
    // The user types into the page while a take runs: a click on Stop leaves the keys there.
    m_recordSimple->setFocusPolicy(Qt::NoFocus);
    connect(m_recordSimple, &QPushButton::clicked, this, [this] { record(); });

    // Made like the visible controls but never shown; the operations that name them reach them.
    m_record = new QToolButton(this);
    m_record->setObjectName("record");
    m_record->setIcon(
        AppIcons::themedIcon(QStringLiteral("media-playback-pause"), QStringLiteral("media-pause")));
    m_record->setAutoRaise(true);
    connect(m_record, &QToolButton::clicked, this, [this] { record(); });
    m_fontSizes = new FontSizePopup(this);
    m_fontSizes->setObjectName("fontSizes");
    m_record->hide();
    m_fontSizes->hide();

    m_volume = new VolumeView(this);

    const QList<QIcon> icons{
        AppIcons::icon(QStringLiteral("tool-text")), AppIcons::icon(QStringLiteral("tool-pen")),
        AppIcons::icon(QStringLiteral("tool-highlighter")), AppIcons::icon(QStringLiteral("tool-photo"))};
    m_recordModes = new UISegmentedControl(
        icons, {tr("Text tool"), tr("Drawing Tool"), tr("Highlighter tool"), tr("Photo tool")}, this);
    // Selecting in code sends nothing: the note's own mode switch keeps these segments in step.
    m_recordModes->setSelectedSegment(1);
    connect(m_recordModes, &UISegmentedControl::selectedSegmentChanged, this, [this] { changeMode(); });

    const UserDefaults &defaults = UserDefaults::standard();
    m_showingVolume = !defaults.contains("showVolume") || defaults.boolForKey("showVolume");
    m_volume->setVisible(m_showingVolume);

    showTime(tr("Paused"), 0.0f);
    resize(600, 70);

    connect(transport, &NoteTransport::recordingProgress, this, &RecordingControls::showProgress);
    connect(transport, &NoteTransport::recordingChanged, this, &RecordingControls::recordingChanged);
    m_state = transport->recordingState();
    m_offset = transport->recordOffset();
}

RecordingControls::~RecordingControls()
{
    delete m_silenceNotice; // lives in the window, which may outlast the bar
    // The window is going: a running take ends with it, through its note when the bar has one.
    if (m_transport) {
        disconnect(m_transport, nullptr, this, nullptr);
        if (!m_owner || !m_owner->audio().endTake())
            m_transport->endTake();
    }
}

void RecordingControls::setRecordOffset(float seconds)
{
    if (m_transport)
        m_transport->setRecordOffset(seconds); // reported back between takes
}

void RecordingControls::showTime(const QString &state, float seconds)
{
    const int minutes = int(seconds / 60.0f);
    const int rest = int(seconds - 60.0f * float(minutes));
    const QString clock =
        QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
    const bool longer = clock.size() != m_clockText.size();
    m_clockText = clock;
    m_timecode->setText(state + QLatin1Char(' ') + clock);
    if (longer) // a hundredth minute needs room
        layOut();
}

QString RecordingControls::timecodeText() const
{
    return m_timecode->text();
}

void RecordingControls::record()
{
    if (m_owner)
        m_owner->audio().recordMenuItem();
}

void RecordingControls::recordingChanged(bool recording)
{
    m_state.recording = recording;
    if (!recording) {
        hideSilenceNotice(); // it spoke of the take that ended
        return;
    }
    // A new take: warned of silence afresh, and its time shown once the first report comes.
    m_dismissedSilence = false;
    m_lastlvl = 0;
    showTime(tr("Paused"), recordOffset());
}

void RecordingControls::showProgress(const NoteTransport::RecordingState &state)
{
    m_state = state;
    if (!state.recording) {
        m_offset = state.time;
        showTime(tr("Paused"), float(state.time));
        m_volume->setValue(0.0f);
        return;
    }
    const float t = float(state.time);
    const float level = state.level;
    // The meter reads 0 until the input has delivered its first buffer, which a sound server
    // may take well over half a second to do: only reports after it count as silence.
    const int zeroBuffers = state.zeroBuffers;
    const int soundBuffers = state.soundBuffers;
    if (level == 0.0f && zeroBuffers + soundBuffers > 0)
        ++m_lastlvl;
    else
        m_lastlvl = 0;
    const bool silentBuffers = zeroBuffers > 10 && soundBuffers < 5;
    const bool warning = m_silenceNotice && !m_silenceNotice->isHidden();
    if (warning && soundBuffers >= m_soundBuffersAtNotice + kSoundBuffersToClear) {
        // Sound came back: the warning goes, and comes again if the input falls silent again.
        hideSilenceNotice();
    } else if (!warning && !m_dismissedSilence && (silentBuffers || m_lastlvl > kSilentTicks)) {
        // Put away by the user, it stays away for the rest of the take; the take records on
        // while it is up.
        m_soundBuffersAtNotice = soundBuffers;
        QString text =
            tr("WARNING: The recorded audio contains sections of complete silence. We recommend that you "
               "check your microphone settings and then restart the recording:\n\n1. Open your desktop's "
               "Sound settings\n2. Select the input (recording) devices\n3. Check that there’s a mic "
               "selected, its input volume isn't set to zero or muted, and that the input level moves "
               "when you make noise.");
        const QString support = UserDefaults::standard().objectForKey("SupportEmailAddress").toString();
        if (!support.isEmpty())
            text += tr("\n\nIf this message keeps appearing, please contact %1.").arg(support);
        // A notice, not an alert: the user is typing during the take, and an alert would take
        // the keys (the letters of the word, the space bar pressing its button).
        showSilenceNotice(text);
    }
    const float shown = std::isnan(level) ? 0.0f : level;
    m_volume->setValue(0.5f * shown + 0.5f * m_volume->value());
    showTime(tr("Recording"), t);
}

void RecordingControls::showSilenceNotice(const QString &text)
{
    if (!m_silenceNotice) {
        m_silenceNotice = new BarNotice(QStringLiteral("silenceNotice"), this, m_noticeArea);
        connect(m_silenceNotice, &BarNotice::dismissed, this, [this] { m_dismissedSilence = true; });
    }
    m_silenceNotice->showText(text);
}

void RecordingControls::hideSilenceNotice()
{
    if (m_silenceNotice)
        m_silenceNotice->hide();
}

void RecordingControls::setNoticeArea(BarNoticeArea *area)
{
    m_noticeArea = area;
    if (m_silenceNotice)
        m_silenceNotice->setArea(area);
}

QWidget *RecordingControls::silenceNotice() const
{
    return m_silenceNotice && m_silenceNotice->isVisible() ? m_silenceNotice : nullptr;
}

QWidget *RecordingControls::stopButton() const
{
    return m_recordSimple;
}

void RecordingControls::hideVolume()
{
    m_showingVolume = !m_showingVolume;
    m_volume->setVisible(m_showingVolume);
    UserDefaults::standard().setBoolForKey(m_showingVolume, "showVolume");
    layOut(); // the time text may use the meter's room
}

void RecordingControls::updateFontSelection(float size)
{
    qCDebug(lcMedia) << "Now have" << m_fontSizes->selectSize(size) << "selected";
}

void RecordingControls::selectMode(int mode)
{
    const QSignalBlocker quiet(m_recordModes);
    m_recordModes->setSelectedSegment(mode);
}

int RecordingControls::selectedMode() const
{
    return m_recordModes->selectedSegment();
}

void RecordingControls::changeMode()
{
    emit modeChanged(m_recordModes->selectedSegment() + 1);
}

void RecordingControls::setKVQMode(bool compact)
{
    m_KVQMode = compact;
    layOut();
}

void RecordingControls::setViewOnly(bool viewOnly)
{
    m_viewOnly = viewOnly;
    layOut();
}

void RecordingControls::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void RecordingControls::layOut()
{
    const int W = width();
    const bool modesShown = !m_KVQMode && !m_viewOnly;
    if (!m_KVQMode) {
        placeFromBottom(this, m_record, 5, 7, 52, 29);
        placeFromBottom(this, m_fontSizes, 185, 6, 57, 30);
        placeFromBottom(this, m_recordSimple, 0, 4, 60, 34);
        placeFromBottom(this, m_volume, 5, 40, W - 10, 27);
        m_volume->setVisible(m_showingVolume);
        placeFromBottom(this, m_recordModes, W - 157, 7, 152, 30);
        // The text shares its row with the record button and the tool segments.
        const int left = m_viewOnly ? 0 : 62;
        const int right = modesShown ? W - 161 : W - 4;
        if (W >= 380)
            placeTimecode(QRect(42, 11, 153, 20), left, right);
        else
            placeTimecode(QRect(0, 11, W - 56, 20), left, right);
    } else {
        const int lift = W >= 600 ? 0 : 35;
        placeFromBottom(this, m_recordSimple, 4, 43 + lift, 60, 34);
        // Between the record button and the meter. The clock comes first: on a narrow page the
        // meter keeps to what the clock at its smallest leaves on its right, and steps aside when
        // that is too little to read.
        const int left = m_viewOnly ? 0 : 68;
        QFont smallest = m_timecode->font();
        smallest.setPointSize(kTimecodeMinimumPointSize);
        const int meterX = std::max(W - 215, left + timecodeWidth(smallest) + 4);
        const int meterWidth = W - 10 - meterX;
        const bool meterShown = m_showingVolume && meterWidth >= kMinimumMeterWidth;
        m_volume->setVisible(meterShown);
        if (meterShown)
            placeFromBottom(this, m_volume, meterX, 48 + lift, meterWidth, 27);
        placeTimecode(QRect(80, 41 + lift, 100, 40), left, meterShown ? meterX - 4 : W - 4);
    }
    m_recordModes->setVisible(modesShown);
    m_recordSimple->setVisible(!m_viewOnly);
}

int RecordingControls::timecodeWidth(const QFont &font) const
{
    // Both states at the current time, so the text does not jump when a take starts or ends.
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &state : {tr("Recording"), tr("Paused")})
        widest = std::max(widest, metrics.horizontalAdvance(state + QLatin1Char(' ') + m_clockText));
    return widest + 2 * m_timecode->margin() + 4;
}

// frame: the text's usual place (x, y from the bottom, width, height). A text wider than that
// grows around its centre into the free span [left, right] of its row, and only when the span is
// too narrow for it does the font get smaller.
void RecordingControls::placeTimecode(const QRect &frame, int left, int right)
{
    QFont font = m_timecode->font();
    font.setPointSize(kTimecodePointSize);
    const int span = std::max(0, right - left);
    while (font.pointSize() > kTimecodeMinimumPointSize && timecodeWidth(font) > span)
        font.setPointSize(font.pointSize() - 1);
    m_timecode->setFont(font);

    const int width = std::max(timecodeWidth(font), std::min(frame.width(), span));
    int x = frame.x() + frame.width() / 2 - width / 2;
    x = std::max(left, std::min(x, right - width));
    const int height = std::max(frame.height(), QFontMetrics(font).height());
    const int y = frame.y() + frame.height() / 2 - height / 2;
    placeFromBottom(this, m_timecode, x, y, width, height);
}
