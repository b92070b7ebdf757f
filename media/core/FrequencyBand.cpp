/*
 * Each update reduces the band's bins to a mean and a peak: the mean feeds the floor estimate, the
 * peak's excess over the scaled floor sets the gain.
 */
#include "FrequencyBand.h"

#include <algorithm>
#include <cmath>

FrequencyBand::FrequencyBand(int32_t firstBin, int32_t binCount, float sampleRate)
    : m_firstBin(firstBin), m_binCount(binCount), m_sampleRate(sampleRate)
{
}

void FrequencyBand::Update(const float *re, const float *im, float factor)
{
    float sum = 0.0f;
    float peak = 0.0f;
    for (int32_t k = m_firstBin; k < m_firstBin + m_binCount; ++k) {
        const float magnitude = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        sum += magnitude;
        peak = std::max(peak, magnitude);
    }
    const float mean = sum / float(m_binCount);

    if (m_framesSinceLatch == 0 || m_candidateNoiseMean > mean)
        m_candidateNoiseMean = mean;
    ++m_framesSinceLatch;
    const float framesPerSecond = m_sampleRate / 2048.0f;
    // Before the first latch the floor already follows the running minimum once four seconds have
    // passed, at 16000 Hz from frame 32 (above 31.25).
    if (m_latchCount == 0 && float(m_framesSinceLatch) > 4.0f * framesPerSecond)
        m_noiseMean = m_candidateNoiseMean;
    if (float(m_framesSinceLatch) > 12.0f * framesPerSecond) {
        m_framesSinceLatch = 0;
        ++m_latchCount;
        m_noiseMean = m_candidateNoiseMean;
    }

    const float noise = m_noiseMean * factor;
    float raw = peak > 0.0f ? std::clamp((peak - noise) / peak, 0.0f, 1.0f) : 0.0f;
    const float g = std::clamp((factor + 0.1f) * raw * raw, 0.0f, 1.0f);
    // A rise applies at once, a fall only halfway per frame: from 1 with g at 0, 0.5 then 0.25.
    m_gain = m_gain > g ? (m_gain + g) / 2.0f : g;
}
