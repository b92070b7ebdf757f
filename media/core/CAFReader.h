#pragma once
// Reads a CAF file's stream format and its packets. Only formats a recording can have are opened
// (see isRecordingFormat), so every packet holds at least one frame and every loop over packets
// advances. Accepts a data chunk of size -1 (runs to the end of the file) and a data chunk cut short
// inside a packet (ends at the last whole packet); every count is bounded by the file's real size.
// One reader per user, on one thread.
#include "CAStreamBasicDescription.h"

#include <QFile>
#include <QString>

class CAFReader
{
public:
    static constexpr double kMinimumSampleRate = 8000.0;
    static constexpr double kMaximumSampleRate = 192000.0;

    // IMA4 or linear PCM at 8 to 192 kHz with one or two channels and the packet size and frames per
    // packet that format has. Otherwise false, with the reason in why (left empty for a format that
    // is neither IMA4 nor linear PCM).
    static bool isRecordingFormat(const CAStreamBasicDescription &format, QString *why = nullptr);

    // False, with the reason, on anything but a CAF file of a recording format.
    bool open(const QString &path, QString *errorText = nullptr);
    void close() { m_file.close(); }
    bool isOpen() const { return m_file.isOpen(); }
    // Why the last open refused the file's stream format, if it did. A foreign format (AAC, ...) is a
    // CAF that other readers may still measure.
    enum class FormatRefusal
    {
        None,
        ForeignFormat,
        OutsideRecordingLimits
    };
    FormatRefusal formatRefusal() const { return m_refusal; }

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
    FormatRefusal m_refusal = FormatRefusal::None;
};
