#include "TimelineTextCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <cstring>

#include "OrganizerLog.h"

namespace {

// "TQTX", then the format, the subject's path and the entries; every number little-endian, every
// string its length in bytes (32 bits) and its UTF-8.
constexpr char kMagic[4] = {'T', 'Q', 'T', 'X'};
constexpr quint32 kFormat = 1;

void putNumber(QByteArray &out, quint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out.append(bytes, 8);
}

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

TimelineTextCache::TimelineTextCache(const QString &classPath) : m_classPath(classPath) {}

QString TimelineTextCache::cacheFileFor(const QString &classPath)
{
    QString file = TimelineScanCache::cacheFileFor(classPath);
    file.chop(4); // ".xml"
    return file + QStringLiteral(".texts");
}

QByteArray TimelineTextCache::encode(const QString &subject, const QHash<QString, Entry> &entries)
{
    QByteArray out(kMagic, 4);
    putNumber(out, kFormat);
    putString(out, subject);
    putNumber(out, quint64(entries.size()));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        putString(out, it.key());
        putNumber(out, quint64(it->stamp.size));
        putNumber(out, quint64(it->stamp.modified));
        putString(out, it->text);
    }
    return out;
}

std::optional<QHash<QString, TimelineTextCache::Entry>> TimelineTextCache::decode(const QByteArray &bytes,
                                                                                  const QString &subject)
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
    QHash<QString, Entry> entries;
    entries.reserve(qsizetype(count));
    for (quint64 i = 0; i < count; ++i) {
        QString name, text;
        quint64 size = 0, modified = 0;
        if (!reader.string(&name) || !reader.number(&size) || !reader.number(&modified) ||
            !reader.string(&text))
            return std::nullopt;
        entries.insert(name, Entry{TimelineScanCache::Stamp{qint64(size), qint64(modified)}, text});
    }
    if (!reader.atEnd())
        return std::nullopt;
    return entries;
}

void TimelineTextCache::load()
{
    m_loaded = true;
    const QString file = cacheFileFor(m_classPath);
    QFile in(file);
    if (!in.exists())
        return;
    std::optional<QHash<QString, Entry>> entries;
    if (in.open(QIODevice::ReadOnly))
        entries = decode(in.readAll(), QFileInfo(m_classPath).absoluteFilePath());
    if (!entries) {
        // Set aside whole: the texts are read from the notes again and the file written anew.
        qCWarning(lcOrganizer) << "timeline text cache ignored:" << file;
        m_entries.clear();
        m_dirty = true;
        return;
    }
    m_entries = std::move(*entries);
}

std::optional<QString> TimelineTextCache::lookup(const QString &name, const TimelineScanCache::Stamp &stamp)
{
    if (!m_loaded)
        load();
    const auto it = m_entries.constFind(name);
    if (it == m_entries.cend() || !(it->stamp == stamp))
        return std::nullopt;
    return it->text;
}

void TimelineTextCache::store(const QString &name, const TimelineScanCache::Stamp &stamp, const QString &text)
{
    if (!m_loaded)
        load();
    m_entries.insert(name, Entry{stamp, text});
    m_dirty = true;
}

void TimelineTextCache::keepOnly(const QSet<QString> &names)
{
    if (!m_loaded)
        load();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (names.contains(it.key())) {
            ++it;
        } else {
            it = m_entries.erase(it);
            m_dirty = true;
        }
    }
}

void TimelineTextCache::save()
{
    if (!m_dirty)
        return;
    const QString file = cacheFileFor(m_classPath);
    // The texts are the user's: the folders are the user's alone.
    const QString own = QFileInfo(file).absolutePath();
    const QString top = QFileInfo(own).absolutePath();
    if (!QDir().mkpath(own) ||
        !QFile::setPermissions(top, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCWarning(lcOrganizer) << "timeline text cache not written: no folder for" << file;
        return;
    }
    // Replaced whole but not synced: after a crash the previous file, none, or a damaged one that
    // the next search ignores.
    QSaveFile out(file);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(encode(QFileInfo(m_classPath).absoluteFilePath(), m_entries)) < 0 || !out.commit()) {
        qCWarning(lcOrganizer) << "timeline text cache not written:" << file << out.errorString();
        return;
    }
    m_dirty = false;
}
