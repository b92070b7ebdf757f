#pragma once
// Reads a CAF file's stream format and its packets. Accepts a data chunk of size -1 (runs to the end
// of the file) and a data chunk cut short inside a packet (ends at the last whole packet); every
// count is bounded by the file's real size. One reader per user, on one thread.
#include "CAStreamBasicDescription.h"

#include <QFile>
#include <QString>

class CAFReader
{
public:
    bool open(const QString &path, QString *errorText = nullptr);
    void close() { m_file.close(); }
    bool isOpen() const { return m_file.isOpen(); }

    const CAStreamBasicDescription &format() const { return m_format; }
    // Packets of constant size in the data chunk; 0 for a format without a packet size.
    int64_t packetCount() const { return m_packetCount; }
    int64_t frameCount() const { return m_frameCount; }
    double durationSeconds() const
    {
        return m_format.mSampleRate > 0 ? double(m_frameCount) / m_format.mSampleRate : 0;
    }
    uint32_t maximumPacketSize() const { return m_format.mBytesPerPacket; }

    // Reads up to count packets from packet start into out; returns the packets read (0 at the end),
    // -1 on a read failure.
    int64_t readPackets(int64_t start, int64_t count, void *out);

private:
    QFile m_file;
    CAStreamBasicDescription m_format;
    qint64 m_dataOffset = 0;
    int64_t m_packetCount = 0;
    int64_t m_frameCount = 0;
};
