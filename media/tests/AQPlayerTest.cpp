#include "AQPlayer.h"

#include "AudioQueueTestDevice.h"
#include "CAFWriter.h"
#include "IMA4Codec.h"
#include "MediaTestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace mediatest;

namespace {
class Owner : public AQPlayerOwner
{
public:
    QRecursiveMutex &playerLock() override { return lock; }
    void finishedPlaying() override { ++finished; }
    QRecursiveMutex lock;
    int finished = 0;
};

constexpr int kRead = 15360; // one read of a 16,000 Hz mono take

// A player with work arrays for 16,000 Hz reads and no file, for the processing stages.
std::unique_ptr<AQPlayer> stagePlayer(float speed, bool amp)
{
    auto player = std::make_unique<AQPlayer>();
    EXPECT_TRUE(player->allocateWork(kRead));
    player->setSpeed(speed);
    player->SetAmp(amp);
    return player;
}
} // namespace

TEST(AQPlayerTest, SpeedChangesTheSampleCount)
{
    struct Case
    {
        float speed;
        int min, max;
    } cases[] = {
        {1.0f, kRead, kRead},
        // Every segment but the last is emitted twice: somewhat less than twice the input.
        {0.5f, 2 * kRead - 600, 2 * kRead - 1},
        {1.5f, kRead * 2 / 3 - 300, kRead * 2 / 3 + 300},
    };
    const auto input = speechLike(16000, 2 * kRead / 16000.0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        auto player = stagePlayer(c.speed, false);
        // Room for half speed: twice a read plus the held block.
        ASSERT_GE(player->outputCapacity(), size_t(2 * (kRead + 2048)));
        std::vector<int16_t> out(player->outputCapacity());
        // The first buffer holds back 2048 samples for the filter; the second is a full read.
        player->processDecoded(input.data(), kRead, 0.5f, out.data());
        const int n = player->processDecoded(input.data() + kRead, kRead, 0.5f, out.data());
        EXPECT_GE(n, c.min);
        EXPECT_LE(n, c.max);
        if (c.speed == 1.0f) {
            EXPECT_EQ(player->drift(), 0.0f);
            // Plain path without gain: the samples come out unchanged, 2048 late.
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, input.begin() + kRead - 2048));
        }
    }
}

TEST(AQPlayerTest, DriftKeepsLongRunSpeedExact)
{
    const auto input = speechLike(16000, 20 * kRead / 16000.0);
    for (float speed : {0.5f, 1.5f}) {
        SCOPED_TRACE(speed);
        auto player = stagePlayer(speed, false);
        std::vector<int16_t> out(player->outputCapacity());
        long total = 0;
        for (int b = 0; b < 20; ++b)
            total += player->processDecoded(input.data() + b * kRead, kRead, 0.5f, out.data());
        const double wanted = (20.0 * kRead - 2048) / speed;
        // Slowing down repeats each segment at most once, so half speed runs a little short.
        EXPECT_NEAR(total, wanted, (speed < 1 ? 0.03 : 0.01) * wanted);
    }
}

TEST(AQPlayerTest, GainTargetAndRamp)
{
    // DC input makes every output sample the input times the ramped gain.
    const std::vector<int16_t> dc(kRead + 2048, 1000);
    auto player = stagePlayer(1.0f, true);
    std::vector<int16_t> out(player->outputCapacity());
    player->processDecoded(dc.data(), kRead, 0.0f, out.data());
    EXPECT_FLOAT_EQ(player->gain(), 8.0f); // silence: full gain

    auto fresh = stagePlayer(1.0f, true);
    fresh->processDecoded(dc.data(), kRead, 0.8f, out.data()); // also fills the held block
    EXPECT_FLOAT_EQ(fresh->gain(), 1.0f);                      // 0.4 / 0.8 clamps to 1
    // From 1 up to 8 (peak 0.05): the ramp is over after a quarter of the buffer.
    const int n = fresh->processDecoded(dc.data(), kRead, 0.05f, out.data());
    ASSERT_EQ(n, kRead);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[kRead / 8], 4500);
    EXPECT_EQ(out[kRead / 4], 8000);
    EXPECT_EQ(out[kRead - 1], 8000);
    // From 8 down to 2 (peak 0.2): over after an eighth.
    fresh->processDecoded(dc.data(), kRead, 0.2f, out.data());
    EXPECT_EQ(out[0], 8000);
    EXPECT_EQ(out[kRead / 16], 5000);
    EXPECT_EQ(out[kRead / 8], 2000);
    // Amplifier off: gain 1 whatever the peak.
    auto flat = stagePlayer(1.0f, false);
    flat->processDecoded(dc.data(), kRead, 0.01f, out.data());
    EXPECT_FLOAT_EQ(flat->gain(), 1.0f);
}

TEST(AQPlayerTest, ClippingHoldsFullScaleAndShortensTheRamp)
{
    // Loud and quiet samples alternate: the loud ones clip, the quiet ones show the gain.
    std::vector<int16_t> mixed(kRead);
    for (int i = 0; i < kRead; ++i)
        mixed[size_t(i)] = (i % 2) ? 100 : -10000;
    auto player = stagePlayer(1.0f, true);
    std::vector<int16_t> out(player->outputCapacity());
    player->processDecoded(mixed.data(), kRead, 0.3f, out.data()); // gain 4 / 3
    const int n = player->processDecoded(mixed.data(), kRead, 0.05f, out.data());
    ASSERT_EQ(n, kRead);
    EXPECT_EQ(*std::min_element(out.begin(), out.begin() + n), -32768);
    EXPECT_EQ(out[kRead - 2], -32768);
    // Halfway through the ramp (3840 samples) the gain would be about 4.7; every clip has added
    // 1000 to the ramp position, so the quiet samples already get the full 8.
    EXPECT_EQ(out[1921], 800);
}

