/*
 * Reads a zip file from its end: the end record leads to the central directory, whose headers are
 * kept in memory, and each of these leads to a local header and the entry's data. The directory is
 * parsed once, on first need, and its outcome, good or bad, is remembered. The file itself is
 * opened anew for the directory, for each local header and for each entry's data, so no handle
 * stays open between calls. Everything belonging to an entry must end at or before
 * m_directoryOffset, which entryAt() and dataForEntry() both check.
 */
#include "ZipArchive.h"

#include "CommonLog.h"

#include <QFile>
#include <QFileInfo>
#include <zlib.h>

namespace {

constexpr quint32 kEndOfDirectorySignature = 0x06054b50; // "PK" 5 6
constexpr quint32 kCentralHeaderSignature = 0x02014b50;  // "PK" 1 2
constexpr quint32 kLocalHeaderSignature = 0x04034b50;    // "PK" 3 4
constexpr qint64 kEndOfDirectorySize = 22;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kLocalHeaderSize = 30;
// The comment's length is a 16-bit field, which bounds how far from the file's end the record can
// start.
constexpr qint64 kMaxCommentSize = 0xFFFF;
constexpr qint64 kInflateChunk = 64 * 1024;

// Reads through unsigned char, since a plain char above 0x7F could be sign-extended and spoil the
// upper bits. The bytes 0x34 0x12 give 0x1234.
quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | (u[1] << 8));
}

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    // Each byte is widened before the shift; as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

// Exactly length bytes at offset, or nullopt when the range is not wholly inside the file.
std::optional<QByteArray> readAt(QFile &file, qint64 offset, qint64 length)
{
    const qint64 size = file.size();
    // Subtracting from size, once offset is known to be within it, avoids the overflow that offset
    // + length could have.
    if (offset < 0 || length < 0 || offset > size || length > size - offset)
        return std::nullopt;
    if (!file.seek(offset))
        return std::nullopt;
    QByteArray bytes = file.read(length);
    // A short read counts as a failure, so callers may index up to length without checking again.
    if (bytes.size() != length)
        return std::nullopt;
    return bytes;
}

// Logs the reason, hands it over if wanted, and returns false so that a caller can report and
// leave in one statement.
bool fail(QString *errorText, const QString &path, const QString &reason)
{
    qCWarning(lcCommon) << "zip read failed" << path << reason;
    if (errorText)
        *errorText = reason;
    return false;
}

} // namespace

std::unique_ptr<ZipArchive> ZipArchive::archiveWithFile(const QString &path)
{
    // A folder gives null too. The contents are not looked at here; damage shows up on the first
    // read of the directory.
    if (!QFileInfo(path).isFile())
        return nullptr;
    return std::make_unique<ZipArchive>(path);
}

ZipArchive::ZipArchive(const QString &path) : m_path(path) {}

ZipArchive::~ZipArchive() = default;

QString ZipArchive::name() const
{
    return QFileInfo(m_path).fileName();
}

bool ZipArchive::isReadable(QString *errorText)
{
    if (!readCentralDirectory()) {
        if (errorText)
            *errorText = m_directoryError;
        return false;
    }
    return true;
}

qint64 ZipArchive::numberOfEntries()
{
    readCentralDirectory();
    return qint64(m_headers.size());
}

QStringList ZipArchive::entries()
{
    readCentralDirectory();
    return m_entries;
}

const std::vector<ZipCentralHeader> &ZipArchive::centralHeaders()
{
    readCentralDirectory();
    return m_headers;
}

