#include "ScreenRecorder.h"

#include "AVRecorderDocument.h"
#include "MovieTestFiles.h"
#include "PrivateSoundServer.h"
#include "ScreenCastServer.h"
#include "UserDefaults.h"
#include "VideoFakes.h"
#include "XvfbServer.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

// Screen takes in a Wayland session: the portal's conversation on a private bus, the picture from a
// private PipeWire server.
class WaylandScreenRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        if (!server.start(&why))
            GTEST_SKIP() << "no private PipeWire desktop for the screen-cast tests: " << why.toStdString();
        bus.emplace("DBUS_SESSION_BUS_ADDRESS", server.busAddress().toUtf8());
    }

    ScreenRecorder::Settings settings(const QRect &area = QRect()) const
    {
        ScreenRecorder::Settings s;
        s.area = area;
        s.audioSource = QStringLiteral("none");
        return s;
    }

    ScopedEnvironment display{"DISPLAY", QByteArray()};
    ScopedEnvironment wayland{"WAYLAND_DISPLAY", "wayland-tq-test"};
    ScopedEnvironment session{"XDG_SESSION_TYPE", "wayland"};
    ScreenCastServer server{QSize(320, 240)};
    // The session's bus, where the portal is found: the server's, once it runs.
    std::optional<ScopedEnvironment> bus;
    QTemporaryDir dir;
};

TEST_F(WaylandScreenRecorderTest, RecordsTheSharedScreenAndKeepsThePortalsTokenForTheNextTake)
{
    server.setColour(QColor(200, 40, 40));
    ScreenRecorder recorder;
    QSignalSpy started(&recorder, &ScreenRecorder::started);
    QSignalSpy finished(&recorder, &ScreenRecorder::finished);
    QSignalSpy failed(&recorder, &ScreenRecorder::failed);
    const QString take = dir.filePath("take.mov");
    ASSERT_TRUE(recorder.start(settings(), take)) << recorder.error().toStdString();
    EXPECT_TRUE(recorder.isWaitingForScreen());
    EXPECT_EQ(recorder.recordedSeconds(), 0);
    ASSERT_TRUE(started.wait(60000)) << (failed.isEmpty() ? ""
                                                          : failed.first().first().toString().toStdString());
    EXPECT_FALSE(recorder.isWaitingForScreen());
    EXPECT_EQ(recorder.restoreToken(), "token-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 1.0; }, 60000));
    server.setColour(QColor(40, 40, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 2.0; }, 60000));
    recorder.stop();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(finished.first().first().toString(), take);
    EXPECT_EQ(server.portal().calls,
              (QStringList{"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"}));

    const MovieInfo info = probeMovie(take);
    ASSERT_TRUE(info.readable);
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_EQ(info.size, QSize(320, 240));
    EXPECT_NEAR(info.duration, 2.0, 0.5);
    const QImage early = movieFrame(take, 0.5);
    const QImage late = movieFrame(take, info.duration - 0.2);
    ASSERT_FALSE(early.isNull());
    ASSERT_FALSE(late.isNull());
    EXPECT_TRUE(similarColour(early.pixelColor(160, 120), QColor(200, 40, 40)))
        << early.pixelColor(160, 120).name().toStdString();
    EXPECT_TRUE(similarColour(late.pixelColor(160, 120), QColor(40, 40, 200)))
        << late.pixelColor(160, 120).name().toStdString();

    // The second take hands the token back, and keeps only the chosen area at an even size.
    server.setRestoreToken(QStringLiteral("token-2"));
    ScreenRecorder::Settings second = settings(QRect(40, 30, 101, 51));
    second.restoreToken = recorder.restoreToken();
    const QString secondTake = dir.filePath("second.mov");
    finished.clear();
    ASSERT_TRUE(recorder.start(second, secondTake)) << recorder.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 0.5; }, 60000));
    recorder.stop();
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_EQ(server.portal().tokensAsked, (QStringList{QString(), QStringLiteral("token-1")}));
    EXPECT_EQ(recorder.restoreToken(), "token-2");
    EXPECT_EQ(probeMovie(secondTake).size, QSize(100, 50));
}

