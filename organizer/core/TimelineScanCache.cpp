#include "TimelineScanCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include "OrganizerLog.h"
#include "PropertyList.h"

namespace {

// 2: the notes' texts are kept apart (TimelineTextCache); a cache of 1 that holds them is rebuilt.
constexpr qint64 kFormat = 2;

const QString kSubjectKey = QStringLiteral("subject");
const QString kFormatKey = QStringLiteral("format");
const QString kNotesKey = QStringLiteral("notes");
const QString kSizeKey = QStringLiteral("size");
const QString kModifiedKey = QStringLiteral("modified");
const QString kPropertiesKey = QStringLiteral("properties");

bool isInteger(const QVariant &value)
{
    return value.typeId() == QMetaType::LongLong;
}

} // namespace

std::optional<TimelineScanCache::Stamp> TimelineScanCache::stampOf(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Stamp{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec)};
}

TimelineScanCache::TimelineScanCache(const QString &classPath) : m_classPath(classPath) {}

QString TimelineScanCache::cacheFileFor(const QString &classPath)
{
    // A relative XDG_CACHE_HOME is invalid and ignored, as the XDG base directory rules say.
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QLatin1String("/.cache");
    const QByteArray key =
        QCryptographicHash::hash(QFileInfo(classPath).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
            .toHex();
    return QDir::cleanPath(base) + QStringLiteral("/com.Quorvane.TonequillMac/TimelineCache/") +
           QString::fromLatin1(key) + QStringLiteral(".xml");
}

void TimelineScanCache::load()
{
    m_loaded = true;
    const QString file = cacheFileFor(m_classPath);
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    QString why;
    const std::optional<QVariantMap> root = PropertyList::readDictionary(file, &why);
    // Anything unexpected and the whole file is set aside: the notes are read again and it is
    // written anew.
    auto ignore = [&](const QString &reason) {
        qCWarning(lcOrganizer) << "timeline cache ignored:" << file << reason;
        m_entries.clear();
        m_dirty = true;
    };
    if (!root)
        return ignore(why);
    if (root->value(kFormatKey) != QVariant(kFormat) ||
        root->value(kSubjectKey).toString() != QFileInfo(m_classPath).absoluteFilePath() ||
        root->value(kNotesKey).typeId() != QMetaType::QVariantMap)
        return ignore(QStringLiteral("not this subject's cache"));
    const QVariantMap notes = root->value(kNotesKey).toMap();
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        if (it.value().typeId() != QMetaType::QVariantMap || !isInteger(entry.value(kSizeKey)) ||
            !isInteger(entry.value(kModifiedKey)) ||
            entry.value(kPropertiesKey).typeId() != QMetaType::QVariantMap)
            return ignore(QStringLiteral("a damaged entry for %1").arg(it.key()));
        m_entries.insert(
            it.key(), Entry{Stamp{entry.value(kSizeKey).toLongLong(), entry.value(kModifiedKey).toLongLong()},
                            entry.value(kPropertiesKey).toMap()});
    }
}

std::optional<QVariantMap> TimelineScanCache::lookup(const QString &name, const Stamp &stamp)
{
    if (!m_loaded)
        load();
    const auto it = m_entries.constFind(name);
    if (it == m_entries.cend() || !(it->stamp == stamp))
        return std::nullopt;
    return it->properties;
}

void TimelineScanCache::store(const QString &name, const Stamp &stamp, const QVariantMap &properties)
{
    if (!m_loaded)
        load();
    m_entries.insert(name, Entry{stamp, properties});
    m_dirty = true;
}

void TimelineScanCache::keepOnly(const QSet<QString> &names)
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

void TimelineScanCache::save()
{
    if (!m_dirty)
        return;
    const QString file = cacheFileFor(m_classPath);
    // The summaries hold the notes' titles: the folders are the user's alone.
    const QFileInfo folder(file);
    const QString own = folder.absoluteDir().absolutePath();
    const QString top = QFileInfo(own).absolutePath();
    if (!QDir().mkpath(own) ||
        !QFile::setPermissions(top, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCWarning(lcOrganizer) << "timeline cache not written: no folder for" << file;
        return;
    }
    QVariantMap notes;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        notes.insert(it.key(), QVariantMap{{kSizeKey, it->stamp.size},
                                           {kModifiedKey, it->stamp.modified},
                                           {kPropertiesKey, it->properties}});
    }
    const QVariantMap root{
        {kFormatKey, kFormat}, {kSubjectKey, QFileInfo(m_classPath).absoluteFilePath()}, {kNotesKey, notes}};
    QString why;
    // Replaced whole but not synced: after a crash the previous cache, none, or a damaged one that
    // the next listing ignores; what it lacks is read from the notes again.
    if (!PropertyList::writeFile(file, root, &why, {}, nullptr, false)) {
        qCWarning(lcOrganizer) << "timeline cache not written:" << file << why;
        return;
    }
    m_dirty = false;
}
