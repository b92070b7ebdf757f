/*
 * Records from a test audio device into CAF files in temporary folders and checks what the files
 * hold. The usual course is to feed known samples, wait on a condition while the event loop runs,
 * stop, and read the take back; content is compared with the feed passed through the same encoder
 * and decoder, since IMA4 loses detail. Other tests make the path, the file size limit or the
 * input fail, or kill a whole recording process. The device is declared before the recorder, so it
 * outlives it.
 */
#include "AQRecorder.h"

#include "AudioQueueTestDevice.h"
#include "CAFReader.h"
#include "IMA4Codec.h"
#include "MediaTestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace mediatest;

namespace {
// What our encoder makes of samples, decoded again: the exact content a take must hold.
std::vector<int16_t> encodeDecode(std::vector<int16_t> samples)
{
    // Rounds up to whole packets with silence, as the recorder does at stop: 16160 samples become
    // 16192, or 253 packets.
    samples.resize((samples.size() + 63) / 64 * 64, 0);
    IMA4Encoder encoder;
    std::vector<int16_t> out(samples.size());
    // Starts from the first header's predictor and then carries it, so decoding follows the
    // encoder exactly.
    int32_t predictor = kIMA4PredictorReset;
    for (size_t i = 0; i < samples.size(); i += 64) {
        uint8_t packet[34];
        encoder.encodePacket(samples.data() + i, packet);
        DecodeIMA4Packet(out.data() + i, packet, predictor);
    }
    return out;
}

// An assertion that fails here returns from this helper alone; the calling test goes on to its own
// checks.
void recordFeed(AQRecorder &recorder, AudioQueueTestDevice &device, const QString &path)
{
    ASSERT_TRUE(recorder.StartRecord(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.inputFinished(); }));
    recorder.StopRecord();
}
} // namespace

TEST(AQRecorderTest, RecordsTheInputIntoAnIMA4Take)
{
    AudioQueueTestDevice device;
    const auto input = speechLike(16000, 1.01);
    device.setInput(input);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    AQRecorder recorder;
    recordFeed(recorder, device, path);
    EXPECT_FALSE(recorder.IsRunning());
    // 16,160 samples: 252 whole packets and 32 samples padded into one more at stop.
    EXPECT_EQ(recorder.recordPacket(), 253);
    EXPECT_DOUBLE_EQ(recorder.recordedSeconds(), 253 * 64 / 16000.0);
    // 16160 samples in buffers of 768 make 21 full ones and a rest of 32.
    EXPECT_GT(recorder.nonZeroBufferCount(), 20);
    EXPECT_EQ(recorder.allZeroBufferCount(), 0);

    const auto take = readIMA4Caf(path);
    ASSERT_TRUE(take);
    EXPECT_EQ(*take, encodeDecode(input));
    CAFReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.format(), CAStreamBasicDescription::ima4(16000, 1));
}

TEST(AQRecorderTest, SilenceCountsAllZeroBuffersAndLevelZero)
{
    AudioQueueTestDevice device;
    // Ten buffers of 768 samples, 48 ms or 12 packets each.
    device.setInput(std::vector<int16_t>(768 * 10, 0));
    QTemporaryDir dir;
    AQRecorder recorder;
    recordFeed(recorder, device, dir.filePath(QStringLiteral("quiet.caf")));
    EXPECT_EQ(recorder.allZeroBufferCount(), 10);
    EXPECT_EQ(recorder.nonZeroBufferCount(), 0);
}

TEST(AQRecorderTest, LevelFollowsTheInput)
{
    AudioQueueTestDevice device;
    device.setInput(tone(16000, 1.0, 440, 8192), true, 16000, true);
    QTemporaryDir dir;
    AQRecorder recorder;
    ASSERT_TRUE(recorder.StartRecord(dir.filePath(QStringLiteral("tone.caf"))));
    // More than 20 packets are at least 1344 samples, so over one full buffer of the tone has been
    // recorded before the level is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.recordPacket() > 20; }));
    // A sine of amplitude 8192 peaks at 0.25 of full scale and has a root mean square of about
    // 0.177; the level is expected to be the latter.
    EXPECT_NEAR(recorder.GetLevel(), 0.25 / std::sqrt(2.0), 0.01);
    recorder.StopRecord();
}

TEST(AQRecorderTest, StartingOnAnExistingTakeTruncatesIt)
{
    AudioQueueTestDevice device;
    device.setInput(speechLike(16000, 0.128)); // 2048 samples: 32 packets
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Far longer than the new take, so leftover old content would show in the size below.
        old.write(QByteArray(100000, 'x'));
    }
    AQRecorder recorder;
    recordFeed(recorder, device, path);
    CAFReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.packetCount(), 32);
    // File header 8, description chunk 12 + 32, data chunk header 12, edit count 4, then 32
    // packets of 34 bytes: 1156 in all.
    EXPECT_EQ(QFile(path).size(), 8 + 12 + 32 + 12 + 4 + 32 * 34);
}

TEST(AQRecorderTest, StartFailsOnAnUnwritablePath)
{
    AudioQueueTestDevice device;
    AQRecorder recorder;
    EXPECT_FALSE(recorder.StartRecord(QStringLiteral("/nonexistent-folder/take.caf")));
    EXPECT_FALSE(recorder.IsRunning());
}