// The portal's dialog comes first; the area is asked for afterwards, over the monitor the user
// shared, and never for a window.
TEST_F(WaylandScreenRecorderTest, TheAreaIsAskedForAfterThePortalsDialogAndOnlyForAMonitor)
{
    enum class Reply
    {
        Area,
        Whole,
        BackedOut,
        None // the take is stopped while the question is up
    };
    const struct Case
    {
        const char *name;
        uint sourceType;
        Reply reply;
        bool asked;
        QSize recorded; // invalid: no take
    } cases[] = {
        {"monitor, an area chosen", 1, Reply::Area, true, QSize(100, 50)},
        {"monitor, all of it", 1, Reply::Whole, true, QSize(320, 240)},
        {"window", 2, Reply::Area, false, QSize(320, 240)},
        {"user backed out", 1, Reply::BackedOut, true, QSize()},
        {"stopped while asking", 1, Reply::None, true, QSize()},
    };
    server.setColour(QColor(200, 40, 40));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setStream(c.sourceType);
        server.portal().calls.clear();
        ScreenRecorder recorder;
        QSignalSpy started(&recorder, &ScreenRecorder::started);
        QSignalSpy finished(&recorder, &ScreenRecorder::finished);
        int asked = 0;
        bool closed = false;
        QStringList callsWhenAsked;
        QRect monitorAsked;
        QImage stillWhenAsked;
        recorder.setAreaAsker(
            [&](const QRect &monitor, ScreenRecorder::AreaAnswer answer) -> std::function<void()> {
                ++asked;
                callsWhenAsked = server.portal().calls;
                monitorAsked = monitor;
                stillWhenAsked = recorder.sharedStill();
                // Answered from the event loop, as the overlay does.
                if (c.reply != Reply::None)
                    QTimer::singleShot(0, [answer, reply = c.reply] {
                        if (reply == Reply::Area)
                            answer(QRect(40, 30, 101, 51));
                        else if (reply == Reply::Whole)
                            answer(QRect());
                        else
                            answer(std::nullopt);
                    });
                return [&closed] { closed = true; };
            });
        const QString take = dir.filePath(QString::fromLatin1(c.name) + ".mov");
        ASSERT_TRUE(recorder.start(settings(), take)) << recorder.error().toStdString();
        if (c.reply == Reply::None) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 60000));
            EXPECT_TRUE(recorder.isWaitingForScreen());
            recorder.stop();
            EXPECT_TRUE(closed);
        }
        if (c.recorded.isValid()) {
            ASSERT_TRUE(started.wait(60000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 0.5; }, 60000));
            recorder.stop();
        }
        ASSERT_TRUE(finished.size() == 1 || finished.wait(30000));
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(callsWhenAsked,
                      (QStringList{"CreateSession", "SelectSources", "Start", "OpenPipeWireRemote"}));
            EXPECT_EQ(monitorAsked, QRect(0, 0, 320, 240));
            // The monitor's picture is there to lie under the question.
            ASSERT_EQ(stillWhenAsked.size(), QSize(320, 240));
            EXPECT_TRUE(similarColour(stillWhenAsked.pixelColor(160, 120), QColor(200, 40, 40)))
                << stillWhenAsked.pixelColor(160, 120).name().toStdString();
        }
        if (c.recorded.isValid()) {
            EXPECT_EQ(probeMovie(take).size, c.recorded);
        } else {
            EXPECT_TRUE(started.isEmpty());
            EXPECT_FALSE(QFile::exists(take));
        }
    }
    server.setStream(1);
}

