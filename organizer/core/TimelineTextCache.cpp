/*
 * Keeps the notes' texts in a compact binary file beside the property list of TimelineScanCache.
 * On a write, encode builds the whole file in memory and QSaveFile puts it in place; on a read,
 * decode walks the same fields in the same order through Reader. Any mismatch rejects the file as
 * a whole, so a caller gets either all entries or none.
 */
#include "TimelineTextCache.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <cstring>

namespace {

// "TQTX", then the format, the subject's path and the entries; every number little-endian, every
// string its length in bytes (32 bits) and its UTF-8.
constexpr char kMagic[4] = {'T', 'Q', 'T', 'X'};
// Raise this when the layout changes: decode accepts this number only, and an older file is then
// dropped and rebuilt.
constexpr quint32 kFormat = 1;

void putNumber(QByteArray &out, quint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

// The length counts UTF-8 bytes and not characters: "é" is written as 2, 0, 0, 0 and then its two
// bytes.
void putString(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    char bytes[4];
    qToLittleEndian(quint32(utf8.size()), bytes);
    out.append(bytes, 4);
    out.append(utf8);
}

// Reads forward through untrusted bytes; every read checks what is left first.
class Reader
{
public:
    // Keeps a reference, so the bytes must outlive the reader.
    Reader(const QByteArray &bytes, qsizetype from) : m_bytes(bytes), m_at(from) {}
    bool number(quint64 *value)
    {
        if (m_bytes.size() - m_at < 8)
            return false;
        *value = qFromLittleEndian<quint64>(m_bytes.constData() + m_at);
        m_at += 8;
        return true;
    }
    bool string(QString *text)
    {
        if (m_bytes.size() - m_at < 4)
            return false;
        const quint32 size = qFromLittleEndian<quint32>(m_bytes.constData() + m_at);
        m_at += 4;
        // Compared in 64 bits before m_at moves, so a damaged length near 4 GB can neither wrap
        // around nor lead past the end.
        if (quint64(m_bytes.size() - m_at) < size)
            return false;
        *text = QString::fromUtf8(m_bytes.constData() + m_at, qsizetype(size));
        m_at += size;
        return true;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    const QByteArray &m_bytes;
    qsizetype m_at;
};

} // namespace

template class TimelineStampedCache<QString>;

QString TimelineCacheFormat<QString>::cacheFileFor(const QString &classPath)
{
    QString file = TimelineScanCache::cacheFileFor(classPath);
    // Relies on the other cache's name ending in exactly these four characters; a suffix of
    // another length there would garble this name.
    file.chop(4); // ".xml"
    return file + QStringLiteral(".texts");
}

// The order of the fields here must match decode. With no entries and the subject "/s" the result
// is 26 bytes: 4 for the magic, 8 for the format, 4 + 2 for the subject and 8 for the count.
QByteArray TimelineCacheFormat<QString>::encode(const QString &subject, const Entries &entries)
{
    QByteArray out(kMagic, 4);
    putNumber(out, kFormat);
    putString(out, subject);
    putNumber(out, quint64(entries.size()));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        putString(out, it.key());
        putNumber(out, quint64(it->stamp.size));
        putNumber(out, quint64(it->stamp.modified));
        putString(out, it->value);
    }
    return out;
}

std::optional<TimelineCacheFormat<QString>::Entries>
TimelineCacheFormat<QString>::decode(const QByteArray &bytes, const QString &subject)
{
    if (bytes.size() < 4 || std::memcmp(bytes.constData(), kMagic, 4) != 0)
        return std::nullopt;
    Reader reader(bytes, 4);
    quint64 format = 0, count = 0;
    QString owner;
    if (!reader.number(&format) || format != kFormat || !reader.string(&owner) || owner != subject ||
        !reader.number(&count))
        return std::nullopt;
    // Each entry takes at least 24 bytes: a count beyond what the file could hold is damage.
    if (count > quint64(bytes.size()) / 24)
        return std::nullopt;
    Entries entries;
    // Reserved only after the check above, so a damaged count cannot ask for a huge allocation.
    // The 24 bytes are two string lengths of 4 and two numbers of 8.
    entries.reserve(qsizetype(count));
    for (quint64 i = 0; i < count; ++i) {
        QString name, text;
        quint64 size = 0, modified = 0;
        if (!reader.string(&name) || !reader.number(&size) || !reader.number(&modified) ||
            !reader.string(&text))
            return std::nullopt;
        entries.insert(name, {TimelineStamp{qint64(size), qint64(modified)}, text});
    }
    // Bytes left over mean that the count and the content disagree, which is damage as well.
    if (!reader.atEnd())
        return std::nullopt;
    return entries;
}

std::optional<TimelineCacheFormat<QString>::Entries>
TimelineCacheFormat<QString>::read(const QString &file, const QString &subject, QString *why)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = in.errorString();
        return std::nullopt;
    }
    std::optional<Entries> entries = decode(in.readAll(), subject);
    if (!entries)
        *why = QStringLiteral("not a whole text cache of this subject");
    return entries;
}

bool TimelineCacheFormat<QString>::write(const QString &file, const QString &subject, const Entries &entries,
                                         QString *why)
{
    QSaveFile out(file);
    // Without a temporary file beside the target, open fails; the existing file is not overwritten
    // in place.
    out.setDirectWriteFallback(false);
    // Only commit replaces the old file. After an earlier failure the temporary file is discarded
    // and the previous cache stays as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(encode(subject, entries)) < 0 || !out.commit()) {
        *why = out.errorString();
        return false;
    }
    return true;
}
