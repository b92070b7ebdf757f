/*
 * Streams one IMA4 file as 16-bit PCM through two output buffers that are refilled in turn.
 * OpenFile reads the format and SetupNewQueue sizes the arrays from it; StartQueue fills the
 * buffers by calling AQBufferCallback directly, and the queue's own callback does the same later.
 * A refill reads packets at m_currentPacket, decodes them and runs noiseStage and speedAndGain
 * before queueing the result. Predictor, held tail, gain and drift carry over between buffers, so
 * buffers are processed in file order and Seek resets them. m_approved, m_isRunning and m_done
 * decide whether a returned buffer is refilled or left idle.
 */
#include "AQPlayer.h"

#include "AudioQueueOutput.h"
#include "IMA4Codec.h"
#include "MediaLog.h"

#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <new>

void NotifyFinishedPlaying(AQPlayerOwner *owner)
{
    if (owner)
        owner->finishedPlaying();
}

namespace {
// Locks the owner's recursive lock when there is an owner.
class OwnerLock
{
public:
    // The mutex pointer is kept, so the destructor unlocks the one that was locked even if the
    // owner changes in between. It must be recursive: Seek holds it while calling
    // AQBufferCallback, which locks it again.
    explicit OwnerLock(AQPlayerOwner *owner) : m_mutex(owner ? &owner->playerLock() : nullptr)
    {
        if (m_mutex)
            m_mutex->lock();
    }
    ~OwnerLock()
    {
        if (m_mutex)
            m_mutex->unlock();
    }

private:
    QRecursiveMutex *m_mutex;
};

// The read-size rule shared by input and output: bytes for 0.6 s in whole packets of maxPacket.
uint32_t bytesForTime(uint32_t maxPacket, const CAStreamBasicDescription &format)
{
    uint32_t bytes;
    // IMA4 mono at 16000 Hz has 34-byte packets of 64 frames: 34 * (250 * 0.6) = 5100 bytes,
    // raised to 8192 below. 16-bit mono output at that rate gives 2 * 9600 = 19200, which passes
    // unchanged.
    if (format.mFramesPerPacket)
        bytes = uint32_t(maxPacket * (format.mSampleRate / format.mFramesPerPacket * 0.6));
    else
        bytes = std::max<uint32_t>(maxPacket, 0x10000);
    if (bytes > 0x10000 && bytes > maxPacket)
        bytes = 0x10000;
    else if (bytes < 0x2000)
        bytes = 0x2000;
    return bytes;
}

inline int16_t halfSum(int32_t a, int32_t b)
{
    // Each term is halved and truncated before the sum, so 3 and 5 give 1 + 2 = 3.
    return int16_t(a / 2 + b / 2);
}
} // namespace

AQPlayer::AQPlayer() : m_rawTail(kHeldSamples, 0), m_filteredTail(kHeldSamples, 0) {}

AQPlayer::~AQPlayer()
{
    DisposeQueue(true);
}

void AQPlayer::DisposeQueue(bool disposeFile)
{
    // The queue goes first because its callback uses the file and the buffers. With disposeFile
    // false the reader and path stay, and StartQueue can build a new queue from them.
    m_queue.reset();
    m_buffers[0] = m_buffers[1] = nullptr;
    m_queued[0] = m_queued[1] = false;
    m_lastQueuedBuffer = nullptr;
    m_isRunning = 0;
    if (disposeFile) {
        m_file.reset();
        m_filePath.clear();
    }
}

