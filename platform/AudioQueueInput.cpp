#include "AudioQueueInput.h"

#include "AudioQueueTestDevice.h"
#include "PlatformLog.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QSemaphore>
#include <QThread>

#include <cmath>

void AudioQueueInputState::deliver(const int16_t *data, size_t count)
{
    while (count > 0) {
        if (!filling) {
            if (!freeBuffers.pop(filling))
                return; // overrun: no buffer to fill
            filling->byteSize = 0;
        }
        const size_t used = filling->sampleCount();
        const size_t n = std::min(count, filling->samples.size() - used);
        std::copy(data, data + n, filling->samples.begin() + ptrdiff_t(used));
        filling->byteSize = uint32_t((used + n) * 2);
        data += n;
        count -= n;
        if (filling->sampleCount() == filling->samples.size()) {
            AudioQueueBuffer *full = filling;
            filling = nullptr;
            handOver(full);
        }
    }
}

void AudioQueueInputState::flushPartial()
{
    if (filling && filling->byteSize > 0) {
        AudioQueueBuffer *partial = filling;
        filling = nullptr;
        handOver(partial);
    }
}

void AudioQueueInputState::handOver(AudioQueueBuffer *buffer)
{
    const uint32_t n = buffer->sampleCount();
    double sum = 0.0;
    int32_t peak = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t s = buffer->samples[i];
        sum += double(s) * s;
        peak = std::max(peak, std::abs(s));
    }
    averagePower.store(n ? float(std::sqrt(sum / n) / 32768.0) : 0.0f, std::memory_order_relaxed);
    peakPower.store(float(peak / 32768.0), std::memory_order_relaxed);
    framesCaptured.fetch_add(n, std::memory_order_relaxed);
    handler(buffer);
}

namespace {
// Feeds the state from a capture thread; what the queue asks of its worker beyond open and close.
class CaptureWorker : public AudioDeviceWorker
{
public:
    explicit CaptureWorker(std::shared_ptr<AudioQueueInputState> state) : m_state(std::move(state)) {}
    virtual void suspend() {}
    virtual void resume() {}
    // Hands over what has been captured by now, the last partly filled buffer included.
    virtual void drain() = 0;

protected:
    void flushPartial()
    {
        m_state->busy.store(true);
        if (m_state->active.load())
            m_state->flushPartial();
        m_state->busy.store(false);
    }

    std::shared_ptr<AudioQueueInputState> m_state;
};

// Runs the system's audio source on the capture thread.
class SourceCaptureWorker : public CaptureWorker
{
public:
    SourceCaptureWorker(int rate, std::shared_ptr<AudioQueueInputState> state)
        : CaptureWorker(std::move(state)), m_rate(rate)
    {
    }

    AudioDeviceOpening begin() override
    {
        // The first question to the multimedia library connects to the sound server.
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return {AudioDeviceOpening::NoDevice, QStringLiteral("no default input device")};
        m_source = new QAudioSource(device, audioQueueFormat(m_rate), this);
        // The server hands samples over in blocks of this size, and what it holds when the
        // take stops is never handed over: a short block keeps the words said just before Stop
        // (with a fifth of a second, PipeWire left up to that much out of every take).
        m_source->setBufferSize(m_rate / 25 * 2); // 40 ms
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError)
            return {AudioDeviceOpening::Failed,
                    QStringLiteral("%1: error %2").arg(device.description()).arg(int(m_source->error()))};
        connect(m_io, &QIODevice::readyRead, this, [this] { readAvailable(); });
        return {AudioDeviceOpening::Opened, {}};
    }
    void suspend() override
    {
        if (m_source)
            m_source->suspend();
    }
    void resume() override
    {
        if (m_source)
            m_source->resume();
    }
    void drain() override
    {
        if (m_io)
            readAvailable();
        flushPartial();
    }
    void end() override
    {
        if (m_source)
            m_source->stop();
        delete m_source;
        m_source = nullptr;
        m_io = nullptr;
    }

private:
    void readAvailable()
    {
        const QByteArray bytes = m_io->readAll();
        m_pending.append(bytes);
        const qsizetype whole = m_pending.size() / 2 * 2;
        if (whole == 0)
            return;
        m_state->busy.store(true);
        if (m_state->active.load())
            m_state->deliver(reinterpret_cast<const int16_t *>(m_pending.constData()), size_t(whole / 2));
        m_state->busy.store(false);
        m_pending.remove(0, whole);
    }

