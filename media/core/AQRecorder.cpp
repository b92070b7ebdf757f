/*
 * Records a take from an input queue into a file, as 16-bit PCM or IMA4 packets. StartRecord sets
 * the format, creates the file, queues the buffers and starts the input; InputBufferHandler then
 * encodes and writes on the input's thread and gives the buffer back. The threads share the
 * running state, level and packet count through atomics, and a write error is merely flagged there
 * for checkFailure to report from a timer. The queue has to stop before the file is finished,
 * because the handler writes to that file.
 */
#include "AQRecorder.h"

#include "AudioQueueInput.h"
#include "CAXException.h"
#include "MediaLog.h"

#include <QFile>
#include <QTimer>

#include <cmath>
#include <cstdlib>

AQRecorder::AQRecorder(bool pcmMode, QObject *parent)
    : QObject(parent), m_pcmMode(pcmMode), m_failureWatch(new QTimer(this))
{
    m_failureWatch->setInterval(50);
    connect(m_failureWatch, &QTimer::timeout, this, &AQRecorder::checkFailure);
}

AQRecorder::~AQRecorder()
{
    if (m_queue)
        m_queue->stop();
    m_queue.reset();
    if (m_file.isOpen())
        m_file.finish();
    // Allocated with malloc by StartRecord and kept from take to take; free accepts null if no
    // take was ever started.
    std::free(m_peakState.scratch);
}

void AQRecorder::SetupAudioFormat(uint32_t formatID)
{
    m_recordFormat = {};
    // The rate follows m_pcmMode while the packet layout follows formatID, so the caller must pass
    // the ID that fits the mode, as StartRecord does.
    m_recordFormat.mSampleRate = m_pcmMode ? 48000.0 : kIMA4SampleRate;
    m_recordFormat.mChannelsPerFrame = 1;
    m_recordFormat.mFormatID = formatID;
    if (formatID == kAudioFormatLinearPCM) {
        m_recordFormat.mFormatFlags = kLinearPCMFlagIsSignedInteger | kLinearPCMFlagIsPacked;
        m_recordFormat.mBitsPerChannel = 16;
        m_recordFormat.mBytesPerPacket = m_recordFormat.mBytesPerFrame = 2;
        m_recordFormat.mFramesPerPacket = 1;
    } else if (formatID == kAudioFormatIMA4) {
        // What the encoder completes for IMA4 mono.
        m_recordFormat.mBytesPerPacket = kIMA4PacketBytes;
        m_recordFormat.mFramesPerPacket = kIMA4FramesPerPacket;
    }
}

int AQRecorder::ComputeRecordBufferSize(const CAStreamBasicDescription &format, double seconds)
{
    const int frames = int(std::ceil(seconds * format.mSampleRate));
    // A format with a frame size, such as PCM, is counted in frames: 0.05 s at 48000 Hz is 2400
    // frames, or 4800 bytes.
    if (format.mBytesPerFrame > 0)
        return frames * int(format.mBytesPerFrame);
    const int packetSize = int(format.mBytesPerPacket);
    if (packetSize == 0)
        return 0;
    // Otherwise only whole packets count, and at least one: at 16000 Hz, 0.05 s is 800 frames, cut
    // to 12 packets of 64, or 408 bytes.
    const int packets =
        std::max(1, format.mFramesPerPacket > 0 ? frames / int(format.mFramesPerPacket) : frames);
    return packets * packetSize;
}

double AQRecorder::recordedSeconds() const
{
    if (m_recordFormat.mSampleRate <= 0)
        return 0.0;
    // Counts packets already written to the file, so IMA4 samples still waiting in m_carry are not
    // included. The load is atomic because the input thread advances the count.
    return double(m_recordPacket.load(std::memory_order_relaxed) * m_recordFormat.mFramesPerPacket) /
           m_recordFormat.mSampleRate;
}