// The microphone is open while the desktop's dialog is up, but what it hears there is not the
// take's: however long the user takes to answer, a tone played when the picture changes is heard
// when it changes, and a tone played during the dialog is not in the take.
TEST_F(WaylandScreenRecorderTest, SoundAndPictureStartTogetherHoweverLongTheDialogTakes)
{
    constexpr int kRate = 44100;
    auto tone = [](double seconds) {
        std::vector<int16_t> samples(size_t(2 * seconds * kRate));
        for (size_t i = 0; i < samples.size() / 2; ++i)
            samples[2 * i] = samples[2 * i + 1] =
                int16_t(10000 * std::sin(2 * M_PI * 1000 * double(i) / kRate));
        return samples;
    };
    const struct Case
    {
        const char *name;
        bool toneInDialog; // the user answers after a tone and two seconds more; else at once
    } cases[] = {{"answered at once", false}, {"answered after a while", true}};
    for (const PrivateSoundServer::Kind kind :
         {PrivateSoundServer::Kind::PulseAudio, PrivateSoundServer::Kind::PipeWire}) {
        SCOPED_TRACE(PrivateSoundServer::name(kind));
        PrivateSoundServer sound(kind, kRate, 2);
        QString why;
        if (!sound.start(&why))
            GTEST_SKIP() << PrivateSoundServer::name(kind) << " cannot run here: " << why.toStdString();
        ScopedEnvironment pulseServer("PULSE_SERVER", sound.address().toUtf8());
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            server.setColour(Qt::black);
            server.portal().calls.clear();
            server.portal().withhold = c.toneInDialog ? QStringLiteral("Start") : QString();
            ScreenRecorder recorder;
            QSignalSpy started(&recorder, &ScreenRecorder::started);
            QSignalSpy finished(&recorder, &ScreenRecorder::finished);
            ScreenRecorder::Settings s = settings();
            s.audioSource = QStringLiteral("tqnull.monitor");
            const QString take = dir.filePath(QStringLiteral("%1-%2.mov").arg(int(kind)).arg(c.toneInDialog));
            ASSERT_TRUE(recorder.start(s, take)) << recorder.error().toStdString();
            EXPECT_TRUE(recorder.warning().isEmpty()) << recorder.warning().toStdString();
            if (c.toneInDialog) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return server.portal().calls.contains(QStringLiteral("Start")); }, 60000));
                ASSERT_TRUE(sound.play(tone(1.0)));
                ASSERT_TRUE(sound.waitUntilPlayed(30000));
                QTest::qWait(5000); // the user is still choosing in the dialog
                EXPECT_TRUE(started.isEmpty());
                server.portal().answerWithheld();
            }
            ASSERT_TRUE(started.wait(60000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 2.0; }, 60000));
            // The picture turns white and a tone sounds, at once.
            server.setColour(Qt::white);
            ASSERT_TRUE(sound.play(tone(0.5)));
            ASSERT_TRUE(sound.waitUntilPlayed(30000));
            const double played = recorder.recordedSeconds();
            ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= played + 1.0; }, 60000));
            recorder.stop();
            ASSERT_TRUE(finished.wait(60000));

            ASSERT_EQ(probeMovie(take).audioStreams, 1);
            const double pictureTurns = moviePictureTurns(take, Qt::white);
            const double soundRises = movieSoundRises(take, 0.05);
            ASSERT_GE(pictureTurns, 1.5);
            // The first sound of the take is the second tone, heard with the white picture. Apart
            // by the player's start and the picture's way through PipeWire: some hundredths of a
            // second, up to a second and a half on a machine loaded five times over; the dialog's
            // time, which a take that kept the dialog's sound would put between them, is six
            // seconds.
            EXPECT_NEAR(soundRises, pictureTurns, 2.0);
        }
    }
    server.portal().withhold.clear();
}

