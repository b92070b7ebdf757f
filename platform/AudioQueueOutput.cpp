/*
 * Plays a client's buffers by copying their samples into a ring that the playing thread drains.
 * enqueueBuffer() also queues a marker with the position where the buffer ends; pull() returns the
 * markers it has passed, and poll(), on a main-thread timer, gives those buffers to the callback.
 * Pausing, flushing and stopping are signalled through atomics and sample positions in the shared
 * state, which the sink's feed keeps alive even after the queue object is gone.
 */
#include "AudioQueueOutput.h"

#include "AudioQueueTestDevice.h"
#include "PlatformLog.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <cstring>

size_t AudioQueueOutputState::pull(int16_t *out, size_t count)
{
    // Flushing comes before the playing check, so a reset() also takes effect while paused.
    // skipTo() ignores a position already passed, so an old flushTo changes nothing.
    const uint64_t flush = flushTo.load(std::memory_order_acquire);
    samples.skipTo(flush);
    size_t n = 0;
    if (playing.load(std::memory_order_acquire)) {
        n = samples.pop(out, count);
        const float v = volume.load(std::memory_order_relaxed);
        if (v != 1.0f) {
            // A volume above 1 can leave the 16-bit range: 20000 at 2.0 gives 40000, which is
            // clamped to 32767.
            for (size_t i = 0; i < n; ++i)
                out[i] = int16_t(std::clamp(out[i] * v, -32768.0f, 32767.0f));
        }
    }
    const uint64_t read = samples.readPosition();
    const uint32_t current = generation.load(std::memory_order_acquire);
    // Ends are absolute positions: buffers of 100 and 50 samples end at 100 and 150, so at read
    // position 120 only the first is done. Markers of an older generation are dropped, since
    // reset() hands nothing back.
    while (const Marker *m = markers.peek()) {
        if (m->end > read)
            break;
        Marker done;
        markers.pop(done);
        if (done.generation == current)
            finished.push(done);
    }
    if (read >= stopAt.load(std::memory_order_acquire))
        drained.store(true, std::memory_order_release);
    return n;
}

namespace {
// Pull device for QAudioSink on the playing thread: queued samples, then silence.
class SinkFeed : public QIODevice
{
public:
    explicit SinkFeed(std::shared_ptr<AudioQueueOutputState> state) : m_state(std::move(state)) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

protected:
    // An odd byte is left out: for 1025 bytes it returns 1024. Missing samples become zeros, so a
    // paused or empty queue sounds as silence and the stream does not end.
    qint64 readData(char *data, qint64 maxlen) override
    {
        const size_t count = size_t(maxlen / 2);
        auto *out = reinterpret_cast<int16_t *>(data);
        const size_t n = m_state->pull(out, count);
        std::memset(out + n, 0, (count - n) * 2);
        return qint64(count * 2);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<AudioQueueOutputState> m_state;
};

class SinkWorker : public AudioDeviceWorker
{
public:
    SinkWorker(int rate, std::shared_ptr<AudioQueueOutputState> state)
        : m_rate(rate), m_feed(std::move(state))
    {
    }
    AudioDeviceOpening begin() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return {AudioDeviceOpening::NoDevice, QStringLiteral("no default output device")};
        m_sink = new QAudioSink(device, audioQueueFormat(m_rate), this);
        m_sink->setBufferSize(m_rate / 5 * 2); // 0.2 s
        m_feed.open(QIODevice::ReadOnly);
        m_sink->start(&m_feed);
        if (m_sink->error() != QAudio::NoError)
            return {AudioDeviceOpening::Failed,
                    QStringLiteral("%1: error %2").arg(device.description()).arg(int(m_sink->error()))};
        return {AudioDeviceOpening::Opened, {}};
    }
    void end() override
    {
        if (m_sink)
            m_sink->stop();
        delete m_sink;
        m_sink = nullptr;
    }

private:
    int m_rate;
    SinkFeed m_feed;
    QAudioSink *m_sink = nullptr;
};
} // namespace

AudioQueueOutput::AudioQueueOutput(int sampleRate, BufferCallback callback, QObject *parent)
    : QObject(parent), m_sampleRate(sampleRate), m_callback(std::move(callback)),
      m_state(std::make_shared<AudioQueueOutputState>()), m_poll(new QTimer(this))
{
    m_poll->setInterval(5);
    connect(m_poll, &QTimer::timeout, this, &AudioQueueOutput::poll);
}

