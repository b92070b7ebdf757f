// Recordings: open a CAF file, read every packet (bounded) and decode IMA4 packets as the player
// does; the raw input also goes through the peak meter's decoder.
#include "CAFReader.h"
#include "FuzzSupport.h"
#include "IMA4Codec.h"

#include <vector>

TQ_FUZZ_INITIALISE

namespace {

// Packets read per call and in all; enough to cross every chunk of a small file.
constexpr int64_t kBatch = 64;
constexpr int64_t kMaxPackets = 1 << 14;
// A packet larger than this is not read: the harness would only measure its own allocation.
constexpr uint32_t kMaxPacketBytes = 1 << 20;

void decodeTake(CAFReader &reader)
{
    const CAStreamBasicDescription &format = reader.format();
    (void)reader.durationSeconds();
    const uint32_t packetBytes = reader.maximumPacketSize();
    if (packetBytes == 0 || packetBytes > kMaxPacketBytes)
        return;
    const int64_t batch = packetBytes > 4096 ? 1 : kBatch;
    std::vector<uint8_t> packets(size_t(packetBytes) * size_t(batch));
    const bool ima4 = format.mFormatID == kAudioFormatIMA4 && packetBytes % kIMA4PacketBytes == 0;
    std::vector<int16_t> pcm(ima4 ? packets.size() / kIMA4PacketBytes * kIMA4FramesPerPacket : 0);
    int32_t predictor = kIMA4PredictorReset;
    int64_t start = 0;
    while (start < kMaxPackets) {
        const int64_t read = reader.readPackets(start, batch, packets.data());
        if (read <= 0)
            break;
        if (read > batch) // more packets than asked for: the reader wrote past the buffer
            std::abort();
        if (ima4) {
            int32_t position = 0;
            (void)DecodeIMA4WithPeak(packets.data(), uint32_t(read * packetBytes), pcm.data(), position,
                                     predictor, format.mChannelsPerFrame == 2);
        }
        start += read;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "take.caf");
    CAFReader reader;
    if (reader.open(path))
        decodeTake(reader);
    reader.close();

    IMA4DecoderState *state = NewIMA4DecoderState();
    (void)IMA4PeakLevel(state, data, uint32_t(size));
    FreeIMA4DecoderState(state);
    return 0;
}
