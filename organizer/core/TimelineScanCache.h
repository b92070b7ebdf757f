#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <optional>

// What a subject's timeline keeps of each note file between listings, so that opening a subject of
// a thousand notes does not unpack a thousand archives: per note file name, the file's size and
// modification time when it was read and the few properties the timeline shows (not the text,
// which only a search reads: TimelineTextCache). A note whose size
// or time differs (saved again here, or changed by another machine through the sync) is read again.
// Kept in the user's cache folder ($XDG_CACHE_HOME, default ~/.cache), one file per subject, replaced
// whole; a cache file that does not read back whole and well-typed is ignored (one log line) and
// rebuilt, and what it says is used for nothing but the listing's summary of a note. Main thread only.
class TimelineScanCache
{
public:
    // Size and modification time (nanoseconds) of a file; nullopt when it cannot be stat'ed.
    struct Stamp
    {
        qint64 size = 0;
        qint64 modified = 0;
        bool operator==(const Stamp &) const = default;
    };
    static std::optional<Stamp> stampOf(const QString &path);

    explicit TimelineScanCache(const QString &classPath);

    // The cache file of the subject, in "com.Quorvane.TonequillMac/TimelineCache" of the user's cache
    // folder.
    static QString cacheFileFor(const QString &classPath);

    // The properties kept for `name` when it was read with exactly this stamp. Loads the cache file
    // on first use.
    std::optional<QVariantMap> lookup(const QString &name, const Stamp &stamp);
    void store(const QString &name, const Stamp &stamp, const QVariantMap &properties);
    // Drops the notes that are no longer in the subject.
    void keepOnly(const QSet<QString> &names);
    // Writes the cache file when something changed since it was read or last written.
    void save();

private:
    struct Entry
    {
        Stamp stamp;
        QVariantMap properties;
    };
    void load();

    QString m_classPath;
    QHash<QString, Entry> m_entries;
    bool m_loaded = false;
    bool m_dirty = false;
};
