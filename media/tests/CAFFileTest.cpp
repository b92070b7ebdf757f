/*
 * Checks the CAF reader and writer against each other, against a byte layout worked out by hand
 * and, where installed, against ffmpeg. Each test writes at least one take into its own temporary
 * folder, then reads it back or patches header bytes at fixed offsets to imitate a cut-off,
 * damaged or foreign file. The offsets rest on the order used by the writer: an 8-byte file
 * header, a 12-byte chunk header with 32 bytes of description, then the data chunk with a 12-byte
 * header and a 4-byte edit count before the first packet.
 */
#include "CAFReader.h"
#include "CAFWriter.h"

#include "AudioDurationProbe.h"
#include "IMA4Codec.h"
#include "MediaTestSupport.h"
#include "TestFiles.h"
#include "WAVEWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

#include <gtest/gtest.h>

using namespace mediatest;

namespace {
// Offset of the data chunk's size field in files of our writer.
constexpr int kDataSizeOffset = 8 + 12 + 32 + 4;
} // namespace

// Half a second at 16,000 Hz is 8,000 samples, exactly 125 packets of 64, so nothing is padded and
// the duration comes out exact.
TEST(CAFFileTest, IMA4RoundTripAndFinishedSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    const auto input = speechLike(16000, 0.5);
    ASSERT_TRUE(writeIMA4Caf(path, input));
    CAFReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.format(), CAStreamBasicDescription::ima4(16000, 1));
    EXPECT_EQ(reader.packetCount(), 125);
    EXPECT_DOUBLE_EQ(reader.durationSeconds(), 0.5);
    const QByteArray bytes = readBytes(path);
    // The stated size covers the edit count and the packets, 4 + 125 * 34 = 4254 bytes, but not
    // the chunk header. A -1 here would mark the take as still recording.
    EXPECT_EQ(qFromBigEndian<qint64>(bytes.constData() + kDataSizeOffset), 4 + 125 * 34);
    // ffmpeg reads the same file as IMA4 of that length.
    if (haveProgram(QStringLiteral("ffmpeg"))) {
        const auto decoded = ffmpegDecode(path);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size(), 8000u);
    }
}

TEST(CAFFileTest, LinearPCMRoundTripKeepsChannelsAndOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pcm.caf"));
    // Three stereo frames with different values per channel, so that a swap shows, and both ends
    // of the 16-bit range, so that clipping shows.
    std::vector<int16_t> stereo = {1, -1, 300, -300, 32767, -32768};
    ASSERT_TRUE(writePCMCaf(path, stereo, 48000, 2));
    CAFReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.format().mChannelsPerFrame, 2u);
    EXPECT_EQ(reader.format().mBytesPerFrame, 4u);
    // With the flag clear the low byte comes first, which ffprobe reports below as pcm_s16le.
    EXPECT_EQ(reader.format().mFormatFlags & kLinearPCMFlagIsBigEndian, 0u);
    EXPECT_EQ(reader.frameCount(), 3);
    std::vector<int16_t> back(6);
    // Asks for 10 packets where there are 3. The reader returns what there is, so six elements are
    // room enough.
    EXPECT_EQ(reader.readPackets(0, 10, back.data()), 3);
    EXPECT_EQ(back, stereo);
    if (haveProgram(QStringLiteral("ffmpeg"))) {
        QByteArray info;
        ASSERT_TRUE(run(QStringLiteral("ffprobe"),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                         QStringLiteral("stream=sample_rate,channels,codec_name"), QStringLiteral("-of"),
                         QStringLiteral("csv=p=0"), path},
                        &info));
        EXPECT_EQ(info.trimmed(), QByteArray("pcm_s16le,48000,2"));
    }
}

TEST(CAFFileTest, TakeCutOffWhileRecordingReadsUpToLastWholePacket)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("live.caf"));
    CAFWriter writer;
    // The data size stays -1 until finish(), which is therefore the last step of the test: the
    // checks in between need the unfinished file.
    ASSERT_TRUE(writer.create(path, CAStreamBasicDescription::ima4(16000, 1)));
    const auto input = speechLike(16000, 0.2);
    IMA4Encoder encoder;
    // 3,200 samples make 50 packets with none left over. One encoder serves them all, because IMA4
    // carries its predictor state from packet to packet.
    for (size_t i = 0; i + 64 <= input.size(); i += 64) {
        uint8_t packet[34];
        encoder.encodePacket(input.data() + i, packet);
        ASSERT_TRUE(writer.writePackets(packet, 1));
    }
    // The file as a crash would leave it: size -1, the last packet cut in the middle.
    QByteArray bytes = readBytes(path);
    EXPECT_EQ(qFromBigEndian<qint64>(bytes.constData() + kDataSizeOffset), -1);
    const QString cut = dir.filePath(QStringLiteral("cut.caf"));
    // Without its last 10 bytes the final packet has 24 of its 34, so 49 of the 50 are whole.
    ASSERT_TRUE(writeBytes(cut, bytes.left(bytes.size() - 10)));
    CAFReader reader;
    ASSERT_TRUE(reader.open(cut));
    EXPECT_EQ(reader.packetCount(), 49);
    // A stated size beyond the end of the file is bounded by the file.
    qToBigEndian<qint64>(1'000'000'000, bytes.data() + kDataSizeOffset);
    ASSERT_TRUE(writeBytes(cut, bytes));
    ASSERT_TRUE(reader.open(cut));
    EXPECT_EQ(reader.packetCount(), 50);
    std::vector<uint8_t> all(100 * 34);
    EXPECT_EQ(reader.readPackets(0, 100, all.data()), 50);
    // A read that starts right at the end gives 0 packets, which lets a read loop stop there.
    EXPECT_EQ(reader.readPackets(50, 100, all.data()), 0);
    ASSERT_TRUE(writer.finish());
}

