#include "FileConverter.h"

#include "CAFReader.h"
#include "CAFWriter.h"
#include "CAXException.h"
#include "IMA4Codec.h"
#include "MediaLog.h"
#include "WAVEWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int32_t kConverterIOError = -1;

// Reads a CAF take as 16,000 Hz mono 16-bit frames, chunk by chunk.
class TakeDecoder
{
public:
    // 0, or the status that refuses the take.
    int32_t open(const QString &path)
    {
        // The reader opens only IMA4 or linear PCM at 8 to 192 kHz in one or two channels with
        // consistent packets, so each packet read adds frames and each working frame consumes at
        // least half a source frame.
        if (!m_reader.open(path)) {
            if (m_reader.formatRefusal() == CAFReader::FormatRefusal::None)
                return kConverterIOError;
            qCWarning(lcMedia) << "Err4: take format not supported" << path;
            return kExtAudioFileError_InvalidDataFormat;
        }
        const CAStreamBasicDescription &f = m_reader.format();
        m_ima4 = f.mFormatID == kAudioFormatIMA4;
        m_channels = int(f.mChannelsPerFrame);
        m_word = m_ima4 ? 2 : int(f.sampleWordSize());
        m_step = f.mSampleRate / FileConverter::kWorkingSampleRate;
        m_chunkFrames = f.mBytesPerFrame ? std::min(FileConverter::kChunkFrames, int(4096 / f.mBytesPerFrame))
                                         : FileConverter::kChunkFrames;
        m_predictors.assign(size_t(m_channels), kIMA4PredictorReset);
        // At the working rate every source frame is one working frame: no resampling at all.
        m_direct = f.mSampleRate == FileConverter::kWorkingSampleRate;
        m_plain16 = !m_ima4 && m_channels == 1 && m_word == 2 && !(f.mFormatFlags & kLinearPCMFlagIsFloat) &&
                    bool(f.mFormatFlags & kLinearPCMFlagIsBigEndian) == (Q_BYTE_ORDER == Q_BIG_ENDIAN);
        // Packets are read from the file in blocks of about 256 KB, not per chunk.
        m_blockPackets = std::max<int64_t>(1, kReadBlockBytes / int64_t(f.mBytesPerPacket));
        return 0;
    }

    // The most working frames this take can yield: every packet of its data chunk, resampled.
    int64_t workingFrameBound() const
    {
        const double sourceFrames =
            double(m_reader.packetCount()) * double(m_reader.format().mFramesPerPacket);
        return int64_t(std::ceil(sourceFrames / m_step)) + 1;
    }

    // Up to one chunk of working frames into out; 0 at the end, -1 on a read failure.
    int readChunk(int16_t *out) { return m_direct ? readDirect(out) : readResampled(out); }

private:
    static constexpr int64_t kReadBlockBytes = 256 * 1024;

    // The next block of packets into m_bytes; false on a read failure. At the end m_blockEnd stays 0.
    bool readBlock()
    {
        const int64_t got = m_reader.readPackets(
            m_packet, m_blockPackets, blockBuffer(m_blockPackets * m_reader.format().mBytesPerPacket));
        if (got < 0)
            return false;
        m_packet += got;
        m_blockCursor = 0;
        m_blockEnd = got;
        return true;
    }

    uint8_t *blockBuffer(int64_t bytes)
    {
        if (m_bytes.size() < size_t(bytes))
            m_bytes.resize(size_t(bytes));
        return m_bytes.data();
    }

