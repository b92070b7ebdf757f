// Speed of the audio engine on one hour of 16,000 Hz mono: IMA4 encode and decode, the playback
// pipeline (decode, noise reduction, speed 1.5, gain), and joining takes into one file as the note's
// export and trim do. Prints realtime factors. Each join has an anchor (Anchor_...): the ffmpeg
// program doing the same conversion on the same files in the same run.
#include "AQPlayer.h"
#include "CAFWriter.h"
#include "FileConverter.h"
#include "IMA4Codec.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {
constexpr int kRate = 16000;
constexpr double kSeconds = 3600.0;
constexpr size_t kPackets = size_t(kSeconds * kRate / 64);

// One hour of a speech-like signal with a little noise, built once.
const std::vector<int16_t> &hourOfAudio()
{
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s(kPackets * 64);
        uint32_t seed = 1;
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / kRate;
            const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * 3.0 * t);
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double(seed >> 16) / 65536.0 - 0.5) * 400.0;
            s[i] = int16_t(9000 * swell *
                               (0.6 * std::sin(2 * M_PI * 220 * t) + 0.4 * std::sin(2 * M_PI * 1250 * t)) +
                           noise);
        }
        return s;
    }();
    return samples;
}

const std::vector<uint8_t> &hourOfPackets()
{
    static const std::vector<uint8_t> packets = [] {
        std::vector<uint8_t> p(kPackets * 34);
        IMA4Encoder encoder;
        const auto &s = hourOfAudio();
        for (size_t i = 0; i < kPackets; ++i)
            encoder.encodePacket(s.data() + i * 64, p.data() + i * 34);
        return p;
    }();
    return packets;
}

void BM_EncodeDecodeHour(benchmark::State &state)
{
    const auto &samples = hourOfAudio();
    std::vector<uint8_t> packets(kPackets * 34);
    std::vector<int16_t> decoded(kPackets * 64);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        IMA4Encoder encoder;
        for (size_t i = 0; i < kPackets; ++i)
            encoder.encodePacket(samples.data() + i * 64, packets.data() + i * 34);
        int32_t predictor = kIMA4PredictorReset;
        for (size_t i = 0; i < kPackets; ++i)
            DecodeIMA4Packet(decoded.data() + i * 64, packets.data() + i * 34, predictor);
        benchmark::DoNotOptimize(decoded.data());
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["realtime_factor"] = kSeconds / elapsed;
    }
}
BENCHMARK(BM_EncodeDecodeHour)->Unit(benchmark::kSecond)->Iterations(1);