    int m_rate;
    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    QByteArray m_pending;
};

// Attaches the queue to the test device, whose own thread then delivers; opened on the capture
// thread as a system source is, so that a test can hold or refuse the open.
class TestDeviceCaptureWorker : public CaptureWorker
{
public:
    using CaptureWorker::CaptureWorker;

    AudioDeviceOpening begin() override
    {
        const AudioDeviceOpening opening = AudioQueueTestDevice::openInputOnCurrent(m_state);
        m_attached = opening.outcome == AudioDeviceOpening::Opened;
        return opening;
    }
    void drain() override
    {
        // Once detached the device delivers no more: its last partial buffer is handed over here.
        detach();
        flushPartial();
    }
    void end() override { detach(); }

private:
    void detach()
    {
        if (std::exchange(m_attached, false))
            AudioQueueTestDevice::closeInputOnCurrent(m_state);
    }

    bool m_attached = false;
};
} // namespace

AudioQueueInput::AudioQueueInput(int sampleRate, AudioQueueInputState::Handler handler)
    : m_sampleRate(sampleRate), m_state(std::make_shared<AudioQueueInputState>(std::move(handler)))
{
}

AudioQueueInput::~AudioQueueInput()
{
    stop();
}

AudioQueueBuffer *AudioQueueInput::allocateBuffer(uint32_t bytes)
{
    return m_buffers.allocate(bytes);
}

bool AudioQueueInput::enqueueBuffer(AudioQueueBuffer *buffer)
{
    if (!buffer)
        return false;
    buffer->byteSize = 0;
    return m_state->freeBuffers.push(buffer);
}

bool AudioQueueInput::start()
{
    if (m_running && !m_paused)
        return true;
    if (m_running && m_paused) {
        m_paused = false;
        if (auto *worker = static_cast<CaptureWorker *>(m_device.worker()))
            QMetaObject::invokeMethod(worker, [worker] { worker->resume(); });
        m_state->active.store(true);
        return true;
    }
    m_state->active.store(true);
    CaptureWorker *worker = nullptr;
    if (AudioQueueTestDevice::current())
        worker = new TestDeviceCaptureWorker(m_state);
    else
        worker = new SourceCaptureWorker(m_sampleRate, m_state);
    m_running = true;
    m_paused = false;
    m_device.start(QStringLiteral("audio input"), worker, [this](const AudioDeviceOpening &opening) {
        if (opening.outcome != AudioDeviceOpening::Opened) {
            qCWarning(lcPlatform) << "audio input could not start:" << opening.reason;
            stop();
        }
        // A copy: the listener may delete this queue.
        if (const auto listener = m_startListener)
            listener(opening);
    });
    return true;
}

void AudioQueueInput::pause()
{
    if (!m_running || m_paused)
        return;
    m_paused = true;
    m_state->active.store(false);
    if (auto *worker = static_cast<CaptureWorker *>(m_device.worker()))
        QMetaObject::invokeMethod(worker, [worker] { worker->suspend(); });
}

void AudioQueueInput::stop()
{
    if (!m_running)
        return;
    // The samples captured up to now still reach the handler, a partly filled buffer too: only
    // what the source has not captured yet is left out. An input still opening has captured
    // nothing. This waits so that the client has them before it goes on (a take closes its file
    // next), but only so long: the capture thread may be held by the sound server, and then what
    // it has not handed over by the limit is left out.
    if (!m_paused && m_device.isOpen()) {
        auto *worker = static_cast<CaptureWorker *>(m_device.worker());
        const auto drained = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(worker, [worker, drained] {
            worker->drain();
            drained->release();
        });
        if (!drained->tryAcquire(1, kDrainMilliseconds))
            qCWarning(lcPlatform) << "audio input did not hand over its last samples in time";
    }
    m_running = false;
    m_paused = false;
    m_state->active.store(false);
    while (m_state->busy.load())
        QThread::yieldCurrentThread();
    m_device.stop();
}
