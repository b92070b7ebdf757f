/*
 * Records short takes from a virtual X server and opens the movies afterwards to compare length,
 * size, codecs, colour and sound. The X server is shared by the whole suite, while each test has
 * its own folder for takes. `settings` supplies a recording without sound, which the sound tests
 * change, and `record` takes it from start through the wait and stop to the finished file. The
 * last test records nothing: it varies the environment and checks whether recording is said to be
 * available.
 */
#include "ScreenRecorder.h"

#include "MovieTestFiles.h"
#include "PrivateSoundServer.h"
#include "XvfbServer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class ScreenRecorderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { server = std::make_unique<XvfbServer>(QSize(640, 480)); }
    static void TearDownTestSuite() { server.reset(); }

    // A skip in SetUp keeps the test's body from running, so the tests need not check the server
    // themselves.
    void SetUp() override
    {
        if (!server->isRunning())
            GTEST_SKIP() << "no X server for screen recording: " << server->error().toStdString();
    }

    // Sound is off unless a test asks for it, so the picture tests do not depend on a sound
    // server. An empty area records the whole screen.
    ScreenRecorder::Settings settings(const QRect &area) const
    {
        ScreenRecorder::Settings s;
        s.display = server->display();
        s.area = area;
        s.audioSource = QStringLiteral("none");
        return s;
    }

    // Records for `seconds` and waits for the finished take; false when it did not finish.
    static bool record(ScreenRecorder &recorder, const ScreenRecorder::Settings &s, const QString &path,
                       double seconds)
    {
        // Waiting on the spy notices only a signal that comes during the wait, so this counts on
        // `finished` being emitted from the event loop after stop() has returned, not from within
        // it.
        QSignalSpy finished(&recorder, &ScreenRecorder::finished);
        if (!recorder.start(s, path)) {
            ADD_FAILURE() << recorder.error().toStdString();
            return false;
        }
        // Measures what has been recorded, not the time that has passed, so a slow machine takes
        // longer but still gets its full length. The 30 seconds are only the limit for giving up.
        if (!QTest::qWaitFor([&] { return recorder.recordedSeconds() >= seconds; }, 30000))
            return false;
        recorder.stop();
        return finished.wait(30000) && finished.at(0).at(0).toString() == path;
    }

    static std::unique_ptr<XvfbServer> server;
    QTemporaryDir dir;
};

std::unique_ptr<XvfbServer> ScreenRecorderTest::server;

TEST_F(ScreenRecorderTest, RecordsTwoSecondsOfAnAreaOfTheScreen)
{
    const QColor colour(200, 60, 40);
    // The window fills exactly the recorded area, so the picture should be this one colour
    // throughout.
    ASSERT_TRUE(server->showWindow(QRect(40, 60, 200, 150), colour));
    ScreenRecorder recorder;
    const QString take = dir.filePath("take.mov");
    ASSERT_TRUE(record(recorder, settings(QRect(40, 60, 200, 150)), take, 2.0));
    EXPECT_FALSE(recorder.isRecording());
    // Stopped once two seconds were recorded; a busy machine may let a little more in first.
    const double recorded = recorder.recordedSeconds();
    EXPECT_GE(recorded, 2.0);

    const MovieInfo info = probeMovie(take);
    ASSERT_TRUE(info.readable);
    EXPECT_NEAR(info.duration, recorded, 0.5);
    EXPECT_EQ(info.videoStreams, 1);
    EXPECT_EQ(info.audioStreams, 0);
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_EQ(info.size, QSize(200, 150));
    const QImage frame = movieFrame(take, 1.0);
    ASSERT_FALSE(frame.isNull());
    // The centre of the 200 by 150 picture, far from its edges. The colour is compared loosely
    // because video compression does not keep it exact.
    const QColor seen = frame.pixelColor(100, 75);
    EXPECT_TRUE(similarColour(seen, colour)) << seen.name().toStdString();
}

