#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The tar format as note and subject archives use it: block and field sizes, a member's header and
// the names the writer gives members, which file of a folder becomes which member and in what order,
// and the kinds of member a note's archive orders by. Functions of files and bytes; any thread.
namespace TarFormat {

constexpr qint64 kBlock = 512;
constexpr qint64 kEndBlocks = 2 * kBlock;
// Data moves through one buffer of this size per member.
constexpr qint64 kChunk = 131072;
// Eleven octal digits hold sizes below 8 GiB.
constexpr qint64 kMaxMemberSize = Q_INT64_C(8589934592);
// The name field is 100 bytes and keeps a terminating NUL.
constexpr int kMaxNameBytes = 99;
// The property-list member is read whole; anything larger is not a note's property list.
constexpr qint64 kMaxXmlMemberSize = Q_INT64_C(64) * 1024 * 1024;

qint64 roundUpToBlock(qint64 n);

// The folder's files in file-system order: top-level entries first, every subfolder replaced by its
// own entries appended at the end, so deeper levels follow shallower ones. Hidden entries are left
// out. `files` holds the locations, `names` the member names (parallel lists).
struct Listing
{
    QStringList files;
    QStringList names;

    qsizetype indexOfName(const QString &name) const { return names.indexOf(name); }
    void removeAt(qsizetype i)
    {
        files.removeAt(i);
        names.removeAt(i);
    }
};

// `exclude` (the archive being written) is left out when it lies inside the folder.
Listing folderListing(const QString &folder, const QString &exclude);
// Current size of a listed file; a file that has gone counts as 0.
qint64 currentSize(const QString &file);

// A member's header fields, and a whole header block for a member of `size` bytes.
QString memberName(const char *header);
qint64 memberSize(const char *header);
QString extensionOf(const QString &name);
QByteArray makeHeader(const QByteArray &name, qint64 size);

// The kinds a note's archive writes after its recordings, in this order: group PDFs, images,
// the property list, then the other documents.
bool isDocumentName(const QString &name);
bool isGroupPdf(const QString &name);
bool isImageName(const QString &name);
bool isXmlName(const QString &name);

// Removes whatever stands at `path` without following a link.
bool removeEntry(const QString &path);
// Prepares the archive's location for the writers: false when the archived folder itself stands
// there or a folder there cannot be removed.
bool clearArchiveLocation(const QString &folder, const QString &archive);

} // namespace TarFormat
