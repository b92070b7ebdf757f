#include "ScreenRecorder.h"

#include "AVRecorderDocument.h"
#include "MovieTestFiles.h"
#include "ScreenCastServer.h"
#include "UserDefaults.h"
#include "VideoFakes.h"
#include "XvfbServer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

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
    }

    ScreenRecorder::Settings settings(const QRect &area = QRect()) const
    {
        ScreenRecorder::Settings s;
        s.area = area;
        s.audioSource = QStringLiteral("none");
        s.portalBus = server.busAddress();
        return s;
    }

    ScopedEnvironment display{"DISPLAY", QByteArray()};
    ScopedEnvironment wayland{"WAYLAND_DISPLAY", "wayland-tq-test"};
    ScopedEnvironment session{"XDG_SESSION_TYPE", "wayland"};
    ScreenCastServer server{QSize(320, 240)};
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
    ASSERT_TRUE(started.wait(30000)) << (failed.isEmpty() ? ""
                                                          : failed.first().first().toString().toStdString());
    EXPECT_FALSE(recorder.isWaitingForScreen());
    EXPECT_EQ(recorder.restoreToken(), "token-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 1.0; }, 10000));
    server.setColour(QColor(40, 40, 200));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 2.0; }, 10000));
    recorder.stop();
    ASSERT_TRUE(finished.wait(30000));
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
    server.portal().nextToken = QStringLiteral("token-2");
    ScreenRecorder::Settings second = settings(QRect(40, 30, 101, 51));
    second.restoreToken = recorder.restoreToken();
    const QString secondTake = dir.filePath("second.mov");
    finished.clear();
    ASSERT_TRUE(recorder.start(second, secondTake)) << recorder.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 0.5; }, 30000));
    recorder.stop();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(server.portal().tokensAsked, (QStringList{QString(), QStringLiteral("token-1")}));
    EXPECT_EQ(recorder.restoreToken(), "token-2");
    EXPECT_EQ(probeMovie(secondTake).size, QSize(100, 50));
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
        ASSERT_TRUE(failed.wait(30000));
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
        ASSERT_TRUE(finished.wait(30000));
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 1.5; }, 30000));
        if (c.closeSession)
            server.portal().closeSession();
        else
            server.removeSource();
        ASSERT_TRUE(finished.wait(30000));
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
    // The session has a bus, and on it the portal.
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", server.busAddress().toUtf8());
    Devices devices(0, 0);
    AVRecorderDocument::setScreenCastBus(server.busAddress());
    UserDefaults::standard().removeObjectForKey(AVRecorderDocument::screenCastTokenKey());
    for (const QString &token : {QStringLiteral("token-1"), QStringLiteral("token-2")}) {
        SCOPED_TRACE(token.toStdString());
        server.portal().nextToken = token;
        RecorderOwner owner;
        AVRecorderDocument recorder(-1, &owner);
        ASSERT_TRUE(recorder.isScreenSelected());
        recorder.startCapture();
        recorder.setFileURL(dir.filePath(token + ".mov"));
        recorder.setRecording(true);
        EXPECT_TRUE(recorder.isAskingForScreen());
        EXPECT_EQ(owner.started, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.started == 1; }, 30000));
        EXPECT_FALSE(recorder.isAskingForScreen());
        EXPECT_EQ(UserDefaults::standard().stringForKey(AVRecorderDocument::screenCastTokenKey()), token);
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.duration() >= 0.5; }, 10000));
        recorder.stopCapture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.finished == 1; }, 30000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.isRecording(); }, 30000));
    EXPECT_EQ(recording.last().first().toBool(), false);
    ASSERT_FALSE(problem.isEmpty());
    EXPECT_TRUE(problem.last().first().toString().contains("cancelled"));
    EXPECT_EQ(owner.started, 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("cancelled.mov")));
    AVRecorderDocument::setScreenCastBus(QString());
}