bool AQRecorder::StartRecord(const QString &path)
{
    // A take that is paused is still running with its queue in place, so this resumes it and the
    // path is not used.
    if (m_running.load() && m_queue)
        return m_queue->start();
    try {
        qCDebug(lcMedia) << (m_pcmMode ? "Setting up for pcm" : "Setting up for ima4");
        SetupAudioFormat(m_pcmMode ? kAudioFormatLinearPCM : kAudioFormatIMA4);
        m_queue = std::make_unique<AudioQueueInput>(int(m_recordFormat.mSampleRate),
                                                    [this](AudioQueueBuffer *b) { InputBufferHandler(b); });
        m_queue->setStartListener([this](const AudioDeviceOpening &opening) { inputOpened(opening); });
        m_recordPacket.store(0);
        m_failed.store(false);
        m_encoder.reset();
        m_carry.clear();
        // Reserved here because the handler must not allocate; it never lets m_carry grow beyond
        // one packet.
        m_carry.reserve(kIMA4FramesPerPacket);

        // A take is never appended to: an existing file is truncated and written from packet 0.
        if (QFile::exists(path))
            qCDebug(lcMedia) << "Trying to open an existing file" << path;
        else
            qCDebug(lcMedia) << "Trying to create a new file" << path;
        QString error;
        if (!m_file.create(path, m_recordFormat, &error))
            throw CAXException("AudioFileCreateWithURL failed", kAudioEngineUnspecifiedError);

        const int packetBytes = ComputeRecordBufferSize(m_recordFormat, 0.05);
        // Converts the byte size back to samples, so that an IMA4 buffer holds a whole number of
        // packets: 408 bytes are 12 packets, or 768 samples.
        const int frames =
            m_pcmMode ? packetBytes / 2 : packetBytes / kIMA4PacketBytes * kIMA4FramesPerPacket;
        qCDebug(lcMedia, "Recording frame %d packets %d bytes %d", frames,
                m_pcmMode ? frames : frames / kIMA4FramesPerPacket, packetBytes);
        m_packets.assign(size_t(packetBytes + 2 * kIMA4PacketBytes), 0);
        if (!m_peakState.scratch) {
            m_peakState.scratch = static_cast<int16_t *>(std::malloc(kIMA4FramesPerPacket * sizeof(int16_t)));
            m_peakState.capacity = m_peakState.scratch ? kIMA4FramesPerPacket : 0;
        }
        for (int i = 0; i < kNumberRecordBuffers; ++i) {
            AudioQueueBuffer *buffer = m_queue->allocateBuffer(uint32_t(frames * 2));
            if (!buffer)
                throw CAXException("AudioQueueAllocateBuffer failed", kAudioEngineUnspecifiedError);
            if (!m_queue->enqueueBuffer(buffer))
                throw CAXException("AudioQueueEnqueueBuffer failed", kAudioEngineUnspecifiedError);
        }
        // Set before the start, since the handler may run at once and gives a buffer back only
        // while this is true.
        m_running.store(true);
        if (!m_queue->start())
            throw CAXException("AudioQueueStart failed", kAudioEngineUnspecifiedError);
        m_failureWatch->start();
        return true;
    } catch (const CAXException &e) {
        qCWarning(lcMedia) << "Exception" << e.text() << path;
        m_running.store(false);
        // The queue goes before the file here too, so no handler can write to a file that is being
        // finished.
        m_queue.reset();
        if (m_file.isOpen())
            m_file.finish();
        return false;
    } catch (...) {
        // Catches whatever else may be thrown, such as std::bad_alloc from sizing the arrays, so
        // that a failed start is reported as false.
        qCWarning(lcMedia) << "An unknown error occurred starting a take" << path;
        m_running.store(false);
        m_queue.reset();
        if (m_file.isOpen())
            m_file.finish();
        return false;
    }
}

void AQRecorder::inputOpened(const AudioDeviceOpening &opening)
{
    if (opening.outcome == AudioDeviceOpening::Opened) {
        emit inputStarted();
        return;
    }
    qCWarning(lcMedia) << "the take's input did not open:" << opening.reason;
    // The queue has stopped; nothing was captured, and the file is closed as an empty take.
    StopRecord();
    // Emitted after StopRecord, so receivers find the queue gone and the file closed.
    emit inputFailed(opening.outcome == AudioDeviceOpening::NoDevice);
}

