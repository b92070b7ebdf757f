#pragma once
// Small helpers of every test program: whole files in and out, readable Qt strings in failure
// messages, raw tar members for archives our writer would never make, and running a program.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

// Writes the bytes to the file, making its folder; false when any of it fails.
inline bool writeBytes(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The whole file, or empty when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A WAVE file of `seconds` whose header is sound (MPEG audio, 16 kHz mono, 4000 bytes a second)
// and whose data holds no MPEG frame (no byte is 0xFF, so no frame can start): a reader of the
// header finds its length, and every decoder fails on it.
inline QByteArray undecodableWave(double seconds)
{
    const auto le = [](QByteArray &out, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((value >> (8 * i)) & 0xFF));
    };
    QByteArray data;
    for (int i = 0; i < int(seconds * 4000); ++i)
        data.append(char(((i * 7919) + (i >> 3)) % 251));
    QByteArray format;
    le(format, 0x55, 2); // MPEG layer 3
    le(format, 1, 2);
    le(format, 16000, 4);
    le(format, 4000, 4);
    le(format, 1, 2);
    le(format, 0, 2);
    le(format, 0, 2); // no extra format bytes
    QByteArray body("WAVEfmt ");
    le(body, quint32(format.size()), 4);
    body += format + QByteArray("data");
    le(body, quint32(data.size()), 4);
    body += data;
    QByteArray file("RIFF");
    le(file, quint32(body.size()), 4);
    return file + body;
}

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

// One raw ustar member (header and padded data); `claimedSize` >= 0 puts another size in the
// header than the data has.
inline QByteArray tarMember(const QByteArray &name, const QByteArray &data, qint64 claimedSize = -1,
                            char type = '0')
{
    QByteArray header(512, '\0');
    auto put = [&](int offset, const QByteArray &value) {
        for (int i = 0; i < value.size(); ++i)
            header[offset + i] = value[i];
    };
    put(0, name.left(99));
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    put(124, QByteArray::number(claimedSize < 0 ? data.size() : claimedSize, 8).rightJustified(11, '0'));
    put(136, "00000000000");
    put(148, "        ");
    header[156] = type;
    put(257, QByteArray("ustar\0"
                        "00",
                        8));
    unsigned sum = 0;
    for (char c : header)
        sum += uchar(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    QByteArray out = header + data;
    out += QByteArray((512 - data.size() % 512) % 512, '\0');
    return out;
}

// The two zero blocks that end an archive.
inline QByteArray tarEnd()
{
    return QByteArray(1024, '\0');
}

// Runs a program with an argument list (no shell); its standard output, or empty on failure.
inline QByteArray runProgram(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}