    // Source frames are working frames: packets are decoded (or copied) straight into out.
    int readDirect(int16_t *out)
    {
        const uint32_t packetBytes = m_reader.format().mBytesPerPacket;
        const int framesPerPacket = m_ima4 ? kIMA4FramesPerPacket : 1;
        int produced = 0;
        while (produced + framesPerPacket <= m_chunkFrames) {
            if (m_blockCursor == m_blockEnd) {
                if (!readBlock())
                    return -1;
                if (m_blockEnd == 0)
                    break; // end of the take
            }
            const int64_t packets =
                std::min<int64_t>(m_blockEnd - m_blockCursor, (m_chunkFrames - produced) / framesPerPacket);
            const uint8_t *data = m_bytes.data() + m_blockCursor * packetBytes;
            int16_t *dest = out + produced;
            if (m_ima4 && m_channels == 1) {
                for (int64_t p = 0; p < packets; ++p)
                    DecodeIMA4Packet(dest + p * kIMA4FramesPerPacket, data + p * kIMA4PacketBytes,
                                     m_predictors[0]);
            } else if (m_ima4) {
                for (int64_t p = 0; p < packets; ++p)
                    mixIMA4Packet(data + p * packetBytes, dest + p * kIMA4FramesPerPacket);
            } else if (m_plain16) {
                std::memcpy(dest, data, size_t(packets) * 2);
            } else {
                const CAStreamBasicDescription &f = m_reader.format();
                const bool isFloat = f.mFormatFlags & kLinearPCMFlagIsFloat;
                const bool bigEndian = f.mFormatFlags & kLinearPCMFlagIsBigEndian;
                for (int64_t frame = 0; frame < packets; ++frame) {
                    float sum = 0.0f;
                    for (int c = 0; c < m_channels; ++c)
                        sum += sampleAt(data + (frame * m_channels + c) * m_word, isFloat, bigEndian);
                    dest[frame] = toSample(sum / float(m_channels));
                }
            }
            m_blockCursor += packets;
            produced += int(packets * framesPerPacket);
        }
        return produced;
    }

    // One frame-packet of two-channel IMA4 mixed to 64 mono samples.
    void mixIMA4Packet(const uint8_t *packet, int16_t *out)
    {
        float mixed[kIMA4FramesPerPacket] = {};
        int16_t decoded[kIMA4FramesPerPacket];
        for (int c = 0; c < m_channels; ++c) {
            DecodeIMA4Packet(decoded, packet + c * kIMA4PacketBytes, m_predictors[size_t(c)]);
            for (int i = 0; i < kIMA4FramesPerPacket; ++i)
                mixed[i] += decoded[i];
        }
        for (int i = 0; i < kIMA4FramesPerPacket; ++i)
            out[i] = toSample(mixed[i] / float(m_channels));
    }

    static int16_t toSample(float v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }

    // Another rate: linear interpolation between the mono source frames around each working frame.
    int readResampled(int16_t *out)
    {
        int produced = 0;
        while (produced < m_chunkFrames) {
            const int64_t index = int64_t(std::floor(m_position));
            const double frac = m_position - double(index);
            // Need source frames index and index + 1 (the latter only when interpolating).
            while (index + (frac > 0 ? 1 : 0) >= m_sourceBase + int64_t(m_source.size()) && !m_sourceEnded) {
                if (!decodeMore())
                    return -1;
            }
            const int64_t local = index - m_sourceBase;
            if (local >= int64_t(m_source.size()))
                break; // end of the take
            const float a = m_source[size_t(local)];
            const float b = local + 1 < int64_t(m_source.size()) ? m_source[size_t(local + 1)] : a;
            const float v = frac > 0 ? float(a + (b - a) * frac) : a;
            out[produced++] = toSample(v);
            m_position += m_step;
            dropConsumed();
        }
        return produced;
    }

    // Appends decoded mono source frames; false on a read failure.
    bool decodeMore()
    {
        const CAStreamBasicDescription &f = m_reader.format();
        const int64_t packets = m_ima4 ? 64 : 1024;
        const int64_t got = m_reader.readPackets(m_packet, packets, blockBuffer(packets * f.mBytesPerPacket));
        if (got < 0)
            return false;
        if (got == 0) {
            m_sourceEnded = true;
            return true;
        }
        m_packet += got;
        if (m_ima4) {
            int16_t decoded[kIMA4FramesPerPacket];
            for (int64_t p = 0; p < got; ++p) {
                float mixed[kIMA4FramesPerPacket] = {};
                for (int c = 0; c < m_channels; ++c) {
                    DecodeIMA4Packet(decoded, m_bytes.data() + (p * m_channels + c) * kIMA4PacketBytes,
                                     m_predictors[size_t(c)]);
                    for (int i = 0; i < kIMA4FramesPerPacket; ++i)
                        mixed[i] += decoded[i];
                }
                for (float v : mixed)
                    m_source.push_back(v / float(m_channels));
            }
        } else {
            const bool isFloat = f.mFormatFlags & kLinearPCMFlagIsFloat;
            const bool bigEndian = f.mFormatFlags & kLinearPCMFlagIsBigEndian;
            for (int64_t frame = 0; frame < got; ++frame) {
                float sum = 0.0f;
                for (int c = 0; c < m_channels; ++c)
                    sum += sampleAt(m_bytes.data() + (frame * m_channels + c) * m_word, isFloat, bigEndian);
                m_source.push_back(sum / float(m_channels));
            }
        }
        return true;
    }

