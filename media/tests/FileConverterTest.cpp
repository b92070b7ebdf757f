/*
 * Checks that a list of takes is joined into one 16,000 Hz mono file, either 16-bit WAVE or IMA4
 * in CAF. The tests build takes with known samples, convert them and compare the output with
 * samples worked out separately, exactly where nothing is resampled or passed through IMA4 a
 * second time. Limits and ranges are checked for the 2,048-frame steps in which they act, failures
 * for their status and for leaving earlier files alone. In the calls, true asks for WAVE and false
 * for IMA4, and a duration of -1 sets no limit.
 */
#include "FileConverter.h"

#include "CAFReader.h"
#include "CAXException.h"
#include "IMA4Codec.h"
#include "MediaTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

#include <gtest/gtest.h>

using namespace mediatest;

namespace {
// Holds the temporary folder and the helpers that make and read takes. googletest builds a new
// fixture for each test, so no test sees the files of another.
class FileConverterTest : public ::testing::Test
{
protected:
    // A 16,000 Hz mono PCM take whose samples count up from first.
    QString pcmTake(const QString &name, int frames, int first)
    {
        std::vector<int16_t> s(static_cast<size_t>(frames));
        // The remainder keeps values within 0 to 29,999, which fits 16 bits. Neighbouring samples
        // differ, so a lost or repeated stretch shows in a comparison.
        for (int i = 0; i < frames; ++i)
            s[size_t(i)] = int16_t((first + i) % 30000);
        const QString path = dir.filePath(name);
        // ASSERT_TRUE returns without a value and would not compile in a function that returns
        // one.
        EXPECT_TRUE(writePCMCaf(path, s, 16000, 1));
        return path;
    }
    // Reads the takes in list order as the expected output. It fits only 16-bit mono PCM, where a
    // packet is one sample; an IMA4 packet would put 34 bytes where the buffer has room for 2.
    std::vector<int16_t> concat(const QStringList &takes)
    {
        std::vector<int16_t> all;
        for (const QString &t : takes) {
            CAFReader r;
            EXPECT_TRUE(r.open(t));
            std::vector<int16_t> s(static_cast<size_t>(r.packetCount()));
            r.readPackets(0, r.packetCount(), s.data());
            all.insert(all.end(), s.begin(), s.end());
        }
        return all;
    }
    QString out(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};
} // namespace

TEST_F(FileConverterTest, EmptyOrImportedOnlyListsGiveValidEmptyFiles)
{
    // This file exists but adds no frames and causes no failure, unlike the missing .caf take in
    // the failure test.
    QFile imported(dir.filePath(QStringLiteral("song.mp3")));
    ASSERT_TRUE(imported.open(QIODevice::WriteOnly));
    imported.close();
    for (const QStringList &list : {QStringList(), QStringList{imported.fileName()}}) {
        SCOPED_TRACE(list.size());
        ASSERT_TRUE(ConvertToSingleFileWithDuration(list, out(QStringLiteral("e.wav")), true, -1));
        const auto wave = readWave16(out(QStringLiteral("e.wav")));
        ASSERT_TRUE(wave);
        EXPECT_TRUE(wave->empty());
        ASSERT_TRUE(ConvertToSingleFileWithDuration(list, out(QStringLiteral("e.caf")), false, -1));
        CAFReader reader;
        ASSERT_TRUE(reader.open(out(QStringLiteral("e.caf"))));
        EXPECT_EQ(reader.packetCount(), 0);
        // With no take to go by, the output still states the working format.
        EXPECT_EQ(reader.format(), CAStreamBasicDescription::ima4(16000, 1));
    }
}

TEST_F(FileConverterTest, JoinsTakesSampleForSampleInOrder)
{
    // The values run from 0 to 4,999 and from 9,000 to 11,999. They do not overlap, so a wrong
    // order cannot pass.
    const QStringList takes = {pcmTake(QStringLiteral("a.caf"), 5000, 0),
                               pcmTake(QStringLiteral("b.caf"), 3000, 9000)};
    ASSERT_TRUE(ConvertToSingleFileWithDuration(takes, out(QStringLiteral("j.wav")), true, -1));
    EXPECT_EQ(readWave16(out(QStringLiteral("j.wav"))).value_or(std::vector<int16_t>()), concat(takes));

    // IMA4 output holds the same material in 34-byte packets, readable by ffmpeg.
    const QString ima = dir.filePath(QStringLiteral("speech.caf"));
    ASSERT_TRUE(writeIMA4Caf(ima, speechLike(16000, 1.0)));
    const auto source = readIMA4Caf(ima);
    ASSERT_TRUE(ConvertToSingleFileWithDuration({ima}, out(QStringLiteral("j.caf")), false, -1));
    const auto joined = readIMA4Caf(out(QStringLiteral("j.caf")));
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->size(), source->size());
    // The take is decoded and encoded again, and IMA4 loses detail each time, so only the count
    // has to be equal while the samples are held to a signal-to-noise ratio.
    EXPECT_GT(snrDb(*source, *joined), 25.0);
    if (haveProgram(QStringLiteral("ffmpeg"))) {
        EXPECT_EQ(ffmpegDecode(out(QStringLiteral("j.caf"))).value_or(std::vector<int16_t>()), *joined);
    }
}