bool AQPlayer::OpenFile(const QString &path)
{
    m_queued[0] = m_queued[1] = false;
    // A file is read only while no path is stored. Otherwise the argument is ignored and just the
    // queue is rebuilt, so switching files takes DisposeQueue(true) first.
    if (m_filePath.isEmpty()) {
        m_looping = false;
        auto reader = std::make_unique<CAFReader>();
        QString error;
        if (!reader->open(path, &error)) {
            qCWarning(lcMedia) << "Error: can't open file" << path << error;
            return false;
        }
        m_dataFormat = reader->format();
        // The decoder reads IMA4 of one channel, or the first channel of two.
        if (m_dataFormat.mFormatID != kAudioFormatIMA4 || m_dataFormat.mChannelsPerFrame > 2 ||
            m_dataFormat.mBytesPerPacket != uint32_t(kIMA4PacketBytes) * m_dataFormat.mChannelsPerFrame) {
            qCWarning(lcMedia) << "Error: couldn't get file's data format: not IMA4 of one or two channels"
                               << path;
            return false;
        }
        const double rate = m_dataFormat.mSampleRate;
        m_outputRate = (rate == 16000.0 || rate == 32000.0 || rate == 48000.0) ? float(rate) : 16000.0f;
        m_noise.reset(new (std::nothrow) BandOfFrequencyBands(m_outputRate));
        // Stored after the last check, so a rejected file leaves m_filePath empty and the next
        // OpenFile reads again.
        m_file = std::move(reader);
        m_filePath = path;
        qCDebug(lcMedia) << "Sample rate is" << rate;
        m_outputFormat = CAStreamBasicDescription::pcm16(m_outputRate, 1);
    }
    return SetupNewQueue();
}

bool AQPlayer::allocateWork(int maxDecodedSamples)
{
    try {
        // With 240 packets per read, 15360 samples are decoded; the held tail makes that 17408,
        // and the output capacity becomes 34818 samples.
        const size_t held = size_t(maxDecodedSamples) + kHeldSamples;
        m_decoded.assign(size_t(maxDecodedSamples) + kIMA4FramesPerPacket, 0);
        m_stage.assign(held, 0);
        m_marks.assign(4096 + 2, 0);
        // Slowing down emits each segment at most twice.
        m_outputCapacity = 2 * held + 2;
    } catch (const std::bad_alloc &) {
        qCWarning(lcMedia) << "AQPlayer could not allocate its work arrays";
        return false;
    }
    if (!m_noise)
        m_noise.reset(new (std::nothrow) BandOfFrequencyBands(m_outputRate));
    try {
        m_raw.assign(size_t(maxDecodedSamples) + kHeldSamples, 0);
        m_filtered.assign(size_t(maxDecodedSamples) + kHeldSamples, 0);
        m_filterUsable = true;
    } catch (const std::bad_alloc &) {
        // Playback goes on without the noise stage.
        m_raw.clear();
        m_filtered.clear();
        m_filterUsable = false;
    }
    return true;
}

bool AQPlayer::SetupNewQueue()
{
    if (!m_file)
        return false;
    // The old queue has to be gone before the arrays are resized, because its callback works in
    // them.
    m_queue.reset();
    const uint32_t maxPacket = m_file->maximumPacketSize();
    m_bufferByteSize = bytesForTime(maxPacket, m_dataFormat);
    // In the 16000 Hz mono case, 8192 / 34 gives 240 whole packets, or 0.96 s of sound per read.
    m_numPacketsToRead = m_bufferByteSize / maxPacket;
    // Decoding keeps the first channel of a two-channel stream.
    m_skipAlternate = m_dataFormat.mChannelsPerFrame == 2;
    const int maxDecoded = int(m_numPacketsToRead) * kIMA4FramesPerPacket;
    try {
        m_readArea.assign(size_t(m_bufferByteSize) * 12, 0);
    } catch (const std::bad_alloc &) {
        qCWarning(lcMedia) << "Error: AudioQueueAllocateBuffer failed" << m_filePath;
        return false;
    }
    if (!allocateWork(maxDecoded))
        return false;

    const uint32_t outputBytes = bytesForTime(2, m_outputFormat);
    const uint32_t capacity = std::max<uint32_t>(12 * outputBytes, uint32_t(m_outputCapacity * 2));
    m_queue = std::make_unique<AudioQueueOutput>(int(m_outputRate),
                                                 [this](AudioQueueBuffer *b) { AQBufferCallback(b); });
    m_queue->setRunningListener([this] { runningChanged(); });
    for (int i = 0; i < kNumberBuffers; ++i) {
        m_buffers[i] = m_queue->allocateBuffer(capacity);
        if (!m_buffers[i]) {
            qCWarning(lcMedia) << "Error: AudioQueueAllocateBuffer failed" << m_filePath;
            // The pointers in m_buffers are of no use without the queue; StartQueue, Seek and the
            // callback test m_queue before using them.
            m_queue.reset();
            return false;
        }
    }
    m_queue->setVolume(1.0f);
    return true;
}

