// Every kind of movie plays in the running application as a user watches it: opened, Play pressed,
// its clock runs, its picture changes and its sound comes out with the picture; a click on a word
// typed meanwhile brings it to that moment and shows that moment's frame while paused. Each kind
// runs as a launch of its own on a private X server, with whatever OpenGL the machine has (Mesa's
// software renderer where it is installed, none elsewhere), and a private sound server whose null
// sink is the speakers: its monitor is recorded, so the test hears what a user would. A screen take
// is recorded in that launch and played back the same way.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"
#include "MovieTestFiles.h"
#include "NotePanes.h"

#include "NotePage.h"
#include "PrivateSoundServer.h"
#include "PulseButton.h"
#include "QtVideoPlayerBackend.h"
#include "ScreenRecordingPreview.h"
#include "SimpleVideoView.h"
#include "SpellCheckedTextView.h"
#include "VideoTimelinePlayer.h"
#include "XvfbServer.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QToolButton>

#include <cmath>
#include <cstring>
#include <vector>

using namespace AppTest;
using namespace acceptance;

namespace {

// The kinds of movie a user brings, as the ffmpeg command writes them, the application's own
// screen take, and a movie as the camera recorder writes it (QuickTime with H.264 and AAC through
// GStreamer's encoders, which Qt's recorder uses): no camera is needed to make one.
struct MovieKind
{
    const char *name;
    const char *extension;
    QStringList encoding; // empty: a screen take recorded in the test
    bool sound;
};

constexpr const char *kCameraLayout = "camera recorder";

const MovieKind kKinds[] = {
    {"PhoneMovieH264AacMono",
     "mp4",
     {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "1"},
     true},
    {"H264AacStereoMov", "mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"}, true},
    {"Mpeg4PartTwoAac", "mov", {"-c:v", "mpeg4", "-q:v", "5", "-c:a", "aac"}, true},
    {"H264WithoutSound", "mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-an"}, false},
    {"ScreenTake", "mov", {}, true},
    {"CameraRecorderLayout", "mov", {kCameraLayout}, true},
};

constexpr const char *kKindVariable = "TQ_MOVIE_KIND";
constexpr int kRate = 44100;

const MovieKind *kindNamed(const QByteArray &name)
{
    for (const MovieKind &kind : kKinds)
        if (name == kind.name)
            return &kind;
    return nullptr;
}

