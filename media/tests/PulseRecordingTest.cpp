// End to end through a real sound server of the test's own (PulseAudio, and PipeWire's PulseAudio
// server), with a null sink: a tone played into the sink is recorded by AQRecorder from the sink's
// monitor in a child process, and a take played by MSound in a child is heard at the monitor.
#include "AQRecorder.h"
#include "MSound.h"

#include "MediaTestSupport.h"
#include "PrivateSoundServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mediatest;

namespace {
// Power of one frequency in samples (Goertzel).
double powerAt(const int16_t *samples, int count, double hz, int rate)
{
    const double w = 2 * M_PI * hz / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < count; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The loudest half second of samples holds a 1 kHz tone: strong at 1 kHz, little elsewhere.
void expectTone(const std::vector<int16_t> &recorded)
{
    const int window = 8000;
    ASSERT_GE(recorded.size(), size_t(window));
    int best = 0;
    double bestEnergy = 0;
    for (int start = 0; start + window <= int(recorded.size()); start += 800) {
        double e = 0;
        for (int i = start; i < start + window; ++i)
            e += double(recorded[size_t(i)]) * recorded[size_t(i)];
        if (e > bestEnergy) {
            bestEnergy = e;
            best = start;
        }
    }
    EXPECT_GT(std::sqrt(bestEnergy / window), 2000.0);
    const int16_t *w = recorded.data() + best;
    const double at1000 = powerAt(w, window, 1000, 16000);
    for (double other : {500.0, 700.0, 1500.0, 3000.0})
        EXPECT_GT(at1000, 100 * powerAt(w, window, other, 16000)) << other;
}

// Whether a client records from the server: a recorder's stream has reached it (parec connects
// some time after it starts, longer on a busy machine).
bool serverHasRecordingStream(const PrivateSoundServer &server)
{
    QProcess list;
    list.setProcessEnvironment(server.clientEnvironment());
    list.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    return list.waitForFinished(10000) && list.exitCode() == 0 &&
           !list.readAllStandardOutput().trimmed().isEmpty();
}

// Both servers a desktop may run: PulseAudio, and PipeWire's PulseAudio server.
class SoundServerTest : public ::testing::TestWithParam<PrivateSoundServer::Kind>
{
protected:
    // The server, or a skip with the reason when it cannot run here.
    void SetUp() override
    {
        QString why;
        if (!server.start(&why))
            GTEST_SKIP() << PrivateSoundServer::name(GetParam()) << " cannot run here: " << why.toStdString();
    }
    PrivateSoundServer server{GetParam(), 16000, 1};
};
} // namespace

// Run only as the child of RecordsAToneFromTheNullSinkMonitor, against the server in its
// environment.
TEST(PulseRecordingTest, DISABLED_ChildRecordsFromTheDefaultInput)
{
    const QString path = qEnvironmentVariable("TQ_CHILD_TAKE");
    ASSERT_FALSE(path.isEmpty());
    AQRecorder recorder;
    QSignalSpy started(&recorder, &AQRecorder::inputStarted);
    ASSERT_TRUE(recorder.StartRecord(path));
    ASSERT_TRUE(started.count() > 0 || started.wait(15000)) << "the input did not open";
    std::printf("RECORDING\n");
    std::fflush(stdout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.recordedSeconds() >= 4.0; }, 60000));
    recorder.StopRecord();
}

TEST_P(SoundServerTest, RecordsAToneFromTheNullSinkMonitor)
{
    QTemporaryDir dir;
    const QString take = dir.filePath(QStringLiteral("pulse.caf"));
    QProcess child;
    QProcessEnvironment env = server.clientEnvironment();
    env.insert(QStringLiteral("TQ_CHILD_TAKE"), take);
    child.setProcessEnvironment(env);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
         QStringLiteral("--gtest_filter=PulseRecordingTest.DISABLED_ChildRecordsFromTheDefaultInput")});
    QByteArray childOutput;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            childOutput += child.readAllStandardOutput();
            return childOutput.contains("RECORDING") || child.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(childOutput.contains("RECORDING")) << childOutput.toStdString();

    // Three seconds of a 1 kHz tone into the null sink.
    ASSERT_TRUE(server.play(tone(16000, 3.0, 1000, 12000)));
    ASSERT_TRUE(server.waitUntilPlayed(15000));
    ASSERT_TRUE(child.waitForFinished(30000));
    childOutput += child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << childOutput.toStdString();

    const auto recorded = readIMA4Caf(take);
    ASSERT_TRUE(recorded);
    ASSERT_GE(recorded->size(), size_t(4 * 16000));
    expectTone(*recorded);
}

namespace {
class EndFlag : public MSoundDelegate
{
public:
    void soundDidFinishPlaying(MSound *, bool) override { ended = true; }
    bool ended = false;
};
} // namespace

