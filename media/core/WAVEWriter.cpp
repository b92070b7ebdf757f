/*
 * Writes a 44-byte header, then samples, and patches the two size fields at the end. create must
 * come first; the header it writes describes an empty file, so finish, called directly or by the
 * destructor, has to run for the sizes to cover the samples.
 */
#include "WAVEWriter.h"

#include "MediaLog.h"

#include <QtEndian>

namespace {
void putLE32(QByteArray &out, uint32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void putLE16(QByteArray &out, uint16_t v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
} // namespace

WAVEWriter::~WAVEWriter()
{
    if (m_file.isOpen())
        finish();
}

bool WAVEWriter::create(const QString &path, int sampleRate, int channels, QString *errorText)
{
    m_samples = 0;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcMedia) << "WAVE create failed" << path << m_file.errorString();
        if (errorText)
            *errorText = m_file.errorString();
        return false;
    }
    QByteArray h;
    h.append("RIFF", 4);
    // 36 is the 44-byte header less the 8 bytes this field does not count.
    putLE32(h, 36);
    h.append("WAVEfmt ", 8);
    putLE32(h, 16);
    putLE16(h, 1); // PCM
    putLE16(h, uint16_t(channels));
    putLE32(h, uint32_t(sampleRate));
    // Bytes per second: 16000 Hz with two channels gives 64000.
    putLE32(h, uint32_t(sampleRate * channels * 2));
    putLE16(h, uint16_t(channels * 2));
    putLE16(h, 16);
    h.append("data", 4);
    putLE32(h, 0);
    return m_file.write(h) == h.size();
}

// count is in single samples over all channels, not frames; m_samples grows just after a full
// write.
bool WAVEWriter::writeSamples(const int16_t *samples, int64_t count)
{
    if (!m_file.isOpen())
        return false;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        const qint64 bytes = count * 2;
        if (m_file.write(reinterpret_cast<const char *>(samples), bytes) != bytes)
            return false;
    } else {
        QByteArray le(count * 2, Qt::Uninitialized);
        for (int64_t i = 0; i < count; ++i)
            qToLittleEndian<int16_t>(samples[i], le.data() + 2 * i);
        if (m_file.write(le) != le.size())
            return false;
    }
    m_samples += count;
    return true;
}

bool WAVEWriter::finish(QString *errorText)
{
    if (!m_file.isOpen())
        return false;
    const uint64_t dataBytes = uint64_t(m_samples) * 2;
    // The RIFF size field has 32 bits, so longer data cannot be described and counts as a failure.
    bool ok = dataBytes + 36 <= 0xFFFFFFFFu;
    char b[4];
    if (ok) {
        qToLittleEndian(uint32_t(36 + dataBytes), b);
        ok = m_file.seek(4) && m_file.write(b, 4) == 4;
    }
    if (ok) {
        qToLittleEndian(uint32_t(dataBytes), b);
        ok = m_file.seek(40) && m_file.write(b, 4) == 4;
    }
    if (!ok) {
        qCWarning(lcMedia) << "WAVE finish failed" << m_file.fileName() << m_file.errorString();
        if (errorText)
            *errorText = m_file.errorString();
    }
    // Closed on failure too, so a second finish returns false.
    m_file.close();
    return ok;
}
