#pragma once
// Writes a CAF file of constant-size packets: "caff" header, "desc", then a "data" chunk whose size
// stays -1 ("to the end of the file") until finish(), so a take cut off by a crash still reads.
// One writer per file, used from one thread at a time (a take: started and finished on the main
// thread, written on the input queue's thread in between).
#include "CAStreamBasicDescription.h"

#include <QFile>
#include <QString>

class CAFWriter
{
public:
    CAFWriter() = default;
    ~CAFWriter();
    CAFWriter(const CAFWriter &) = delete;
    CAFWriter &operator=(const CAFWriter &) = delete;

    // Creates or truncates the file at path. The format needs a constant packet size.
    bool create(const QString &path, const CAStreamBasicDescription &format, QString *errorText = nullptr);
    // Appends whole packets; writes straight through to the file.
    bool writePackets(const void *data, int64_t packetCount);
    // Writes the data chunk's real size and closes the file.
    bool finish(QString *errorText = nullptr);
    bool isOpen() const { return m_file.isOpen(); }
    int64_t packetsWritten() const { return m_packets; }
    const CAStreamBasicDescription &format() const { return m_format; }

private:
    QFile m_file;
    CAStreamBasicDescription m_format;
    qint64 m_dataSizeOffset = 0; // file offset of the data chunk's size field
    int64_t m_packets = 0;
};
