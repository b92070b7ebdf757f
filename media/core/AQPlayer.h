#pragma once
// Plays one IMA4 CAF file through an output queue, decoding it itself and passing every buffer
// through the noise filter, a pitch-keeping speed change, the automatic gain and 16-bit clipping.
// Owned by an MSound (through AQPlayerOwner) and used on the main thread only; the owner's
// recursive lock is taken by the buffer callback, the running listener and Seek.
#include "BandOfFrequencyBands.h"
#include "CAFReader.h"
#include "CAStreamBasicDescription.h"

#include <QRecursiveMutex>
#include <QString>

#include <memory>
#include <vector>

class AudioQueueOutput;
struct AudioQueueBuffer;

class AQPlayerOwner
{
public:
    virtual ~AQPlayerOwner() = default;
    virtual QRecursiveMutex &playerLock() = 0;
    // The queue stopped running (end of file or stop).
    virtual void finishedPlaying() = 0;
};

// Sends finishedPlaying to the owner when there is one.
void NotifyFinishedPlaying(AQPlayerOwner *owner);

class AQPlayer
{
public:
    static constexpr int kNumberBuffers = 2;
    static constexpr int kHeldSamples = 2048;

    AQPlayer();
    ~AQPlayer();
    AQPlayer(const AQPlayer &) = delete;
    AQPlayer &operator=(const AQPlayer &) = delete;

    void setOwner(AQPlayerOwner *owner) { m_owner = owner; }
    AQPlayerOwner *owner() const { return m_owner; }

    bool OpenFile(const QString &path);
    bool SetupNewQueue();
    void DisposeQueue(bool disposeFile);
    int StartQueue(bool resume);
    int StopQueue();
    int PauseQueue();
    void Seek(float seconds);
    bool IsRunning() const { return m_isRunning != 0; }
    void SetAmp(bool on) { m_amplifierOn = on; }
    void setNoiseReduction(bool on) { m_noiseReductionOn = on; }
    bool noiseReduction() const { return m_noiseReductionOn; }
    void setSpeed(float speed) { m_speed = speed; }
    float speed() const { return m_speed; }
    void setFileSize(uint64_t size) { m_fileSize = size; }

    // Seconds of the file by its packet count.
    double GetDuration() const;
    double GetCurrentTime() const;

    bool hasQueue() const { return m_queue != nullptr; }
    float gain() const { return m_gain; }
    float drift() const { return m_drift; }
    int64_t currentPacket() const { return m_currentPacket; }
    bool isDone() const { return m_done; }
    float outputRate() const { return m_outputRate; }
    uint32_t packetsPerRead() const { return m_numPacketsToRead; }
    const BandOfFrequencyBands *noiseState() const { return m_noise.get(); }

    // The queue's output callback: reads, decodes, processes and queues one buffer.
    void AQBufferCallback(AudioQueueBuffer *buffer);

    // The processing of one decoded buffer, for the callback and for measuring: runs the noise,
    // speed and gain stages on decoded samples and returns the output sample count written to
    // out (capacity outputCapacity()). peak is the decoded buffer's peak, 0..1.
    int processDecoded(const int16_t *decoded, int count, float peak, int16_t *out);
    size_t outputCapacity() const { return m_outputCapacity; }
    // Sizes the work arrays for reads of up to maxDecodedSamples; false when memory is short.
    bool allocateWork(int maxDecodedSamples);

private:
    void runningChanged();
    int noiseStage(const int16_t *decoded, int count, int16_t *stageOut);
    int speedAndGain(const int16_t *x, int n, float g0, float target, int16_t *out);

    AQPlayerOwner *m_owner = nullptr;
    uint32_t m_bufferByteSize = 0;
    uint32_t m_numPacketsToRead = 0;
    float m_gain = 1.0f;
    int32_t m_carriedPredictor = 0;
    bool m_amplifierOn = false;
    float m_speed = 1.0f;
    AudioQueueBuffer *m_buffers[kNumberBuffers] = {};
    bool m_queued[kNumberBuffers] = {};
    bool m_approved = false;
    AudioQueueBuffer *m_lastQueuedBuffer = nullptr;
    bool m_skipAlternate = false;
    uint64_t m_fileSize = 0;
    bool m_noiseReductionOn = false;
    std::unique_ptr<AudioQueueOutput> m_queue;
    std::unique_ptr<CAFReader> m_file;
    QString m_filePath;
    CAStreamBasicDescription m_dataFormat;
    CAStreamBasicDescription m_outputFormat;
    int64_t m_currentPacket = 0;
    uint32_t m_isRunning = 0;
    bool m_done = false;
    bool m_looping = false;
    float m_drift = 0.0f; // samples
    float m_outputRate = 16000.0f;
    bool m_blockHeld = false;
    std::vector<int16_t> m_rawTail;
    std::vector<int16_t> m_filteredTail;
    std::unique_ptr<BandOfFrequencyBands> m_noise;

    // Work arrays, sized once per queue.
    std::vector<uint8_t> m_readArea;
    std::vector<int16_t> m_decoded;
    std::vector<int16_t> m_raw;      // A: held raw tail + decoded
    std::vector<int16_t> m_filtered; // F: held filtered tail + decoded, filtered
    std::vector<int16_t> m_stage;    // x: what the noise stage hands on
    std::vector<int> m_marks;
    size_t m_outputCapacity = 0;
    bool m_filterUsable = false;
};
