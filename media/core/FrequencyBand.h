#pragma once
// One band of 32 bins of the noise filter: tracks the band's noise floor (the lowest frame mean over
// a stretch of frames) and turns its peak over that floor into a gain. Owned by a
// BandOfFrequencyBands; used on the thread that runs the player.
#include <cstdint>

class FrequencyBand
{
public:
    FrequencyBand() = default;
    FrequencyBand(int32_t firstBin, int32_t binCount, float sampleRate);

    // One frame of the packed spectrum; factor is the filter's over-subtraction factor.
    void Update(const float *re, const float *im, float factor);

    float gain() const { return m_gain; }
    float noiseMean() const { return m_noiseMean; }
    int32_t latchCount() const { return m_latchCount; }
    int32_t firstBin() const { return m_firstBin; }
    int32_t binCount() const { return m_binCount; }

private:
    int32_t m_firstBin = 0;
    int32_t m_binCount = 32;
    float m_sampleRate = 16000.0f;
    int32_t m_framesSinceLatch = 0;
    int32_t m_latchCount = 0;
    float m_candidateNoiseMean = 0.0f; // smallest frame mean since the last latch
    float m_noiseMean = 0.0f;          // latched floor, 0 until the first latch
    float m_gain = 1.0f;
};
