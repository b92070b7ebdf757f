#include "AudioQueueInput.h"

#include "AudioQueueTestDevice.h"
#include "PlatformLog.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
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
// Runs the system's audio source on the capture thread and feeds its samples to the state.
class CaptureWorker : public AudioDeviceWorker
{
public:
    CaptureWorker(int rate, std::shared_ptr<AudioQueueInputState> state)
        : m_rate(rate), m_state(std::move(state))
    {
    }

    bool begin() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            m_failure = QStringLiteral("no default input device");
            return false;
        }
        m_source = new QAudioSource(device, audioQueueFormat(m_rate), this);
        m_source->setBufferSize(m_rate / 5 * 2); // 0.2 s
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            m_failure = QStringLiteral("%1: error %2").arg(device.description()).arg(int(m_source->error()));
            return false;
        }
        connect(m_io, &QIODevice::readyRead, this, [this] { readAvailable(); });
        return true;
    }
    void suspend()
    {
        if (m_source)
            m_source->suspend();
    }
    void resume()
    {
        if (m_source)
            m_source->resume();
    }
    // Hands over what the source has captured by now, the last partly filled buffer included.
    void drain()
    {
        if (m_io)
            readAvailable();
        m_state->busy.store(true);
        if (m_state->active.load())
            m_state->flushPartial();
        m_state->busy.store(false);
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

public:
    QString m_failure; // why begin() failed

private:
    int m_rate;
    std::shared_ptr<AudioQueueInputState> m_state;
    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    QByteArray m_pending;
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

bool AudioQueueInput::start(QString *errorText)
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
    if (AudioQueueTestDevice *device = AudioQueueTestDevice::current()) {
        m_onTestDevice = true;
        device->attachInput(m_state);
    } else {
        auto *worker = new CaptureWorker(m_sampleRate, m_state);
        if (!m_device.start(QStringLiteral("audio input"), worker)) {
            qCWarning(lcPlatform) << "audio input could not start:" << worker->m_failure;
            if (errorText)
                *errorText = QStringLiteral("The audio input could not be started.");
            m_running = true; // lets stop() tear the thread down
            stop();
            return false;
        }
    }
    m_running = true;
    m_paused = false;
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
    // what the source has not captured yet is left out.
    if (!m_paused) {
        if (auto *worker = static_cast<CaptureWorker *>(m_device.worker()))
            QMetaObject::invokeMethod(
                worker, [worker] { worker->drain(); }, Qt::BlockingQueuedConnection);
    }
    const bool flush = m_onTestDevice && !m_paused;
    m_running = false;
    m_paused = false;
    m_state->active.store(false);
    while (m_state->busy.load())
        QThread::yieldCurrentThread();
    if (m_onTestDevice) {
        if (AudioQueueTestDevice *device = AudioQueueTestDevice::current())
            device->detachInput(m_state);
        m_onTestDevice = false;
        // The test device delivers no more: its last partial buffer is handed over here.
        if (flush)
            m_state->flushPartial();
    }
    m_device.stop();
}