// A picture stream that stalls for a second mid-take (a held-up compositor, a loaded machine)
// and then delivers each picture a second after it was made: every picture is placed where the
// desktop made it, so a change of the picture lines up with the sound heard with it as closely as
// in a take whose stream never stalled.
TEST_F(WaylandScreenRecorderTest, APictureStreamThatStallsStaysInStepWithTheSound)
{
    constexpr int kRate = 44100;
    PrivateSoundServer sound(PrivateSoundServer::Kind::PulseAudio, kRate, 2);
    QString why;
    if (!sound.start(&why))
        GTEST_SKIP() << "PulseAudio cannot run here: " << why.toStdString();
    ScopedEnvironment pulseServer("PULSE_SERVER", sound.address().toUtf8());
    std::vector<int16_t> tone(size_t(2 * 0.5 * kRate));
    for (size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] = int16_t(10000 * std::sin(2 * M_PI * 1000 * double(i) / kRate));
    // Silence into the sink all along, so that its monitor, the takes' microphone, runs evenly and
    // the sound is placed as steadily as the pictures.
    QProcess silence;
    silence.setProcessEnvironment(sound.clientEnvironment());
    silence.start(QStringLiteral("pacat"), {"--playback", "-d", "tqnull", "--format=s16le", "--rate=44100",
                                            "--channels=2", "--latency-msec=50", "/dev/zero"});
    ASSERT_TRUE(silence.waitForStarted());
    const auto stopSilence = qScopeGuard([&] {
        silence.kill();
        silence.waitForFinished(5000);
    });

    // Seconds by which the white picture follows the tone in a take whose stream lags `lagMs`
    // from its first second on.
    auto pictureAfterSound = [&](int lagMs) -> std::optional<double> {
        SCOPED_TRACE(lagMs);
        server.setColour(Qt::black);
        ScreenRecorder recorder;
        QSignalSpy started(&recorder, &ScreenRecorder::started);
        QSignalSpy finished(&recorder, &ScreenRecorder::finished);
        ScreenRecorder::Settings s = settings();
        s.audioSource = QStringLiteral("tqnull.monitor");
        const QString take = dir.filePath(QStringLiteral("lag-%1.mov").arg(lagMs));
        if (!recorder.start(s, take) || !started.wait(60000) || !sound.preparePlayer())
            return std::nullopt;
        if (!QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 1.0; }, 60000))
            return std::nullopt;
        server.setLag(lagMs);
        if (!QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 2.0; }, 60000))
            return std::nullopt;
        // The screen turns white as a tone sounds; a lagging stream shows it that much later.
        server.setColour(Qt::white);
        if (!sound.play(tone) || !sound.waitUntilPlayed(30000))
            return std::nullopt;
        const double played = recorder.recordedSeconds();
        if (!QTest::qWaitFor([&] { return recorder.recordedSeconds() >= played + 2.0; }, 60000))
            return std::nullopt;
        recorder.stop();
        server.setLag(0);
        if (!finished.wait(60000))
            return std::nullopt;
        const double pictureTurns = moviePictureTurns(take, Qt::white);
        const double soundRises = movieSoundRises(take, 0.05);
        EXPECT_GE(pictureTurns, 1.5);
        EXPECT_GE(soundRises, 1.5);
        return pictureTurns - soundRises;
    };
    const std::optional<double> steady = pictureAfterSound(0);
    const std::optional<double> stalled = pictureAfterSound(1000);
    ASSERT_TRUE(steady && stalled) << "a take did not run";
    // Quiet, the steady take's picture and sound agree within some hundredths of a second. On a
    // loaded machine the stand-in desktop makes its pictures and the player its tone late by
    // whatever the processors leave them, in either take: the steady take's own disagreement
    // shows how much that is just now, and a stall that moved the picture would add a second.
    EXPECT_NEAR(*stalled, *steady, 0.1 + std::abs(*steady))
        << "the stall moved the picture against the sound";
}

TEST_F(WaylandScreenRecorderTest, ACancelledDialogOrAStopBeforeThePictureLeavesNoFile)
{
    {
        SCOPED_TRACE("cancelled in the portal's dialog");
        server.portal().selectResponse = 1;
        ScreenRecorder recorder;
        QSignalSpy failed(&recorder, &ScreenRecorder::failed);
        QSignalSpy started(&recorder, &ScreenRecorder::started);
        const QString take = dir.filePath("cancelled.mov");
        ASSERT_TRUE(recorder.start(settings(), take));
        ASSERT_TRUE(failed.wait(60000));
        EXPECT_TRUE(failed.first().first().toString().contains("cancelled"))
            << failed.first().first().toString().toStdString();
        EXPECT_TRUE(started.isEmpty());
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(QFile::exists(take));
        server.portal().selectResponse = 0;
    }
    {
        SCOPED_TRACE("stopped while the dialog was up");
        ScreenRecorder recorder;
        QSignalSpy finished(&recorder, &ScreenRecorder::finished);
        QSignalSpy started(&recorder, &ScreenRecorder::started);
        const QString take = dir.filePath("stopped.mov");
        ASSERT_TRUE(recorder.start(settings(), take));
        recorder.stop();
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_TRUE(started.isEmpty());
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(QFile::exists(take));
    }
}

