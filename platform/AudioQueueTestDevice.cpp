/*
 * Stands in for the sound system: a single thread wakes about every 2 ms, delivers slices of a
 * preset feed to the attached input states and pulls the attached outputs into one collected
 * vector. Opens made from a capture thread can be held or refused on the way. m_mutex guards the
 * feed, the lists and the collected output; g_reaching keeps the current device from going while a
 * capture thread looks it up. Where both are held, g_reaching is taken first.
 */
#include "AudioQueueTestDevice.h"

#include "AudioQueueInput.h"
#include "AudioQueueOutput.h"

#include <chrono>
#include <mutex>

namespace {
std::atomic<AudioQueueTestDevice *> g_current{nullptr};
// Held by a capture thread while it reaches the current device, and by the device as it goes.
std::mutex g_reaching;
} // namespace

AudioQueueTestDevice::AudioQueueTestDevice()
{
    g_current.store(this);
    m_thread = std::thread([this] { run(); });
}

AudioQueueTestDevice::~AudioQueueTestDevice()
{
    {
        // Once this is cleared no new open can find the device; one that found it earlier took
        // m_mutex before letting go of g_reaching, so the wait below sees it.
        const std::lock_guard reaching(g_reaching);
        g_current.store(nullptr);
    }
    {
        // Held opens are refused, and left before the device goes.
        QMutexLocker lock(&m_mutex);
        m_quit.store(true);
        m_openChanged.wakeAll();
        while (m_heldOpens > 0)
            m_openChanged.wait(&m_mutex);
    }
    // Joined with m_mutex released, because run() takes it on each tick and could otherwise not
    // reach its end.
    m_thread.join();
}

void AudioQueueTestDevice::holdInputOpens(bool hold)
{
    QMutexLocker lock(&m_mutex);
    m_holdOpens = hold;
    m_openChanged.wakeAll();
}

void AudioQueueTestDevice::setInputOpenOutcome(AudioDeviceOpening::Outcome outcome)
{
    QMutexLocker lock(&m_mutex);
    m_openOutcome = outcome;
}

int AudioQueueTestDevice::heldInputOpens() const
{
    QMutexLocker lock(&m_mutex);
    return m_heldOpens;
}

AudioDeviceOpening
AudioQueueTestDevice::openInputOnCurrent(const std::shared_ptr<AudioQueueInputState> &state)
{
    std::unique_lock reaching(g_reaching);
    AudioQueueTestDevice *device = g_current.load();
    if (!device)
        return {AudioDeviceOpening::Failed, QStringLiteral("no test device")};
    // Locked before the device can go: its destructor waits for the held opens to leave.
    QMutexLocker lock(&device->m_mutex);
    // Let go before the wait, so a held open does not keep other capture threads or the destructor
    // from g_reaching.
    reaching.unlock();
    ++device->m_heldOpens;
    // The condition also signals other changes, so both reasons to go on are checked again after
    // each wake-up.
    while (device->m_holdOpens && !device->m_quit.load())
        device->m_openChanged.wait(&device->m_mutex);
    --device->m_heldOpens;
    device->m_openChanged.wakeAll();
    if (device->m_quit.load())
        return {AudioDeviceOpening::Failed, QStringLiteral("the test device went")};
    // The outcome is read after the hold, so it can still be set while an open waits.
    switch (device->m_openOutcome) {
    case AudioDeviceOpening::Opened:
        device->m_inputs.push_back(state);
        return {AudioDeviceOpening::Opened, {}};
    case AudioDeviceOpening::NoDevice:
        return {AudioDeviceOpening::NoDevice, QStringLiteral("the test device has no input")};
    case AudioDeviceOpening::Failed:
        break;
    }
    return {AudioDeviceOpening::Failed, QStringLiteral("the test device refused the input")};
}

void AudioQueueTestDevice::closeInputOnCurrent(const std::shared_ptr<AudioQueueInputState> &state)
{
    // Held through detachInput(), so the device cannot be destroyed halfway. With no device left
    // there is nothing to detach from.
    const std::lock_guard reaching(g_reaching);
    if (AudioQueueTestDevice *device = g_current.load())
        device->detachInput(state);
}

AudioQueueTestDevice *AudioQueueTestDevice::current()
{
    return g_current.load();
}

void AudioQueueTestDevice::setInput(std::vector<int16_t> samples, bool realTime, int sampleRate, bool loop)
{
    QMutexLocker lock(&m_mutex);
    m_input = std::move(samples);
    m_inputRealTime = realTime;
    m_inputRate = sampleRate;
    m_loop = loop;
    m_live = false;
    m_inputPos.store(0);
}