TEST(CAFFileTest, RejectsDamagedFiles)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.caf"));
    ASSERT_TRUE(writeIMA4Caf(good, speechLike(16000, 0.1)));
    const QByteArray bytes = readBytes(good);
    // The cuts fall after the 8-byte file header, 10 bytes into the description (8 + 12 + 10) and
    // right behind it at byte 52, where the data chunk would begin.
    struct Case
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a CAF", QByteArray("RIFF....WAVEfmt ")},
        {"header only", bytes.left(8)},
        {"desc cut short", bytes.left(30)},
        {"no data chunk", bytes.left(8 + 12 + 32)},
        {"negative desc size",
         [&] {
             // Byte 12 is the size of the description chunk, after the file header and the 4-byte
             // chunk type.
             QByteArray b = bytes;
             qToBigEndian<qint64>(-5, b.data() + 12);
             return b;
         }()},
        {"zero sample rate",
         [&] {
             // Byte 20 holds the sample rate as a double. Eight zero bytes are 0.0, so an integer
             // zero serves.
             QByteArray b = bytes;
             qToBigEndian<quint64>(0, b.data() + 20);
             return b;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("bad.caf"));
        ASSERT_TRUE(writeBytes(path, c.content));
        CAFReader reader;
        QString error;
        EXPECT_FALSE(reader.open(path, &error));
        EXPECT_FALSE(error.isEmpty());
        // The probe must give no value at all, which a caller can tell from a length of 0.
        EXPECT_FALSE(AudioDurationProbe::durationOfFile(path).has_value());
    }
}