int AQPlayer::StartQueue(bool resume)
{
    // This and m_isRunning must be set before the buffers are filled, since AQBufferCallback
    // leaves a buffer empty without them.
    m_approved = true;
    m_drift = 0.0f;
    if (!m_queue && !m_filePath.isEmpty())
        OpenFile(m_filePath);
    if (!m_queue)
        return -1;
    m_done = false;
    // A resume goes on from the last packet read, or from the target of a Seek made while stopped.
    if (!resume)
        m_currentPacket = 0;
    m_isRunning = 1;
    // Buffers still queued from before a pause are skipped, so sound waiting in them is not
    // overwritten.
    for (int i = 0; i < kNumberBuffers; ++i) {
        if (!m_queued[i] && m_queue)
            AQBufferCallback(m_buffers[i]);
    }
    if (!m_queue)
        return -1;
    if (m_done) {
        // Nothing to play (an empty file): end as a drained queue would, from the event loop.
        m_isRunning = 0;
        // The queue is the timer's context object: if it is destroyed before the event loop gets
        // here, Qt drops the call and the owner is not notified.
        QTimer::singleShot(0, m_queue.get(), [this] {
            OwnerLock lock(m_owner);
            NotifyFinishedPlaying(m_owner);
        });
        return 0;
    }
    qCDebug(lcMedia) << "STARTQUEUE" << this;
    return m_queue->start() ? 0 : -1;
}

int AQPlayer::StopQueue()
{
    // Withdrawn first, so a buffer handed back during the stop is left idle instead of refilled.
    m_approved = false;
    if (m_queue && m_queue->isRunning())
        m_queue->stop(true);
    return 0;
}

int AQPlayer::PauseQueue()
{
    // A buffer that comes back from now on stays empty with its m_queued flag false, which tells
    // StartQueue(true) to fill it.
    m_approved = false;
    if (!m_queue)
        return -1;
    m_isRunning = m_queue->isRunning() ? 1 : 0;
    qCDebug(lcMedia) << (m_isRunning ? "Called PAUSE on" : "Not pausing because it's not running") << this;
    m_queue->pause();
    return 0;
}

void AQPlayer::Seek(float seconds)
{
    // The held tail, drift, gain and predictor all belong to the old position and would otherwise
    // colour the first sound at the new one.
    m_blockHeld = false;
    OwnerLock lock(m_owner);
    m_drift = 0.0f;
    m_isRunning = (m_queue && m_queue->isRunning()) ? 1 : 0;
    m_gain = 1.0f;
    m_carriedPredictor = kIMA4PredictorReset;
    const double packetsPerSecond =
        m_dataFormat.mFramesPerPacket ? m_dataFormat.mSampleRate / m_dataFormat.mFramesPerPacket : 0.0;
    // At 16000 Hz there are 250 packets a second, so 2.5 s becomes packet 625. Fractions round
    // down to a packet start and negative times become 0.
    const int64_t target = std::max<int64_t>(0, int64_t(double(seconds) * packetsPerSecond));
    m_currentPacket = target;
    m_approved = true;
    qCDebug(lcMedia) << "Seeked to packet" << target;
    if (!m_queue || !m_isRunning)
        return; // only repositioned
    // Once m_done is set the callback refuses to refill, so the flag is cleared before the buffers
    // are filled and the queue is started again afterwards.
    if (m_done) {
        m_done = false;
        m_queue->reset();
        m_queued[0] = m_queued[1] = false;
        m_isRunning = 1;
        for (int i = 0; i < kNumberBuffers; ++i) {
            if (!m_queued[i])
                AQBufferCallback(m_buffers[i]);
        }
        m_queue->start();
        m_done = false;
    } else {
        m_queue->reset();
        m_queued[0] = m_queued[1] = false;
        m_currentPacket = target;
    }
}

