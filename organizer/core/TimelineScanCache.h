#pragma once
#include <QVariantMap>

#include "TimelineStampedCache.h"

// The listing's cache: per note file the few properties the timeline shows (not the text, which
// only a search reads: TimelineTextCache), as a property list of the subject, its format and the
// notes, each with its stamp.
template <> struct TimelineCacheFormat<QVariantMap>
{
    using Entries = QHash<QString, TimelineStampedEntry<QVariantMap>>;
    static constexpr const char *what = "timeline cache";
    static QString cacheFileFor(const QString &classPath);
    static std::optional<Entries> read(const QString &file, const QString &subject, QString *why);
    static bool write(const QString &file, const QString &subject, const Entries &entries, QString *why);
};

using TimelineScanCache = TimelineStampedCache<QVariantMap>;
extern template class TimelineStampedCache<QVariantMap>;