    // One sample scaled to the 16-bit range.
    float sampleAt(const uint8_t *p, bool isFloat, bool bigEndian) const
    {
        uint8_t b[8];
        for (int i = 0; i < m_word; ++i)
            b[i] = bigEndian ? p[m_word - 1 - i] : p[i]; // now little-endian
        if (isFloat) {
            if (m_word == 4) {
                float v;
                std::memcpy(&v, b, 4);
                return v * 32768.0f;
            }
            double v;
            std::memcpy(&v, b, 8);
            return float(v * 32768.0);
        }
        int32_t v = 0;
        for (int i = 0; i < m_word; ++i)
            v |= int32_t(b[i]) << (8 * (4 - m_word + i));
        return float(v) / 65536.0f; // v holds the sample in the top bits of 32
    }

    void dropConsumed()
    {
        const int64_t keepFrom =
            std::min(int64_t(std::floor(m_position)) - m_sourceBase, int64_t(m_source.size()));
        if (keepFrom > 8192) {
            m_source.erase(m_source.begin(), m_source.begin() + ptrdiff_t(keepFrom));
            m_sourceBase += keepFrom;
        }
    }

    CAFReader m_reader;
    bool m_ima4 = false;
    int m_channels = 1;
    int m_word = 2;
    int m_chunkFrames = FileConverter::kChunkFrames;
    bool m_direct = false;  // the take is at the working rate
    bool m_plain16 = false; // ... and native 16-bit mono, copied as it is
    int64_t m_blockPackets = 1;
    int64_t m_blockCursor = 0; // packets of the block in m_bytes already used
    int64_t m_blockEnd = 0;    // packets in that block
    double m_step = 1.0;       // source frames per working frame
    double m_position = 0.0;   // in source frames
    int64_t m_packet = 0;
    std::vector<int32_t> m_predictors;
    std::vector<uint8_t> m_bytes;
    std::vector<float> m_source; // mono source frames from m_sourceBase
    int64_t m_sourceBase = 0;
    bool m_sourceEnded = false;
};

