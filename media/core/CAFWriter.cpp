#include "CAFWriter.h"

#include "MediaLog.h"

#include <QtEndian>

#include <cstring>

namespace {
void putBE32(QByteArray &out, uint32_t v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}
void putBE64(QByteArray &out, uint64_t v)
{
    char b[8];
    qToBigEndian(v, b);
    out.append(b, 8);
}
} // namespace

CAFWriter::~CAFWriter()
{
    if (isOpen())
        finish();
}

bool CAFWriter::create(const QString &path, const CAStreamBasicDescription &format, QString *errorText)
{
    if (isOpen())
        finish();
    m_format = format;
    m_packets = 0;
    if (format.mBytesPerPacket == 0 || format.mFramesPerPacket == 0 || format.mSampleRate <= 0) {
        qCWarning(lcMedia) << "CAF create refused a format without constant packets" << path;
        if (errorText)
            *errorText = QStringLiteral("unsupported format");
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qCWarning(lcMedia) << "CAF create failed" << path << m_file.errorString();
        if (errorText)
            *errorText = m_file.errorString();
        return false;
    }
    QByteArray head;
    head.append("caff", 4);
    head.append(char(0)).append(char(1)); // version 1
    head.append(char(0)).append(char(0)); // flags
    head.append("desc", 4);
    putBE64(head, 32);
    uint64_t rateBits;
    std::memcpy(&rateBits, &format.mSampleRate, 8);
    putBE64(head, rateBits);
    putBE32(head, format.mFormatID);
    uint32_t flags = format.mFormatFlags;
    if (format.isPCM()) // the file's own flags: 1 float, 2 little-endian
        flags = ((format.mFormatFlags & kLinearPCMFlagIsFloat) ? 1u : 0u) |
                ((format.mFormatFlags & kLinearPCMFlagIsBigEndian) ? 0u : 2u);
    putBE32(head, flags);
    putBE32(head, format.mBytesPerPacket);
    putBE32(head, format.mFramesPerPacket);
    putBE32(head, format.mChannelsPerFrame);
    putBE32(head, format.mBitsPerChannel);
    head.append("data", 4);
    m_dataSizeOffset = head.size();
    putBE64(head, uint64_t(-1));
    putBE32(head, 0); // edit count
    if (m_file.write(head) != head.size()) {
        qCWarning(lcMedia) << "CAF header write failed" << path << m_file.errorString();
        if (errorText)
            *errorText = m_file.errorString();
        m_file.close();
        return false;
    }
    return true;
}

bool CAFWriter::writePackets(const void *data, int64_t packetCount)
{
    if (!isOpen())
        return false;
    const qint64 bytes = qint64(packetCount) * m_format.mBytesPerPacket;
    if (m_file.write(static_cast<const char *>(data), bytes) != bytes)
        return false;
    m_packets += packetCount;
    return true;
}

bool CAFWriter::finish(QString *errorText)
{
    if (!isOpen())
        return false;
    const uint64_t size = 4 + uint64_t(m_packets) * m_format.mBytesPerPacket;
    char b[8];
    qToBigEndian(size, b);
    bool ok = m_file.seek(m_dataSizeOffset) && m_file.write(b, 8) == 8;
    if (ok)
        ok = m_file.resize(m_dataSizeOffset + 8 + qint64(size));
    if (!ok) {
        qCWarning(lcMedia) << "CAF finish failed" << m_file.fileName() << m_file.errorString();
        if (errorText)
            *errorText = m_file.errorString();
    }
    m_file.close();
    return ok;
}
