/*
 * Steps through a tar archive header by header and, on top of that walk, fetches the first plain
 * XML member whole or only its start. Each call to next() reads one header at m_next, checks it
 * and moves m_next past the member's data, leaving the file at that data. The two readers rely on
 * this position: they read straight on after the search, without seeking.
 */
#include "TarReader.h"

#include "DeferredFileWrites.h"
#include "FileKinds.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <fcntl.h>

namespace {

constexpr qint64 kBlock = 512;
constexpr int kNameBytes = 100;
constexpr int kSizeOffset = 124;
constexpr int kSizeBytes = 12;
constexpr int kTypeOffset = 156;

} // namespace

TarReader::TarReader(QFile &archive) : m_archive(archive), m_size(archive.size()) {}

// Ends the walk for good: the stored text makes later calls of next() fail before they touch the
// file.
TarReader::Step TarReader::fail(const QString &why)
{
    m_error = why;
    m_next = m_size;
    return Step::Failed;
}

TarReader::Step TarReader::next(Member *member)
{
    *member = {};
    if (!m_error.isEmpty())
        return Step::Failed;
    // Padding of the last member may reach past the file's end; that is still a clean end.
    if (m_next >= m_size)
        return Step::End;
    const qint64 at = m_next;
    char header[kBlock];
    // The remaining length is checked first, so a tail shorter than one block fails without a
    // read.
    if (m_size - at < kBlock || !m_archive.seek(at) || !ReadFully(m_archive, header, kBlock))
        return fail(QStringLiteral("truncated header at %1").arg(at));
    m_dataOffset = at + kBlock;

    // A name that fills all 100 bytes has no closing NUL, so the length is bounded here.
    member->name = QFile::decodeName(QByteArray(header, qsizetype(strnlen(header, kNameBytes))));
    member->type = header[kTypeOffset];
    // Large members of some writers carry a binary size; none of ours is that large.
    const bool binarySize = header[kSizeOffset] & 0x80;
    member->size = binarySize ? 0 : ParseOctalField(header + kSizeOffset, kSizeBytes);
    // Comes before the size checks, so whatever an end block holds in its size field cannot turn a
    // normal end into a failure.
    if (member->name.isEmpty()) {
        m_next = m_size;
        return Step::End;
    }
    if (binarySize)
        return fail(QStringLiteral("unsupported size field at %1").arg(at));
    // Compared by subtraction, so a huge size cannot overflow a sum. m_dataOffset is at most
    // m_size here, because the whole header was read.
    if (member->size < 0 || member->size > m_size - m_dataOffset)
        return fail(QStringLiteral("member size beyond the archive's end at %1: %2").arg(at).arg(member->size));
    // Data is padded to whole blocks: 700 bytes give (700 + 511) / 512 * 512 = 1024, while 0 bytes
    // give 0 and the next header follows at once.
    m_next = m_dataOffset + (member->size + kBlock - 1) / kBlock * kBlock;
    return Step::Member;
}

namespace {

// Walks to the first plain ".xml" member; the file then stands at its data. See readFirstXmlMember.
bool findFirstXmlMember(QFile &archive, qint64 maxBytes, TarReader::Member *member, QString *name,
                        QString *errorText)
{
    // A save of this process still finishing the file writes it in place: the open file shows the
    // finished note once that step has ended.
    DeferredFileWrites::waitFor(archive.fileName());
    TarReader reader(archive);
    for (;;) {
        const TarReader::Step step = reader.next(member);
        if (step == TarReader::Step::Failed && errorText)
            *errorText = reader.errorText();
        if (step != TarReader::Step::Member)
            return false;
        if (!member->isPlainFile() || !member->name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            continue;
        // Set before the size check, so the caller learns the name of a member that is too large
        // as well.
        if (name)
            *name = member->name;
        if (member->size > maxBytes) {
            if (errorText)
                *errorText =
                    QStringLiteral("member %1 too large: %2 bytes").arg(member->name).arg(member->size);
            return false;
        }
        return true;
    }
}

// Appends `length` bytes read at the file's position to `bytes`.
bool readOn(QFile &archive, QByteArray &bytes, qint64 length, const QString &member, QString *errorText)
{
    const qsizetype at = bytes.size();
    bytes.resize(at + qsizetype(length));
    if (ReadFully(archive, bytes.data() + at, length))
        return true;
    if (errorText)
        *errorText = QStringLiteral("member %1 cannot be read").arg(member);
    return false;
}

} // namespace

std::optional<QByteArray> readFirstXmlMember(QFile &archive, qint64 maxBytes, QString *name,
                                             QString *errorText)
{
    TarReader::Member member;
    QByteArray bytes;
    if (!findFirstXmlMember(archive, maxBytes, &member, name, errorText) ||
        !readOn(archive, bytes, member.size, member.name, errorText))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> readFirstXmlMemberHead(QFile &archive, qint64 maxBytes,
                                                 const std::function<bool(const QByteArray &head)> &enough,
                                                 QString *name, QString *errorText)
{
    const int fd = archive.handle();
    // Offset 0 with length 0 covers the whole file.
    if (fd >= 0)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    TarReader::Member member;
    QByteArray bytes;
    if (!findFirstXmlMember(archive, maxBytes, &member, name, errorText) ||
        !readOn(archive, bytes, std::min(member.size, kXmlHeadBytes), member.name, errorText))
        return std::nullopt;
    // A member that fits in the head is already complete and is returned without asking enough().
    if (bytes.size() == member.size || enough(bytes))
        return bytes;
    // The rest is read in sequence, so normal read-ahead is wanted again.
    if (fd >= 0)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_NORMAL);
    // The file stands just after the head. For a member of 40000 bytes, 16384 are already there
    // and 23616 are appended.
    if (!readOn(archive, bytes, member.size - bytes.size(), member.name, errorText))
        return std::nullopt;
    return bytes;
}