double AQPlayer::GetDuration() const
{
    return m_file ? m_file->durationSeconds() : 0.0;
}

double AQPlayer::GetCurrentTime() const
{
    if (m_dataFormat.mSampleRate <= 0)
        return 0.0;
    // This is the read position, which runs ahead of what is heard: with 240 packets per read at
    // 16000 Hz, filling both buffers already gives 480 * 64 / 16000 = 1.92 s.
    return double(m_currentPacket) * m_dataFormat.mFramesPerPacket / m_dataFormat.mSampleRate;
}

void AQPlayer::runningChanged()
{
    OwnerLock lock(m_owner);
    if (!m_queue)
        return;
    m_isRunning = m_queue->isRunning() ? 1 : 0;
    if (m_isRunning == 0) {
        qCDebug(lcMedia) << "Finished Notification for" << this;
        NotifyFinishedPlaying(m_owner);
    }
}

void AQPlayer::AQBufferCallback(AudioQueueBuffer *buffer)
{
    OwnerLock lock(m_owner);
    if (!m_queue || !buffer)
        return;
    const int index = buffer->index;
    // At the start of the file no earlier packet exists to carry a predictor from; a loop back to
    // packet 0 passes through here too.
    if (m_currentPacket == 0)
        m_carriedPredictor = kIMA4PredictorReset;
    if (m_done || m_isRunning == 0 || !m_approved) {
        buffer->byteSize = 0;
        m_queued[index] = false;
        return;
    }
    int64_t packets = m_file->readPackets(m_currentPacket, m_numPacketsToRead, m_readArea.data());
    // A read error takes the same path as the end of the file.
    if (packets < 0) {
        qCWarning(lcMedia) << "AudioFileReadPackets failed" << m_filePath;
        packets = 0;
    }
    if (packets == 0) {
        // An empty file never loops: the call would come straight back here.
        if (m_looping && m_currentPacket > 0) {
            m_currentPacket = 0;
            AQBufferCallback(buffer);
            return;
        }
        buffer->byteSize = 0;
        m_queued[index] = false;
        // The end is declared when the buffer queued last comes back. If a file fills just one
        // buffer, the second finds no packets and stays idle, and m_done is set when the first
        // returns.
        if (m_currentPacket == 0 || m_lastQueuedBuffer == buffer) {
            m_done = true;
            m_queue->stop(false);
        }
        return;
    }
    int32_t position = 0;
    const float peak = DecodeIMA4WithPeak(m_readArea.data(), uint32_t(packets * m_dataFormat.mBytesPerPacket),
                                          m_decoded.data(), position, m_carriedPredictor, m_skipAlternate);
    const int n = processDecoded(m_decoded.data(), position / 2, peak, buffer->samples.data());
    // Rounded down to an even number of samples: 13313 becomes 13312, or 26624 bytes.
    buffer->byteSize = uint32_t(n & ~1) * 2;
    m_currentPacket += packets;
    m_lastQueuedBuffer = buffer;
    m_queued[index] = m_queue->enqueueBuffer(buffer);
}

