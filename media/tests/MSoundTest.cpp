#include "MSound.h"

#include "AudioQueueTestDevice.h"
#include "MediaTestSupport.h"
#include "TestFiles.h"
#include "WAVEWriter.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace mediatest;

namespace {
class Delegate : public MSoundDelegate
{
public:
    void soundDidFinishPlaying(MSound *, bool finished) override { flags.push_back(finished); }
    void soundDidFail(MSound *, const QString &reason) override { failures << reason; }
    std::vector<bool> flags;
    QStringList failures;
};

class MSoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        take = dir.filePath(QStringLiteral("take.CAF"));
        ASSERT_TRUE(writeIMA4Caf(take, speechLike(16000, 2.0)));
    }
    // A sound on the take with a clock the test moves by hand.
    std::unique_ptr<MSound> makeSound()
    {
        auto sound = std::make_unique<MSound>();
        EXPECT_TRUE(sound->initWithContentsOfFileByReference(take, true));
        sound->setClock([this] { return clock; });
        sound->setDelegate(&delegate);
        return sound;
    }

    AudioQueueTestDevice device;
    QTemporaryDir dir;
    QString take;
    double clock = 100.0;
    Delegate delegate;
};
} // namespace

TEST_F(MSoundTest, ExtensionChoosesThePlayer)
{
    auto sound = makeSound();
    EXPECT_TRUE(sound->usesEnginePlayer());
    EXPECT_FLOAT_EQ(sound->duration(), 2.0f);
    EXPECT_EQ(sound->player(), nullptr); // made on first use

    const QString wav = dir.filePath(QStringLiteral("imported.wav"));
    WAVEWriter writer;
    const auto samples = speechLike(16000, 1.5);
    ASSERT_TRUE(writer.create(wav, 16000, 1));
    ASSERT_TRUE(writer.writeSamples(samples.data(), int64_t(samples.size())));
    ASSERT_TRUE(writer.finish());
    MSound other;
    ASSERT_TRUE(other.initWithContentsOfFileByReference(wav, true));
    EXPECT_FALSE(other.usesEnginePlayer());
    EXPECT_FLOAT_EQ(other.duration(), 1.5f);
    other.setDelegate(&delegate);
    other.itemDidFinishPlaying();
    EXPECT_EQ(delegate.flags, std::vector<bool>{true});

    MSound missing;
    EXPECT_FALSE(missing.initWithContentsOfFileByReference(dir.filePath(QStringLiteral("gone.mp3")), true));

    // A CAF the engine cannot decode (16-bit PCM): the clock does not run without sound.
    const QString pcm = dir.filePath(QStringLiteral("pcm.caf"));
    ASSERT_TRUE(writePCMCaf(pcm, std::vector<int16_t>(16000, 100), 16000, 1));
    MSound unplayable;
    ASSERT_TRUE(unplayable.initWithContentsOfFileByReference(pcm, true));
    unplayable.setClock([this] { return clock; });
    unplayable.play();
    clock += 3.0;
    EXPECT_FLOAT_EQ(unplayable.currentTime(), 0.0f);
    EXPECT_FALSE(unplayable.isPlaying());
}

// A file that is not CAF and whose length can be read, but which no decoder plays: the media player
// fails only once it reads the data, after the sound was opened and here after play was asked. The
// failure reaches the delegate with the player's reason, and the sound neither plays nor claims
// to, then or when asked again.
TEST_F(MSoundTest, AMediaPlayerFailureAfterOpeningIsReportedAndStopsTheSound)
{
    const QString wav = dir.filePath(QStringLiteral("undecodable.wav"));
    ASSERT_TRUE(writeBytes(wav, undecodableWave(2.0)));
    MSound sound;
    ASSERT_TRUE(sound.initWithContentsOfFileByReference(wav, true));
    EXPECT_FLOAT_EQ(sound.duration(), 2.0f);
    EXPECT_FALSE(sound.usesEnginePlayer());
    sound.setDelegate(&delegate);
    sound.play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.failures.isEmpty(); }, 60000))
        << "the player's failure was not reported";
    EXPECT_FALSE(delegate.failures.first().isEmpty());
    EXPECT_EQ(sound.playbackError(), delegate.failures.first());
    EXPECT_FALSE(sound.isPlaying());
    sound.play();
    sound.resume();
    EXPECT_FALSE(sound.isPlaying());
    EXPECT_TRUE(delegate.flags.empty()) << "a failure is not the end of the file";
}

TEST_F(MSoundTest, PositionFollowsTheClockTimesTheSpeed)
{
    device.setOutputRealTime(true);
    auto sound = makeSound();
    sound->setPlaybackSpeed(1.5f);
    sound->play();
    clock += 10.0;
    EXPECT_FLOAT_EQ(sound->currentTime(), 15.0f);
    sound->pause();
    clock += 5.0;
    EXPECT_FLOAT_EQ(sound->currentTime(), 15.0f);
    sound->resume();
    clock += 2.0;
    EXPECT_FLOAT_EQ(sound->currentTime(), 18.0f);
    // A speed change while playing keeps the position and goes on at the new speed.
    sound->setPlaybackSpeed(0.5f);
    EXPECT_FLOAT_EQ(sound->currentTime(), 18.0f);
    EXPECT_FLOAT_EQ(sound->player()->speed(), 0.5f);
    clock += 2.0;
    EXPECT_FLOAT_EQ(sound->currentTime(), 19.0f);
    sound->setCurrentTime(0.5f);
    EXPECT_FLOAT_EQ(sound->currentTime(), 0.5f);
    // Sought to packet 125, then both buffers refilled: one full read and the rest of the take.
    EXPECT_EQ(sound->player()->currentPacket(), 125 + 240 + 135);
    sound->stop();
}

TEST_F(MSoundTest, EndOfTakeTellsTheDelegateAndReturnsToZero)
{
    auto sound = makeSound();
    sound->play();
    clock += 1.0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.flags.empty(); }));
    EXPECT_EQ(delegate.flags, std::vector<bool>{false});
    EXPECT_FLOAT_EQ(sound->currentTime(), 0.0f);
    EXPECT_EQ(sound->player(), nullptr); // let go to its killer
    EXPECT_FALSE(sound->isPlaying());
}

TEST_F(MSoundTest, StopThenPlayStartsANewPlayerFromTheBeginning)
{
    device.setOutputRealTime(true);
    auto sound = makeSound();
    sound->play();
    clock += 0.4;
    sound->stop();
    EXPECT_EQ(sound->player(), nullptr);
    EXPECT_FLOAT_EQ(sound->currentTime(), 0.4f);
    device.setOutputRealTime(false);
    device.takeOutput();
    sound->play();
    EXPECT_NE(sound->player(), nullptr);
    EXPECT_FLOAT_EQ(sound->currentTime(), 0.4f); // play keeps the stored time
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.flags.empty(); }));
    // The whole take from its first sample, amplified (the amplifier is on by default).
    const auto out = device.takeOutput();
    EXPECT_EQ(out.size(), 32000u - 2048);
    // The stop did not report an end.
    EXPECT_EQ(delegate.flags, std::vector<bool>{false});
}