void AQRecorder::InputBufferHandler(AudioQueueBuffer *buffer)
{
    // Input queue thread: no logging, no locks, no allocation.
    const int16_t *samples = buffer->samples.data();
    uint32_t count = buffer->sampleCount();
    const uint8_t *data = nullptr;
    int64_t packetCount = 0;
    uint32_t byteSize = 0;
    if (m_pcmMode) {
        // PCM is written straight from the queue's buffer, which is one reason the buffer is given
        // back only at the end.
        data = reinterpret_cast<const uint8_t *>(samples);
        packetCount = count;
        byteSize = count * 2;
    } else {
        uint8_t *out = m_packets.data();
        const size_t room = m_packets.size() / kIMA4PacketBytes;
        // Input need not arrive in whole packets. With 100 samples and an empty carry, 64 are
        // encoded directly and 36 go into m_carry; the next buffer then gives its first 28 to
        // complete that packet before direct encoding goes on.
        while (count > 0 && size_t(packetCount) < room) {
            const uint32_t take = std::min<uint32_t>(count, uint32_t(kIMA4FramesPerPacket - m_carry.size()));
            if (m_carry.empty() && take == uint32_t(kIMA4FramesPerPacket)) {
                m_encoder.encodePacket(samples, out);
            } else {
                m_carry.insert(m_carry.end(), samples, samples + take);
                if (m_carry.size() < size_t(kIMA4FramesPerPacket)) {
                    samples += take;
                    count -= take;
                    break;
                }
                m_encoder.encodePacket(m_carry.data(), out);
                m_carry.clear();
            }
            samples += take;
            count -= take;
            out += kIMA4PacketBytes;
            ++packetCount;
        }
        data = m_packets.data();
        byteSize = uint32_t(packetCount * kIMA4PacketBytes);
    }

    if (packetCount > 0) {
        // The scan ends at the first non-zero byte, so only an all-zero buffer is read through.
        bool anyNonZero = false;
        for (uint32_t i = 0; i < byteSize && !anyNonZero; ++i)
            anyNonZero = data[i] != 0;
        (anyNonZero ? m_nonZeroCount : m_allZeroCount).fetch_add(1, std::memory_order_relaxed);

        const float average = m_queue->averagePower();
        // When the queue reports no power, the level is measured from the encoded packets. The
        // highest value is kept until GetLevel has read it; the next measurement then starts from
        // 0.
        if (average == 0.0f && byteSize >= uint32_t(kIMA4PacketBytes) && !m_pcmMode) {
            float start = m_ima4Peak.load(std::memory_order_relaxed);
            if (m_levelReset.exchange(false, std::memory_order_relaxed))
                start = 0.0f;
            m_ima4Peak.store(std::max(start, IMA4PeakLevel(&m_peakState, data, byteSize)),
                             std::memory_order_relaxed);
        }

        if (!m_file.writePackets(data, packetCount)) {
            // Ends the take; the main thread reports it once.
            if (m_running.exchange(false))
                m_failed.store(true);
            return;
        }
        m_recordPacket.fetch_add(packetCount, std::memory_order_relaxed);
    }
    // After a stop or a write error the buffer is not given back, so the supply to the input runs
    // out.
    if (m_running.load())
        m_queue->enqueueBuffer(buffer);
}

float AQRecorder::GetLevel()
{
    if (!m_queue)
        return 0.0f;
    const float average = m_queue->averagePower();
    if (average == 0.0f) {
        // Asks the handler to start a new peak instead of clearing it here, so a second call
        // before the next buffer still returns the last level and not 0.
        m_levelReset.store(true, std::memory_order_relaxed);
        return m_ima4Peak.load(std::memory_order_relaxed);
    }
    m_ima4Peak.store(0.0f, std::memory_order_relaxed);
    return average;
}

void AQRecorder::PauseRecord()
{
    // m_running stays true and the file stays open, which is what lets StartRecord resume the
    // take.
    if (m_running.load() && m_queue)
        m_queue->pause();
}

void AQRecorder::StopRecord()
{
    m_failureWatch->stop();
    if (!m_queue) {
        m_running.store(false);
        return;
    }
    // The input hands over what it captured up to now before it stops, so the take ends at the
    // Stop and not a buffer or two before it; no handler runs after this.
    m_queue->stop();
    m_running.store(false);
    // The samples short of a whole packet go out padded with silence, so the take keeps them.
    if (!m_pcmMode && !m_carry.empty() && m_file.isOpen() && !m_failed.load()) {
        // With 36 samples waiting, 28 zeros complete the packet. The encoder and the carry can be
        // used from this thread because the handler has finished. After a write error nothing more
        // is added.
        m_carry.resize(kIMA4FramesPerPacket, 0);
        uint8_t packet[kIMA4PacketBytes];
        m_encoder.encodePacket(m_carry.data(), packet);
        if (m_file.writePackets(packet, 1))
            m_recordPacket.fetch_add(1);
        m_carry.clear();
    }
    m_queue.reset();
    if (m_file.isOpen()) {
        QString error;
        if (!m_file.finish(&error))
            qCWarning(lcMedia) << "AQRecorder could not close the take" << error;
    }
    // The timer is already stopped, so a write error in the last buffers handed over is reported
    // from here.
    checkFailure();
}

void AQRecorder::checkFailure()
{
    // The exchange clears the flag as it reads it, so a failure is reported once, whether the
    // timer or StopRecord gets here first.
    if (!m_failed.exchange(false))
        return;
    qCWarning(lcMedia) << "Record failed: AudioFileWritePackets failed";
    // Ends the polling but leaves the queue and file as they are; closing them is up to
    // StopRecord.
    m_failureWatch->stop();
    if (m_owner)
        m_owner->recordingFailed();
    emit recordingFailedNotice();
}