// A take of 16,000 frames is seven chunks of 2,048 and one of 1,664. Chunks are kept or dropped
// whole, so cuts land on their edges.
TEST_F(FileConverterTest, LimitsAndRangesActAtChunkGrain)
{
    // Three 1 s takes; chunks of 2048 frames restart at every take.
    const QStringList takes = {pcmTake(QStringLiteral("1.caf"), 16000, 0),
                               pcmTake(QStringLiteral("2.caf"), 16000, 100),
                               pcmTake(QStringLiteral("3.caf"), 16000, 200)};
    const auto all = concat(takes);
    struct Case
    {
        const char *name;
        bool range;
        // In a range an end of 0 means up to the end of the takes. Without a range, end is the
        // duration limit and start is not used.
        float start, end;
        // For example, 1.5 s is 24,000 frames, 8,000 into the second take. Three chunks reach
        // 6,144 there and the fourth 8,192, the first to pass the limit, so 24,192 frames come
        // out.
        size_t from, to; // frames of the concatenation expected
    } cases[] = {
        {"no limit", false, 0, -1, 0, 48000},
        {"limit 1.5 s ends with the chunk that passes it", false, 0, 1.5f, 0, 16000 + 4 * 2048},
        {"limit inside the first chunk", false, 0, 0.01f, 0, 2048},
        {"range from 0 keeps the first chunk", true, 0, 0, 0, 48000},
        {"range 0.5 to 1.2 s", true, 0.5f, 1.2f, 3 * 2048, 16000 + 2 * 2048},
        {"start equal to end gives one chunk", true, 0.5f, 0.5f, 3 * 2048, 4 * 2048},
        {"start beyond the end of the takes", true, 5.0f, 0, 0, 0},
    };
    // The range 0.5 to 1.2 s runs from frame 8,000 to 19,200. The first lies in the chunk that
    // starts at 6,144; the second is 3,200 into the next take, inside its second chunk, which ends
    // at 4,096.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = out(QStringLiteral("cut.wav"));
        const bool ok = c.range ? ConvertToSingleFileBetween(takes, path, true, c.start, c.end)
                                : ConvertToSingleFileWithDuration(takes, path, true, c.end);
        // A start beyond the last take is no failure either: the file is written without samples.
        ASSERT_TRUE(ok);
        const auto got = readWave16(path);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, std::vector<int16_t>(all.begin() + ptrdiff_t(c.from), all.begin() + ptrdiff_t(c.to)));
    }
}