void BM_PlaybackPipelineHour(benchmark::State &state)
{
    const auto &packets = hourOfPackets();
    constexpr int kPacketsPerRead = 240; // 0.96 s per read, as the player reads a 16,000 Hz take
    for (auto _ : state) {
        AQPlayer player;
        player.allocateWork(kPacketsPerRead * 64);
        player.setNoiseReduction(true);
        player.SetAmp(true);
        player.setSpeed(1.5f);
        std::vector<int16_t> decoded(kPacketsPerRead * 64);
        std::vector<int16_t> out(player.outputCapacity());
        int32_t predictor = kIMA4PredictorReset;
        size_t produced = 0;
        const auto start = std::chrono::steady_clock::now();
        for (size_t p = 0; p + kPacketsPerRead <= kPackets; p += kPacketsPerRead) {
            int32_t position = 0;
            const float peak = DecodeIMA4WithPeak(packets.data() + p * 34, kPacketsPerRead * 34,
                                                  decoded.data(), position, predictor, false);
            produced += size_t(player.processDecoded(decoded.data(), position / 2, peak, out.data()));
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(produced);
        state.counters["realtime_factor"] = kSeconds / elapsed;
        state.counters["output_seconds"] = double(produced) / kRate;
    }
}
BENCHMARK(BM_PlaybackPipelineHour)->Unit(benchmark::kSecond)->Iterations(1);

double realtimeFactor(std::chrono::steady_clock::time_point start)
{
    return kSeconds / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One-hour takes on disk: 16-bit PCM and IMA4, both 16,000 Hz mono CAF files.
struct HourTakes
{
    QTemporaryDir dir{QStringLiteral("/tmp/audio_bench-XXXXXX")};
    QString pcm = dir.filePath(QStringLiteral("hour-pcm.caf"));
    QString ima4 = dir.filePath(QStringLiteral("hour-ima4.caf"));
    bool ok = dir.isValid();

    HourTakes()
    {
        CAFWriter pcmWriter;
        const auto &samples = hourOfAudio();
        ok = ok && pcmWriter.create(pcm, CAStreamBasicDescription::pcm16(kRate, 1)) &&
             pcmWriter.writePackets(samples.data(), int64_t(samples.size())) && pcmWriter.finish();
        CAFWriter imaWriter;
        ok = ok && imaWriter.create(ima4, CAStreamBasicDescription::ima4(kRate, 1)) &&
             imaWriter.writePackets(hourOfPackets().data(), int64_t(kPackets)) && imaWriter.finish();
    }
    QString output(const char *name) const { return dir.filePath(QLatin1String(name)); }
};

HourTakes *hourTakes(benchmark::State &state)
{
    static std::unique_ptr<HourTakes> takes;
    if (!takes)
        takes = std::make_unique<HourTakes>();
    if (!takes->ok) {
        state.SkipWithError("could not write the one-hour takes");
        return nullptr;
    }
    return takes.get();
}

// Our join of one take into output; uncompressed gives WAVE, else IMA4 CAF.
void join(benchmark::State &state, bool fromIMA4, bool uncompressed)
{
    HourTakes *takes = hourTakes(state);
    if (!takes)
        return;
    const QString output = takes->output(uncompressed ? "ours.wav" : "ours.caf");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!ConvertToSingleFileWithDuration({fromIMA4 ? takes->ima4 : takes->pcm}, output, uncompressed, -1))
            state.SkipWithError("join failed");
        state.counters["realtime_factor"] = realtimeFactor(start);
    }
}

// ffmpeg converting the same take with the given codec into a file of the same kind.
void anchor(benchmark::State &state, bool fromIMA4, const char *codec, const char *extension)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    HourTakes *takes = hourTakes(state);
    if (!takes)
        return;
    const QString output = takes->output(extension);
    const QStringList arguments = {
        QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"),
        QStringLiteral("error"),    QStringLiteral("-i"), fromIMA4 ? takes->ima4 : takes->pcm,
        QStringLiteral("-c:a"),     QLatin1String(codec), output};
    state.SetLabel(QStringLiteral("ffmpeg -c:a %1").arg(QLatin1String(codec)).toStdString());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QProcess process;
        process.start(ffmpeg, arguments);
        if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            state.SkipWithError("ffmpeg failed");
        state.counters["realtime_factor"] = realtimeFactor(start);
    }
}

// The trim's path: IMA4 takes decoded and encoded again into one IMA4 file.
void BM_JoinHourIMA4ToIMA4(benchmark::State &state)
{
    join(state, true, false);
}
void Anchor_JoinHourIMA4ToIMA4(benchmark::State &state)
{
    anchor(state, true, "adpcm_ima_qt", "ffmpeg.caf");
}
// Encoding alone: a one-hour PCM take into an IMA4 file, reading and writing included (the output
// is the serial encoder's, byte for byte).
void BM_EncodeHourOfPCMToIMA4(benchmark::State &state)
{
    join(state, false, false);
}
void Anchor_EncodeHourOfPCMToIMA4(benchmark::State &state)
{
    anchor(state, false, "adpcm_ima_qt", "ffmpeg.caf");
}
// Decoding alone: the export to WAVE.
void BM_JoinHourIMA4ToWave(benchmark::State &state)
{
    join(state, true, true);
}
void Anchor_JoinHourIMA4ToWave(benchmark::State &state)
{
    anchor(state, true, "pcm_s16le", "ffmpeg.wav");
}
BENCHMARK(BM_JoinHourIMA4ToIMA4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Anchor_JoinHourIMA4ToIMA4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EncodeHourOfPCMToIMA4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Anchor_EncodeHourOfPCMToIMA4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_JoinHourIMA4ToWave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Anchor_JoinHourIMA4ToWave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // One line per join would sit between the results.
    QLoggingCategory::setFilterRules(QStringLiteral("tonequill.media.info=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