// Eight seconds of a moving test picture at 15 frames a second, with a steady 440 Hz tone.
bool writeMovie(const QString &path, const MovieKind &kind)
{
    QProcess process;
    if (kind.encoding == QStringList{kCameraLayout}) {
        const auto words = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
        process.start(
            QStringLiteral("gst-launch-1.0"),
            words("-q -e videotestsrc num-buffers=120 pattern=ball ! "
                  "video/x-raw,width=320,height=240,framerate=15/1 ! videoconvert ! x264enc ! "
                  "h264parse ! queue ! qtmux name=mux ! filesink") +
                QStringList{QStringLiteral("location=") + path} +
                words("audiotestsrc num-buffers=345 freq=440 samplesperbuffer=1024 ! "
                      "audio/x-raw,rate=44100,channels=1 ! audioconvert ! voaacenc ! aacparse ! queue ! "
                      "mux."));
    } else {
        process.start(QStringLiteral("ffmpeg"),
                      QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15",
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "8"} +
                          kind.encoding + QStringList{path});
    }
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Records the sound server's null sink as it plays (mono, 16 bits), and places each sample on this
// process's clock. A silent stream into the sink keeps it running, so its monitor delivers sound
// from the start and not only once something plays.
class SinkListener
{
public:
    bool start()
    {
        m_keepRunning.start(QStringLiteral("pacat"),
                            {"--playback", "-d", "tqnull", "--format=s16le", "--rate=44100", "--channels=2",
                             "--latency-msec=50", "/dev/zero"});
        m_recorder.start(QStringLiteral("parec"), {"-d", "tqnull.monitor", "--raw", "--format=s16le",
                                                   "--rate=44100", "--channels=1", "--latency-msec=20"});
        m_clock.start();
        QObject::connect(&m_recorder, &QProcess::readyReadStandardOutput, [this] { read(); });
        // Until the stream runs, its first samples cannot be placed.
        return m_keepRunning.waitForStarted() && m_recorder.waitForStarted() &&
               QTest::qWaitFor([this] { return m_samples.size() > size_t(kRate / 2); }, 60000);
    }
    ~SinkListener()
    {
        for (QProcess *process : {&m_recorder, &m_keepRunning}) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    // Milliseconds on this listener's clock.
    qint64 now() const { return m_clock.elapsed(); }
    // When the first sound above silence after `afterMs` reached the sink; -1 when none did.
    double firstSoundAfter(qint64 afterMs) const
    {
        const size_t from = size_t(std::max<double>(0, (afterMs - m_originMs) * kRate / 1000.0));
        for (size_t i = from; i < m_samples.size(); ++i)
            if (std::abs(m_samples[i]) > 1000)
                return m_originMs + double(i) * 1000.0 / kRate;
        return -1;
    }
    // Seconds of sound above silence that reached the sink after `afterMs`.
    double soundSecondsAfter(qint64 afterMs) const
    {
        const size_t from = size_t(std::max<double>(0, (afterMs - m_originMs) * kRate / 1000.0));
        size_t loud = 0;
        for (size_t i = from; i < m_samples.size(); ++i)
            loud += std::abs(m_samples[i]) > 1000;
        return double(loud) / kRate;
    }

private:
    void read()
    {
        const QByteArray bytes = m_recorder.readAllStandardOutput();
        const qint64 at = now();
        const size_t before = m_samples.size();
        m_pending += bytes;
        const qsizetype whole = m_pending.size() / 2 * 2;
        m_samples.resize(before + size_t(whole / 2));
        std::memcpy(m_samples.data() + before, m_pending.constData(), size_t(whole));
        m_pending.remove(0, whole);
        // A read comes at the earliest when its last sample has arrived: the earliest placement
        // over all reads is the truest.
        const double origin = at - double(m_samples.size()) * 1000.0 / kRate;
        m_originMs = m_samples.size() == size_t(whole / 2) ? origin : std::min(m_originMs, origin);
    }

    QProcess m_keepRunning;
    QProcess m_recorder;
    QElapsedTimer m_clock;
    QByteArray m_pending;
    std::vector<int16_t> m_samples;
    double m_originMs = 0; // when the first sample reached the sink, on m_clock
};

SimpleVideoView *videoPane(KVQNote *note)
{
    return note ? dynamic_cast<SimpleVideoView *>(note->panes().svv) : nullptr;
}

QtVideoPlayerBackend *backendOf(SimpleVideoView *pane)
{
    return qobject_cast<QtVideoPlayerBackend *>(pane->player()->backend());
}

ScreenRecordingPreview *overlay()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *preview = qobject_cast<ScreenRecordingPreview *>(w); preview && preview->isVisible())
            return preview;
    return nullptr;
}

void dragArea(QWidget *widget, const QRect &area)
{
    auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    };
    const QPoint to = area.topLeft() + QPoint(area.width(), area.height());
    send(QEvent::MouseButtonPress, area.topLeft(), Qt::LeftButton);
    send(QEvent::MouseMove, (area.topLeft() + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Plays `seconds` of the tone into the sink, without waiting: the sound server's stand-in microphone
// is the sink's monitor, so a take hears it.
bool playTone(QProcess &player, double seconds)
{
    QByteArray samples(qsizetype(seconds * kRate) * 4, Qt::Uninitialized);
    auto *out = reinterpret_cast<int16_t *>(samples.data());
    for (qsizetype i = 0; i < samples.size() / 4; ++i)
        out[2 * i] = out[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / kRate));
    player.start(QStringLiteral("pacat"), {"--playback", "-d", "tqnull", "--format=s16le", "--rate=44100",
                                           "--channels=2", "--latency-msec=20"});
    if (!player.waitForStarted())
        return false;
    player.write(samples);
    player.closeWriteChannel();
    return true;
}

// A screen take of a few seconds in a new screen-recording note, with the tone playing. Answers
// the note, back in playback with its take; null (with why) otherwise.
KVQNote *recordScreenTake(QString *why)
{
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Screen Recording"));
    SimpleVideoView *pane = videoPane(note);
    if (!pane || !pane->recordButton()) {
        *why = QStringLiteral("no screen recording note");
        return nullptr;
    }
    click(pane->recordButton());
    if (!waitFor([] { return overlay() != nullptr; }, 3000))
        click(pane->recordButton()); // the first press only showed the input choices
    if (!waitFor([] { return overlay() != nullptr; }, 60000)) {
        *why = QStringLiteral("no area overlay");
        return nullptr;
    }
    dragArea(overlay(), QRect(0, 0, 640, 480));
    if (!waitFor([&] { return pane->isRecording() && !pane->takeInProgress().isEmpty(); }, 60000)) {
        *why = QStringLiteral("the take did not start");
        return nullptr;
    }
    QProcess tone;
    if (!playTone(tone, 6.0)) {
        *why = QStringLiteral("pacat did not start");
        return nullptr;
    }
    if (!waitFor([&] { return pane->currentTime() >= 6.0; }, 60000)) {
        *why = QStringLiteral("the take's clock stopped");
        return nullptr;
    }
    click(pane->recordButton());
    if (!waitFor(
            [&] { return !pane->isRecording() && pane->playList().size() == 1 && pane->player()->isReady(); },
            60000)) {
        *why = QStringLiteral("the take did not join the play list");
        return nullptr;
    }
    waitFor([&] { return tone.state() == QProcess::NotRunning; }, 60000);
    // The take begins with what was chosen: its first picture is the screen as it shows a moment
    // later, not the chooser's veil over it.
    const QString take = QUrl(pane->playList().first().toString()).toLocalFile();
    const QImage first = movieFrame(take, 0.0).convertToFormat(QImage::Format_RGB32);
    const QImage later = movieFrame(take, 1.0).convertToFormat(QImage::Format_RGB32);
    if (first.isNull() || first.size() != later.size()) {
        *why = QStringLiteral("the take's pictures cannot be read");
        return nullptr;
    }
    double difference = 0;
    for (int y = 0; y < first.height(); y += 4)
        for (int x = 0; x < first.width(); x += 4)
            difference += std::abs(qGray(first.pixel(x, y)) - qGray(later.pixel(x, y)));
    difference /= double((first.height() + 3) / 4) * ((first.width() + 3) / 4);
    if (difference > 12) {
        *why = QStringLiteral("the take begins with another picture than the screen (the chooser's veil?): "
                              "%1 grey levels apart on average")
                   .arg(difference);
        return nullptr;
    }
    return note;
}

class AppMoviePlaybackTest : public ::testing::TestWithParam<MovieKind>
{
};

using AppMoviePlaybackLaunch = AppFixture;

} // namespace

