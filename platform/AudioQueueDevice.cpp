#include "AudioQueueDevice.h"

#include <QAudioFormat>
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

bool AudioDeviceThread::start(const QString &name, AudioDeviceWorker *worker)
{
    m_thread = new QThread;
    m_thread->setObjectName(name);
    worker->moveToThread(m_thread);
    m_worker = worker;
    m_thread->start(QThread::TimeCriticalPriority);
    bool ok = false;
    QMetaObject::invokeMethod(
        worker, [worker, &ok] { ok = worker->begin(); }, Qt::BlockingQueuedConnection);
    return ok;
}

void AudioDeviceThread::stop()
{
    if (!m_thread)
        return;
    AudioDeviceWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->end(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete worker;
    delete m_thread;
    m_thread = nullptr;
    m_worker = nullptr;
}