TEST_F(FileConverterTest, TakesAtTheWorkingRateJoinUnchangedAcrossWriteBlocks)
{
    // 16,000 Hz takes of every kind, lengths not multiples of a packet, 40 s in all: the IMA4 output
    // spans several write blocks and packets straddle the takes.
    const auto speech = speechLike(16000, 20.0);
    std::vector<int16_t> stereo, stereoMixed;
    for (int i = 0; i < 1001; ++i) {
        const int16_t left = int16_t(i * 37 % 20000 - 10000), right = int16_t(i * 91 % 30001 - 15000);
        stereo.insert(stereo.end(), {left, right});
        // Halves round away from zero. At i = 330 left is 2,210 and right is -14,971, so the mean
        // of -6,380.5 becomes -6,381.
        stereoMixed.push_back(int16_t(std::lround((float(left) + float(right)) / 2.0f)));
    }
    const QString ima = dir.filePath(QStringLiteral("ima.caf"));
    ASSERT_TRUE(writeIMA4Caf(ima, speechLike(16000, 19.0, 20000)));
    const QString two = dir.filePath(QStringLiteral("stereo.caf"));
    ASSERT_TRUE(writePCMCaf(two, stereo, 16000, 2));
    const QString mono = dir.filePath(QStringLiteral("mono.caf"));
    ASSERT_TRUE(writePCMCaf(mono, speech, 16000, 1));
    // 999 samples are 15 packets and 39 samples, so the next take starts in the middle of a
    // packet.
    const QStringList takes = {pcmTake(QStringLiteral("short.caf"), 999, 5), ima, two, mono};

    std::vector<int16_t> expected = concat({takes[0]});
    // The IMA4 take counts as its decoded samples, since the speech it was made from is already
    // changed by the encoding.
    const auto imaSamples = readIMA4Caf(ima);
    ASSERT_TRUE(imaSamples);
    expected.insert(expected.end(), imaSamples->begin(), imaSamples->end());
    expected.insert(expected.end(), stereoMixed.begin(), stereoMixed.end());
    expected.insert(expected.end(), speech.begin(), speech.end());

    ASSERT_TRUE(ConvertToSingleFileWithDuration(takes, out(QStringLiteral("all.wav")), true, -1));
    // Has to come before expected is padded below, as the WAVE file holds the 626,000 samples and
    // no filling.
    EXPECT_EQ(readWave16(out(QStringLiteral("all.wav"))).value_or(std::vector<int16_t>()), expected);

    ASSERT_TRUE(ConvertToSingleFileWithDuration(takes, out(QStringLiteral("all.caf")), false, -1));
    CAFReader reader;
    ASSERT_TRUE(reader.open(out(QStringLiteral("all.caf"))));
    // Rounds up: 9,781 packets leave 16 samples over, so there are 9,782, the last one filled with
    // 48 zeros.
    const size_t packets = (expected.size() + 63) / 64;
    ASSERT_EQ(reader.packetCount(), int64_t(packets));
    std::vector<uint8_t> written(packets * 34), encoded(packets * 34);
    reader.readPackets(0, int64_t(packets), written.data());
    expected.resize(packets * 64, 0);
    // One encoder runs over the whole signal in a single call. The bytes match only if the
    // converter carries its encoder state across takes and write blocks.
    IMA4Encoder encoder;
    encoder.encodePackets(expected.data(), packets, encoded.data());
    EXPECT_EQ(written, encoded);
    if (haveProgram(QStringLiteral("ffmpeg"))) {
        EXPECT_EQ(ffmpegDecode(out(QStringLiteral("all.caf"))), readIMA4Caf(out(QStringLiteral("all.caf"))));
    }
}

TEST_F(FileConverterTest, OtherRatesAndStereoAreBroughtTo16kMono)
{
    const auto mono48 = tone(48000, 1.0, 440, 10000);
    std::vector<int16_t> stereo;
    // Both channels get the same tone, so mixing them gives it back and the error measured below
    // comes from the change of rate.
    for (int16_t s : mono48) {
        stereo.push_back(s);
        stereo.push_back(s);
    }
    const QString take = dir.filePath(QStringLiteral("48k.caf"));
    ASSERT_TRUE(writePCMCaf(take, stereo, 48000, 2));
    ASSERT_TRUE(ConvertToSingleFileWithDuration({take}, out(QStringLiteral("o.wav")), true, -1));
    const auto got = readWave16(out(QStringLiteral("o.wav")));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 16000u);
    // The reference is made directly at 16,000 Hz. 40 dB allows an error of about one hundredth of
    // the signal's amplitude.
    EXPECT_GT(snrDb(tone(16000, 1.0, 440, 10000), *got), 40.0);
}