TEST_F(WaylandScreenRecorderTest, SharingStoppedInTheDesktopEndsTheTakeWithWhatItRecorded)
{
    const struct Case
    {
        const char *name;
        bool closeSession; // else the node goes away
    } cases[] = {{"portal session closed", true}, {"stream's node removed", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenRecorder recorder;
        QSignalSpy sharingEnded(&recorder, &ScreenRecorder::sharingEnded);
        QSignalSpy finished(&recorder, &ScreenRecorder::finished);
        const QString take = dir.filePath(QString::fromLatin1(c.name) + ".mov");
        ASSERT_TRUE(recorder.start(settings(), take)) << recorder.error().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 1.5; }, 60000));
        if (c.closeSession)
            server.portal().closeSession();
        else
            server.removeSource();
        ASSERT_TRUE(finished.wait(60000));
        EXPECT_EQ(sharingEnded.size(), 1);
        EXPECT_FALSE(recorder.isRecording());
        const MovieInfo info = probeMovie(take);
        ASSERT_TRUE(info.readable);
        EXPECT_GE(info.duration, 1.3);
    }
}

namespace {

// Each note recorder made in the test gets a fake camera backend with the given devices.
struct Devices
{
    Devices(int cameras, int microphones)
    {
        AVRecorderDocument::setBackendFactory(
            [cameras, microphones] { return std::make_unique<FakeCaptureBackend>(cameras, microphones); });
    }
    ~Devices() { AVRecorderDocument::setBackendFactory({}); }
};

struct RecorderOwner : AVRecorderOwner
{
    void recordingSuccessfullyStarted() override { ++started; }
    void finishProcessing(AVRecorderDocument *) override { ++finished; }
    int started = 0;
    int finished = 0;
};

} // namespace

// The video note's recorder on the same private desktop: a screen take begins with its first
// picture, the portal's token is kept for the user, and a cancelled dialog ends the take with the
// reason.
TEST_F(WaylandScreenRecorderTest, TheNotesRecorderBeginsAtTheFirstPictureAndKeepsTheTokenForTheUser)
{
    ScopedEnvironment noSound("PULSE_SERVER",
                              QFile::encodeName(dir.filePath("no-such-server")).prepend("unix:"));
    Devices devices(0, 0);
    UserDefaults::standard().removeObjectForKey(AVRecorderDocument::screenCastTokenKey());
    for (const QString &token : {QStringLiteral("token-1"), QStringLiteral("token-2")}) {
        SCOPED_TRACE(token.toStdString());
        server.setRestoreToken(token);
        RecorderOwner owner;
        AVRecorderDocument recorder(-1, &owner);
        ASSERT_TRUE(recorder.isScreenSelected());
        recorder.startCapture();
        recorder.setFileURL(dir.filePath(token + ".mov"));
        recorder.setRecording(true);
        EXPECT_TRUE(recorder.isAskingForScreen());
        EXPECT_EQ(owner.started, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.started == 1; }, 60000));
        EXPECT_FALSE(recorder.isAskingForScreen());
        EXPECT_EQ(UserDefaults::standard().stringForKey(AVRecorderDocument::screenCastTokenKey()), token);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.duration() >= 0.5; }, 60000));
        recorder.stopCapture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.finished == 1; }, 60000));
        EXPECT_TRUE(probeMovie(dir.filePath(token + ".mov")).readable);
    }
    // The second take handed back what the first one got.
    EXPECT_EQ(server.portal().tokensAsked, (QStringList{QString(), QStringLiteral("token-1")}));

    server.portal().selectResponse = 1;
    RecorderOwner owner;
    AVRecorderDocument recorder(-1, &owner);
    QSignalSpy recording(&recorder, &AVRecorderDocument::recordingChanged);
    QSignalSpy problem(&recorder, &AVRecorderDocument::problem);
    recorder.startCapture();
    recorder.setFileURL(dir.filePath("cancelled.mov"));
    recorder.setRecording(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.isRecording(); }, 60000));
    EXPECT_EQ(recording.last().first().toBool(), false);
    ASSERT_FALSE(problem.isEmpty());
    EXPECT_TRUE(problem.last().first().toString().contains("cancelled"));
    EXPECT_EQ(owner.started, 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("cancelled.mov")));
}
