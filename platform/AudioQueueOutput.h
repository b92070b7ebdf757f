#pragma once
// Output audio queue: plays 16-bit mono buffers at a given rate on the default output (or the
// installed AudioQueueTestDevice), opened on its own thread without the main thread waiting for
// the sound server. Lives on the main thread: buffers are enqueued there and the
// buffer callback and running listener are called there. Samples go to the playing thread through
// a bounded lock-free ring; a short timer on the main thread collects the notices coming back.
#include "AudioQueueBuffer.h"
#include "AudioQueueDevice.h"
#include "AudioQueueRing.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;

// What the playing side and the queue share.
struct AudioQueueOutputState
{
    struct Marker
    {
        uint64_t end = 0; // sample position just past the buffer
        AudioQueueBuffer *buffer = nullptr;
        uint32_t generation = 0;
    };

    AudioQueueOutputState() : samples(1 << 18), markers(64), finished(64) {}

    // Playing thread: copies up to count queued samples to out and returns how many. Nothing is
    // copied while paused or stopped.
    size_t pull(int16_t *out, size_t count);

    AudioQueueRing<int16_t> samples;
    AudioQueueRing<Marker> markers;  // main -> playing thread
    AudioQueueRing<Marker> finished; // playing thread -> main
    std::atomic<uint64_t> flushTo{0};
    std::atomic<uint32_t> generation{0};
    std::atomic<bool> playing{false};
    std::atomic<uint64_t> stopAt{UINT64_MAX};
    std::atomic<bool> drained{false};
    std::atomic<float> volume{1.0f};
};

class AudioQueueOutput : public QObject
{
    Q_OBJECT
public:
    using BufferCallback = std::function<void(AudioQueueBuffer *)>;
    using RunningListener = std::function<void()>;

    AudioQueueOutput(int sampleRate, BufferCallback callback, QObject *parent = nullptr);
    ~AudioQueueOutput() override;

    int sampleRate() const { return m_sampleRate; }
    AudioQueueBuffer *allocateBuffer(uint32_t bytes);
    // Queues the buffer's byteSize bytes; the callback gets it back once they have played. A buffer
    // with no bytes is not queued. False when the queue cannot take it.
    bool enqueueBuffer(AudioQueueBuffer *buffer);

    bool start();
    void pause();
    // immediate: drops what is queued and stops now; otherwise stops once the queued samples have
    // played. Either way the running listener is then called from the event loop.
    bool stop(bool immediate);
    // Drops every queued buffer without handing any back.
    void reset();
    // True from start() until stopped; a paused queue is still running.
    bool isRunning() const { return m_running; }
    void setRunningListener(RunningListener listener) { m_listener = std::move(listener); }
    void setVolume(float volume);

private:
    void poll();
    void ensurePlayer();
    void becomeStopped();

    int m_sampleRate;
    BufferCallback m_callback;
    RunningListener m_listener;
    std::shared_ptr<AudioQueueOutputState> m_state;
    AudioQueueBufferPool m_buffers;
    QTimer *m_poll;
    AudioDeviceThread m_device; // runs the system sink
    bool m_onTestDevice = false;
    bool m_running = false;
};