// The output file: IMA4 CAF or WAVE, written to a temporary name and moved into place at the end.
class JoinedOutput
{
public:
    JoinedOutput(const QString &path, bool uncompressed)
        : m_path(path), m_temp(path + QStringLiteral(".partial")), m_uncompressed(uncompressed)
    {
    }
    ~JoinedOutput()
    {
        if (!m_committed)
            QFile::remove(m_temp);
    }
    bool create()
    {
        if (m_uncompressed)
            return m_wave.create(m_temp, FileConverter::kWorkingSampleRate, 1);
        return m_caf.create(m_temp, CAStreamBasicDescription::ima4(FileConverter::kWorkingSampleRate, 1));
    }
    // Output goes to the file in blocks of about 1 MB.
    bool write(const int16_t *samples, int count)
    {
        if (m_uncompressed) {
            while (count > 0) {
                const int take = std::min(count, kWaveBlockSamples - int(m_wave16.size()));
                m_wave16.insert(m_wave16.end(), samples, samples + take);
                samples += take;
                count -= take;
                if (int(m_wave16.size()) == kWaveBlockSamples && !flush())
                    return false;
            }
            return true;
        }
        // Samples wait in a block of whole packets, encoded in one go when it is full: a long run
        // is what lets the encoder spread its work over the cores.
        if (m_pcm.empty())
            m_pcm.resize(size_t(kBlockPackets) * kIMA4FramesPerPacket);
        while (count > 0) {
            const int take = std::min(count, kBlockPackets * kIMA4FramesPerPacket - m_pcmCount);
            std::copy(samples, samples + take, m_pcm.begin() + m_pcmCount);
            m_pcmCount += take;
            samples += take;
            count -= take;
            if (m_pcmCount == kBlockPackets * kIMA4FramesPerPacket && !flush())
                return false;
        }
        return true;
    }
    // Pads the last packet, fixes the headers and moves the file into place.
    bool commit()
    {
        bool ok;
        if (m_uncompressed) {
            ok = flush();
            ok = m_wave.finish() && ok;
        } else {
            ok = flush();
            ok = m_caf.finish() && ok;
        }
        if (!ok)
            return false;
        const QByteArray from = QFile::encodeName(m_temp), to = QFile::encodeName(m_path);
        if (std::rename(from.constData(), to.constData()) != 0) {
            qCWarning(lcMedia) << "could not move the joined file into place" << m_path;
            return false;
        }
        m_committed = true;
        return true;
    }

private:
    static constexpr int kBlockPackets = 30720; // about two minutes: 1,044,480 bytes of IMA4
    static constexpr int kWaveBlockSamples = 128 * 1024;

    // Writes what waits; the last packet of the output is padded with silence.
    bool flush()
    {
        if (m_uncompressed) {
            const bool ok =
                m_wave16.empty() || m_wave.writeSamples(m_wave16.data(), int64_t(m_wave16.size()));
            m_wave16.clear();
            return ok;
        }
        if (m_pcmCount == 0)
            return true;
        const int packets = (m_pcmCount + kIMA4FramesPerPacket - 1) / kIMA4FramesPerPacket;
        std::fill(m_pcm.begin() + m_pcmCount, m_pcm.begin() + packets * kIMA4FramesPerPacket, int16_t(0));
        if (m_packets.empty())
            m_packets.resize(size_t(kBlockPackets) * kIMA4PacketBytes);
        m_encoder.encodePackets(m_pcm.data(), size_t(packets), m_packets.data());
        m_pcmCount = 0;
        return m_caf.writePackets(m_packets.data(), packets);
    }

private:
    QString m_path;
    QString m_temp;
    bool m_uncompressed;
    bool m_committed = false;
    WAVEWriter m_wave;
    CAFWriter m_caf;
    IMA4Encoder m_encoder;
    std::vector<int16_t> m_pcm; // samples not yet encoded: a block of kBlockPackets packets
    int m_pcmCount = 0;
    std::vector<uint8_t> m_packets; // the block encoded
    std::vector<int16_t> m_wave16;  // samples not yet written
};
} // namespace

namespace {
// Recorded takes are CAF files; anything else in the list is imported audio, which is skipped.
bool isTake(const QString &path)
{
    return QFileInfo(path).suffix().contains(QLatin1String("caf"), Qt::CaseInsensitive);
}
} // namespace

int32_t FileConverter::convertTheseFilesToOutputFileWithDurationInSecondsUncompressed(
    const QStringList &files, const QString &outputPath, float limitSeconds, bool uncompressed)
{
    return convert(files, outputPath, uncompressed, 0.0f, limitSeconds, false);
}

int32_t FileConverter::convertTheseFilesToOutputFileWithStartInSecondsEndInSecondsUncompressed(
    const QStringList &files, const QString &outputPath, float startSeconds, float endSeconds,
    bool uncompressed)
{
    return convert(files, outputPath, uncompressed, startSeconds, endSeconds, true);
}

