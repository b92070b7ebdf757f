#include "BandOfFrequencyBands.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
// FFTW's planner is not reentrant; plans are made and destroyed under this lock (never on an
// audio thread).
std::mutex &plannerMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

BandOfFrequencyBands::BandOfFrequencyBands(float sampleRate) : m_sampleRate(sampleRate)
{
    for (int b = 0; b < kBandCount; ++b)
        m_bands[size_t(b)] = FrequencyBand(b * 32, 32, sampleRate);
    const int n = kWindowSize;
    m_window = fftwf_alloc_real(n);
    m_signal = fftwf_alloc_real(n);
    m_re = fftwf_alloc_real(n / 2);
    m_im = fftwf_alloc_real(n / 2);
    auto *spectrum = fftwf_alloc_complex(n / 2 + 1);
    m_spectrum = spectrum;
    if (!m_window || !m_signal || !m_re || !m_im || !spectrum)
        return;
    for (int i = 0; i < n; ++i)
        m_window[i] = float(0.42 - 0.5 * std::cos(2 * M_PI * i / n) + 0.08 * std::cos(4 * M_PI * i / n));
    std::lock_guard lock(plannerMutex());
    m_forwardPlan = fftwf_plan_dft_r2c_1d(n, m_signal, spectrum, FFTW_ESTIMATE);
    m_inversePlan = fftwf_plan_dft_c2r_1d(n, spectrum, m_signal, FFTW_ESTIMATE);
    m_usable = m_forwardPlan && m_inversePlan;
}

BandOfFrequencyBands::~BandOfFrequencyBands()
{
    {
        std::lock_guard lock(plannerMutex());
        if (m_forwardPlan)
            fftwf_destroy_plan(static_cast<fftwf_plan>(m_forwardPlan));
        if (m_inversePlan)
            fftwf_destroy_plan(static_cast<fftwf_plan>(m_inversePlan));
    }
    fftwf_free(m_window);
    fftwf_free(m_signal);
    fftwf_free(m_re);
    fftwf_free(m_im);
    fftwf_free(m_spectrum);
}

void BandOfFrequencyBands::Update(const float *re, const float *im)
{
    m_noiseMeanSum = 0.0f;
    for (FrequencyBand &band : m_bands) {
        band.Update(re, im, m_factor);
        m_noiseMeanSum += band.noiseMean();
    }
    m_factor = std::min(1.5f, ((m_noiseMeanSum / 40.0f + 0.9f) + m_factor) * 0.5f);
}

void BandOfFrequencyBands::forward()
{
    fftwf_execute(static_cast<fftwf_plan>(m_forwardPlan));
    auto *x = static_cast<fftwf_complex *>(m_spectrum);
    const int half = kWindowSize / 2;
    m_re[0] = 2.0f * x[0][0];
    m_im[0] = 2.0f * x[half][0];
    for (int k = 1; k < half; ++k) {
        m_re[k] = 2.0f * x[k][0];
        m_im[k] = 2.0f * x[k][1];
    }
}

void BandOfFrequencyBands::inverse()
{
    auto *x = static_cast<fftwf_complex *>(m_spectrum);
    const int half = kWindowSize / 2;
    x[0][0] = m_re[0];
    x[0][1] = 0.0f;
    x[half][0] = m_im[0];
    x[half][1] = 0.0f;
    for (int k = 1; k < half; ++k) {
        x[k][0] = m_re[k];
        x[k][1] = m_im[k];
    }
    fftwf_execute(static_cast<fftwf_plan>(m_inversePlan));
}

void ReduceNoiseInWindow(BandOfFrequencyBands &bands, const bool &noiseReductionOn, const int16_t *in,
                         int16_t *out, int n)
{
    if (!noiseReductionOn || !bands.isUsable() || n != BandOfFrequencyBands::kWindowSize)
        return;
    float *x = bands.signal();
    for (int i = 0; i < n; ++i)
        x[i] = float(in[i]) * (1.0f / 32768.0f);
    bands.forward();
    bands.Update(bands.re(), bands.im());
    if (noiseReductionOn) {
        float *re = bands.re();
        float *im = bands.im();
        for (int k = 0; k < n / 2; ++k) {
            const float g = bands.band(k / 32).gain();
            re[k] *= g;
            im[k] *= g;
        }
    }
    bands.inverse();
    const float *window = bands.window();
    const double scale = 32768.0 / (2.0 * n);
    for (int i = 0; i < n; ++i) {
        const float w = window[i];
        const double v = (1.0 - double(w)) * out[i] + double(x[i] * w) * scale;
        out[i] = int16_t(std::clamp(std::trunc(v), -32768.0, 32767.0));
    }
}
