/*
 * Stores the properties of a subject's notes as a property list and reads them back for
 * TimelineStampedCache, which decides when to do either. The root holds the format, the subject's
 * path and a map from note name to size, modification time and properties. Reading is all or
 * nothing: a wrong header or one malformed entry gives no entries and sets why, which must not be
 * null.
 */
#include "TimelineScanCache.h"

#include <QCryptographicHash>
#include <QDir>

#include "PropertyList.h"

namespace {

// 2: the notes' texts are kept apart (TimelineTextCache); a cache of 1 that holds them is rebuilt.
constexpr qint64 kFormat = 2;

// Both read and write use these keys, so changing one makes existing cache files unreadable.
const QString kSubjectKey = QStringLiteral("subject");
const QString kFormatKey = QStringLiteral("format");
const QString kNotesKey = QStringLiteral("notes");
const QString kSizeKey = QStringLiteral("size");
const QString kModifiedKey = QStringLiteral("modified");
const QString kPropertiesKey = QStringLiteral("properties");

// Checks the stored type and does not convert, so a number kept as text, or a missing key, counts
// as damage and not as 0.
bool isInteger(const QVariant &value)
{
    return value.typeId() == QMetaType::LongLong;
}

} // namespace

// The header declares this instantiation extern; the one here supplies the code for the other
// users.
template class TimelineStampedCache<QVariantMap>;

QString TimelineCacheFormat<QVariantMap>::cacheFileFor(const QString &classPath)
{
    // A relative XDG_CACHE_HOME is invalid and ignored, as the XDG base directory rules say.
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QLatin1String("/.cache");
    // Hashing the absolute path gives a relative and an absolute spelling of one folder the same
    // file name. A folder that is moved or renamed gets a new name and starts with an empty cache.
    const QByteArray key =
        QCryptographicHash::hash(QFileInfo(classPath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex();
    return QDir::cleanPath(base) + QStringLiteral("/com.Quorvane.TonequillMac/TimelineCache/") +
           QString::fromLatin1(key) + QStringLiteral(".xml");
}

std::optional<TimelineCacheFormat<QVariantMap>::Entries>
TimelineCacheFormat<QVariantMap>::read(const QString &file, const QString &subject, QString *why)
{
    const std::optional<QVariantMap> root = PropertyList::readDictionary(file, why);
    if (!root)
        return std::nullopt;
    // The subject is compared as well as the format, since the file name carries only a hash of
    // the path.
    if (root->value(kFormatKey) != QVariant(kFormat) || root->value(kSubjectKey).toString() != subject ||
        root->value(kNotesKey).typeId() != QMetaType::QVariantMap) {
        *why = QStringLiteral("not this subject's cache");
        return std::nullopt;
    }
    const QVariantMap notes = root->value(kNotesKey).toMap();
    Entries entries;
    entries.reserve(notes.size());
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        // toMap gives an empty map for a value of another type, so the type of the value itself is
        // checked too.
        if (it.value().typeId() != QMetaType::QVariantMap || !isInteger(entry.value(kSizeKey)) ||
            !isInteger(entry.value(kModifiedKey)) ||
            entry.value(kPropertiesKey).typeId() != QMetaType::QVariantMap) {
            *why = QStringLiteral("a damaged entry for %1").arg(it.key());
            return std::nullopt;
        }
        entries.insert(it.key(), {TimelineStamp{entry.value(kSizeKey).toLongLong(),
                                                entry.value(kModifiedKey).toLongLong()},
                                  entry.value(kPropertiesKey).toMap()});
    }
    return entries;
}

bool TimelineCacheFormat<QVariantMap>::write(const QString &file, const QString &subject,
                                             const Entries &entries, QString *why)
{
    QVariantMap notes;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        notes.insert(it.key(), QVariantMap{{kSizeKey, it->stamp.size},
                                           {kModifiedKey, it->stamp.modified},
                                           {kPropertiesKey, it->value}});
    }
    const QVariantMap root{{kFormatKey, kFormat}, {kSubjectKey, subject}, {kNotesKey, notes}};
    return PropertyList::writeFile(file, root, why, {}, nullptr, false);
}