// Run only as the child of PlaysATakeIntoTheNullSink: plays the take to its end.
TEST(PulseRecordingTest, DISABLED_ChildPlaysATake)
{
    const QString path = qEnvironmentVariable("TQ_CHILD_TAKE");
    ASSERT_FALSE(path.isEmpty());
    MSound sound;
    ASSERT_TRUE(sound.initWithContentsOfFileByReference(path, true));
    EndFlag flag;
    sound.setDelegate(&flag);
    sound.setAmp(false);
    sound.play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return flag.ended; }, 60000));
    // The multimedia library's sound-server thread can still be dispatching when the library's
    // statics are destroyed at exit, which crashes now and then on a loaded machine. The parent
    // asks only whether the take was played, so this child leaves without the static teardown.
    std::fflush(nullptr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_P(SoundServerTest, PlaysATakeIntoTheNullSink)
{
    QTemporaryDir dir;
    const QString take = dir.filePath(QStringLiteral("tone.caf"));
    ASSERT_TRUE(writeIMA4Caf(take, tone(16000, 2.0, 1000, 12000)));

    QProcess recorder;
    recorder.setProcessEnvironment(server.clientEnvironment());
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("-d"), QStringLiteral("tqmic"), QStringLiteral("--format=s16le"),
                    QStringLiteral("--rate=16000"), QStringLiteral("--channels=1")});
    ASSERT_TRUE(recorder.waitForStarted());
    // The take is played once the recorder listens: a take played before would be heard by no one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverHasRecordingStream(server); }, 60000));
    QProcess child;
    QProcessEnvironment env = server.clientEnvironment();
    env.insert(QStringLiteral("TQ_CHILD_TAKE"), take);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PulseRecordingTest.DISABLED_ChildPlaysATake")});
    QByteArray raw;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            raw += recorder.readAllStandardOutput();
            return child.state() == QProcess::NotRunning;
        },
        60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    recorder.terminate();
    recorder.waitForFinished();
    raw += recorder.readAllStandardOutput();
    std::vector<int16_t> recorded(size_t(raw.size() / 2));
    if (!recorded.empty())
        std::memcpy(recorded.data(), raw.constData(), recorded.size() * 2);
    expectTone(recorded);
}

// Run only as the child of ATakeIsAsLongAsTheServerLetsAnyClientHear: takes of a few lengths, each
// beside a second client of the server started and stopped with it.
TEST(PulseRecordingTest, DISABLED_ChildRecordsBesideAnotherClient)
{
    QTemporaryDir dir;
    // The first take connects the multimedia library to the server; the witness, a process of its
    // own, connects anew each time.
    {
        AQRecorder first;
        ASSERT_TRUE(first.StartRecord(dir.filePath(QStringLiteral("first.caf"))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.recordedSeconds() >= 0.2; }, 60000));
        first.StopRecord();
    }
    // Lengths that end at different places within the server's blocks.
    const int lengthsMs[] = {2000, 2070, 2130};
    for (const int lengthMs : lengthsMs) {
        const QString path = dir.filePath(QStringLiteral("take%1.caf").arg(lengthMs));
        QProcess witness;
        witness.start(QStringLiteral("parec"),
                      {QStringLiteral("-d"), QStringLiteral("tqmic"), QStringLiteral("--format=s16le"),
                       QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                       QStringLiteral("--latency-msec=20")});
        ASSERT_TRUE(witness.waitForStarted(60000));
        AQRecorder recorder;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(recorder.StartRecord(path));
        QByteArray heard;
        while (clock.elapsed() < lengthMs) {
            QTest::qWait(5);
            heard += witness.readAllStandardOutput();
        }
        recorder.StopRecord();
        const double witnessed = double(heard.size()) / 2 / 16000;
        witness.terminate();
        ASSERT_TRUE(witness.waitForFinished(60000));
        const auto recorded = readIMA4Caf(path);
        ASSERT_TRUE(recorded);
        const double kept = double(recorded->size()) / 16000;
        std::printf("%d ms from Record to Stop: the take holds %.3f s, the other client heard %.3f s\n", lengthMs,
                    kept, witnessed);
        // The server's own start-up and last block cost both clients alike.
        EXPECT_GE(kept, witnessed - 0.1) << lengthMs << " ms";
    }
}

// A take holds the time from Record to Stop less only what the sound server makes any client
// lose (its start-up, and what it still holds at the end): the lecturer's words just before
// Stop are in the take.
TEST_P(SoundServerTest, ATakeIsAsLongAsTheServerLetsAnyClientHear)
{
    // The lecturer speaks throughout.
    ASSERT_TRUE(server.play(tone(16000, 30.0, 1000, 12000)));
    QProcess child;
    child.setProcessEnvironment(server.clientEnvironment());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=PulseRecordingTest.DISABLED_ChildRecordsBesideAnotherClient")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerTest,
                         ::testing::Values(PrivateSoundServer::Kind::PulseAudio,
                                           PrivateSoundServer::Kind::PipeWire),
                         [](const ::testing::TestParamInfo<PrivateSoundServer::Kind> &row) {
                             return std::string(PrivateSoundServer::name(row.param));
                         });
