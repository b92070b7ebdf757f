#include "IMA4Codec.h"

#include "MediaTestSupport.h"
#include "WAVEWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

using namespace mediatest;

namespace {
// A packet with the given header word and every code byte set to codes.
std::array<uint8_t, 34> packet(uint16_t header, uint8_t codes)
{
    std::array<uint8_t, 34> p;
    p.fill(codes);
    p[0] = uint8_t(header >> 8);
    p[1] = uint8_t(header);
    return p;
}
} // namespace

TEST(IMA4CodecTest, NibbleSteps)
{
    struct Case
    {
        const char *name;
        int32_t predictor, code, index, step;
        int32_t wantPredictor, wantCode, wantIndex;
    } cases[] = {
        {"code 8 with step 7 moves by 7 >> 3 = 0", 0, 8, 0, 7, 0, 0, 0},
        {"code 15 subtracts 0 + 7 + 3 + 1", 0, 15, 0, 7, -11, 7, 8},
        {"code 7 adds the same", 0, 7, 0, 7, 11, 7, 8},
        {"clamps at 32767", 32760, 7, 88, 32767, 32767, 7, 88},
        {"clamps at -32768", -32760, 15, 88, 32767, -32768, 7, 88},
        {"index never falls below 0", 100, 0, 0, 7, 100, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t p = c.predictor, code = c.code, index = c.index, step = c.step;
        DecodeIMA4Nibble(p, code, index, step);
        EXPECT_EQ(p, c.wantPredictor);
        EXPECT_EQ(code, c.wantCode);
        EXPECT_EQ(index, c.wantIndex);
        EXPECT_EQ(step, kIMA4StepTable[c.wantIndex]);
    }
}

TEST(IMA4CodecTest, ResetMarkTakesHeaderPredictorCarriedValueIgnoresIt)
{
    // Header predictor 0x1280 (top 9 bits), step index 0; codes 0 add 7 >> 3 = 0 each.
    const auto p = packet(0x1280, 0x00);
    int16_t out[64];
    int32_t predictor = kIMA4PredictorReset;
    DecodeIMA4Packet(out, p.data(), predictor);
    EXPECT_EQ(out[0], 0x1280);
    EXPECT_EQ(predictor, 0x1280);

    predictor = 0;
    DecodeIMA4Packet(out, p.data(), predictor);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[63], 0);

    // A negative header predictor is sign-extended.
    const auto n = packet(0xFF80, 0x00);
    predictor = kIMA4PredictorReset;
    DecodeIMA4Packet(out, n.data(), predictor);
    EXPECT_EQ(out[0], -128);
}

TEST(IMA4CodecTest, StepIndexAbove88IsTaken88)
{
    const auto high = packet(0x0000 | 100, 0x77); // codes 7: +step + step/2 + step/4 + step/8
    const auto top = packet(0x0000 | 88, 0x77);
    int16_t a[64], b[64];
    int32_t pa = kIMA4PredictorReset, pb = kIMA4PredictorReset;
    DecodeIMA4Packet(a, high.data(), pa);
    DecodeIMA4Packet(b, top.data(), pb);
    EXPECT_TRUE(std::equal(a, a + 64, b));
    EXPECT_EQ(a[0], 32767); // step 32767 saturates at once
}

TEST(IMA4CodecTest, DecodeWithPeakCountsWholePacketsAndSkipsAlternate)
{
    std::vector<uint8_t> data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    std::vector<int16_t> out(256);
    int32_t position = 0, predictor = kIMA4PredictorReset;
    DecodeIMA4WithPeak(data.data(), 100, out.data(), position, predictor, false);
    EXPECT_EQ(position, 256); // 128 samples as bytes

    position = 0;
    predictor = kIMA4PredictorReset;
    DecodeIMA4WithPeak(data.data(), 100, out.data(), position, predictor, true);
    EXPECT_EQ(position, 128);

    position = 0;
    EXPECT_EQ(DecodeIMA4WithPeak(data.data(), 33, out.data(), position, predictor, false), 0.0f);
    EXPECT_EQ(position, 0);
}

