#include "CAStreamBasicDescription.h"

CAStreamBasicDescription::CAStreamBasicDescription(double sampleRate, uint32_t formatID,
                                                   uint32_t bytesPerPacket, uint32_t framesPerPacket,
                                                   uint32_t bytesPerFrame, uint32_t channelsPerFrame,
                                                   uint32_t bitsPerChannel, uint32_t formatFlags)
    : mSampleRate(sampleRate), mFormatID(formatID), mFormatFlags(formatFlags),
      mBytesPerPacket(bytesPerPacket), mFramesPerPacket(framesPerPacket), mBytesPerFrame(bytesPerFrame),
      mChannelsPerFrame(channelsPerFrame), mBitsPerChannel(bitsPerChannel)
{
}

CAStreamBasicDescription CAStreamBasicDescription::pcm16(double sampleRate, uint32_t channels)
{
    return {sampleRate,   kAudioFormatLinearPCM,
            2 * channels, 1,
            2 * channels, channels,
            16,           kLinearPCMFlagIsSignedInteger | kLinearPCMFlagIsPacked};
}

CAStreamBasicDescription CAStreamBasicDescription::ima4(double sampleRate, uint32_t channels)
{
    return {sampleRate, kAudioFormatIMA4, 34 * channels, 64, 0, channels, 0, 0};
}

uint32_t CAStreamBasicDescription::sampleWordSize() const
{
    if (mBytesPerFrame == 0)
        return 0;
    if (isPCM() && (mFormatFlags & kLinearPCMFlagIsNonInterleaved))
        return mBytesPerFrame;
    return mChannelsPerFrame ? mBytesPerFrame / mChannelsPerFrame : 0;
}

void CAStreamBasicDescription::fillUnsetFieldsFrom(const CAStreamBasicDescription &other)
{
    if (mSampleRate == 0.0)
        mSampleRate = other.mSampleRate;
    uint32_t *mine[] = {&mFormatID,      &mFormatFlags,      &mBytesPerPacket, &mFramesPerPacket,
                        &mBytesPerFrame, &mChannelsPerFrame, &mBitsPerChannel};
    const uint32_t theirs[] = {other.mFormatID,        other.mFormatFlags,   other.mBytesPerPacket,
                               other.mFramesPerPacket, other.mBytesPerFrame, other.mChannelsPerFrame,
                               other.mBitsPerChannel};
    for (int i = 0; i < 7; ++i) {
        if (*mine[i] == 0)
            *mine[i] = theirs[i];
    }
}