// Parses the end record and the central directory into m_headers and m_entries, which grow
// together and so share their indexes. Returns whether the directory is usable.
bool ZipArchive::readCentralDirectory()
{
    if (m_directoryRead)
        return m_directoryError.isEmpty();
    // Set before any parsing, so a failure sticks as well: later calls repeat the stored result
    // and do not open the file again.
    m_directoryRead = true;
    // Drops what was parsed so far, so that a directory broken at its third header does not pass
    // for one with two entries. The reason stays in m_directoryError for later callers.
    const auto damaged = [this](const QString &reason) {
        m_headers.clear();
        m_entries.clear();
        m_directoryError = reason;
        return fail(nullptr, m_path, reason);
    };

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return damaged(file.errorString());
    const qint64 size = file.size();
    // An empty archive consists of the end record alone, so 22 bytes is the least possible.
    if (size < kEndOfDirectorySize)
        return damaged(QStringLiteral("too short for a zip file"));

    // The end record sits in the last 22 bytes plus at most a 64 KiB comment; the nearest
    // signature to the end wins.
    const qint64 tailStart = std::max<qint64>(0, size - kEndOfDirectorySize - kMaxCommentSize);
    // For a file of 100000 bytes the tail starts at 100000 - 22 - 65535 = 34443; files of up to
    // 65557 bytes are read whole.
    const auto tail = readAt(file, tailStart, size - tailStart);
    if (!tail)
        return damaged(QStringLiteral("cannot read the end of the file"));
    qint64 found = -1;
    // Starts at the last position where a full record still fits, so the fixed fields read below
    // stay inside the tail.
    for (qint64 i = tail->size() - kEndOfDirectorySize; i >= 0; --i) {
        if (le32(tail->constData() + i) == kEndOfDirectorySignature) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return damaged(QStringLiteral("no end-of-directory record"));
    const char *end = tail->constData() + found;
    const qint64 endOffset = tailStart + found;
    const quint16 diskNumber = le16(end + 4);
    const quint16 directoryDisk = le16(end + 6);
    const quint16 entriesOnDisk = le16(end + 8);
    const quint16 totalEntries = le16(end + 10);
    const quint32 directorySize = le32(end + 12);
    const quint32 directoryOffset = le32(end + 16);
    // In these fields all bits set is the zip64 mark for a value kept elsewhere, not a real count,
    // size or offset.
    if (totalEntries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        return damaged(QStringLiteral("zip64 archives are not supported"));
    if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries)
        return damaged(QStringLiteral("multi-disk archives are not supported"));
    // Added as 64-bit numbers, since two 32-bit values could wrap round and pass. The directory
    // may touch the end record but not reach into it.
    if (qint64(directoryOffset) + qint64(directorySize) > endOffset)
        return damaged(QStringLiteral("central directory lies outside the file"));
    // Three entries need at least 3 * 46 = 138 bytes. This also keeps the reserve() below in
    // proportion to bytes the file really has.
    if (qint64(totalEntries) * kCentralHeaderSize > qint64(directorySize))
        return damaged(QStringLiteral("central directory too small for its entry count"));

    const auto directory = readAt(file, directoryOffset, directorySize);
    if (!directory)
        return damaged(QStringLiteral("cannot read the central directory"));
    const char *data = directory->constData();
    const qint64 available = directory->size();
    qint64 pos = 0;
    m_headers.reserve(totalEntries);
    for (int i = 0; i < totalEntries; ++i) {
        // The length test must come first, as le32() does no checking of its own.
        if (available - pos < kCentralHeaderSize || le32(data + pos) != kCentralHeaderSignature)
            return damaged(QStringLiteral("bad central header %1").arg(i));
        const char *h = data + pos;
        ZipCentralHeader header;
        header.versionMadeBy = le16(h + 4);
        header.versionNeeded = le16(h + 6);
        header.flags = le16(h + 8);
        header.compressionMethod = le16(h + 10);
        header.lastModTime = le16(h + 12);
        header.lastModDate = le16(h + 14);
        header.crc32 = le32(h + 16);
        header.compressedSize = le32(h + 20);
        header.uncompressedSize = le32(h + 24);
        const qint64 nameLength = le16(h + 28);
        const qint64 extraLength = le16(h + 30);
        const qint64 commentLength = le16(h + 32);
        header.diskNumberStart = le16(h + 34);
        header.internalAttributes = le16(h + 36);
        header.externalAttributes = le32(h + 38);
        header.localHeaderOffset = le32(h + 42);
        // The three variable parts follow the fixed 46 bytes. A name of 8 bytes with 4 extra bytes
        // and no comment makes a record of 58, and the next header starts there.
        const qint64 recordSize = kCentralHeaderSize + nameLength + extraLength + commentLength;
        // Checked before the name is read, which lies directly after the fixed part.
        if (available - pos < recordSize)
            return damaged(QStringLiteral("central header %1 runs past the directory").arg(i));
        header.name = QString::fromUtf8(h + kCentralHeaderSize, nameLength);
        m_entries.append(header.name);
        m_headers.push_back(std::move(header));
        pos += recordSize;
    }
    // Set only once all headers have been read. As the limit for entry data it stays 0 after a
    // failure.
    m_directoryOffset = directoryOffset;
    return true;
}

std::optional<ZipEntry> ZipArchive::entryNamed(const QString &name, QString *errorText)
{
    if (!readCentralDirectory()) {
        fail(errorText, m_path, m_directoryError);
        return std::nullopt;
    }
    // Matches by prefix in directory order: asking for "a.txt" returns "a.txt.bak" if that comes
    // first, and an empty name matches the first entry. Callers that need an exact name should
    // compare header.name or use entryAt().
    const auto match = std::find_if(m_headers.begin(), m_headers.end(),
                                    [&name](const ZipCentralHeader &h) { return h.name.startsWith(name); });
    if (match == m_headers.end()) {
        fail(errorText, m_path, QStringLiteral("no entry named %1").arg(name));
        return std::nullopt;
    }
    // The iterator distance is the entry's directory index, so both lookups share the same local
    // header checks.
    return entryAt(match - m_headers.begin(), errorText);
}

std::optional<ZipEntry> ZipArchive::entryAt(qsizetype index, QString *errorText)
{
    if (!readCentralDirectory()) {
        fail(errorText, m_path, m_directoryError);
        return std::nullopt;
    }
    if (index < 0 || index >= qsizetype(m_headers.size())) {
        fail(errorText, m_path, QStringLiteral("no entry %1").arg(index));
        return std::nullopt;
    }
    const auto match = m_headers.begin() + index;

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(errorText, m_path, file.errorString());
        return std::nullopt;
    }
    // Local headers and their data come before the central directory.
    const qint64 offset = match->localHeaderOffset;
    // The whole 30-byte header has to lie before the directory. The offset comes from a 32-bit
    // field, so the 64-bit sum cannot overflow.
    const auto local = offset + kLocalHeaderSize <= m_directoryOffset ? readAt(file, offset, kLocalHeaderSize)
                                                                      : std::nullopt;
    if (!local || le32(local->constData()) != kLocalHeaderSignature) {
        fail(errorText, m_path, QStringLiteral("bad local header for %1").arg(match->name));
        return std::nullopt;
    }
    ZipEntry entry;
    entry.header = *match;
    // Uses the name and extra lengths of the local header, at bytes 26 and 28, because the extra
    // field there may differ in length from the directory's copy. With offset 0, an 8-byte name
    // and no extra field, data starts at 38.
    entry.dataOffset =
        offset + kLocalHeaderSize + le16(local->constData() + 26) + le16(local->constData() + 28);
    // The compressed size comes from the directory header, since a local header may leave it 0
    // when the sizes follow the data.
    if (entry.dataOffset + qint64(match->compressedSize) > m_directoryOffset) {
        fail(errorText, m_path, QStringLiteral("data of %1 runs past the directory").arg(match->name));
        return std::nullopt;
    }
    return entry;
}