TEST_F(ScreenRecorderTest, TakesTheAreaOrTheWholeScreenAtAnEvenSize)
{
    // An odd side is rounded down to the next even number: 101 by 51 becomes 100 by 50. A size
    // that is even already, as with the whole screen, stays as it is.
    struct Case
    {
        const char *name;
        QRect area;
        QSize size;
    } cases[] = {
        {"whole screen", QRect(), QSize(640, 480)},
        {"odd size", QRect(11, 13, 101, 51), QSize(100, 50)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenRecorder recorder;
        const QString take = dir.filePath(QString::fromLatin1(c.name) + ".mov");
        ASSERT_TRUE(record(recorder, settings(c.area), take, 0.5));
        EXPECT_EQ(probeMovie(take).size, c.size);
    }
}

TEST_F(ScreenRecorderTest, TakeCutOffMidwayStillPlaysUpToItsLastFragment)
{
    ScreenRecorder recorder;
    QSignalSpy finished(&recorder, &ScreenRecorder::finished);
    const QString take = dir.filePath("take.mov");
    ASSERT_TRUE(recorder.start(settings(QRect(0, 0, 320, 240)), take));
    // Three seconds leave time for the fragment that holds second 1.0, read back below, to be
    // complete in the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 3.0; }, 60000));
    // What a crash would leave: the file as it stands, without its end.
    const QString copy = dir.filePath("cut.mov");
    // Copied while the recorder is still writing; after stop() the file would have its proper end
    // and the test would show nothing.
    ASSERT_TRUE(QFile::copy(take, copy));
    // The original take is still finished in the normal way, so the recorder is not destroyed in
    // the middle of a recording.
    recorder.stop();
    ASSERT_TRUE(finished.wait(60000));

    const MovieInfo info = probeMovie(copy);
    ASSERT_TRUE(info.readable);
    EXPECT_EQ(info.size, QSize(320, 240));
    EXPECT_FALSE(movieFrame(copy, 1.0).isNull());
}

TEST_F(ScreenRecorderTest, StartFailsOnADisplayThatCannotBeOpened)
{
    ScreenRecorder recorder;
    ScreenRecorder::Settings s = settings(QRect());
    // A display number at which no X server is expected. The failed start must report an error and
    // leave no file behind.
    s.display = QStringLiteral(":4711");
    EXPECT_FALSE(recorder.start(s, dir.filePath("take.mov")));
    EXPECT_FALSE(recorder.error().isEmpty());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(QFile::exists(dir.filePath("take.mov")));
}

// The microphone through either server a desktop may run: PulseAudio, and PipeWire's PulseAudio
// server. Its null sink's monitor is the microphone; a tone played into the sink is heard.
TEST_F(ScreenRecorderTest, RecordsTheMicrophoneWithThePicture)
{
    for (const PrivateSoundServer::Kind kind :
         {PrivateSoundServer::Kind::PulseAudio, PrivateSoundServer::Kind::PipeWire}) {
        SCOPED_TRACE(PrivateSoundServer::name(kind));
        PrivateSoundServer sound(kind, 44100, 2);
        QString why;
        if (!sound.start(&why))
            GTEST_SKIP() << PrivateSoundServer::name(kind) << " cannot run here: " << why.toStdString();
        // Set before the recorder starts, since PulseAudio clients read this variable to find
        // their server.
        ScopedEnvironment pulseServer("PULSE_SERVER", sound.address().toUtf8());
        // Two channels for 8 seconds at 44100 Hz make 705600 samples. The tone has to outlast the
        // four-second take and the time the recorder needs to get going.
        std::vector<int16_t> samples(size_t(2 * 8 * 44100));
        // The samples are interleaved, so frame i fills places 2i and 2i + 1 with the same value.
        // The expected level follows from the amplitude: 10000 / 32768 is about 0.31, and divided
        // by the square root of 2, as for any sine, about 0.22.
        for (size_t i = 0; i < samples.size() / 2; ++i)
            samples[2 * i] = samples[2 * i + 1] =
                int16_t(10000 * std::sin(2 * M_PI * 440 * double(i) / 44100.0));
        ASSERT_TRUE(sound.play(samples));

        ScreenRecorder recorder;
        ScreenRecorder::Settings s = settings(QRect(0, 0, 160, 120));
        s.audioSource = QStringLiteral("tqnull.monitor");
        // The kind is part of the name, so the second round does not write over the first one's
        // take.
        const QString take = dir.filePath(QStringLiteral("take-%1.mov").arg(int(kind)));
        ASSERT_TRUE(record(recorder, s, take, 4.0));
        EXPECT_TRUE(recorder.warning().isEmpty()) << recorder.warning().toStdString();

        const MovieInfo info = probeMovie(take);
        EXPECT_EQ(info.videoStreams, 1);
        ASSERT_EQ(info.audioStreams, 1);
        EXPECT_EQ(info.audioCodec, "aac");
        EXPECT_EQ(info.sampleRate, 44100);
        EXPECT_EQ(info.channels, 2);
        // Sound and picture in step: what the microphone gave late is preceded by silence. (The take
        // is stopped once four seconds were recorded; a busy machine may let a little more in.)
        EXPECT_GE(recorder.recordedSeconds(), 4.0);
        // Sound that was merely cut short at the beginning would make this track shorter than the
        // picture by the missing time.
        EXPECT_NEAR(info.audioDuration, recorder.recordedSeconds(), 0.4);
        // The tone was heard (an amplitude of 10000 of 32768 has a level of about 0.2). A fresh null
        // sink starts delivering only after a second or two, so the end of the take is measured.
        EXPECT_GT(movieSoundLevel(take, 3.0), 0.1);
    }
}

TEST_F(ScreenRecorderTest, MicrophoneThatCannotBeOpenedLeavesATakeWithoutSound)
{
    // The socket named here does not exist, so connecting fails at once and a server that happens
    // to run on the machine is not used instead.
    ScopedEnvironment pulseServer("PULSE_SERVER",
                                  QFile::encodeName(dir.filePath("no-such-server")).prepend("unix:"));
    ScreenRecorder recorder;
    ScreenRecorder::Settings s = settings(QRect(0, 0, 160, 120));
    // Sound is wanted here, unlike with "none", so its failure has to show as a warning while the
    // picture is still recorded.
    s.audioSource = QString();
    const QString take = dir.filePath("take.mov");
    ASSERT_TRUE(record(recorder, s, take, 0.5));
    // The trouble is reported through warning() and not as a failed start, which `record` would
    // have turned into a test failure.
    EXPECT_FALSE(recorder.warning().isEmpty());
    const MovieInfo info = probeMovie(take);
    EXPECT_EQ(info.videoStreams, 1);
    EXPECT_EQ(info.audioStreams, 0);
}

TEST(ScreenRecorderAvailabilityTest, X11NeedsADisplayAndWaylandASessionBusForThePortal)
{
    struct Case
    {
        const char *name;
        QByteArray display, waylandDisplay, sessionType, bus;
        bool available;
        const char *reason; // in the message when not available
    } cases[] = {
        {"X11 session", ":0", QByteArray(), "x11", QByteArray(), true, ""},
        {"Wayland with a session bus", QByteArray(), "wayland-0", "wayland", "unix:path=/tmp/bus", true, ""},
        {"Wayland with its X11 server", ":0", "wayland-0", "wayland", "unix:path=/tmp/bus", true, ""},
        {"Wayland without a session bus", QByteArray(), "wayland-0", "wayland", QByteArray(), false,
         "portal"},
        {"no display at all", QByteArray(), QByteArray(), QByteArray(), QByteArray(), false, "X11"},
    };
    // A session bus can also be found by its socket in the runtime folder. Pointing that at an
    // empty folder keeps the machine's own bus from making the row without a bus look available.
    QTemporaryDir runtime; // holds no bus socket
    ScopedEnvironment runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The variables are set anew for each row, so isAvailable() has to read the environment on
        // every call and must not keep an earlier answer.
        ScopedEnvironment display("DISPLAY", c.display);
        ScopedEnvironment wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        ScopedEnvironment session("XDG_SESSION_TYPE", c.sessionType);
        ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", c.bus);
        QString why;
        EXPECT_EQ(ScreenRecorder::isAvailable(&why), c.available);
        // A reason must be given exactly when recording is not available: a message beside a
        // positive answer fails as much as a refusal without one.
        EXPECT_EQ(why.isEmpty(), c.available) << why.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
    }
}
