#pragma once
// State of one player's noise filter: 32 bands over the lower half of a 2048-point spectrum, the
// Blackman window, the over-subtraction factor and the transform plans. Made with the player's
// output rate on the player's thread and owned by the player.
#include "FrequencyBand.h"

#include <array>
#include <cstddef>
#include <cstdint>

class BandOfFrequencyBands
{
public:
    static constexpr int kWindowSize = 2048;
    static constexpr int kBandCount = 32;

    explicit BandOfFrequencyBands(float sampleRate);
    ~BandOfFrequencyBands();
    BandOfFrequencyBands(const BandOfFrequencyBands &) = delete;
    BandOfFrequencyBands &operator=(const BandOfFrequencyBands &) = delete;

    // One frame of the packed spectrum: updates the bands with the factor from before the frame,
    // then the factor.
    void Update(const float *re, const float *im);

    float factor() const { return m_factor; }
    float noiseMeanSum() const { return m_noiseMeanSum; }
    const FrequencyBand &band(int i) const { return m_bands[size_t(i)]; }
    const float *window() const { return m_window; }
    float sampleRate() const { return m_sampleRate; }
    // False when the work arrays could not be allocated; the filter is then skipped.
    bool isUsable() const { return m_usable; }

    // Forward real DFT of kWindowSize points of m_signal into re/im, packed as the thresholds
    // expect: re[0] holds DC and im[0] Nyquist, and every value is twice the plain DFT.
    void forward();
    // Inverse of the packed spectrum back into m_signal; the result is 2 × kWindowSize × the signal.
    void inverse();

    float *signal() { return m_signal; }
    float *re() { return m_re; }
    float *im() { return m_im; }

private:
    std::array<FrequencyBand, kBandCount> m_bands;
    float *m_window = nullptr;
    float m_noiseMeanSum = 0.0f;
    float m_factor = 0.0f;
    float m_sampleRate;
    bool m_usable = false;

    float *m_signal = nullptr;
    float *m_re = nullptr;
    float *m_im = nullptr;
    void *m_spectrum = nullptr; // fftwf_complex[kWindowSize / 2 + 1]
    void *m_forwardPlan = nullptr;
    void *m_inversePlan = nullptr;
};

// Filters one window of n = 2048 samples: transforms in, scales each band's bins by its gain and
// blends the result into out with the window as the weight. Does nothing while noiseReductionOn
// is false; the flag is read again after the bands are updated.
void ReduceNoiseInWindow(BandOfFrequencyBands &bands, const bool &noiseReductionOn, const int16_t *in,
                         int16_t *out, int n = BandOfFrequencyBands::kWindowSize);