// Checks the entry's declared properties first, then copies or inflates its data, and compares the
// CRC last, so no bytes are returned unless all of these pass.
std::optional<QByteArray> ZipArchive::dataForEntry(const ZipEntry &entry, qint64 maxSize, QString *errorText)
{
    const ZipCentralHeader &h = entry.header;
    const auto failed = [&](const QString &reason) -> std::optional<QByteArray> {
        fail(errorText, m_path, h.name + QStringLiteral(": ") + reason);
        return std::nullopt;
    };
    if (!readCentralDirectory())
        return failed(m_directoryError);
    // Bit 0 of the flags marks an encrypted entry.
    if (h.flags & 0x1)
        return failed(QStringLiteral("encrypted entries are not supported"));
    if (h.compressionMethod != 0 && h.compressionMethod != 8)
        return failed(QStringLiteral("compression method %1 is not supported").arg(h.compressionMethod));
    // Has to come before out.resize() below, which allocates the full declared size.
    if (qint64(h.uncompressedSize) > maxSize)
        return failed(QStringLiteral("uncompressed size %1 is above the limit").arg(h.uncompressedSize));
    // Repeated here because the entry is a plain struct that a caller may have filled or changed
    // itself.
    if (entry.dataOffset < 0 || entry.dataOffset + qint64(h.compressedSize) > m_directoryOffset)
        return failed(QStringLiteral("data runs past the directory"));

    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());

    QByteArray out;
    if (h.compressionMethod == 0) {
        // Stored data is copied as it is, so its two sizes must agree.
        if (h.compressedSize != h.uncompressedSize)
            return failed(QStringLiteral("stored entry with differing sizes"));
        auto bytes = readAt(file, entry.dataOffset, h.compressedSize);
        if (!bytes)
            return failed(QStringLiteral("truncated data"));
        out = std::move(*bytes);
    } else {
        z_stream stream{};
        // Negative window bits select raw deflate: zip entries carry neither the zlib header nor
        // its checksum.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return failed(QStringLiteral("cannot start inflating"));
        // The output never grows past the declared size: a stream that wants more is rejected.
        out.resize(h.uncompressedSize);
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        qint64 consumed = 0;
        int status = Z_OK;
        QString problem;
        while (status == Z_OK) {
            // Feeds the input in pieces, so the compressed data is never held whole. A compressed
            // size of 150000 is read as 65536, 65536 and 18928 bytes.
            const qint64 chunk = std::min<qint64>(kInflateChunk, qint64(h.compressedSize) - consumed);
            // All compressed bytes are used up, yet inflate has not reported the end of the
            // stream.
            if (chunk <= 0) {
                problem = QStringLiteral("deflate stream ends early");
                break;
            }
            const auto input = readAt(file, entry.dataOffset + consumed, chunk);
            if (!input) {
                problem = QStringLiteral("truncated data");
                break;
            }
            consumed += chunk;
            // The cast is needed where zlib declares next_in without const; inflate() does not
            // write to its input.
            stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input->constData()));
            stream.avail_in = uInt(input->size());
            // Uses up the whole piece before the next is read, because next_in points into input,
            // which is gone after this pass.
            while (stream.avail_in > 0 && status == Z_OK) {
                status = inflate(&stream, Z_NO_FLUSH);
                if (status == Z_BUF_ERROR) {
                    // Input is left but no progress is possible: the output is full before the
                    // stream's end (a full output may still take the end-of-block code).
                    status = Z_DATA_ERROR;
                    problem = QStringLiteral("inflates past its declared size");
                }
            }
        }
        // Covers the remaining failures, such as corrupt data or a request for a preset
        // dictionary. The message is taken before inflateEnd(), while the stream is still alive.
        if (status != Z_STREAM_END && problem.isEmpty())
            problem = QStringLiteral("bad deflate data (%1)").arg(stream.msg ? stream.msg : "no message");
        const qint64 produced = qint64(stream.total_out);
        inflateEnd(&stream);
        if (!problem.isEmpty())
            return failed(problem);
        // A stream that ends early would leave the tail of out without real data.
        if (produced != qint64(h.uncompressedSize))
            return failed(QStringLiteral("inflated size differs from the declared size"));
    }

    // Runs over the uncompressed bytes for both methods. The inner call with a null buffer yields
    // the starting value, which is also the CRC of an empty entry.
    const quint32 crc = quint32(
        ::crc32(::crc32(0L, nullptr, 0), reinterpret_cast<const Bytef *>(out.constData()), uInt(out.size())));
    if (crc != h.crc32)
        return failed(QStringLiteral("CRC mismatch"));
    return out;
}