TEST(IMA4CodecTest, PeakLevelMeasuresEachPacketFromZero)
{
    // Header predictor near full scale must not count: every packet starts from 0.
    const auto p = packet(0x7F80, 0x11);
    IMA4DecoderState *state = NewIMA4DecoderState();
    const float peak = IMA4PeakLevel(state, p.data(), 34);
    int16_t out[64];
    int32_t predictor = 0;
    DecodeIMA4Packet(out, p.data(), predictor);
    int32_t expected = 0;
    for (int16_t s : out)
        expected = std::max(expected, std::abs(int32_t(s)));
    EXPECT_FLOAT_EQ(peak, float(expected / 32768.0));
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 0.01f);
    EXPECT_EQ(IMA4PeakLevel(state, p.data(), 20), 0.0f);
    FreeIMA4DecoderState(state);
    EXPECT_EQ(IMA4PacketBytes(130, 1), 68);
    EXPECT_EQ(IMA4PacketBytes(130, 2), 136);
}

TEST(IMA4CodecTest, EncoderHeadersLetADecoderStartAtAnyPacket)
{
    // A seek starts decoding at a packet from its header: within a packet it must be back on track.
    const auto input = speechLike(16000, 1.0);
    const size_t packets = input.size() / 64;
    std::vector<uint8_t> bytes(packets * 34);
    IMA4Encoder encoder;
    for (size_t p = 0; p < packets; ++p)
        encoder.encodePacket(input.data() + p * 64, bytes.data() + p * 34);
    std::vector<int16_t> carried(input.size());
    int32_t predictor = kIMA4PredictorReset;
    for (size_t p = 0; p < packets; ++p)
        DecodeIMA4Packet(carried.data() + p * 64, bytes.data() + p * 34, predictor);
    for (size_t p : {size_t(1), packets / 2, packets - 1}) {
        SCOPED_TRACE(p);
        int16_t fresh[64];
        int32_t reset = kIMA4PredictorReset;
        DecodeIMA4Packet(fresh, bytes.data() + p * 34, reset);
        EXPECT_LE(std::abs(fresh[0] - carried[p * 64]), 128 + 32767 / 8);
        EXPECT_LE(std::abs(fresh[63] - carried[p * 64 + 63]), 128);
    }
}

TEST(IMA4CodecTest, PacketCodersTakeTheSameStepsAsOneCodeAtATime)
{
    // The packet coders run on their own tables; one code step is the definition they must follow.
    std::mt19937 random(7);
    std::vector<uint8_t> packets(34 * 3000);
    for (uint8_t &b : packets)
        b = uint8_t(random());
    for (size_t p = 0; p < packets.size(); p += 34 * 5)
        packets[p + 1] |= 0x7F; // step index 127, taken as 88: saturates at once
    std::vector<int16_t> fast(64 * 3000), slow(64 * 3000);
    int32_t fastPredictor = kIMA4PredictorReset, slowPredictor = kIMA4PredictorReset;
    for (size_t p = 0; p < 3000; ++p) {
        if (p % 50 == 0)
            fastPredictor = slowPredictor = kIMA4PredictorReset;
        DecodeIMA4Packet(fast.data() + p * 64, packets.data() + p * 34, fastPredictor);
        const uint8_t *packet = packets.data() + p * 34;
        int32_t index = std::min(packet[1] & 0x7F, 88), step = kIMA4StepTable[index];
        if (slowPredictor == kIMA4PredictorReset)
            slowPredictor = int16_t((packet[0] << 8 | packet[1]) & 0xFF80);
        for (int i = 0; i < 64; ++i) {
            int32_t code = (packet[2 + i / 2] >> (4 * (i & 1))) & 15;
            DecodeIMA4Nibble(slowPredictor, code, index, step);
            slow[p * 64 + size_t(i)] = int16_t(slowPredictor);
        }
    }
    EXPECT_EQ(fast, slow);
    EXPECT_EQ(fastPredictor, slowPredictor);

    // Encoding: a random walk with full-scale jumps, in one call and packet by packet, against a
    // plain encoder that picks each code and steps with the one-code decoder.
    std::vector<int16_t> input(64 * 3000);
    int32_t walk = 0;
    for (int16_t &s : input) {
        walk = std::clamp(walk + int32_t(random() % 20001) - 10000, -32768, 32767);
        s = random() % 40 == 0 ? int16_t(random() & 1 ? 32767 : -32768) : int16_t(walk);
    }
    std::vector<uint8_t> batch(packets.size()), single(packets.size()), plain(packets.size(), 0);
    IMA4Encoder batchEncoder, singleEncoder;
    batchEncoder.encodePackets(input.data(), 3000, batch.data());
    for (size_t p = 0; p < 3000; ++p)
        singleEncoder.encodePacket(input.data() + p * 64, single.data() + p * 34);
    int32_t predictor = 0, index = 0;
    for (size_t p = 0; p < 3000; ++p) {
        uint8_t *packet = plain.data() + p * 34;
        packet[0] = uint8_t(((predictor & 0xFF80) | index) >> 8);
        packet[1] = uint8_t((predictor & 0x80) | index);
        int32_t step = kIMA4StepTable[index];
        for (int i = 0; i < 64; ++i) {
            int32_t diff = input[p * 64 + size_t(i)] - predictor, code = 0;
            if (diff < 0) {
                code = 8;
                diff = -diff;
            }
            for (int bit = 4, s = step; bit; bit >>= 1, s >>= 1) {
                if (diff >= s) {
                    code |= bit;
                    diff -= s;
                }
            }
            packet[2 + i / 2] |= uint8_t(code << (4 * (i & 1)));
            DecodeIMA4Nibble(predictor, code, index, step);
        }
    }
    EXPECT_EQ(batch, plain);
    EXPECT_EQ(single, plain);
}

