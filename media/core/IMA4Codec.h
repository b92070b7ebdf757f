#pragma once
// IMA4 ADPCM as stored in CAF takes: one channel's packet is 34 bytes (a big-endian header word
// holding the predictor's top 9 bits and a 7-bit step index, then 64 four-bit codes, low nibble
// first) and decodes to 64 signed 16-bit samples. Plain functions over byte buffers; they are
// called on whichever thread decodes (player: main thread, recorder: the input queue's thread).
#include <cstddef>
#include <cstdint>

inline constexpr int kIMA4PacketBytes = 34;
inline constexpr int kIMA4FramesPerPacket = 64;
// A carried predictor holding this value takes its start from the next packet's header.
inline constexpr int32_t kIMA4PredictorReset = -100000;

extern const int32_t kIMA4IndexTable[16];
extern const int32_t kIMA4StepTable[89];

// Scratch space for the peak measurement. A new state is all zero.
struct IMA4DecoderState
{
    int16_t *scratch = nullptr;
    const uint8_t *source = nullptr;
    int32_t capacity = 0; // samples
};

IMA4DecoderState *NewIMA4DecoderState();
void FreeIMA4DecoderState(IMA4DecoderState *state);

// One code step. On return code holds its low three bits.
void DecodeIMA4Nibble(int32_t &predictor, int32_t &code, int32_t &stepIndex, int32_t &step);

// Decodes one 34-byte packet into 64 samples. carriedPredictor runs on from packet to packet;
// kIMA4PredictorReset makes this packet start from its header's predictor.
void DecodeIMA4Packet(int16_t *output, const uint8_t *packet, int32_t &carriedPredictor);

// Bytes of whole packets for a frame count.
int64_t IMA4PacketBytes(int64_t frames, uint32_t channels);

// Largest |sample| / 32768 over the whole packets of data, each decoded from a predictor of 0.
float IMA4PeakLevel(IMA4DecoderState *state, const uint8_t *data, uint32_t byteCount);

// Decodes the whole packets of data to output[position / 2 ...]. position is in samples on entry
// (the caller starts it at 0) and in bytes of PCM written on return. With skipAlternate every
// second packet is skipped (first channel of a two-channel stream). Returns the peak, 0..1.
float DecodeIMA4WithPeak(const uint8_t *data, uint32_t byteCount, int16_t *output, int32_t &position,
                         int32_t &carriedPredictor, bool skipAlternate);

// Continuous IMA4 encoder for one channel. Each packet header carries the running step index and
// the top 9 bits of the running predictor, which runs on unrounded: a decoder that carries its
// predictor reproduces the encoder exactly, one that starts at a packet (a seek) is off by less
// than 128 at first.
class IMA4Encoder
{
public:
    // Encodes 64 samples into 34 bytes.
    void encodePacket(const int16_t *samples, uint8_t *packet);
    // Encodes packetCount × 64 samples into packetCount × 34 bytes, as that many encodePacket calls.
    void encodePackets(const int16_t *samples, size_t packetCount, uint8_t *packets);
    void reset()
    {
        m_predictor = 0;
        m_stepIndex = 0;
    }

private:
    int32_t m_predictor = 0;
    int32_t m_stepIndex = 0;
};
