// Speed of the audio engine on one hour of 16,000 Hz mono: IMA4 encode and decode, and the
// playback pipeline (decode, noise reduction, speed 1.5, gain). Prints realtime factors.
#include "AQPlayer.h"
#include "IMA4Codec.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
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
} // namespace

BENCHMARK_MAIN();
