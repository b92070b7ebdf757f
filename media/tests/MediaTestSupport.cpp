/*
 * Makes test signals, writes them to CAF files and reads sound files back as 16-bit samples, so
 * that a test can compare two paths to the same audio. A signal can go through writeIMA4Caf and
 * come back through both readIMA4Caf and ffmpegDecode, the second running ffmpeg as a child
 * process by way of run. The functions share no state. Failures come back as false or an empty
 * optional, so a test must check the result before it uses the samples.
 */
#include "MediaTestSupport.h"

#include "CAFReader.h"
#include "CAFWriter.h"
#include "IMA4Codec.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace mediatest {

std::vector<int16_t> speechLike(int sampleRate, double seconds, double amplitude)
{
    const size_t n = size_t(seconds * sampleRate);
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / sampleRate;
        // The swell runs between 0.1 and 1.0 three times a second. The tone weights below add up
        // to 1, so no sample exceeds amplitude, which must itself fit in 16 bits.
        const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * 3.0 * t);
        const double v = 0.6 * std::sin(2 * M_PI * 220.0 * t) + 0.4 * std::sin(2 * M_PI * 1250.0 * t + 0.3);
        out[i] = int16_t(std::lround(amplitude * swell * v));
    }
    return out;
}

std::vector<int16_t> tone(int sampleRate, double seconds, double hz, double amplitude)
{
    const size_t n = size_t(seconds * sampleRate);
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i) / sampleRate)));
    return out;
}

double snrDb(const std::vector<int16_t> &reference, const std::vector<int16_t> &test)
{
    const size_t n = std::min(reference.size(), test.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(reference[i]) - test[i];
        noise += d * d;
    }
    // Equal signals would divide by zero, so they score a fixed 200 dB, as does an empty common
    // length. Signal energy 100 times the noise gives 20 dB.
    return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

bool writeIMA4Caf(const QString &path, const std::vector<int16_t> &samples, int sampleRate)
{
    CAFWriter writer;
    if (!writer.create(path, CAStreamBasicDescription::ima4(sampleRate, 1)))
        return false;
    // One encoder serves the whole file because its state carries over from packet to packet.
    IMA4Encoder encoder;
    std::vector<int16_t> padded = samples;
    // Fills the last packet with silence: 130 samples become 192, or three packets. Reading back
    // therefore returns the padded length.
    padded.resize((samples.size() + 63) / 64 * 64, 0);
    for (size_t i = 0; i < padded.size(); i += 64) {
        uint8_t packet[34];
        encoder.encodePacket(padded.data() + i, packet);
        if (!writer.writePackets(packet, 1))
            return false;
    }
    return writer.finish();
}

bool writePCMCaf(const QString &path, const std::vector<int16_t> &interleaved, int sampleRate, int channels)
{
    CAFWriter writer;
    if (!writer.create(path, CAStreamBasicDescription::pcm16(sampleRate, uint32_t(channels))))
        return false;
    // A PCM packet is one frame across the channels, so channels must not be 0.
    if (!writer.writePackets(interleaved.data(), int64_t(interleaved.size()) / channels))
        return false;
    return writer.finish();
}

std::optional<std::vector<int16_t>> readIMA4Caf(const QString &path)
{
    CAFReader reader;
    if (!reader.open(path) || reader.format().mFormatID != kAudioFormatIMA4)
        return std::nullopt;
    std::vector<uint8_t> bytes(size_t(reader.packetCount()) * 34);
    if (reader.readPackets(0, reader.packetCount(), bytes.data()) != reader.packetCount())
        return std::nullopt;
    std::vector<int16_t> out(size_t(reader.packetCount()) * 64);
    // The mark makes the first packet start from its header's predictor. Later packets continue
    // from the carried value, so they must be decoded in order.
    int32_t predictor = kIMA4PredictorReset;
    for (int64_t p = 0; p < reader.packetCount(); ++p)
        DecodeIMA4Packet(out.data() + p * 64, bytes.data() + p * 34, predictor);
    return out;
}

std::optional<std::vector<int16_t>> readWave16(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = f.readAll();
    if (all.size() < 44 || !all.startsWith("RIFF"))
        return std::nullopt;
    const qsizetype data = all.indexOf("data", 12);
    if (data < 0)
        return std::nullopt;
    const uint32_t size = qFromLittleEndian<quint32>(all.constData() + data + 4);
    // The declared size is cut to the bytes present after the 8-byte chunk header, and an odd last
    // byte is dropped.
    std::vector<int16_t> out(std::min<size_t>(size, size_t(all.size() - data - 8)) / 2);
    // memcpy must not see the null data() of an empty vector, even for zero bytes.
    if (!out.empty())
        std::memcpy(out.data(), all.constData() + data + 8, out.size() * 2);
    return out;
}

bool haveProgram(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

bool run(const QString &program, const QStringList &arguments, QByteArray *output, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs))
        return false;
    // Output is handed over before the exit code is judged, so a program that ends with an error
    // still delivers what it printed.
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::optional<std::vector<int16_t>> ffmpegDecode(const QString &path)
{
    QByteArray raw;
    if (!run(QStringLiteral("ffmpeg"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
              QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("s16le"),
              QStringLiteral("-")},
             &raw))
        return std::nullopt;
    std::vector<int16_t> out(size_t(raw.size() / 2));
    if (!out.empty())
        std::memcpy(out.data(), raw.constData(), out.size() * 2);
    return out;
}

} // namespace mediatest
