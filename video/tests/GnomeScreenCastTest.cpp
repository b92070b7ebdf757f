#include "GnomeScreenCastDesktop.h"
#include "MovieTestFiles.h"
#include "ScreenRecorder.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 44100;

std::vector<int16_t> tone(double seconds)
{
    std::vector<int16_t> samples(size_t(2 * seconds * kRate));
    for (size_t i = 0; i < samples.size() / 2; ++i)
        samples[2 * i] = samples[2 * i + 1] = int16_t(10000 * std::sin(2 * M_PI * 1000 * double(i) / kRate));
    return samples;
}

} // namespace

// Run only as the child of the test below, as a Wayland client of its desktop: covers the screen
// in white when a line comes on its input, and ends when the input closes.
TEST(GnomeScreenCastTest, DISABLED_ChildTurnsTheScreenWhiteWhenAsked)
{
    QWidget white;
    white.setWindowFlag(Qt::FramelessWindowHint);
    QPalette palette = white.palette();
    palette.setColor(QPalette::Window, Qt::white);
    white.setPalette(palette);
    white.setAutoFillBackground(true);
    QSocketNotifier notifier(0, QSocketNotifier::Read);
    bool ended = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char c = 0;
        if (::read(0, &c, 1) <= 0) {
            ended = true;
            notifier.setEnabled(false);
        } else if (c == '\n') {
            white.showFullScreen();
            std::printf("SHOWN %s\n", qPrintable(QGuiApplication::platformName()));
            std::fflush(stdout);
        }
    });
    std::printf("READY\n");
    std::fflush(stdout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 300000));
}

// The desktop's own portal, compositor and PipeWire, as a user in a GNOME session records the
// screen: the dialog is answered by keys after a while, a tone played meanwhile is not in the take,
// and a tone played when the screen turns white is heard when the picture turns.
TEST(GnomeScreenCastTest, SoundAndPictureStartTogetherWithTheDesktopsOwnPortal)
{
    GnomeScreenCastDesktop desktop(QSize(640, 480), kRate);
    QString why;
    if (!desktop.start(&why))
        GTEST_SKIP() << "no private GNOME desktop for the screen-cast test: " << why.toStdString();
    const QProcessEnvironment client = desktop.clientEnvironment();
    ScopedEnvironment display("DISPLAY", QByteArray());
    ScopedEnvironment wayland("WAYLAND_DISPLAY", desktop.waylandDisplay().toUtf8());
    ScopedEnvironment session("XDG_SESSION_TYPE", "wayland");
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", desktop.busAddress().toUtf8());
    ScopedEnvironment pulse("PULSE_SERVER", client.value(QStringLiteral("PULSE_SERVER")).toUtf8());

    QProcess screen;
    screen.setProcessChannelMode(QProcess::MergedChannels);
    screen.setProcessEnvironment(client);
    screen.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
         QStringLiteral("--gtest_filter=GnomeScreenCastTest.DISABLED_ChildTurnsTheScreenWhiteWhenAsked")});
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += screen.readAllStandardOutput();
            return said.contains("READY") || screen.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(said.contains("READY")) << said.toStdString();

    QTemporaryDir dir;
    const QString take = dir.filePath(QStringLiteral("take.mov"));
    ScreenRecorder recorder;
    QSignalSpy started(&recorder, &ScreenRecorder::started);
    QSignalSpy finished(&recorder, &ScreenRecorder::finished);
    QSignalSpy failed(&recorder, &ScreenRecorder::failed);
    ScreenRecorder::Settings settings;
    settings.audioSource = QStringLiteral("tqnull.monitor");
    ASSERT_TRUE(recorder.start(settings, take)) << recorder.error().toStdString();

    // The user takes a while in the dialog, and the room is not silent meanwhile.
    ASSERT_TRUE(desktop.sound().play(tone(1.0)));
    ASSERT_TRUE(desktop.sound().waitUntilPlayed(30000));
    QTest::qWait(4000); // the user is still choosing in the dialog
    EXPECT_TRUE(recorder.isWaitingForScreen());
    EXPECT_TRUE(started.isEmpty());
    ASSERT_TRUE(desktop.shareTheMonitor(&why)) << why.toStdString();
    ASSERT_TRUE(started.wait(60000)) << (failed.isEmpty() ? ""
                                                          : failed.first().first().toString().toStdString());
    EXPECT_FALSE(recorder.isWaitingForScreen());
    EXPECT_FALSE(recorder.restoreToken().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 2.0; }, 60000));

    // The screen turns white and a tone sounds, at once.
    ASSERT_TRUE(desktop.sound().preparePlayer());
    screen.write("\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.middleColour() == QColor(Qt::white); }, 60000));
    ASSERT_TRUE(desktop.sound().play(tone(0.5)));
    ASSERT_TRUE(desktop.sound().waitUntilPlayed(30000));
    const double played = recorder.recordedSeconds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= played + 1.0; }, 60000));
    recorder.stop();
    ASSERT_TRUE(finished.wait(60000));
    screen.closeWriteChannel();
    screen.waitForFinished(10000);

    const MovieInfo info = probeMovie(take);
    ASSERT_TRUE(info.readable);
    EXPECT_EQ(info.size, desktop.size());
    ASSERT_EQ(info.audioStreams, 1);
    const double pictureTurns = moviePictureTurns(take, Qt::white);
    const double soundRises = movieSoundRises(take, 0.05);
    ASSERT_GE(pictureTurns, 1.5);
    // The first sound of the take is the second tone, heard with the white picture: apart by the
    // window's way to the screen and the picture's way through PipeWire, a few tenths, up to a
    // second on a machine loaded five times over (the compositor draws in software); the dialog,
    // which a take that kept the dialog's sound would put between them, took over five seconds.
    EXPECT_NEAR(soundRises, pictureTurns, 2.0);
}