int AQPlayer::noiseStage(const int16_t *decoded, int count, int16_t *stageOut)
{
    if (!m_filterUsable) {
        std::copy(decoded, decoded + count, stageOut);
        return count;
    }
    int16_t *a = m_raw.data();
    int16_t *f = m_filtered.data();
    int t = 0;
    // The held samples go in front of the new ones, raw in a and already filtered in f, so that
    // windows can span the join between two buffers.
    if (m_blockHeld) {
        std::copy(m_rawTail.begin(), m_rawTail.end(), a);
        std::copy(m_filteredTail.begin(), m_filteredTail.end(), f);
        t = kHeldSamples;
    }
    std::copy(decoded, decoded + count, a + t);
    std::copy(decoded, decoded + count, f + t);
    t += count;
    const int w = BandOfFrequencyBands::kWindowSize;
    if (t >= w && m_noise) {
        int start = 0;
        for (; start + w <= t; start += 256)
            ReduceNoiseInWindow(*m_noise, m_noiseReductionOn, a + start, f + start, w);
        // start is now one step past the last window, so start - 256 + w is where that window
        // ended. Samples left beyond it get one more window laid flush with the end.
        if (start - 256 + w < t)
            ReduceNoiseInWindow(*m_noise, m_noiseReductionOn, a + t - w, f + t - w, w);
    }
    if (t <= kHeldSamples) {
        m_blockHeld = false;
        std::copy(f, f + t, stageOut);
        return t;
    }
    // The last 2048 samples wait because the next buffer's windows still work on them. A first
    // buffer of 15360 samples gives 13312; the next, with the tail in front, gives 15360.
    const int out = t - kHeldSamples;
    std::copy(f, f + out, stageOut);
    std::copy(a + out, a + t, m_rawTail.begin());
    std::copy(f + out, f + t, m_filteredTail.begin());
    m_blockHeld = true;
    return out;
}

int AQPlayer::processDecoded(const int16_t *decoded, int count, float peak, int16_t *out)
{
    // Read before speedAndGain overwrites m_gain, so the ramp starts from the previous buffer's
    // gain.
    const float g0 = m_gain;
    const int n = noiseStage(decoded, count, m_stage.data());
    // A peak of 0.1 asks for a gain of 4, a peak of 0.5 for 0.8, which is raised to 1, and silence
    // for 8. Loud sound is therefore never turned down.
    const float target = peak > 0.0f ? std::clamp(0.4f / peak, 1.0f, 8.0f) : 8.0f;
    return speedAndGain(m_stage.data(), n, g0, target, out);
}

