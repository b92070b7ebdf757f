#include "CAFReader.h"

#include "MediaLog.h"

#include <QtEndian>

#include <cstring>

namespace {
uint32_t be32(const char *p)
{
    return qFromBigEndian<uint32_t>(p);
}
int64_t be64(const char *p)
{
    return qFromBigEndian<qint64>(p);
}
QString fourCCText(uint32_t code)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return text;
}
} // namespace

bool CAFReader::isRecordingFormat(const CAStreamBasicDescription &f, QString *why)
{
    auto refuse = [&](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!f.isPCM() && f.mFormatID != kAudioFormatIMA4)
        return refuse({}); // not ours to judge: the caller names the format
    // Written so that NaN fails too.
    if (!(f.mSampleRate >= kMinimumSampleRate && f.mSampleRate <= kMaximumSampleRate))
        return refuse(QStringLiteral("sample rate %1 Hz is outside %2 to %3 Hz")
                          .arg(f.mSampleRate)
                          .arg(kMinimumSampleRate)
                          .arg(kMaximumSampleRate));
    const uint32_t channels = f.mChannelsPerFrame;
    if (channels < 1 || channels > 2)
        return refuse(QStringLiteral("%1 channels; a recording has one or two").arg(channels));
    if (f.mFormatID == kAudioFormatIMA4) {
        if (f.mFramesPerPacket != 64 || f.mBytesPerPacket != 34 * channels)
            return refuse(
                QStringLiteral("IMA4 packets of %1 bytes and %2 frames; %3 bytes and 64 frames expected")
                    .arg(f.mBytesPerPacket)
                    .arg(f.mFramesPerPacket)
                    .arg(34 * channels));
        return true;
    }
    const bool isFloat = f.mFormatFlags & kLinearPCMFlagIsFloat;
    const uint32_t bits = f.mBitsPerChannel;
    const bool bitsOk =
        isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!bitsOk)
        return refuse(QStringLiteral("linear PCM of %1-bit %2 samples is not supported")
                          .arg(bits)
                          .arg(isFloat ? QStringLiteral("float") : QStringLiteral("integer")));
    if (f.mFramesPerPacket != 1 || f.mBytesPerPacket != channels * bits / 8)
        return refuse(
            QStringLiteral("linear PCM packets of %1 bytes and %2 frames; %3 bytes and 1 frame expected")
                .arg(f.mBytesPerPacket)
                .arg(f.mFramesPerPacket)
                .arg(channels * bits / 8));
    return true;
}

bool CAFReader::open(const QString &path, QString *errorText)
{
    m_file.close();
    m_format = {};
    m_packetCount = m_frameCount = 0;
    m_dataOffset = 0;
    m_refusal = FormatRefusal::None;
    auto fail = [&](const QString &reason) {
        qCWarning(lcMedia) << "CAF read failed" << path << reason;
        if (errorText)
            *errorText = reason;
        m_file.close();
        return false;
    };
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return fail(m_file.errorString());
    const qint64 fileSize = m_file.size();
    char head[8];
    if (m_file.read(head, 8) != 8 || std::memcmp(head, "caff", 4) != 0 || head[4] != 0 || head[5] != 1)
        return fail(QStringLiteral("not a CAF file"));

    bool haveDesc = false, haveData = false;
    int64_t validFrames = -1;
    qint64 pos = 8;
    qint64 dataBytes = 0;
    while (pos + 12 <= fileSize && !haveData) {
        char chunk[12];
        if (!m_file.seek(pos) || m_file.read(chunk, 12) != 12)
            return fail(QStringLiteral("unreadable chunk header"));
        const int64_t size = be64(chunk + 4);
        const qint64 body = pos + 12;
        const qint64 room = fileSize - body;
        if (std::memcmp(chunk, "data", 4) == 0) {
            // -1 marks a take still being written, or cut off; a size past the end is bounded too.
            if (size != -1 && size < 4)
                return fail(QStringLiteral("bad data chunk size"));
            qint64 bytes = (size == -1 || size > room) ? room : qint64(size);
            if (bytes < 4)
                return fail(QStringLiteral("data chunk cut short"));
            m_dataOffset = body + 4; // past the edit count
            dataBytes = bytes - 4;
            haveData = true;
            break;
        }
        if (size < 0 || size > room)
            return fail(QStringLiteral("chunk runs past the end of the file"));
        if (std::memcmp(chunk, "desc", 4) == 0) {
            char d[32];
            if (size < 32 || m_file.read(d, 32) != 32)
                return fail(QStringLiteral("bad desc chunk"));
            uint64_t rateBits = qFromBigEndian<quint64>(d);
            std::memcpy(&m_format.mSampleRate, &rateBits, 8);
            m_format.mFormatID = be32(d + 8);
            m_format.mFormatFlags = be32(d + 12);
            m_format.mBytesPerPacket = be32(d + 16);
            m_format.mFramesPerPacket = be32(d + 20);
            m_format.mChannelsPerFrame = be32(d + 24);
            m_format.mBitsPerChannel = be32(d + 28);
            if (m_format.isPCM()) {
                const uint32_t cafFlags = m_format.mFormatFlags;
                m_format.mFormatFlags = kLinearPCMFlagIsPacked;
                if (cafFlags & 1)
                    m_format.mFormatFlags |= kLinearPCMFlagIsFloat;
                else
                    m_format.mFormatFlags |= kLinearPCMFlagIsSignedInteger;
                if (!(cafFlags & 2))
                    m_format.mFormatFlags |= kLinearPCMFlagIsBigEndian;
                m_format.mBytesPerFrame = m_format.mBytesPerPacket;
            }
            QString why;
            if (!isRecordingFormat(m_format, &why)) {
                const bool foreign = why.isEmpty();
                m_refusal = foreign ? FormatRefusal::ForeignFormat : FormatRefusal::OutsideRecordingLimits;
                return fail(foreign ? QStringLiteral("data format '%1' is not IMA4 or linear PCM")
                                          .arg(fourCCText(m_format.mFormatID))
                                    : why);
            }
            haveDesc = true;
        } else if (std::memcmp(chunk, "pakt", 4) == 0 && size >= 24) {
            char p[24];
            if (m_file.read(p, 24) != 24)
                return fail(QStringLiteral("bad pakt chunk"));
            validFrames = be64(p + 8);
        }
        pos = body + size;
    }
    if (!haveDesc || !haveData)
        return fail(QStringLiteral("desc or data chunk missing"));
    if (m_format.mBytesPerPacket > 0 && m_format.mFramesPerPacket > 0) {
        m_packetCount = dataBytes / m_format.mBytesPerPacket;
        m_frameCount = m_packetCount * m_format.mFramesPerPacket;
        if (validFrames >= 0 && validFrames < m_frameCount)
            m_frameCount = validFrames;
    }
    return true;
}

int64_t CAFReader::readPackets(int64_t start, int64_t count, void *out)
{
    if (!isOpen() || start < 0 || count < 0 || m_format.mBytesPerPacket == 0)
        return -1;
    const int64_t n = std::min(count, m_packetCount - start);
    if (n <= 0)
        return 0;
    const qint64 bytes = qint64(n) * m_format.mBytesPerPacket;
    if (!m_file.seek(m_dataOffset + qint64(start) * m_format.mBytesPerPacket))
        return -1;
    const qint64 got = m_file.read(static_cast<char *>(out), bytes);
    if (got < 0)
        return -1;
    return got / m_format.mBytesPerPacket;
}