void AudioQueueTestDevice::setLiveInput(std::vector<int16_t> samples, int sampleRate)
{
    setInput(std::move(samples), true, sampleRate, true);
    QMutexLocker lock(&m_mutex);
    m_live = true;
}

bool AudioQueueTestDevice::inputFinished() const
{
    QMutexLocker lock(&m_mutex);
    // A looping feed never finishes; an empty one that does not loop counts as finished at once.
    return !m_loop && m_inputPos.load() >= m_input.size();
}

void AudioQueueTestDevice::setOutputRealTime(bool realTime, int sampleRate)
{
    QMutexLocker lock(&m_mutex);
    m_outputRealTime = realTime;
    m_outputRate = sampleRate;
}

std::vector<int16_t> AudioQueueTestDevice::takeOutput()
{
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_output, {});
}

size_t AudioQueueTestDevice::outputCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_output.size();
}

void AudioQueueTestDevice::attachInput(const std::shared_ptr<AudioQueueInputState> &state)
{
    QMutexLocker lock(&m_mutex);
    m_inputs.push_back(state);
}

void AudioQueueTestDevice::detachInput(const std::shared_ptr<AudioQueueInputState> &state)
{
    // run() delivers under this mutex, so a delivery under way ends before the state is removed.
    QMutexLocker lock(&m_mutex);
    std::erase(m_inputs, state);
}

void AudioQueueTestDevice::attachOutput(const std::shared_ptr<AudioQueueOutputState> &state)
{
    QMutexLocker lock(&m_mutex);
    m_outputs.push_back(state);
}

void AudioQueueTestDevice::detachOutput(const std::shared_ptr<AudioQueueOutputState> &state)
{
    QMutexLocker lock(&m_mutex);
    std::erase(m_outputs, state);
}

void AudioQueueTestDevice::run()
{
    using Clock = std::chrono::steady_clock;
    auto lastTick = Clock::now();
    std::vector<int16_t> chunk(1 << 16);
    while (!m_quit.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - lastTick).count();
        lastTick = now;

        QMutexLocker lock(&m_mutex);
        // Input: a slice of the feed goes to every attached queue (a live feed moves on without any).
        if ((!m_inputs.empty() || m_live) && !m_input.empty()) {
            // Real time follows the measured gap: 2 ms at 16000 Hz gives 32 samples.
            size_t want = m_inputRealTime ? size_t(elapsed * m_inputRate + 0.5) : 8192;
            want = std::min(want, chunk.size());
            size_t got = 0;
            uint64_t pos = m_inputPos.load();
            while (got < want && (m_loop || pos < m_input.size())) {
                // A loop wraps within a slice: at 900 of 1000 samples, a want of 250 copies 100,
                // then 150 from the start.
                if (pos >= m_input.size())
                    pos = 0;
                const size_t n = std::min(want - got, size_t(m_input.size() - pos));
                std::copy(m_input.begin() + ptrdiff_t(pos), m_input.begin() + ptrdiff_t(pos + n),
                          chunk.begin() + ptrdiff_t(got));
                got += n;
                pos += n;
            }
            // The test on got limits the flush to the tick that hands over the last samples.
            const bool ended = !m_loop && pos >= m_input.size() && got > 0;
            for (const auto &input : m_inputs) {
                // busy is raised before active is read: stop() clears active and then waits on
                // busy, so it either prevents this delivery or waits it out. Handlers run here
                // under m_mutex, so they must not call methods that lock it.
                input->busy.store(true);
                if (input->active.load()) {
                    input->deliver(chunk.data(), got);
                    if (ended)
                        input->flushPartial();
                }
                input->busy.store(false);
            }
            // Counted once handed over, so a finished feed has reached every handler.
            m_inputPos.store(pos);
        }
        // Output: each attached queue is played into the collection.
        const size_t want =
            std::min(chunk.size(), m_outputRealTime ? size_t(elapsed * m_outputRate + 0.5) : size_t(32768));
        for (const auto &output : m_outputs) {
            // pull() returns nothing while paused, so silence is not collected; several outputs
            // land one after another, not mixed.
            const size_t n = output->pull(chunk.data(), want);
            m_output.insert(m_output.end(), chunk.begin(), chunk.begin() + ptrdiff_t(n));
        }
    }
}
