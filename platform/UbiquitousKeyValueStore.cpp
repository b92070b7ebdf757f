/*
 * Keeps a dictionary in memory and reconciles it with a property-list file by a three-way merge.
 * Setters touch only m_values and m_pending; readers load the file on first use and lay the
 * pending keys over it. synchronize() reads the file again under a lock file, compares it with
 * m_lastDisk to find foreign changes, applies the pending keys and writes the result. One
 * non-recursive mutex guards this state, so the methods ending in Locked expect it to be held
 * already.
 */
#include "UbiquitousKeyValueStore.h"

#include "CloudBackend.h"
#include "FileCoordinator.h"
#include "PlatformLog.h"
#include "PropertyList.h"
#include "UserFolders.h"

#include <QFileInfo>
#include <QLockFile>
#include <QMutexLocker>

namespace {

// In milliseconds. synchronize() waits this long with m_mutex held, so other threads' calls on the
// store wait too.
constexpr int kLockWaitMs = 10000;

// Reads the store's file: an absent file is an empty store; anything that is not a property-list
// dictionary is refused so that it is never overwritten by what we know.
std::optional<QVariantMap> readStoreFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return QVariantMap();
    QString reason;
    std::optional<QVariantMap> read = PropertyList::readDictionary(path, &reason);
    if (!read)
        qCWarning(lcPlatform) << "key-value store file unreadable, left as it is:" << path << reason;
    return read;
}

} // namespace

UbiquitousKeyValueStore::UbiquitousKeyValueStore(const QString &filePath, QObject *parent)
    : QObject(parent), m_filePath(filePath)
{
}

QString UbiquitousKeyValueStore::defaultStorePath()
{
    // A container root that is not an existing folder counts as syncing being off. An empty
    // result, when there is no support folder either, makes the store memory-only.
    const QString root = CloudBackend::current().containerRoot();
    if (!root.isEmpty() && QFileInfo(root).isDir())
        return root + QLatin1Char('/') + QLatin1String(ContainerFileName);
    const QString support = UserFolders::supportFolder();
    return support.isEmpty() ? QString() : support + QLatin1Char('/') + QLatin1String(LocalFileName);
}

UbiquitousKeyValueStore &UbiquitousKeyValueStore::defaultStore()
{
    // Created with an empty path, so the first call points it at the real file below. It is not
    // deleted, so references to it stay valid during shutdown.
    static UbiquitousKeyValueStore *store = new UbiquitousKeyValueStore(QString()); // process lifetime
    const QString path = defaultStorePath();
    QMutexLocker lock(&store->m_mutex);
    if (store->m_filePath != path)
        store->repointLocked(path);
    return *store;
}

void UbiquitousKeyValueStore::repointLocked(const QString &filePath)
{
    if (!m_pending.isEmpty())
        qCWarning(lcPlatform) << "key-value store moved with unsaved keys, dropped:" << m_filePath
                              << m_pending.values();
    m_filePath = filePath;
    // With m_loaded false, the new file becomes a fresh starting point, and its differences from
    // the old one are not reported as external changes.
    m_loaded = false;
    m_values.clear();
    m_lastDisk.clear();
    m_pending.clear();
}

QString UbiquitousKeyValueStore::filePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_filePath;
}

bool UbiquitousKeyValueStore::loadIfNeededLocked()
{
    if (m_loaded || m_filePath.isEmpty())
        return true;
    const std::optional<QVariantMap> disk = readStoreFile(m_filePath);
    if (!disk)
        return false;
    QVariantMap values = *disk;
    // A pending key absent from m_values was removed here. With "a" set to 1 before loading and a
    // file of a=0, b=2, readers see a=1, b=2, while m_lastDisk keeps a=0 as the file has it.
    for (const QString &key : std::as_const(m_pending)) {
        if (m_values.contains(key))
            values.insert(key, m_values.value(key));
        else
            values.remove(key);
    }
    m_values = values;
    m_lastDisk = *disk;
    m_loaded = true;
    return true;
}

