#pragma once
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

// A small key-value store shared by all the user's machines: one XML property list (a dictionary,
// key to property-list value) in the synced container, which the sync tool carries between
// machines. Changes are kept in memory until `synchronize()`, which merges them with the file
// (ours win for the keys we changed), writes it atomically and tells of keys that another machine
// or process changed. Usable from any thread (main, update loop, presenter queues); the signal is
// emitted on the thread that synchronizes.
class UbiquitousKeyValueStore : public QObject
{
    Q_OBJECT
public:
    // The file's name in the container root (hidden, so it is never taken for an item).
    static constexpr const char *ContainerFileName = ".UbiquitousKeyValueStore.plist";
    // Its name in the per-user support folder while syncing is off.
    static constexpr const char *LocalFileName = "UbiquitousKeyValueStore.plist";

    // A store over the given file; an empty path keeps everything in memory only.
    explicit UbiquitousKeyValueStore(const QString &filePath, QObject *parent = nullptr);

    // The process-wide store. It lies in the current container root, or in the per-user support
    // folder when syncing is off, and follows a change of container at each call (unsaved changes
    // meant for the old place are dropped then, with a log line).
    static UbiquitousKeyValueStore &defaultStore();
    static QString defaultStorePath();

    QString filePath() const;

    // Invalid when the key is not set.
    QVariant objectForKey(const QString &key) const;
    // Empty when the key is not set or its value is not a dictionary.
    QVariantMap dictionaryForKey(const QString &key) const;
    QVariantMap dictionaryRepresentation() const;

    // An invalid value removes the key. Kept in memory until the next synchronize. False (and
    // nothing kept) for a value that has no property-list form.
    bool setObjectForKey(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);

    // Reads the file, merges, and writes it when we changed something. False when the file
    // cannot be read as a dictionary (it is then left as it is) or cannot be written; our
    // changes stay pending for the next try.
    bool synchronize();

signals:
    // Keys whose value another writer of the file set, changed or removed since we last looked.
    void didChangeExternally(const QStringList &keys);

private:
    void repointLocked(const QString &filePath);
    bool loadIfNeededLocked();

    mutable QMutex m_mutex;
    QString m_filePath;
    bool m_loaded = false;   // m_values reflects the file at least once
    QVariantMap m_values;    // what answers reads: the file as last seen plus our pending changes
    QVariantMap m_lastDisk;  // the file's dictionary when last read or written
    QSet<QString> m_pending; // keys set or removed here since the last successful synchronize
};
