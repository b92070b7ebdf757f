#pragma once
// What the input and output audio queues share: their buffers, their sample format, and the
// thread the system's device runs on.
#include "AudioQueueBuffer.h"

#include <QObject>
#include <QString>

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

// The part of a queue that drives the system's device; it lives on the device thread.
class AudioDeviceWorker : public QObject
{
public:
    // Opens the device; false when it cannot be used.
    virtual bool begin() = 0;
    // Closes the device.
    virtual void end() = 0;
};

// A thread of its own, at the highest priority, for one AudioDeviceWorker. Started and stopped on
// the queue's thread, which waits for the worker's begin() and end().
class AudioDeviceThread
{
public:
    AudioDeviceThread() = default;
    ~AudioDeviceThread() { stop(); }
    AudioDeviceThread(const AudioDeviceThread &) = delete;
    AudioDeviceThread &operator=(const AudioDeviceThread &) = delete;

    // Takes the worker, starts a thread named `name` for it and answers its begin(). After a false
    // answer the thread still runs until stop().
    bool start(const QString &name, AudioDeviceWorker *worker);
    // Runs the worker's end() on its thread, ends the thread and deletes both. Nothing when not
    // started.
    void stop();
    bool isStarted() const { return m_thread != nullptr; }
    AudioDeviceWorker *worker() const { return m_worker; }

private:
    QThread *m_thread = nullptr;
    AudioDeviceWorker *m_worker = nullptr; // lives on m_thread
};
