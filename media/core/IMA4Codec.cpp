#include "IMA4Codec.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

constexpr int32_t kIMA4IndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int32_t kIMA4StepTable[89] = {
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

namespace {
// One code's effect for every step index: the signed predictor change and the next step index.
// The per-sample work of both coders is one lookup in this table, an add and a clamp.
struct CodeEffect
{
    int32_t diff;
    int32_t nextIndex;
};

struct CodeTable
{
    CodeEffect effect[89 * 16];
};

constexpr CodeTable makeCodeTable()
{
    CodeTable t{};
    for (int index = 0; index < 89; ++index) {
        const int32_t step = kIMA4StepTable[index];
        for (int code = 0; code < 16; ++code) {
            int32_t diff = step >> 3;
            if (code & 4)
                diff += step;
            if (code & 2)
                diff += step >> 1;
            if (code & 1)
                diff += step >> 2;
            int32_t next = index + kIMA4IndexTable[code];
            next = next < 0 ? 0 : (next > 88 ? 88 : next);
            t.effect[index * 16 + code] = {(code & 8) ? -diff : diff, next};
        }
    }
    return t;
}

constexpr CodeTable kCodes = makeCodeTable();

// The encoder's view: the step index and step after a code of each magnitude (the sign does not
// change them).
struct NextStep
{
    int32_t index;
    int32_t step;
};

struct NextStepTable
{
    NextStep next[89 * 8];
};

constexpr NextStepTable makeNextStepTable()
{
    NextStepTable t{};
    for (int index = 0; index < 89; ++index) {
        for (int magnitude = 0; magnitude < 8; ++magnitude) {
            const int32_t next = kCodes.effect[index * 16 + magnitude].nextIndex;
            t.next[index * 8 + magnitude] = {next, kIMA4StepTable[next]};
        }
    }
    return t;
}

constexpr NextStepTable kNextSteps = makeNextStepTable();

inline int32_t clampSample(int32_t v)
{
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// Decodes one packet's 64 codes from predictor and step index. Returns the largest |sample|.
inline int32_t decodeCodes(int16_t *__restrict output, const uint8_t *__restrict codes, int32_t &predictor,
                           int32_t index)
{
    int32_t p = predictor;
    int32_t row = index * 16;
    int32_t peak = 0;
    for (int i = 0; i < 32; ++i) {
        const uint32_t byte = codes[i];
        const CodeEffect lo = kCodes.effect[row + int32_t(byte & 15)];
        p = clampSample(p + lo.diff);
        output[2 * i] = int16_t(p);
        const CodeEffect hi = kCodes.effect[lo.nextIndex * 16 + int32_t(byte >> 4)];
        p = clampSample(p + hi.diff);
        output[2 * i + 1] = int16_t(p);
        row = hi.nextIndex * 16;
    }
    predictor = p;
    for (int i = 0; i < 64; ++i) {
        const int32_t a = output[i] < 0 ? -int32_t(output[i]) : int32_t(output[i]);
        peak = a > peak ? a : peak;
    }
    return peak;
}

inline int32_t headerIndex(const uint8_t *packet)
{
    const int32_t index = packet[1] & 0x7F;
    return index > 88 ? 88 : index;
}

inline float peakLevel(int32_t peak)
{
    return float(double(peak) * (1.0 / 32768.0));
}
} // namespace

void DecodeIMA4Packet(int16_t *output, const uint8_t *packet, int32_t &carriedPredictor)
{
    if (carriedPredictor == kIMA4PredictorReset)
        carriedPredictor = int16_t(uint16_t(packet[0] << 8 | packet[1]) & 0xFF80);
    decodeCodes(output, packet + 2, carriedPredictor, headerIndex(packet));
}

int64_t IMA4PacketBytes(int64_t frames, uint32_t channels)
{
    return int64_t(channels) * (frames / kIMA4FramesPerPacket) * kIMA4PacketBytes;
}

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
    int32_t peak = 0;
    for (uint32_t offset = 0; offset + kIMA4PacketBytes <= byteCount; offset += kIMA4PacketBytes) {
        int32_t predictor = 0;
        peak = std::max(
            peak, decodeCodes(state->scratch, data + offset + 2, predictor, headerIndex(data + offset)));
    }
    return peakLevel(peak);
}

float DecodeIMA4WithPeak(const uint8_t *data, uint32_t byteCount, int16_t *output, int32_t &position,
                         int32_t &carriedPredictor, bool skipAlternate)
{
    // Decoding goes straight into output; only the peak is measured on the way.
    int32_t peak = 0;
    const uint32_t stride = skipAlternate ? 2 * kIMA4PacketBytes : kIMA4PacketBytes;
    for (uint32_t offset = 0; offset + kIMA4PacketBytes <= byteCount; offset += stride) {
        const uint8_t *packet = data + offset;
        if (carriedPredictor == kIMA4PredictorReset)
            carriedPredictor = int16_t(uint16_t(packet[0] << 8 | packet[1]) & 0xFF80);
        peak =
            std::max(peak, decodeCodes(output + position, packet + 2, carriedPredictor, headerIndex(packet)));
        position += kIMA4FramesPerPacket;
    }
    position *= 2;
    return peakLevel(peak);
}

void IMA4Encoder::encodePacket(const int16_t *samples, uint8_t *packet)
{
    encodePackets(samples, 1, packet);
}

namespace {
// The encoder's running state at a packet boundary.
struct EncoderState
{
    int32_t predictor = 0;
    int32_t index = 0;
    bool operator==(const EncoderState &) const = default;
};

// Encodes `packets` packets in each of kLanes independent runs at once: lane k takes its samples
// from samples[k], writes to out[k], starts from state[k] and leaves its end state there, and
// records the state at the start of each of its packets in starts[k]. Each sample's code depends
// on the one before, so one run leaves most of the processor idle waiting; several independent
// runs interleaved fill it.
template <int kLanes>
void encodeLanes(const int16_t *const *samples, uint8_t *const *out, size_t packets, EncoderState *state,
                 EncoderState *const *starts)
{
    int32_t p[kLanes], index[kLanes], step[kLanes];
    const int16_t *in[kLanes];
    uint8_t *to[kLanes];
    EncoderState *at[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        p[k] = state[k].predictor;
        index[k] = state[k].index;
        step[k] = kIMA4StepTable[index[k]];
        in[k] = samples[k];
        to[k] = out[k];
        at[k] = starts[k];
    }
    // Picks the code nearest below the difference (sign, then step, step/2, step/4) and adds what a
    // decoder adds for it, computed alongside the comparisons; only the next step comes from a table.
    auto encodeOne = [&](int k, int32_t sample) __attribute__((always_inline))
    {
        const int32_t delta = sample - p[k];
        const int32_t sign = delta >> 31; // all ones when negative
        int32_t rest = (delta ^ sign) - sign;
        const int32_t whole = step[k];
        int32_t change = whole >> 3;
        const int32_t has4 = -int32_t(rest >= whole);
        rest -= whole & has4;
        change += whole & has4;
        const int32_t half = whole >> 1;
        const int32_t has2 = -int32_t(rest >= half);
        rest -= half & has2;
        change += half & has2;
        const int32_t quarter = whole >> 2;
        const int32_t has1 = -int32_t(rest >= quarter);
        change += quarter & has1;
        p[k] = clampSample(p[k] + ((change ^ sign) - sign));
        const int32_t magnitude = (has4 & 4) | (has2 & 2) | (has1 & 1);
        const NextStep next = kNextSteps.next[index[k] * 8 + magnitude];
        index[k] = next.index;
        step[k] = next.step;
        return (sign & 8) | magnitude;
    };
    for (size_t n = 0; n < packets; ++n) {
        for (int k = 0; k < kLanes; ++k) {
            if (at[k])
                *at[k]++ = EncoderState{p[k], index[k]};
            const uint16_t header = uint16_t((p[k] & 0xFF80) | index[k]);
            to[k][0] = uint8_t(header >> 8);
            to[k][1] = uint8_t(header & 0xFF);
        }
        for (int i = 0; i < kIMA4FramesPerPacket; i += 2) {
            int32_t lo[kLanes], hi[kLanes];
            for (int k = 0; k < kLanes; ++k)
                lo[k] = encodeOne(k, in[k][i]);
            for (int k = 0; k < kLanes; ++k)
                hi[k] = encodeOne(k, in[k][i + 1]);
            for (int k = 0; k < kLanes; ++k)
                to[k][2 + i / 2] = uint8_t(lo[k] | hi[k] << 4);
        }
        for (int k = 0; k < kLanes; ++k) {
            in[k] += kIMA4FramesPerPacket;
            to[k] += kIMA4PacketBytes;
        }
    }
    for (int k = 0; k < kLanes; ++k)
        state[k] = EncoderState{p[k], index[k]};
}

void encodeSerially(const int16_t *samples, size_t packets, uint8_t *out, EncoderState &state)
{
    EncoderState *const noStarts[1] = {nullptr};
    encodeLanes<1>(&samples, &out, packets, &state, noStarts);
}

constexpr int kLanes = 4;
// Below this many packets a lane is not worth its set-up and the joining below.
constexpr size_t kPacketsPerLane = 256;
} // namespace

void IMA4Encoder::encodePackets(const int16_t *__restrict samples, size_t packetCount,
                                uint8_t *__restrict out)
{
    EncoderState state{m_predictor, m_stepIndex};
    const size_t perLane = packetCount / kLanes;
    if (perLane < kPacketsPerLane) {
        encodeSerially(samples, packetCount, out, state);
        m_predictor = state.predictor;
        m_stepIndex = state.index;
        return;
    }
    // The run is cut into lanes encoded at once: the first from the true state, the others from a
    // guessed one, recording the state at each packet's start. Two encoders fed the same samples
    // soon reach the same state, after which their output is the same; so each later lane is then
    // encoded again from the true state that the lane before left, only until that state meets
    // the recorded one (all of it, if it never does). The result is the serial encoder's, byte
    // for byte.
    const int16_t *laneSamples[kLanes];
    uint8_t *laneOut[kLanes];
    EncoderState laneState[kLanes];
    std::vector<EncoderState> recorded(perLane * kLanes);
    EncoderState *starts[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        const size_t first = perLane * size_t(k);
        laneSamples[k] = samples + first * kIMA4FramesPerPacket;
        laneOut[k] = out + first * kIMA4PacketBytes;
        // The guess: the predictor at the sample before the lane, the smallest step.
        laneState[k] = k == 0 ? state : EncoderState{laneSamples[k][-1], 0};
        starts[k] = recorded.data() + first;
    }
    encodeLanes<kLanes>(laneSamples, laneOut, perLane, laneState, starts);
    state = laneState[0];
    for (int k = 1; k < kLanes; ++k) {
        size_t packet = perLane * size_t(k);
        const size_t end = packet + perLane;
        while (packet < end && !(state == recorded[packet])) {
            encodeSerially(samples + packet * kIMA4FramesPerPacket, 1, out + packet * kIMA4PacketBytes,
                           state);
            ++packet;
        }
        if (packet < end)
            state = laneState[k];
    }
    // The few packets left over after equal lanes.
    const size_t done = perLane * kLanes;
    encodeSerially(samples + done * kIMA4FramesPerPacket, packetCount - done, out + done * kIMA4PacketBytes,
                   state);
    m_predictor = state.predictor;
    m_stepIndex = state.index;
}