// The launch for one kind: a private X server and sound server of its own.
TEST_P(AppMoviePlaybackTest, PlaysWithItsSoundAndSeeksToAStampedWord)
{
    XvfbServer display(QSize(1280, 900));
    if (!display.isRunning())
        GTEST_SKIP() << display.error().toStdString();
    PrivateSoundServer sound(PrivateSoundServer::Kind::PulseAudio, kRate, 2);
    QString why;
    if (!sound.start(&why))
        GTEST_SKIP() << "no private sound server: " << why.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        GTEST_SKIP() << "the ffmpeg command or parec is missing";
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    ScopedEnvironment server("PULSE_SERVER", sound.address().toUtf8());
    ScopedEnvironment ownServer(SoundServerVariable, "1");
    ScopedEnvironment kind(kKindVariable, GetParam().name);
    QString output;
    EXPECT_TRUE(launchOnX(QStringLiteral("AppMoviePlaybackLaunch.DISABLED_PlaysAsAUserWatches"), root,
                          display.display(), false, &output))
        << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryKind, AppMoviePlaybackTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<MovieKind> &row) { return row.param.name; });

TEST_F(AppMoviePlaybackLaunch, DISABLED_PlaysAsAUserWatches)
{
    const MovieKind *kind = kindNamed(qgetenv(kKindVariable));
    ASSERT_TRUE(kind) << "no movie kind named";
    SinkListener speakers;
    ASSERT_TRUE(speakers.start()) << "the sound server's sink could not be recorded";
    ModalWatcher watcher;
    watcher.always(QStringLiteral("high quality notice"),
                   ModalWatcher::alertContaining(QStringLiteral("High quality")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    watcher.always(QStringLiteral("inputs notice"),
                   ModalWatcher::alertContaining(QStringLiteral("multiple video")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));

    KVQNote *note = nullptr;
    QString why;
    if (kind->encoding.isEmpty()) {
        note = recordScreenTake(&why);
        ASSERT_TRUE(note) << str(why);
    } else {
        const QString movie =
            QDir(privateRoot()).filePath(QStringLiteral("Clip.") + QString::fromLatin1(kind->extension));
        ASSERT_TRUE(writeMovie(movie, *kind)) << "the movie could not be made";
        ASSERT_TRUE(delegate()->applicationOpenFile(movie));
        ASSERT_TRUE(waitFor([] { return openNotes().size() == 1; }, 60000));
        note = openNotes().first();
    }
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    SimpleVideoView *pane = videoPane(note);
    ASSERT_TRUE(pane) << "no video pane";
    QtVideoPlayerBackend *backend = backendOf(pane);
    ASSERT_TRUE(backend);
    ASSERT_TRUE(
        waitFor([&] { return pane->playButton()->isEnabled() && !backend->currentFrame().isNull(); }, 60000))
        << "the movie shows no picture";
    // Long enough paused for the sound server's stream to drift from the picture, as a user
    // reading the note first would leave it.
    QTest::qWait(3000); // the opened movie may not play on its own meanwhile
    ASSERT_FALSE(pane->isPlaying());
    EXPECT_FALSE(pane->playbackProblem() && pane->playbackProblem()->isVisible())
        << str(pane->playbackProblem()->text());
    const QImage firstPicture = backend->currentFrame();

    // How long a new stream of the sound server takes to be heard at this moment: the movie's
    // sound starts a stream too, and on a busy machine the server may be that much later with it
    // through no fault of the player. Quiet, this is a few hundredths of a second.
    double serverDelay = 0;
    if (kind->sound) {
        QProcess probe;
        const qint64 probed = speakers.now();
        ASSERT_TRUE(playTone(probe, 0.2));
        ASSERT_TRUE(waitFor([&] { return speakers.firstSoundAfter(probed) >= 0; }, 60000))
            << "the sound server played nothing";
        serverDelay = (speakers.firstSoundAfter(probed) - probed) / 1000.0;
        ASSERT_TRUE(waitFor(
            [&] {
                const qint64 now = speakers.now();
                return probe.state() == QProcess::NotRunning && now - probed > 500 &&
                       speakers.soundSecondsAfter(now - 300) == 0;
            },
            60000))
            << "the probe's tone went on";
    }

    // The movie's clock as the pane shows it, on the listener's clock.
    std::vector<std::pair<qint64, double>> clock;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { clock.emplace_back(speakers.now(), pane->currentTime()); });
    watch.start(10);

    const qint64 pressed = speakers.now();
    click(pane->playButton());
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 1.5; }, 60000))
        << "the clock stays at " << pane->currentTime() << ": the movie does not play";
    typeText(text, QStringLiteral("Alpha "));
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 4.0; }, 60000));
    EXPECT_NE(backend->currentFrame(), firstPicture) << "the picture did not change";
    EXPECT_GE(backend->currentFrameTime(), 3.0) << "the picture lags the clock";
    click(pane->playButton());
    ASSERT_TRUE(waitFor([&] { return !pane->isPlaying(); }));
    watch.stop();
    EXPECT_FALSE(pane->playbackProblem() && pane->playbackProblem()->isVisible())
        << str(pane->playbackProblem()->text());

    if (kind->sound) {
        ASSERT_TRUE(waitFor([&] { return speakers.soundSecondsAfter(pressed) >= 2.0; }, 60000))
            << "little or no sound reached the speakers: " << speakers.soundSecondsAfter(pressed) << " s";
        // Where the movie's clock stood when its sound first came: the sound of its start.
        const double heard = speakers.firstSoundAfter(pressed);
        ASSERT_GE(heard, 0);
        double clockThen = -1;
        for (const auto &[at, t] : clock)
            if (at <= heard)
                clockThen = t;
        EXPECT_LE(clockThen, 0.3 + serverDelay)
            << "the sound came " << (heard - pressed) / 1000.0 << " s after Play, with the clock at "
            << clockThen << " (a new stream of the sound server was heard after " << serverDelay << " s)";
    } else {
        EXPECT_LT(speakers.soundSecondsAfter(pressed), 0.05) << "a movie without sound made some";
    }

    // A click on the word brings the movie to its stamp, and the paused pane shows that frame.
    const int alpha = note->plainText().indexOf(QStringLiteral("Alpha"));
    ASSERT_GE(alpha, 0);
    const double stamp = note->stamps().charTimecodes.at(alpha + 1);
    ASSERT_TRUE(chooseMenu(window, {"Note", "Selection Mode"}, &why)) << str(why);
    clickCharacter(window, alpha + 2);
    EXPECT_TRUE(waitFor([&] { return std::abs(pane->currentTime() - stamp) <= 0.3; }, 60000))
        << "the movie is at " << pane->currentTime() << ", Alpha was typed at " << stamp;
    EXPECT_TRUE(
        waitFor([&] { return std::abs(backend->currentFrameTime() - pane->currentTime()) <= 0.15; }, 60000))
        << "at " << pane->currentTime() << " the pane shows the frame of " << backend->currentFrameTime();
    EXPECT_FALSE(pane->isPlaying());
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}