AudioQueueOutput::~AudioQueueOutput()
{
    // m_device.stop() does not wait, so the sink may still call pull() for a while. With playing
    // off it gets silence, and pull() passes marker pointers on without dereferencing them.
    m_state->playing.store(false);
    if (m_onTestDevice) {
        if (AudioQueueTestDevice *device = AudioQueueTestDevice::current())
            device->detachOutput(m_state);
    }
    m_device.stop();
}

AudioQueueBuffer *AudioQueueOutput::allocateBuffer(uint32_t bytes)
{
    return m_buffers.allocate(bytes);
}

bool AudioQueueOutput::enqueueBuffer(AudioQueueBuffer *buffer)
{
    if (!buffer)
        return false;
    const size_t n = std::min<size_t>(buffer->sampleCount(), buffer->samples.size());
    // Both rings are checked before either is written, so samples never go in without their
    // marker.
    if (n == 0 || m_state->samples.freeSpace() < n || m_state->markers.freeSpace() < 1)
        return false;
    m_state->samples.push(buffer->samples.data(), n);
    AudioQueueOutputState::Marker marker;
    // Taken after the push: with 1000 samples written before and 480 pushed now, the end is 1480.
    marker.end = m_state->samples.writePosition();
    marker.buffer = buffer;
    marker.generation = m_state->generation.load();
    m_state->markers.push(marker);
    return true;
}

void AudioQueueOutput::ensurePlayer()
{
    if (m_onTestDevice || m_device.isStarted())
        return;
    if (AudioQueueTestDevice *device = AudioQueueTestDevice::current()) {
        m_onTestDevice = true;
        device->attachOutput(m_state);
        return;
    }
    // The sink opens on its own thread; until it plays, the queued samples wait in the ring.
    m_device.start(QStringLiteral("audio output"), new SinkWorker(m_sampleRate, m_state),
                   [](const AudioDeviceOpening &opening) {
                       if (opening.outcome != AudioDeviceOpening::Opened)
                           qCWarning(lcPlatform) << "audio output could not start:" << opening.reason;
                   });
}

bool AudioQueueOutput::start()
{
    ensurePlayer();
    // stopAt moves first: were drained cleared before it, a pull() in between could raise it again
    // from the old stop position.
    m_state->stopAt.store(UINT64_MAX);
    m_state->drained.store(false);
    m_state->playing.store(true);
    m_running = true;
    m_poll->start();
    return true;
}

void AudioQueueOutput::pause()
{
    m_state->playing.store(false);
}

bool AudioQueueOutput::stop(bool immediate)
{
    if (!m_running)
        return true;
    if (immediate) {
        m_state->playing.store(false);
        reset();
        m_running = false;
        m_poll->stop();
        // Deferred so that the listener runs after stop() has returned. A start() in between
        // cancels the call, and so does deleting the queue.
        QTimer::singleShot(0, this, [this] {
            if (!m_running && m_listener)
                m_listener();
        });
    } else {
        m_state->stopAt.store(m_state->samples.writePosition());
    }
    return true;
}

void AudioQueueOutput::reset()
{
    // The generation goes first: pull() reads flushTo before it, so a pull() that skips these
    // samples already sees their markers as old and does not report them as played.
    m_state->generation.fetch_add(1);
    m_state->flushTo.store(m_state->samples.writePosition());
}

void AudioQueueOutput::setVolume(float volume)
{
    m_state->volume.store(volume);
}

void AudioQueueOutput::poll()
{
    AudioQueueOutputState::Marker done;
    while (m_state->finished.pop(done)) {
        if (done.generation == m_state->generation.load() && m_callback)
            m_callback(done.buffer);
        if (!m_running)
            return;
    }
    // The playing side raises drained after handing back the last buffer; a flag left over from
    // before a restart is ignored because the restart moved stopAt out of reach.
    if (m_running && m_state->drained.load() && m_state->samples.readPosition() >= m_state->stopAt.load())
        becomeStopped();
}

void AudioQueueOutput::becomeStopped()
{
    // Cleared before the listener is called, so that a start() made from it stays in force.
    m_running = false;
    m_state->playing.store(false);
    m_poll->stop();
    if (m_listener)
        m_listener();
}
