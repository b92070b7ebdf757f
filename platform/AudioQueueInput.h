#pragma once
// Input audio queue: captures 16-bit mono samples at a given rate from the default input (or the
// installed AudioQueueTestDevice) into the client's buffers and hands each full buffer to the
// handler on the queue's own capture thread. Made, started and stopped on the main thread, which
// never waits for the sound server: the input opens on the capture thread and the start listener
// hears how it went. The handler returns a buffer with enqueueBuffer() from the capture thread.
#include "AudioQueueBuffer.h"
#include "AudioQueueDevice.h"
#include "AudioQueueRing.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// What the capture side and the queue share. The capture side calls deliver(); stop() waits for a
// running deliver() to return by spinning on busy, never on a lock.
struct AudioQueueInputState
{
    using Handler = std::function<void(AudioQueueBuffer *)>;

    explicit AudioQueueInputState(Handler h) : handler(std::move(h)), freeBuffers(64) {}

    // Capture thread: appends samples, handing over each buffer that fills. Samples that find no
    // free buffer are dropped (the client is not keeping up).
    void deliver(const int16_t *data, size_t count);
    // Hands over a partly filled buffer (end of a test feed).
    void flushPartial();

    Handler handler;
    AudioQueueRing<AudioQueueBuffer *> freeBuffers;
    AudioQueueBuffer *filling = nullptr;
    std::atomic<bool> active{false};
    std::atomic<bool> busy{false};
    std::atomic<float> averagePower{0.0f}; // RMS of the last buffer, 0..1
    std::atomic<float> peakPower{0.0f};    // largest |sample| of the last buffer, 0..1
    std::atomic<uint64_t> framesCaptured{0};

private:
    void handOver(AudioQueueBuffer *buffer);
};

class AudioQueueInput
{
public:
    AudioQueueInput(int sampleRate, AudioQueueInputState::Handler handler);
    ~AudioQueueInput();
    AudioQueueInput(const AudioQueueInput &) = delete;
    AudioQueueInput &operator=(const AudioQueueInput &) = delete;

    int sampleRate() const { return m_sampleRate; }
    // Buffers live as long as the queue. bytes is rounded down to whole samples.
    AudioQueueBuffer *allocateBuffer(uint32_t bytes);
    // Before start() on the owner's thread, afterwards only from the handler.
    bool enqueueBuffer(AudioQueueBuffer *buffer);

    // Told on the main thread once the input opened or could not be opened after a start(); not
    // after stop().
    void setStartListener(std::function<void(const AudioDeviceOpening &)> listener)
    {
        m_startListener = std::move(listener);
    }
    // Starts opening the input and returns at once (resumes a paused queue). A failed open is told
    // to the start listener, after which the queue is stopped.
    bool start();
    void pause();
    // Stops capture without waiting for the sound server. What was captured until now goes to the
    // handler first, a partly filled buffer too (waited for at most kDrainMilliseconds); no handler
    // call runs after it returns. An input still opening is closed once it has opened.
    void stop();
    static constexpr int kDrainMilliseconds = 250;
    bool isRunning() const { return m_running; }

    // Level meter of the last captured buffer (0..1). Safe from any thread.
    float averagePower() const { return m_state->averagePower.load(std::memory_order_relaxed); }
    float peakPower() const { return m_state->peakPower.load(std::memory_order_relaxed); }

private:
    int m_sampleRate;
    std::shared_ptr<AudioQueueInputState> m_state;
    AudioQueueBufferPool m_buffers;
    AudioDeviceThread m_device; // runs the system source or the test device's
    std::function<void(const AudioDeviceOpening &)> m_startListener;
    bool m_running = false;
    bool m_paused = false;
};
