#pragma once
// The engine's stream format: sample rate and eight 32-bit fields, as audio files and queues
// describe a stream. A plain value used on any thread.
#include <cstdint>

inline constexpr uint32_t FourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

inline constexpr uint32_t kAudioFormatLinearPCM = FourCC("lpcm");
inline constexpr uint32_t kAudioFormatIMA4 = FourCC("ima4");

// Linear PCM format flags.
inline constexpr uint32_t kLinearPCMFlagIsFloat = 1;
inline constexpr uint32_t kLinearPCMFlagIsBigEndian = 2;
inline constexpr uint32_t kLinearPCMFlagIsSignedInteger = 4;
inline constexpr uint32_t kLinearPCMFlagIsPacked = 8;
inline constexpr uint32_t kLinearPCMFlagIsAlignedHigh = 16;
inline constexpr uint32_t kLinearPCMFlagIsNonInterleaved = 32;
inline constexpr uint32_t kLinearPCMFlagIsNonMixable = 64;

struct CAStreamBasicDescription
{
    double mSampleRate = 0.0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;

    CAStreamBasicDescription() = default;
    CAStreamBasicDescription(double sampleRate, uint32_t formatID, uint32_t bytesPerPacket,
                             uint32_t framesPerPacket, uint32_t bytesPerFrame, uint32_t channelsPerFrame,
                             uint32_t bitsPerChannel, uint32_t formatFlags);

    // 16-bit signed packed PCM in native (little-endian) order.
    static CAStreamBasicDescription pcm16(double sampleRate, uint32_t channels);
    // IMA4: 34 bytes and 64 frames per packet and channel.
    static CAStreamBasicDescription ima4(double sampleRate, uint32_t channels);

    bool isPCM() const { return mFormatID == kAudioFormatLinearPCM; }
    // Bytes of one channel's sample: 0 without a frame size.
    uint32_t sampleWordSize() const;
    // Takes each zero field of this one from other.
    void fillUnsetFieldsFrom(const CAStreamBasicDescription &other);

    bool operator==(const CAStreamBasicDescription &other) const = default;
};
