#pragma once
// What the input and output audio queues share: their buffers, their sample format, and the
// thread the system's device runs on.
#include "AudioQueueBuffer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QAudioFormat;
class QThread;

// The buffers a queue hands out: each lives as long as the queue. Owner's thread.
class AudioQueueBufferPool
{
public:
    // A buffer of bytes rounded down to whole samples; null below one sample.
    AudioQueueBuffer *allocate(uint32_t bytes);

private:
    std::vector<std::unique_ptr<AudioQueueBuffer>> m_buffers;
};

// 16-bit mono samples at `sampleRate`: the format both queues use.
QAudioFormat audioQueueFormat(int sampleRate);

// How a device's open came out.
struct AudioDeviceOpening
{
    enum Outcome
    {
        Opened,
        NoDevice, // the system lists no device of that kind
        Failed,   // the device would not open
    };
    Outcome outcome = Failed;
    QString reason; // what failed, for the log; empty when opened
};

// The part of a queue that drives the system's device; it lives on the device thread.
class AudioDeviceWorker : public QObject
{
public:
    // Opens the device; it may take as long as the sound server takes to answer.
    virtual AudioDeviceOpening begin() = 0;
    // Closes the device.
    virtual void end() = 0;
};

// A thread of its own, at the highest priority, for one AudioDeviceWorker. Started and stopped on
// the main thread, which never waits for the worker: a sound server may take seconds to open a
// device or to close it.
class AudioDeviceThread
{
public:
    using Answer = std::function<void(const AudioDeviceOpening &)>;

    AudioDeviceThread() = default;
    ~AudioDeviceThread() { stop(); }
    AudioDeviceThread(const AudioDeviceThread &) = delete;
    AudioDeviceThread &operator=(const AudioDeviceThread &) = delete;

    // Takes the worker, starts a thread named `name` for it and returns; the worker's begin() runs
    // there, and its outcome goes to `answered` on the main thread by a queued call, unless stop()
    // came first. After a failed open the thread still runs until stop().
    void start(const QString &name, AudioDeviceWorker *worker, Answer answered);
    // Returns at once: the worker's end() runs on its thread once a begin() still under way has
    // returned, then the thread ends and deletes the worker. Nothing when not started.
    void stop();
    bool isStarted() const { return m_thread != nullptr; }
    // The worker's begin() has opened the device (it may not have answered yet). Any thread.
    bool isOpen() const { return m_link && m_link->open.load(); }
    AudioDeviceWorker *worker() const { return m_worker; }

private:
    // What the device thread tells the main thread; shared by both.
    struct Link
    {
        std::atomic<bool> open{false};
        Answer answered; // main thread only; cleared by stop()
    };

    QThread *m_thread = nullptr;
    AudioDeviceWorker *m_worker = nullptr; // lives on m_thread
    std::shared_ptr<Link> m_link;
};