QVariant UbiquitousKeyValueStore::objectForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    // The result is ignored: if the file is unreadable, the answer comes from the changes made in
    // memory, and the next read tries again.
    const_cast<UbiquitousKeyValueStore *>(this)->loadIfNeededLocked();
    return m_values.value(key);
}

QVariantMap UbiquitousKeyValueStore::dictionaryForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QVariantMap UbiquitousKeyValueStore::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    const_cast<UbiquitousKeyValueStore *>(this)->loadIfNeededLocked();
    return m_values;
}

bool UbiquitousKeyValueStore::setObjectForKey(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        // Called before the mutex is taken, because removeObjectForKey locks it itself.
        removeObjectForKey(key);
        return true;
    }
    // Refused here rather than at the next write, which it would keep failing.
    QString reason;
    if (PropertyList::toXml(value, &reason).isEmpty()) {
        qCWarning(lcPlatform) << "key-value store refuses a value without a property-list form" << key
                              << reason;
        return false;
    }
    QMutexLocker lock(&m_mutex);
    m_values.insert(key, value);
    m_pending.insert(key);
    return true;
}

void UbiquitousKeyValueStore::removeObjectForKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_values.remove(key);
    // Marked even when the key is unknown here, since the file may hold it and not be loaded yet.
    m_pending.insert(key);
}

bool UbiquitousKeyValueStore::synchronize()
{
    QStringList external;
    {
        QMutexLocker lock(&m_mutex);
        if (m_filePath.isEmpty()) {
            // Without a file there is nothing to merge with; the values themselves stay in
            // m_values.
            m_pending.clear();
            return false;
        }
        // Other processes on this machine merge through the same lock; other machines' copies
        // arrive through the sync tool, which replaces the file whole.
        QLockFile fileLock(
            FileCoordinator::lockFilePathForItem(FileCoordinator::canonicalItemPath(m_filePath)) +
            QLatin1String(".store"));
        if (!fileLock.tryLock(kLockWaitMs)) {
            qCWarning(lcPlatform) << "key-value store busy, not synchronized:" << m_filePath;
            return false;
        }
        const std::optional<QVariantMap> disk = readStoreFile(m_filePath);
        if (!disk)
            return false;

        // The first look at the file is the starting point, not a change.
        const QVariantMap &before = m_loaded ? m_lastDisk : *disk;
        QSet<QString> keys;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            keys.insert(it.key());
        for (auto it = disk->cbegin(); it != disk->cend(); ++it)
            keys.insert(it.key());
        // With before a=1, b=2, a file of a=1, c=3 and "c" pending, only "b" is reported: "a" is
        // unchanged and our own "c" wins.
        for (const QString &key : std::as_const(keys))
            if (!m_pending.contains(key) &&
                (before.contains(key) != disk->contains(key) || before.value(key) != disk->value(key)))
                external << key;
        external.sort();

        QVariantMap merged = *disk;
        for (const QString &key : std::as_const(m_pending)) {
            if (m_values.contains(key))
                merged.insert(key, m_values.value(key));
            else
                merged.remove(key);
        }
        // An unchanged dictionary is not written, which spares the sync tool a needless transfer.
        if (merged != *disk) {
            QString reason;
            if (!PropertyList::writeFile(m_filePath, merged, &reason)) {
                qCWarning(lcPlatform) << "key-value store not written:" << m_filePath << reason;
                return false;
            }
        }
        // Reached only once the file holds `merged`. After an earlier failure m_lastDisk and
        // m_pending are untouched, so the next try finds the same changes again.
        m_values = merged;
        m_lastDisk = merged;
        m_pending.clear();
        m_loaded = true;
    }
    // Emitted after the mutex and the lock file are released, so a directly connected slot can
    // call the store without deadlock.
    if (!external.isEmpty())
        emit didChangeExternally(external);
    return true;
}
