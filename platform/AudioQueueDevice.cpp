#include "AudioQueueDevice.h"

#include <QAudioFormat>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

AudioQueueBuffer *AudioQueueBufferPool::allocate(uint32_t bytes)
{
    if (bytes < 2)
        return nullptr;
    auto buffer = std::make_unique<AudioQueueBuffer>();
    buffer->samples.resize(bytes / 2);
    buffer->index = int(m_buffers.size());
    m_buffers.push_back(std::move(buffer));
    return m_buffers.back().get();
}

QAudioFormat audioQueueFormat(int sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

namespace {
// Device threads that stop() let go, which may still be closing their device; main thread only.
// Each is deleted once it has ended, at a later stop() or as the application ends.
std::vector<QThread *> &closingThreads()
{
    static std::vector<QThread *> threads;
    return threads;
}

void deleteEndedThreads()
{
    std::erase_if(closingThreads(), [](QThread *thread) {
        if (!thread->isFinished())
            return false;
        thread->wait();
        delete thread;
        return true;
    });
}

// As the application ends, a device still closing gets a little time to close: the multimedia
// library's statics go soon after. A thread still held by its sound server after that is left.
void waitForClosingThreads()
{
    const QDeadlineTimer deadline(3000);
    for (QThread *thread : closingThreads())
        thread->wait(deadline);
    deleteEndedThreads();
}
} // namespace

void AudioDeviceThread::start(const QString &name, AudioDeviceWorker *worker, Answer answered)
{
    Q_ASSERT(!m_thread);
    m_link = std::make_shared<Link>();
    m_link->answered = std::move(answered);
    m_thread = new QThread;
    m_thread->setObjectName(name);
    worker->moveToThread(m_thread);
    m_worker = worker;
    m_thread->start(QThread::TimeCriticalPriority);
    QObject *const mainThread = QCoreApplication::instance();
    QMetaObject::invokeMethod(worker, [worker, link = m_link, mainThread] {
        const AudioDeviceOpening opening = worker->begin();
        link->open.store(opening.outcome == AudioDeviceOpening::Opened);
        if (!mainThread)
            return;
        QMetaObject::invokeMethod(
            mainThread,
            [link, opening] {
                // A copy: the answer may stop the device, which clears the link's.
                if (const Answer answer = link->answered)
                    answer(opening);
            },
            Qt::QueuedConnection);
    });
}

void AudioDeviceThread::stop()
{
    if (!m_thread)
        return;
    m_link->answered = nullptr;
    AudioDeviceWorker *worker = m_worker;
    // Queued behind a begin() still under way. The worker goes with its thread's last events.
    QMetaObject::invokeMethod(worker, [worker] {
        worker->end();
        worker->deleteLater();
        QThread::currentThread()->quit();
    });
    deleteEndedThreads();
    closingThreads().push_back(m_thread);
    static const bool waitAtExit = [] {
        qAddPostRoutine(waitForClosingThreads);
        return true;
    }();
    Q_UNUSED(waitAtExit);
    m_thread = nullptr;
    m_worker = nullptr;
    m_link.reset();
}
