#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

#include "TimelineScanCache.h"

// The text of each note of a subject, kept apart from the listing's summaries because only a
// search looks at it: per note file name, the file's size and modification time when it was read
// and the note's text. Kept in the user's cache folder beside the summaries, one file per subject,
// replaced whole; a file that does not read back whole is ignored (one log line) and rebuilt.
// Nothing is read until the first lookup, so a listing that is not searched never loads it.
// Owned by TimelineViewModel. Main thread only.
class TimelineTextCache
{
public:
    explicit TimelineTextCache(const QString &classPath);

    // The cache file of the subject's texts, beside TimelineScanCache::cacheFileFor.
    static QString cacheFileFor(const QString &classPath);

    // The text kept for `name` when it was read with exactly this stamp. Loads the file on first use.
    std::optional<QString> lookup(const QString &name, const TimelineScanCache::Stamp &stamp);
    void store(const QString &name, const TimelineScanCache::Stamp &stamp, const QString &text);
    // Drops the notes that are no longer in the subject.
    void keepOnly(const QSet<QString> &names);
    // Writes the cache file when something changed since it was read or last written.
    void save();

    // The file's contents for a set of entries, and back; nullopt when the bytes are not a whole,
    // well-formed file of this subject (untrusted: a damaged or foreign file).
    struct Entry
    {
        TimelineScanCache::Stamp stamp;
        QString text;
    };
    static QByteArray encode(const QString &subject, const QHash<QString, Entry> &entries);
    static std::optional<QHash<QString, Entry>> decode(const QByteArray &bytes, const QString &subject);

private:
    void load();

    QString m_classPath;
    QHash<QString, Entry> m_entries;
    bool m_loaded = false;
    bool m_dirty = false;
};