int32_t FileConverter::convert(const QStringList &files, const QString &outputPath, bool uncompressed,
                               float start, float end, bool rangeVariant)
{
    // Every take is opened and measured before anything is written: a take that would be refused
    // fails the operation at once, and no take may yield more than its data can hold.
    std::vector<int64_t> bounds;
    for (const QString &path : files) {
        if (!isTake(path))
            continue;
        TakeDecoder take;
        if (const int32_t status = take.open(path); status != 0)
            return status;
        bounds.push_back(take.workingFrameBound());
    }

    JoinedOutput output(outputPath, uncompressed);
    if (!output.create()) {
        qCWarning(lcMedia) << "Err2: cannot create" << outputPath;
        return kConverterIOError;
    }
    std::vector<int16_t> chunk(kChunkFrames);
    // Running time in whole working frames; compared with the limits as seconds.
    int64_t runningFrames = 0;
    auto past = [&](float seconds) {
        return seconds > 0 && double(runningFrames) / kWorkingSampleRate > seconds;
    };
    size_t takeIndex = 0;
    for (const QString &path : files) {
        if (!isTake(path)) {
            qCInfo(lcMedia) << "Skipping imported audio file" << path;
            continue;
        }
        TakeDecoder take;
        if (const int32_t status = take.open(path); status != 0)
            return status;
        // A take that changed since it was measured is held to what it held then.
        const int64_t bound = takeIndex < bounds.size() ? bounds[takeIndex] : 0;
        ++takeIndex;
        int64_t takeFrames = 0;
        for (;;) {
            const int frames = take.readChunk(chunk.data());
            if (frames < 0) {
                qCWarning(lcMedia) << "Err7: read failed" << path;
                return kConverterIOError;
            }
            if (frames == 0)
                break;
            takeFrames += frames;
            if (takeFrames > bound) {
                qCWarning(lcMedia) << "Err7: take yields more audio than its data holds" << path << bound;
                return kExtAudioFileError_InvalidDataFormat;
            }
            if (rangeVariant) {
                runningFrames += frames;
                if (double(runningFrames) / kWorkingSampleRate > start &&
                    !output.write(chunk.data(), frames)) {
                    qCWarning(lcMedia) << "Err8: write failed" << outputPath;
                    return kConverterIOError;
                }
            } else {
                if (!output.write(chunk.data(), frames)) {
                    qCWarning(lcMedia) << "Err8: write failed" << outputPath;
                    return kConverterIOError;
                }
                runningFrames += frames;
            }
            if (past(end))
                break;
        }
        if (past(end)) {
            qCInfo(lcMedia) << "Reached target duration";
            break;
        }
    }
    if (!output.commit()) {
        qCWarning(lcMedia) << "Err8: could not finish" << outputPath;
        return kConverterIOError;
    }
    return 0;
}

QString FileConverter::commonExtAudioResultCode(int32_t code)
{
    static const char *const names[] = {"kExtAudioFileError_AsyncWriteBufferOverflow",
                                        "kExtAudioFileError_AsyncWriteTooLarge",
                                        "kExtAudioFileError_InvalidSeek",
                                        "kExtAudioFileError_MaxPacketSizeUnknown",
                                        "kExtAudioFileError_InvalidDataFormat",
                                        "kExtAudioFileError_InvalidOperationOrder",
                                        "kExtAudioFileError_InvalidChannelMap",
                                        "kExtAudioFileError_NonPCMClientFormat",
                                        "kExtAudioFileError_InvalidPropertySize",
                                        "kExtAudioFileError_InvalidProperty"};
    if (code < -66570 || code > -66561)
        return {};
    return QString::fromLatin1(names[code + 66570]);
}

bool ConvertToSingleFileWithDuration(const QStringList &files, const QString &outputPath, bool uncompressed,
                                     float limitSeconds)
{
    const int32_t status = FileConverter::convertTheseFilesToOutputFileWithDurationInSecondsUncompressed(
        files, outputPath, limitSeconds, uncompressed);
    qCInfo(lcMedia) << "convertToASingleFile Error =" << status;
    return status == 0;
}

bool ConvertToSingleFileBetween(const QStringList &files, const QString &outputPath, bool uncompressed,
                                float startSeconds, float endSeconds)
{
    const int32_t status =
        FileConverter::convertTheseFilesToOutputFileWithStartInSecondsEndInSecondsUncompressed(
            files, outputPath, startSeconds, endSeconds, uncompressed);
    qCInfo(lcMedia) << "convertToASingleFile Error =" << status;
    return status == 0;
}