int AQPlayer::speedAndGain(const int16_t *x, int n, float g0, float target, int16_t *y)
{
    // A falling gain gets there over an eighth of the samples, a rising one over a quarter. Going
    // from 1 to 4 over 15360 samples takes 3840, and the factor at sample 1920 is 2.5.
    const float rampDivisor = g0 > target ? 8.0f : 4.0f;
    const float g = m_amplifierOn ? target : 1.0f;
    m_gain = g;
    const float speed = m_speed > 0.0f ? m_speed : 1.0f;

    // Gain with ramp: position c plus the extra that clipping adds, over length / divisor.
    double extra = 0.0;
    // A clipped sample moves the ramp on by 1000 positions for those after it. Because extra
    // builds up across calls, samples must be passed in order.
    auto gainAt = [&](int c, int32_t v, double rampLength) -> int16_t {
        const double t = rampLength > 0 ? std::min(1.0, (c + extra) / rampLength) : 1.0;
        const double f = t * g + (1.0 - t) * g0;
        const double s = std::trunc(v * f);
        if (s >= 32768.0) {
            extra += 1000.0;
            return 32767;
        }
        if (s < -32768.0) {
            extra += 1000.0;
            return -32768;
        }
        return int16_t(s);
    };

    // Blocks too short for the segment search are mapped straight to index i / speed, which shifts
    // the pitch. At speed 2, inputs 0 and 1 both land on 0 and are averaged; at 0.5, input 1 lands
    // on 2 and index 1 is filled in.
    if (speed == 1.0f || n < 513) {
        const double rampLength = n / rampDivisor;
        int previous = -1;
        for (int i = 0; i < n; ++i) {
            const int o = int(i / speed);
            const int16_t v = gainAt(i, x[i], rampLength);
            if (o == previous) {
                y[o] = halfSum(y[o], v);
            } else {
                // Indices skipped over get the average of their neighbours.
                for (int k = previous + 1; k < o; ++k)
                    y[k] = previous >= 0 ? int16_t((int32_t(y[previous]) + v) / 2) : v;
                y[o] = v;
            }
            previous = o;
        }
        return previous + 1;
    }

    // Marks where the waveform resembles the previous segment's start.
    const int k = std::min(((std::max(n, 768) - 513) >> 8) + 1, 4094);
    // k keeps the search inside x: the furthest read is x[256 * k + 256], and n is at least 256 *
    // k + 257. With n = 513, k is 1 and the last index read is 512.
    int *marks = m_marks.data();
    marks[0] = 0;
    for (int j = 1; j <= k; ++j) {
        const int m = marks[j - 1];
        // Above any possible score: differences of at most 65535, weighted 3 + 2 + 1, reach
        // 393210, so a candidate is always taken.
        int best = 500000;
        int bestP = 256 * j + 128;
        for (int p = 256 * j + 128; p <= 256 * j + 254; p += 2) {
            const int d =
                3 * std::abs(x[p] - x[m]) + 2 * std::abs(x[p + 1] - x[m + 1]) + std::abs(x[p + 2] - x[m + 2]);
            if (d < best) {
                best = d;
                bestP = p;
            }
        }
        marks[j] = bestP;
    }
    marks[k + 1] = n;

    int o = 0;
    if (speed < 1.0f) {
        for (int j = 0; j <= k; ++j) {
            const int s = marks[j], e = marks[j + 1], len = e - s;
            std::copy(x + s, x + e, y + o);
            const int o2 = o + len;
            // e / speed is where the output should be after input e. At speed 0.5 with a first
            // mark at 400, 800 > 400, so the segment plays twice. The last segment ends at n, not
            // at a matched mark, and is not repeated.
            if (j < k && e / speed > o2 + m_drift) {
                if (len >= 21 && o2 + 20 < n && e + 20 <= n) {
                    // Fades from what would have followed the segment into its repeated start, to
                    // avoid a click. It reads x up to e + 19, hence the check against n.
                    for (int i = 0; i < 20; ++i)
                        y[o2 + i] = int16_t(x[e + i] * (1.0 - i / 20.0) + x[s + i] * (i / 20.0));
                    std::copy(x + s + 20, x + e, y + o2 + 20);
                } else {
                    std::copy(x + s, x + e, y + o2);
                }
                o = o2 + len;
            } else {
                o = o2;
            }
        }
    } else {
        bool pending = false;
        int dropped = 0;
        for (int j = 0; j <= k; ++j) {
            const int s = marks[j], e = marks[j + 1], len = e - s;
            if (!pending) {
                std::copy(x + s, x + e, y + o);
                // At speed 2 with marks 400, 650 and 900, 200 > 0 keeps the first segment and o
                // becomes 400. 325 is not above 400, so the second is written without moving o,
                // and the third is faded over it, leaving o at 650.
                if (j == k || e / speed > o + m_drift) {
                    o += len;
                } else {
                    dropped = len;
                    pending = true;
                }
            } else {
                // The blend starts as the dropped segment, which continues the sound before it,
                // and ends as the new one. Clearing pending afterwards means two segments in a row
                // are never dropped.
                const int fade = std::min(dropped, len);
                for (int i = 0; i < fade; ++i)
                    y[o + i] = int16_t(y[o + i] * (1.0 - double(i) / fade) + x[s + i] * (double(i) / fade));
                std::copy(x + s + fade, x + e, y + o + fade);
                o += len;
                pending = false;
            }
        }
    }
    const int last = o - 1;
    // The surplus over the ideal length goes into the next buffer's comparisons. For n = 15360 at
    // speed 1.5 the ideal is 10240; ending with last = 10300 adds 60, so the next buffer emits
    // less.
    m_drift += float(last) - float(n) / speed;

    const double rampLength = (last + 1) / rampDivisor;
    for (int c = 0; c <= last; ++c)
        y[c] = gainAt(c, y[c], rampLength);
    return last + 1;
}
