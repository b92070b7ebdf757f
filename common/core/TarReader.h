#pragma once
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QFile;

// Walks the members of a tar archive that came from outside (a note file, a subject archive)
// without trusting it: every header lies whole inside the file and every member's data ends
// before the file does, so a caller never reads past the end, and the walk always moves forward.
// It reads headers only; after next() answers a member, the file stands at the member's first
// data byte for the caller to read. Not thread-safe: one walk of one open file.
class TarReader
{
public:
    struct Member
    {
        QString name;    // as stored in the 100-byte name field
        qint64 size = 0; // bytes of data
        char type = '\0';

        // Plain file data: our writer's NUL, POSIX '0' and contiguous '7'.
        bool isPlainFile() const { return type == '\0' || type == '0' || type == '7'; }
        bool isFolder() const { return type == '5' || name.endsWith(QLatin1Char('/')); }
    };

    enum class Step
    {
        Member, // *member is the next member
        End,    // the file ended on a block boundary, or an end block (a header without a name) came
        Failed  // a header is cut short, its size field is not octal or its data runs past the end
    };

    // Walks `archive` (open for reading) from its first byte; its size is taken now.
    explicit TarReader(QFile &archive);

    // The next member, stepping over the data of the one before. At an end block, *member holds
    // its (empty) name and recorded size. After Failed, every later call fails too.
    Step next(Member *member);

    // Why the walk failed, with the byte offset of the header concerned.
    QString errorText() const { return m_error; }
    // Byte offset of the current member's data.
    qint64 dataOffset() const { return m_dataOffset; }

private:
    Step fail(const QString &why);

    QFile &m_archive;
    qint64 m_size = 0;
    qint64 m_next = 0; // offset of the next header
    qint64 m_dataOffset = 0;
    QString m_error;
};

// The data of the first plain-file member whose name ends in ".xml" (any case): where a note archive
// keeps its property list. `archive` is open for reading and walked from its first byte, headers
// only until that member. *name is set once the member is found. nullopt when there is no such
// member, the walk fails, the member is larger than maxBytes or cannot be read; *errorText then
// says why, and stays empty when the archive simply holds none.
std::optional<QByteArray> readFirstXmlMember(QFile &archive, qint64 maxBytes, QString *name = nullptr,
                                             QString *errorText = nullptr);

// The same for a reader that may need only the start of that member: when it is longer than
// kXmlHeadBytes, its first kXmlHeadBytes go to `enough`, and when that answers true they are all
// that is read and what comes back; otherwise the rest is read and the whole member comes back.
// Up to then the file is read without read-ahead, so that a note whose start is enough costs a
// few of its pages, not the whole of it.
constexpr qint64 kXmlHeadBytes = 16 * 1024;
std::optional<QByteArray> readFirstXmlMemberHead(QFile &archive, qint64 maxBytes,
                                                 const std::function<bool(const QByteArray &head)> &enough,
                                                 QString *name = nullptr, QString *errorText = nullptr);
