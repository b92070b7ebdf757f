#include "IMA4Codec.h"

#include <algorithm>
#include <cstdlib>
#include <new>

const int32_t kIMA4IndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const int32_t kIMA4StepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

IMA4DecoderState *NewIMA4DecoderState()
{
    return new (std::nothrow) IMA4DecoderState();
}

void FreeIMA4DecoderState(IMA4DecoderState *state)
{
    if (!state)
        return;
    std::free(state->scratch);
    delete state;
}

void DecodeIMA4Nibble(int32_t &predictor, int32_t &code, int32_t &stepIndex, int32_t &step)
{
    stepIndex = std::clamp(stepIndex + kIMA4IndexTable[code & 15], 0, 88);
    int32_t diff = step >> 3;
    if (code & 4)
        diff += step;
    if (code & 2)
        diff += step >> 1;
    if (code & 1)
        diff += step >> 2;
    predictor = (code & 8) ? predictor - diff : predictor + diff;
    predictor = std::clamp(predictor, -32768, 32767);
    step = kIMA4StepTable[stepIndex];
    code &= 7;
}

void DecodeIMA4Packet(int16_t *output, const uint8_t *packet, int32_t &carriedPredictor)
{
    const uint16_t header = uint16_t(packet[0] << 8 | packet[1]);
    int32_t stepIndex = std::min<int32_t>(header & 0x7F, 88);
    int32_t step = kIMA4StepTable[stepIndex];
    if (carriedPredictor == kIMA4PredictorReset)
        carriedPredictor = int16_t(header & 0xFF80);
    int32_t predictor = carriedPredictor;
    for (int i = 0; i < 32; ++i) {
        const uint8_t byte = packet[2 + i];
        int32_t code = byte & 0x0F;
        DecodeIMA4Nibble(predictor, code, stepIndex, step);
        output[2 * i] = int16_t(predictor);
        code = byte >> 4;
        DecodeIMA4Nibble(predictor, code, stepIndex, step);
        output[2 * i + 1] = int16_t(predictor);
    }
    carriedPredictor = predictor;
}

int64_t IMA4PacketBytes(int64_t frames, uint32_t channels)
{
    return int64_t(channels) * (frames / kIMA4FramesPerPacket) * kIMA4PacketBytes;
}

namespace {
float peakOf(const int16_t *samples, int count, float peak)
{
    for (int i = 0; i < count; ++i) {
        const float level = float(std::abs(int32_t(samples[i])) * (1.0 / 32768.0));
        peak = std::max(peak, level);
    }
    return peak;
}
} // namespace

float IMA4PeakLevel(IMA4DecoderState *state, const uint8_t *data, uint32_t byteCount)
{
    if (!state->scratch || state->capacity < kIMA4FramesPerPacket) {
        std::free(state->scratch);
        state->scratch = static_cast<int16_t *>(std::malloc(size_t(byteCount) * 128 / 34 + 256));
        state->capacity = state->scratch ? kIMA4FramesPerPacket : 0;
    }
    state->source = data;
    if (byteCount < uint32_t(kIMA4PacketBytes) || !state->scratch)
        return 0.0f;
    float peak = 0.0f;
    for (uint32_t offset = 0; offset + kIMA4PacketBytes <= byteCount; offset += kIMA4PacketBytes) {
        int32_t predictor = 0;
        DecodeIMA4Packet(state->scratch, data + offset, predictor);
        peak = peakOf(state->scratch, kIMA4FramesPerPacket, peak);
    }
    return peak;
}

float DecodeIMA4WithPeak(const uint8_t *data, uint32_t byteCount, int16_t *output, int32_t &position,
                         int32_t &carriedPredictor, bool skipAlternate)
{
    // Decoding goes straight into output; only the peak is measured on the way.
    float peak = 0.0f;
    const uint32_t stride = skipAlternate ? 2 * kIMA4PacketBytes : kIMA4PacketBytes;
    for (uint32_t offset = 0; offset + kIMA4PacketBytes <= byteCount; offset += stride) {
        int16_t *out = output + position;
        DecodeIMA4Packet(out, data + offset, carriedPredictor);
        peak = peakOf(out, kIMA4FramesPerPacket, peak);
        position += kIMA4FramesPerPacket;
    }
    position *= 2;
    return peak;
}

void IMA4Encoder::encodePacket(const int16_t *samples, uint8_t *packet)
{
    const uint16_t header = uint16_t((m_predictor & 0xFF80) | m_stepIndex);
    packet[0] = uint8_t(header >> 8);
    packet[1] = uint8_t(header & 0xFF);
    int32_t step = kIMA4StepTable[m_stepIndex];
    for (int i = 0; i < kIMA4FramesPerPacket; ++i) {
        int32_t diff = int32_t(samples[i]) - m_predictor;
        int32_t code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        int32_t s = step;
        if (diff >= s) {
            code |= 4;
            diff -= s;
        }
        s >>= 1;
        if (diff >= s) {
            code |= 2;
            diff -= s;
        }
        s >>= 1;
        if (diff >= s)
            code |= 1;
        const int32_t nibble = code;
        DecodeIMA4Nibble(m_predictor, code, m_stepIndex, step);
        if (i & 1)
            packet[2 + i / 2] |= uint8_t(nibble << 4);
        else
            packet[2 + i / 2] = uint8_t(nibble);
    }
}