TEST(AQPlayerTest, FirstBufferIsShorterAndShortFilesPlayUnfiltered)
{
    const auto input = speechLike(16000, 1.0);
    auto player = stagePlayer(1.0f, false);
    std::vector<int16_t> out(player->outputCapacity());
    EXPECT_EQ(player->processDecoded(input.data(), kRead, 0.5f, out.data()), kRead - 2048);
    // A 30-packet file: one buffer, nothing held, nothing filtered.
    auto small = stagePlayer(1.0f, false);
    small->setNoiseReduction(true);
    EXPECT_EQ(small->processDecoded(input.data(), 1920, 0.5f, out.data()), 1920);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1920, input.begin()));
}

TEST(AQPlayerTest, PlaysATakeToTheEndAndTellsItsOwner)
{
    AudioQueueTestDevice device;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    const auto input = speechLike(16000, 2.56); // 640 packets: three reads
    ASSERT_TRUE(writeIMA4Caf(path, input));
    const auto decoded = readIMA4Caf(path);
    Owner owner;
    AQPlayer player;
    player.setOwner(&owner);
    ASSERT_TRUE(player.OpenFile(path));
    EXPECT_EQ(player.packetsPerRead(), 240u);
    EXPECT_EQ(player.StartQueue(false), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.finished == 1; }));
    EXPECT_TRUE(player.isDone());
    EXPECT_FALSE(player.IsRunning());
    // Everything but the held-back last 2048 samples, unchanged.
    const auto out = device.takeOutput();
    ASSERT_EQ(out.size(), decoded->size() - 2048);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), decoded->begin()));
}

TEST(AQPlayerTest, TwoChannelTakePlaysItsFirstChannel)
{
    AudioQueueTestDevice device;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stereo.caf"));
    const auto left = speechLike(16000, 1.28), right = tone(16000, 1.28, 300, 5000);
    std::vector<uint8_t> packets(left.size() / 64 * 68);
    IMA4Encoder l, r;
    for (size_t p = 0; p < left.size() / 64; ++p) {
        l.encodePacket(left.data() + p * 64, packets.data() + p * 68);
        r.encodePacket(right.data() + p * 64, packets.data() + p * 68 + 34);
    }
    {
        CAFWriter writer;
        ASSERT_TRUE(writer.create(path, CAStreamBasicDescription::ima4(16000, 2)));
        ASSERT_TRUE(writer.writePackets(packets.data(), int64_t(left.size() / 64)));
        ASSERT_TRUE(writer.finish());
    }
    const QString mono = dir.filePath(QStringLiteral("left.caf"));
    ASSERT_TRUE(writeIMA4Caf(mono, left));
    const auto expected = readIMA4Caf(mono);
    Owner owner;
    AQPlayer player;
    player.setOwner(&owner);
    ASSERT_TRUE(player.OpenFile(path));
    player.StartQueue(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.finished == 1; }));
    const auto out = device.takeOutput();
    ASSERT_EQ(out.size(), expected->size() - 2048);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected->begin()));
}

TEST(AQPlayerTest, SeekWhilePlayingRestartsFromTheTarget)
{
    AudioQueueTestDevice device;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    ASSERT_TRUE(writeIMA4Caf(path, speechLike(16000, 4.0)));
    Owner owner;
    AQPlayer player;
    player.setOwner(&owner);
    ASSERT_TRUE(player.OpenFile(path));
    player.PauseQueue();
    player.StartQueue(false);
    player.PauseQueue(); // nothing plays until the seek restarts it
    device.takeOutput();
    player.Seek(3.0f);
    EXPECT_EQ(player.currentPacket(), 750);
    EXPECT_EQ(player.StartQueue(true), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.finished == 1; }));
    // 1 s from the target less 2048: the first buffer holds them back, and at the end of the
    // file they are never played.
    const auto out = device.takeOutput();
    EXPECT_EQ(out.size(), 16000u - 2048);
    // The first sample decodes packet 750 from its own header.
    int16_t first[64];
    std::vector<uint8_t> bytes(34);
    CAFReader reader;
    ASSERT_TRUE(reader.open(path));
    ASSERT_EQ(reader.readPackets(750, 1, bytes.data()), 1);
    int32_t predictor = kIMA4PredictorReset;
    DecodeIMA4Packet(first, bytes.data(), predictor);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], first[0]);
}

TEST(AQPlayerTest, EmptyTakeEndsAtOnceAndBadFilesOpenNoQueue)
{
    AudioQueueTestDevice device;
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.caf"));
    ASSERT_TRUE(writeIMA4Caf(empty, {}));
    Owner owner;
    AQPlayer player;
    player.setOwner(&owner);
    ASSERT_TRUE(player.OpenFile(empty));
    player.StartQueue(false);
    EXPECT_TRUE(player.isDone());
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.finished == 1; }));

    const QString pcm = dir.filePath(QStringLiteral("pcm.caf"));
    ASSERT_TRUE(writePCMCaf(pcm, {1, 2, 3}, 16000, 1));
    AQPlayer other;
    EXPECT_FALSE(other.OpenFile(pcm));
    EXPECT_FALSE(other.hasQueue());
    EXPECT_EQ(other.StartQueue(false), -1);
}
