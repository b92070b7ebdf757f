#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// One central-directory file header of a zip file, every field as stored; the name read as UTF-8.
struct ZipCentralHeader
{
    quint16 versionMadeBy = 0;
    quint16 versionNeeded = 0;
    quint16 flags = 0;
    quint16 compressionMethod = 0; // 0 stored, 8 deflate
    quint16 lastModTime = 0;
    quint16 lastModDate = 0;
    quint32 crc32 = 0;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint16 diskNumberStart = 0;
    quint16 internalAttributes = 0;
    quint32 externalAttributes = 0;
    quint32 localHeaderOffset = 0;
    QString name;
};

// An entry found by ZipArchive::entryNamed: its directory header and where its data starts.
struct ZipEntry
{
    ZipCentralHeader header;
    qint64 dataOffset = 0; // bytes from the start of the file, after the local header
};

// Reads a zip file (single-disk, no zip64, no encryption): the entry list from the central
// directory and the data of stored or deflated entries. The file is untrusted: every offset and
// size is checked against the file before use, inflated data is capped and CRC-checked, and entry
// names are returned as stored (callers that write files must reject absolute and ".." names).
// Owned by its user; one thread at a time.
class ZipArchive
{
public:
    // Largest entry dataForEntry inflates unless asked for another cap (bytes).
    static constexpr qint64 kDefaultMaxEntrySize = 256 * 1024 * 1024;

    // Null when there is no file at path.
    static std::unique_ptr<ZipArchive> archiveWithFile(const QString &path);
    explicit ZipArchive(const QString &path);
    ~ZipArchive();

    QString name() const; // the path's last component
    QString path() const { return m_path; }

    // The central directory is read on first use of these. A damaged directory gives no entries;
    // isReadable says why.
    bool isReadable(QString *errorText = nullptr);
    qint64 numberOfEntries();
    QStringList entries();
    const std::vector<ZipCentralHeader> &centralHeaders();

    // The first entry whose name begins with name, its local header checked. nullopt when none
    // matches or its headers are damaged.
    std::optional<ZipEntry> entryNamed(const QString &name, QString *errorText = nullptr);
    // The entry at index of the central directory (the order of centralHeaders()), its local header
    // checked; for readers that walk every entry, where names may share a prefix.
    std::optional<ZipEntry> entryAt(qsizetype index, QString *errorText = nullptr);

    // The entry's uncompressed bytes. nullopt on an unsupported method, encryption, a declared size
    // above maxSize, data that runs past the directory, a deflate stream that does not end exactly
    // at the declared size, or a CRC mismatch.
    std::optional<QByteArray> dataForEntry(const ZipEntry &entry, qint64 maxSize = kDefaultMaxEntrySize,
                                           QString *errorText = nullptr);

private:
    bool readCentralDirectory();

    QString m_path;
    bool m_directoryRead = false;
    QString m_directoryError;     // empty when the directory was read
    qint64 m_directoryOffset = 0; // where entry data must end
    std::vector<ZipCentralHeader> m_headers;
    QStringList m_entries;
};
