#include "AQPlayer.h"
#include "BandOfFrequencyBands.h"
#include "FrequencyBand.h"

#include "MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace mediatest;

namespace {
constexpr int kN = BandOfFrequencyBands::kWindowSize;
// A packed spectrum whose bins all have magnitude value.
struct Spectrum
{
    explicit Spectrum(float value) : re(kN / 2, value), im(kN / 2, 0.0f) {}
    std::vector<float> re, im;
};
} // namespace

TEST(NoiseFilterTest, TransformPackingAndScaling)
{
    BandOfFrequencyBands bands(16000);
    ASSERT_TRUE(bands.isUsable());
    float *x = bands.signal();
    struct Case
    {
        const char *name;
        std::function<float(int)> signal;
        int bin;
        bool imaginary;
        float expected;
    } cases[] = {
        {"DC lands in re[0], doubled", [](int) { return 1.0f; }, 0, false, 2.0f * kN},
        {"Nyquist lands in im[0]", [](int i) { return (i % 2) ? -1.0f : 1.0f; }, 0, true, 2.0f * kN},
        {"cosine of bin 5", [](int i) { return float(std::cos(2 * M_PI * 5 * i / kN)); }, 5, false,
         float(kN)},
        {"sine of bin 9 (forward sign)", [](int i) { return float(std::sin(2 * M_PI * 9 * i / kN)); }, 9,
         true, -float(kN)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < kN; ++i)
            x[i] = c.signal(i);
        bands.forward();
        EXPECT_NEAR((c.imaginary ? bands.im() : bands.re())[c.bin], c.expected, 0.05);
        if (!(c.bin == 0 && c.imaginary)) {
            EXPECT_NEAR((c.imaginary ? bands.re() : bands.im())[c.bin], 0.0f, 0.05);
        }
        // The inverse returns 2n times the signal.
        bands.inverse();
        for (int i : {0, 1, 77, kN - 1})
            EXPECT_NEAR(x[i], 2.0f * kN * c.signal(i), 0.05);
    }
}

TEST(NoiseFilterTest, FirstFrameGainAndFactor)
{
    BandOfFrequencyBands bands(16000);
    Spectrum s(1.0f);
    bands.Update(s.re.data(), s.im.data());
    // Factor 0 and no floor: g = 0.1, so the gain falls halfway from 1.
    EXPECT_FLOAT_EQ(bands.band(3).gain(), 0.55f);
    EXPECT_FLOAT_EQ(bands.factor(), 0.45f);
    // Silence: raw gain 0 everywhere.
    BandOfFrequencyBands quiet(16000);
    Spectrum zero(0.0f);
    quiet.Update(zero.re.data(), zero.im.data());
    EXPECT_FLOAT_EQ(quiet.band(0).gain(), 0.5f);
}

TEST(NoiseFilterTest, NoiseFloorLatchTiming)
{
    // At 16,000 Hz: the first floor after 32 frames, a latch every 94 frames.
    FrequencyBand band(0, 32, 16000);
    Spectrum s(2.0f);
    struct Step
    {
        int frames;
        float noiseMean;
        int latches;
    } steps[] = {{31, 0.0f, 0}, {1, 2.0f, 0}, {61, 2.0f, 0}, {1, 2.0f, 1}, {93, 2.0f, 1}, {1, 2.0f, 2}};
    int total = 0;
    for (const Step &step : steps) {
        for (int i = 0; i < step.frames; ++i)
            band.Update(s.re.data(), s.im.data(), 1.0f);
        total += step.frames;
        SCOPED_TRACE(total);
        EXPECT_FLOAT_EQ(band.noiseMean(), step.noiseMean);
        EXPECT_EQ(band.latchCount(), step.latches);
    }
    // A quieter stretch becomes the next floor at the next latch, not before.
    Spectrum lower(0.5f);
    for (int i = 0; i < 94; ++i) {
        band.Update(lower.re.data(), lower.im.data(), 1.0f);
        if (i < 93) {
            EXPECT_FLOAT_EQ(band.noiseMean(), 2.0f);
        }
    }
    EXPECT_FLOAT_EQ(band.noiseMean(), 0.5f);
}

TEST(NoiseFilterTest, BandGainFollowsPeakOverFloor)
{
    FrequencyBand band(0, 32, 16000);
    Spectrum floor(1.0f);
    for (int i = 0; i < 32; ++i)
        band.Update(floor.re.data(), floor.im.data(), 1.0f);
    ASSERT_FLOAT_EQ(band.noiseMean(), 1.0f);
    // Peak equal to noise x factor: target 0, the gain halves each frame.
    for (int i = 0; i < 30; ++i)
        band.Update(floor.re.data(), floor.im.data(), 1.0f);
    EXPECT_LT(band.gain(), 1e-6f);
    // A steady tone well above the floor: (factor + 0.1) x raw^2, at once.
    Spectrum tone(1.0f);
    tone.re[7] = 100.0f;
    band.Update(tone.re.data(), tone.im.data(), 0.5f);
    const float raw = (100.0f - 0.5f) / 100.0f;
    EXPECT_FLOAT_EQ(band.gain(), 0.6f * raw * raw);
    band.Update(tone.re.data(), tone.im.data(), 1.5f);
    EXPECT_FLOAT_EQ(band.gain(), 1.0f); // clamped
}

TEST(NoiseFilterTest, OffLeavesTheSignalAlone)
{
    BandOfFrequencyBands bands(16000);
    const auto in = speechLike(16000, kN / 16000.0);
    std::vector<int16_t> out = in;
    const bool off = false;
    ReduceNoiseInWindow(bands, off, in.data(), out.data());
    EXPECT_EQ(out, in);
    EXPECT_FLOAT_EQ(bands.factor(), 0.0f); // state frozen
    // Silence stays silence with the filter on.
    std::vector<int16_t> zeros(kN, 0), zout(kN, 0);
    const bool on = true;
    ReduceNoiseInWindow(bands, on, zeros.data(), zout.data());
    EXPECT_EQ(zout, zeros);
}

TEST(NoiseFilterTest, PlayerReducesSteadyNoiseAndKeepsTheTone)
{
    // 4 s of a tone in white noise through the player's noise stage.
    const int rate = 16000, total = 4 * rate;
    const auto clean = tone(rate, 4.0, 1000, 8000);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-600, 600);
    std::vector<int16_t> noisy(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i)
        noisy[size_t(i)] = int16_t(clean[size_t(i)] + noise(rng));
    AQPlayer player;
    ASSERT_TRUE(player.allocateWork(15360));
    player.setNoiseReduction(true);
    std::vector<int16_t> out, buffer(player.outputCapacity());
    for (int start = 0; start + 15360 <= total; start += 15360) {
        const int n = player.processDecoded(noisy.data() + start, 15360, 0.3f, buffer.data());
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    // Compare the third second, after the floor has settled.
    auto residual = [&](const std::vector<int16_t> &signal, int delay) {
        double e = 0;
        for (int i = 2 * rate; i < 3 * rate; ++i)
            e += std::pow(double(signal[size_t(i)]) - clean[size_t(i - delay)], 2);
        return e;
    };
    const double before = residual(noisy, 0);
    const double after = residual(out, 0);
    EXPECT_LT(after, before * 0.5);
    ASSERT_TRUE(player.noiseState());
    EXPECT_GT(player.noiseState()->band(0).latchCount(), 0);
    EXPECT_FLOAT_EQ(player.noiseState()->band(4).gain(), 1.0f); // the tone's band (bins 128-159)
}
