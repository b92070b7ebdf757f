#pragma once
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>

#include "DeferredFileWrites.h"
#include "OrganizerLog.h"

// Size and modification time (nanoseconds) of a file as a timeline cache saw it; a file whose
// stamp differs has changed since (saved again here, or changed by another machine through the
// sync).
struct TimelineStamp
{
    qint64 size = 0;
    qint64 modified = 0;
    bool operator==(const TimelineStamp &) const = default;
    // nullopt when the file cannot be stat'ed. With `isDir`, also whether it is a folder (one stat
    // answers both).
    static std::optional<TimelineStamp> of(const QString &path, bool *isDir = nullptr);
};

template <typename T> struct TimelineStampedEntry
{
    TimelineStamp stamp;
    T value;
};

// How the cache of one value type lays out its file; each value type specialises it with
//   static constexpr const char *what;                  // the cache's name in log lines
//   static QString cacheFileFor(const QString &classPath);
//   static std::optional<QHash<QString, TimelineStampedEntry<T>>>
//       read(const QString &file, const QString &subject, QString *why);
//   static bool write(const QString &file, const QString &subject,
//                     const QHash<QString, TimelineStampedEntry<T>> &entries, QString *why);
// `subject` is the subject folder's absolute path: a file of another subject does not read.
template <typename T> struct TimelineCacheFormat;

// Makes the folders of a cache file, readable by the user alone (the caches hold the notes' titles
// and texts); false when that fails.
bool timelineCacheFolderReady(const QString &file);

// What a subject's timeline keeps of each note file between listings, so that a subject of a
// thousand notes is not read whole every time: per note file name, the file's stamp when it was
// read and a value taken from it, believed only for the file with exactly that stamp. One file per
// subject in the user's cache folder, loaded at the first use and replaced whole; a file that does
// not read back whole and well-formed is ignored (one log line) and rebuilt, and what it says is
// used for nothing but the timeline. Owned by TimelineViewModel. Main thread only, except readFile().
template <typename T> class TimelineStampedCache
{
public:
    using Stamp = TimelineStamp;
    using Entry = TimelineStampedEntry<T>;
    using Entries = QHash<QString, Entry>;
    using Format = TimelineCacheFormat<T>;

    // The cache file as read: whether there was one, and its entries unless it did not read well
    // (`why` says why).
    struct FileRead
    {
        bool exists = false;
        std::optional<Entries> entries;
        QString why;
    };

    explicit TimelineStampedCache(const QString &classPath) : m_classPath(classPath) {}

    // Reads the subject's cache file once a write of it still under way has ended; any thread.
    static FileRead readFile(const QString &classPath)
    {
        FileRead read;
        const QString file = cacheFileFor(classPath);
        if (file.isEmpty())
            return read;
        DeferredFileWrites::waitFor(file);
        read.exists = QFileInfo::exists(file);
        if (read.exists)
            read.entries = Format::read(file, QFileInfo(classPath).absoluteFilePath(), &read.why);
        return read;
    }
    // The entries when the file was loaded already; implicitly shared, so a worker may keep them.
    std::optional<Entries> loadedEntries() const
    {
        return m_loaded ? std::optional<Entries>(m_entries) : std::nullopt;
    }
    // Takes a file read on another thread as the load, unless the cache is loaded already.
    void adopt(const FileRead &read)
    {
        if (m_loaded)
            return;
        m_loaded = true;
        takeRead(read);
    }

    static std::optional<Stamp> stampOf(const QString &path, bool *isDir = nullptr)
    {
        return TimelineStamp::of(path, isDir);
    }
    // The subject's cache file, in "com.Quorvane.TonequillMac/TimelineCache" of the user's cache
    // folder.
    static QString cacheFileFor(const QString &classPath) { return Format::cacheFileFor(classPath); }

    // The value kept for `name` when it was read with exactly this stamp.
    std::optional<T> lookup(const QString &name, const Stamp &stamp)
    {
        load();
        const auto it = m_entries.constFind(name);
        if (it == m_entries.cend() || !(it->stamp == stamp))
            return std::nullopt;
        return it->value;
    }
    void store(const QString &name, const Stamp &stamp, const T &value)
    {
        load();
        m_entries.insert(name, Entry{stamp, value});
        m_dirty = true;
    }
    // How many notes the cache holds.
    qsizetype size()
    {
        load();
        return m_entries.size();
    }
    // Drops the notes that are no longer in the subject.
    void keepOnly(const QSet<QString> &names)
    {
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
    // Writes the cache file when something changed since it was read or last written; with
    // `deferred` on the file writes' worker (readFile and load wait for it).
    void save(bool deferred = false)
    {
        if (!m_dirty)
            return;
        const QString file = cacheFileFor(m_classPath);
        if (!timelineCacheFolderReady(file)) {
            qCWarning(lcOrganizer) << Format::what << "not written: no folder for" << file;
            return;
        }
        // Replaced whole but not synced: after a crash the previous file, none, or a damaged one
        // that the next use ignores; what it lacks is read from the notes again.
        auto write = [file, subject = subject(), entries = m_entries] {
            QString why;
            if (!Format::write(file, subject, entries, &why)) {
                qCWarning(lcOrganizer) << Format::what << "not written:" << file << why;
                return false;
            }
            return true;
        };
        if (deferred) {
            m_dirty = false; // a failed write is logged; the next listing reads the notes again
            DeferredFileWrites::start(file, write);
            return;
        }
        DeferredFileWrites::waitFor(file);
        if (write())
            m_dirty = false;
    }

private:
    QString subject() const { return QFileInfo(m_classPath).absoluteFilePath(); }
    void load()
    {
        if (m_loaded)
            return;
        m_loaded = true;
        takeRead(readFile(m_classPath));
    }
    void takeRead(const FileRead &read)
    {
        if (!read.exists)
            return;
        if (!read.entries) {
            // Set aside whole: the notes are read again and the file written anew.
            qCWarning(lcOrganizer) << Format::what << "ignored:" << cacheFileFor(m_classPath) << read.why;
            m_entries.clear();
            m_dirty = true;
            return;
        }
        m_entries = *read.entries;
    }

    QString m_classPath;
    Entries m_entries;
    bool m_loaded = false;
    bool m_dirty = false;
};