// Formats a recording can have open; anything else is refused with its reason, so that no reader
// loops on a packet without frames or resamples a few bytes into gigabytes.
TEST(CAFFileTest, OpensOnlyFormatsARecordingCanHave)
{
    QTemporaryDir dir;
    const QString ima4 = dir.filePath(QStringLiteral("ima4.caf"));
    const QString pcm = dir.filePath(QStringLiteral("pcm.caf"));
    ASSERT_TRUE(writeIMA4Caf(ima4, speechLike(16000, 0.1)));
    ASSERT_TRUE(writePCMCaf(pcm, speechLike(48000, 0.1), 48000, 1));
    // Desc fields after the 20 bytes of file and chunk header.
    enum Field
    {
        Rate = 20,
        Format = 28,
        BytesPerPacket = 36,
        FramesPerPacket = 40,
        Channels = 44,
        Bits = 48
    };
    struct Case
    {
        const char *name;
        // Refers to one of the two paths above, which outlive the table. The base files are only
        // read, so each case starts from unpatched bytes.
        const QString &base;
        // Some patches change two fields so that a single rule is broken: three IMA4 channels come
        // with 3 * 34 = 102 bytes per packet, so the refusal has to be about the channels and not
        // the packet size.
        std::vector<std::pair<Field, double>> patch;
        const char *refusal; // part of the reason; nullptr: opens
    } cases[] = {
        {"IMA4 16 kHz mono", ima4, {}, nullptr},
        {"IMA4 8 kHz", ima4, {{Rate, 8000}}, nullptr},
        {"IMA4 192 kHz", ima4, {{Rate, 192000}}, nullptr},
        {"IMA4 stereo", ima4, {{Channels, 2}, {BytesPerPacket, 68}}, nullptr},
        {"PCM 48 kHz mono", pcm, {}, nullptr},
        {"PCM stereo 24-bit", pcm, {{Channels, 2}, {Bits, 24}, {BytesPerPacket, 6}}, nullptr},
        {"just under 8 kHz", ima4, {{Rate, 7999.5}}, "sample rate"},
        {"just over 192 kHz", ima4, {{Rate, 192000.5}}, "sample rate"},
        {"a thousandth of a hertz", ima4, {{Rate, 0.001}}, "sample rate"},
        {"zero rate", ima4, {{Rate, 0}}, "sample rate"},
        {"negative rate", ima4, {{Rate, -16000}}, "sample rate"},
        {"NaN rate", ima4, {{Rate, std::nan("")}}, "sample rate"},
        {"infinite rate", ima4, {{Rate, INFINITY}}, "sample rate"},
        {"no channels", ima4, {{Channels, 0}}, "channels"},
        {"three channels", ima4, {{Channels, 3}, {BytesPerPacket, 102}}, "channels"},
        {"IMA4 stereo with mono packets", ima4, {{Channels, 2}}, "IMA4 packets"},
        {"IMA4 without frames per packet", ima4, {{FramesPerPacket, 0}}, "IMA4 packets"},
        {"IMA4 with one frame per packet", ima4, {{FramesPerPacket, 1}}, "IMA4 packets"},
        {"IMA4 without packet size", ima4, {{BytesPerPacket, 0}}, "IMA4 packets"},
        {"PCM without frames per packet", pcm, {{FramesPerPacket, 0}}, "linear PCM packets"},
        {"PCM with frames of many packets", pcm, {{FramesPerPacket, 4096}}, "linear PCM packets"},
        {"PCM without packet size", pcm, {{BytesPerPacket, 0}}, "linear PCM packets"},
        {"PCM packet too small", pcm, {{BytesPerPacket, 1}}, "linear PCM packets"},
        {"PCM of 12 bits", pcm, {{Bits, 12}}, "12-bit"},
        {"another format", ima4, {{Format, double(FourCC("aac "))}, {BytesPerPacket, 0}}, "'aac '"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = readBytes(c.base);
        for (const auto &[field, value] : c.patch) {
            // The rate is the one field stored as a double. The others, the format code included,
            // are 32-bit integers, which a double holds exactly, so the cast back loses nothing.
            if (field == Rate)
                qToBigEndian<double>(value, bytes.data() + field);
            else
                qToBigEndian<quint32>(quint32(value), bytes.data() + field);
        }
        const QString path = dir.filePath(QStringLiteral("case.caf"));
        ASSERT_TRUE(writeBytes(path, bytes));
        CAFReader reader;
        QString error;
        const bool opened = reader.open(path, &error);
        if (!c.refusal) {
            EXPECT_TRUE(opened) << error.toStdString();
            // The data stays as it was while the header divides it differently: 25 mono packets
            // are 850 bytes, or 12 whole stereo packets of 68. That still has to give a length
            // above zero.
            EXPECT_GT(AudioDurationProbe::durationOfFile(path).value_or(0), 0);
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_TRUE(error.contains(QLatin1String(c.refusal))) << error.toStdString();
        // The reader also keeps the refusal as a code, which must be set whenever the format is
        // the reason.
        EXPECT_NE(reader.formatRefusal(), CAFReader::FormatRefusal::None);
    }
}

TEST(CAFFileTest, RecreatingTruncatesTheOldTake)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.caf"));
    ASSERT_TRUE(writeIMA4Caf(path, speechLike(16000, 1.0)));
    ASSERT_TRUE(writeIMA4Caf(path, speechLike(16000, 0.1)));
    CAFReader reader;
    ASSERT_TRUE(reader.open(path));
    EXPECT_EQ(reader.packetCount(), 25);
    // The packet count comes from the header of the new take and would not show leftovers of the
    // old 250 packets. The file size does: 68 bytes before the packets and 25 * 34 after make 918.
    EXPECT_EQ(QFile(path).size(), 8 + 12 + 32 + 12 + 4 + 25 * 34);
}

TEST(CAFFileTest, DurationProbeForCafWaveAndOtherFormats)
{
    QTemporaryDir dir;
    const QString caf = dir.filePath(QStringLiteral("a.caf"));
    ASSERT_TRUE(writeIMA4Caf(caf, speechLike(16000, 1.5)));
    // 24,000 samples fill 375 packets exactly, so no padding lengthens the result.
    EXPECT_DOUBLE_EQ(AudioDurationProbe::durationOfFile(caf).value_or(-1), 1.5);

    const QString wav = dir.filePath(QStringLiteral("a.wav"));
    WAVEWriter writer;
    const auto samples = speechLike(16000, 2.25);
    ASSERT_TRUE(writer.create(wav, 16000, 1));
    ASSERT_TRUE(writer.writeSamples(samples.data(), int64_t(samples.size())));
    ASSERT_TRUE(writer.finish());
    EXPECT_DOUBLE_EQ(AudioDurationProbe::durationOfFile(wav).value_or(-1), 2.25);
    const auto back = readWave16(wav);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, samples);

    // A skip ends the test, so the CAF and WAVE checks come first and run without ffmpeg, which is
    // needed to make the FLAC input.
    if (!haveProgram(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    const QString flac = dir.filePath(QStringLiteral("a.flac"));
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), wav, flac}));
    EXPECT_NEAR(AudioDurationProbe::durationOfFile(flac).value_or(-1), 2.25, 0.01);
    EXPECT_FALSE(AudioDurationProbe::durationOfFile(dir.filePath(QStringLiteral("missing.mp3"))).has_value());
}
