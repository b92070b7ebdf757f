#pragma once
// One buffer of an audio queue: 16-bit mono samples. Owned by its queue; the client fills or reads
// it between being handed it and giving it back.
#include <cstdint>
#include <vector>

struct AudioQueueBuffer
{
    std::vector<int16_t> samples; // capacity in samples is samples.size()
    uint32_t byteSize = 0;        // bytes of valid samples
    int index = 0;                // position among the queue's buffers

    uint32_t capacityBytes() const { return uint32_t(samples.size() * 2); }
    uint32_t sampleCount() const { return byteSize / 2; }
};