TEST(IMA4CodecTest, DecodesFfmpegIMA4SampleForSample)
{
    if (!haveProgram(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("in.wav"));
    const QString caf = dir.filePath(QStringLiteral("ffmpeg.caf"));
    const auto input = speechLike(16000, 2.0);
    WAVEWriter writer;
    ASSERT_TRUE(writer.create(wav, 16000, 1));
    ASSERT_TRUE(writer.writeSamples(input.data(), int64_t(input.size())));
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(
        run(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                       wav, QStringLiteral("-c:a"), QStringLiteral("adpcm_ima_qt"), caf}));
    const auto ours = readIMA4Caf(caf);
    const auto theirs = ffmpegDecode(caf);
    ASSERT_TRUE(ours && theirs);
    ASSERT_GE(ours->size(), input.size());
    ASSERT_EQ(ours->size(), theirs->size());
    EXPECT_EQ(*ours, *theirs);
}

TEST(IMA4CodecTest, FfmpegDecodesOurEncodingToTheSameSamples)
{
    if (!haveProgram(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString caf = dir.filePath(QStringLiteral("ours.caf"));
    const auto input = speechLike(16000, 2.0);
    ASSERT_TRUE(writeIMA4Caf(caf, input));
    const auto ours = readIMA4Caf(caf);
    const auto theirs = ffmpegDecode(caf);
    ASSERT_TRUE(ours && theirs);
    EXPECT_EQ(*ours, *theirs);
    // IMA4 keeps speech-like material above 25 dB.
    EXPECT_GT(snrDb(input, *theirs), 25.0);
}

// Long runs are encoded in parts at once, each part started from a guess and then joined to the part
// before: whatever the signal (one where encoders from different states soon agree, and ones where
// they may never do: silence, a constant, a full-scale square), the bytes and the state left for
// the next call are those of encoding packet after packet.
TEST(IMA4CodecTest, LongRunsEncodeAsPacketAfterPacket)
{
    struct Case
    {
        const char *label;
        int16_t (*sample)(size_t i, std::mt19937 &random);
    } cases[] = {
        {"noisy tones",
         [](size_t i, std::mt19937 &random) {
             return int16_t(8000 * std::sin(double(i) * 0.07) + 3000 * std::sin(double(i) * 0.9) +
                            int(random() % 801) - 400);
         }},
        {"silence", [](size_t, std::mt19937 &) { return int16_t(0); }},
        {"constant", [](size_t, std::mt19937 &) { return int16_t(12345); }},
        {"full-scale square",
         [](size_t i, std::mt19937 &) { return int16_t((i / 37) % 2 ? 32767 : -32768); }},
        {"quiet hiss", [](size_t, std::mt19937 &random) { return int16_t(int(random() % 7) - 3); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::mt19937 random(7);
        const size_t packets = 40000; // many parts on any machine
        std::vector<int16_t> input(packets * 64);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = c.sample(i, random);
        std::vector<uint8_t> batch(packets * 34), single(packets * 34);
        IMA4Encoder batchEncoder, singleEncoder;
        // Two calls, so that the second starts from the state the first one left.
        batchEncoder.encodePackets(input.data(), packets / 2, batch.data());
        batchEncoder.encodePackets(input.data() + packets / 2 * 64, packets - packets / 2,
                                   batch.data() + packets / 2 * 34);
        for (size_t p = 0; p < packets; ++p)
            singleEncoder.encodePacket(input.data() + p * 64, single.data() + p * 34);
        EXPECT_EQ(batch, single);
        // The state carried on: one more packet comes out the same.
        std::array<uint8_t, 34> a{}, b{};
        batchEncoder.encodePacket(input.data(), a.data());
        singleEncoder.encodePacket(input.data(), b.data());
        EXPECT_EQ(a, b);
    }
}