TEST_F(FileConverterTest, FailuresReportFalseAndLeaveNoOutput)
{
    const QString good = pcmTake(QStringLiteral("good.caf"), 4000, 0);
    const QString three = dir.filePath(QStringLiteral("three.caf"));
    ASSERT_TRUE(writePCMCaf(three, std::vector<int16_t>(300, 5), 16000, 3));
    // A format without a constant frame size other than IMA4.
    const QString variable = dir.filePath(QStringLiteral("variable.caf"));
    ASSERT_TRUE(writeIMA4Caf(variable, speechLike(16000, 0.1)));
    {
        QFile f(variable);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Byte 28 is the format code and byte 36 the bytes per packet, where 0 means that the size
        // varies.
        std::memcpy(bytes.data() + 28, "aac ", 4);
        qToBigEndian<quint32>(0, bytes.data() + 36);
        // readAll() leaves the position at the end, so without this the patched copy would be
        // appended and the old header would still count.
        f.seek(0);
        f.write(bytes);
    }
    // 560 bytes of IMA4 that claim one frame a second: resampled, 16 million working frames.
    const QString hostile = dir.filePath(QStringLiteral("hostile.caf"));
    ASSERT_TRUE(writeIMA4Caf(hostile, speechLike(16000, 0.06)));
    {
        QFile f(hostile);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        ASSERT_LE(bytes.size(), 600);
        // Byte 20 is the sample rate. The 960 samples last 960 s at 1 Hz, which makes 15,360,000
        // frames at 16,000 Hz.
        qToBigEndian<double>(1.0, bytes.data() + 20);
        f.seek(0);
        f.write(bytes);
    }
    const QString previous = out(QStringLiteral("export.wav"));
    {
        QFile f(previous);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier export");
    }
    struct Case
    {
        const char *name;
        QStringList takes;
        int32_t status;
    } cases[] = {
        {"three channels", {good, three}, kExtAudioFileError_InvalidDataFormat},
        {"no constant frame size", {good, variable}, kExtAudioFileError_InvalidDataFormat},
        {"missing take", {good, dir.filePath(QStringLiteral("gone.caf"))}, -1},
        {"sample rate of 1 Hz", {good, hostile}, kExtAudioFileError_InvalidDataFormat},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool uncompressed : {true, false}) {
            // WAVE output aims at the existing file and IMA4 at a new name, which shows both that
            // nothing is overwritten and that nothing is created.
            const QString path = uncompressed ? previous : out(QStringLiteral("new.caf"));
            EXPECT_EQ(FileConverter::convertTheseFilesToOutputFileWithDurationInSecondsUncompressed(
                          c.takes, path, -1, uncompressed),
                      c.status);
            // The range 0 to 0 takes in everything, so this call meets the same bad take and has
            // to report it as false.
            EXPECT_FALSE(ConvertToSingleFileBetween(c.takes, path, uncompressed, 0, 0));
        }
        EXPECT_FALSE(QFile::exists(out(QStringLiteral("new.caf"))));
        QFile f(previous);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("earlier export"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.partial")}, QDir::Files).size(), 0);
    // Here the take is good and the output cannot be created, which gives false as well.
    EXPECT_FALSE(
        ConvertToSingleFileWithDuration({good}, QStringLiteral("/nonexistent-folder/x.wav"), true, -1));
    EXPECT_EQ(FileConverter::commonExtAudioResultCode(-66566),
              QStringLiteral("kExtAudioFileError_InvalidDataFormat"));
}