TEST(AQRecorderTest, AFailedWriteEndsTheTakeAndTellsTheOwnerOnce)
{
    struct Owner : AQRecorderOwner
    {
        void recordingFailed() override { ++failures; }
        int failures = 0;
    } owner;
    // The file may not grow past 2,000 bytes: writes beyond fail (EFBIG) instead of signalling.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Lowers just the soft limit; the hard one stays, so the process may raise it again. After the
    // 68-byte header 1932 bytes remain, room for 56 whole packets.
    rlimit small = old;
    small.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the handler belong to the whole process; the destructor puts them back even
    // when an assertion leaves the test early.
    struct Restore
    {
        rlimit limit;
        void (*handler)(int);
        ~Restore()
        {
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, handler);
        }
    } restore{old, oldHandler};

    AudioQueueTestDevice device;
    device.setInput(speechLike(16000, 1.0), true, 16000, true);
    QTemporaryDir dir;
    AQRecorder recorder;
    recorder.setOwner(&owner);
    QSignalSpy notices(&recorder, &AQRecorder::recordingFailedNotice);
    ASSERT_TRUE(recorder.StartRecord(dir.filePath(QStringLiteral("full.caf"))));
    ASSERT_TRUE(notices.wait(60000));
    EXPECT_FALSE(recorder.IsRunning());
    // Stopping after the failure must not announce it a second time, which the two counts check.
    recorder.StopRecord();
    EXPECT_EQ(owner.failures, 1);
    EXPECT_EQ(notices.count(), 1);
    // What was written before the failure still reads.
    CAFReader reader;
    ASSERT_TRUE(reader.open(dir.filePath(QStringLiteral("full.caf"))));
    EXPECT_EQ(reader.packetCount(), recorder.recordPacket());
    EXPECT_GT(reader.packetCount(), 0);
}

// The input opens on its own thread: a take stopped while it still opens, and a take whose input
// cannot open, each leave a whole take of no length, and the recorder stopped.
TEST(AQRecorderTest, ATakeWhoseInputNeverOpenedIsAnEmptyWholeTake)
{
    struct Case
    {
        const char *name;
        bool held;
        AudioDeviceOpening::Outcome outcome;
    };
    const Case cases[] = {
        {"stopped while opening", true, AudioDeviceOpening::Opened},
        {"no input", false, AudioDeviceOpening::NoDevice},
        {"input refused", false, AudioDeviceOpening::Failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioQueueTestDevice device;
        device.setLiveInput(speechLike(16000, 1.0));
        device.holdInputOpens(c.held);
        device.setInputOpenOutcome(c.outcome);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("take.caf"));
        AQRecorder recorder;
        QSignalSpy failed(&recorder, &AQRecorder::inputFailed);
        QSignalSpy started(&recorder, &AQRecorder::inputStarted);
        ASSERT_TRUE(recorder.StartRecord(path));
        if (c.held) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return device.heldInputOpens() == 1; }));
            EXPECT_TRUE(recorder.IsRunning());
            recorder.StopRecord();
            // The open is let through after the stop; no start may be announced for it.
            device.holdInputOpens(false);
        } else {
            ASSERT_TRUE(failed.wait(60000));
            // The signal's argument tells a missing device, true, from one that failed to open,
            // false.
            EXPECT_EQ(failed.front().front().toBool(), c.outcome == AudioDeviceOpening::NoDevice);
        }
        EXPECT_FALSE(recorder.IsRunning());
        EXPECT_TRUE(started.isEmpty());
        EXPECT_EQ(recorder.recordedSeconds(), 0.0);
        CAFReader reader;
        ASSERT_TRUE(reader.open(path));
        EXPECT_EQ(reader.format(), CAStreamBasicDescription::ima4(16000, 1));
        EXPECT_EQ(reader.packetCount(), 0);
    }
}

// Run only as the child of TakeSurvivesAKilledRecorder: records a looping feed until killed.
TEST(AQRecorderTest, DISABLED_ChildRecordsUntilKilled)
{
    const QString path = qEnvironmentVariable("TQ_CHILD_TAKE");
    // Fails at once when the disabled tests are run by hand without the variable.
    ASSERT_FALSE(path.isEmpty());
    AudioQueueTestDevice device;
    device.setInput(speechLike(16000, 1.0), true, 16000, true);
    AQRecorder recorder;
    ASSERT_TRUE(recorder.StartRecord(path));
    QTest::qWait(60000); // records on: the parent test kills this process well before the end
}

TEST(AQRecorderTest, TakeSurvivesAKilledRecorder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crash.caf"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TQ_CHILD_TAKE"), path);
    child.setProcessEnvironment(env);
    // Runs this same test program again with just the child test selected; the take's path travels
    // in the environment.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=AQRecorderTest.DISABLED_ChildRecordsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    // About 1.2 s of audio, then the process dies without stopping the take.
    const qint64 enough = 68 + 300 * 34;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(path).size() >= enough; }, 60000));
    // On Unix this is SIGKILL, so no destructor or stop runs in the child; the take must be
    // readable from what was already written.
    child.kill();
    child.waitForFinished();

    CAFReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_GE(reader.packetCount(), 300);
    const auto take = readIMA4Caf(path);
    ASSERT_TRUE(take);
    // What was written is the feed itself, looping.
    std::vector<int16_t> feed;
    const auto second = speechLike(16000, 1.0);
    while (feed.size() < take->size())
        feed.insert(feed.end(), second.begin(), second.end());
    // The take is whole packets, so encodeDecode pads nothing. The repeated feed is encoded in one
    // run because the recorder's encoder also runs on across the loop.
    feed.resize(take->size());
    EXPECT_EQ(*take, encodeDecode(feed));
}
