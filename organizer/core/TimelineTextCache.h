#pragma once
#include <QByteArray>

#include "TimelineScanCache.h"
#include "TimelineStampedCache.h"

// The text of each note, kept apart from the listing's summaries because only a search looks at
// it: nothing is read until the first lookup, so a listing that is not searched never loads it.
// Its file lies beside the listing's cache, in a binary layout of our own.
template <> struct TimelineCacheFormat<QString>
{
    using Entries = QHash<QString, TimelineStampedEntry<QString>>;
    static constexpr const char *what = "timeline text cache";
    static QString cacheFileFor(const QString &classPath);
    static std::optional<Entries> read(const QString &file, const QString &subject, QString *why);
    static bool write(const QString &file, const QString &subject, const Entries &entries, QString *why);

    // The file's contents for a set of entries, and back; nullopt when the bytes are not a whole,
    // well-formed file of this subject (untrusted: a damaged or foreign file).
    static QByteArray encode(const QString &subject, const Entries &entries);
    static std::optional<Entries> decode(const QByteArray &bytes, const QString &subject);
};

using TimelineTextCache = TimelineStampedCache<QString>;
extern template class TimelineStampedCache<QString>;
