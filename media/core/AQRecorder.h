#pragma once
// Records one take at a time from the default input into an IMA4 CAF file at 16,000 Hz mono (or,
// in pcm mode, 16-bit PCM at 48,000 Hz). Made, started, stopped and destroyed on the main thread,
// which never waits for the input to open: the take runs from StartRecord, and the signals below
// say how the open went. The input handler runs on the input queue's thread and shares only
// atomics with the main thread.
#include "CAFWriter.h"
#include "CAStreamBasicDescription.h"
#include "IMA4Codec.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

class AudioQueueInput;
struct AudioDeviceOpening;
struct AudioQueueBuffer;
class QTimer;

// Told on the main thread when a take ends because its file could not be written.
class AQRecorderOwner
{
public:
    virtual ~AQRecorderOwner() = default;
    virtual void recordingFailed() = 0;
};

class AQRecorder : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNumberRecordBuffers = 20;
    static constexpr double kIMA4SampleRate = 16000.0;

    explicit AQRecorder(bool pcmMode = false, QObject *parent = nullptr);
    ~AQRecorder() override;

    void setOwner(AQRecorderOwner *owner) { m_owner = owner; }

    // Starts a take at path, truncating any file there, and returns while the input opens; while
    // paused, resumes instead. False when the file cannot be made.
    bool StartRecord(const QString &path);
    void StopRecord();
    void PauseRecord();
    // Meter level 0..1; falls back to the IMA4 peak when the meter reads exactly 0.
    float GetLevel();

    bool IsRunning() const { return m_running.load(std::memory_order_relaxed); }
    int32_t allZeroBufferCount() const { return m_allZeroCount.load(std::memory_order_relaxed); }
    int32_t nonZeroBufferCount() const { return m_nonZeroCount.load(std::memory_order_relaxed); }
    // Seconds written to the take: frames written / sample rate.
    double recordedSeconds() const;
    int64_t recordPacket() const { return m_recordPacket.load(std::memory_order_relaxed); }
    const CAStreamBasicDescription &recordFormat() const { return m_recordFormat; }

    void SetupAudioFormat(uint32_t formatID);
    // Bytes of the format for the given seconds, in whole packets.
    static int ComputeRecordBufferSize(const CAStreamBasicDescription &format, double seconds);

signals:
    // Main thread, after the take stopped itself on a write failure.
    void recordingFailedNotice();
    // Main thread: the take's input opened (its first samples may still take a while).
    void inputStarted();
    // Main thread: the take's input could not be opened (noInput: the desktop has none), so the
    // take ended empty; its file is a whole take of no length.
    void inputFailed(bool noInput);

private:
    void InputBufferHandler(AudioQueueBuffer *buffer); // input queue's thread
    void inputOpened(const AudioDeviceOpening &opening);
    void checkFailure();

    bool m_pcmMode;
    std::atomic<bool> m_levelReset{false};
    std::atomic<float> m_ima4Peak{0.0f};
    AQRecorderOwner *m_owner = nullptr;
    std::atomic<int32_t> m_allZeroCount{0};
    std::atomic<int32_t> m_nonZeroCount{0};
    std::unique_ptr<AudioQueueInput> m_queue;
    CAFWriter m_file;
    std::atomic<int64_t> m_recordPacket{0};
    CAStreamBasicDescription m_recordFormat;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_failed{false};
    QTimer *m_failureWatch;

    // Input-thread state: samples waiting for a whole packet, the encoder and the packet buffer.
    IMA4Encoder m_encoder;
    std::vector<int16_t> m_carry;
    std::vector<uint8_t> m_packets;
    IMA4DecoderState m_peakState;
};
