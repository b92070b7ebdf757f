#pragma once
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// Status of items in the synced container folder (the stand-in for the ubiquitous item resource
// values and download requests). The container is a plain folder that a sync tool keeps in step;
// `containerRoot()` is empty when syncing is off. One backend is current for the process; it is
// asked from the main thread, the update loop thread and presenter callbacks, so implementations
// are thread-safe.
class CloudBackend
{
public:
    // The user default that names the container folder; unset or empty means syncing is off.
    static constexpr const char *ContainerFolderKey = "CloudContainerFolder";
    // Posted on the NotificationCenter (delivered on the main thread) when a backend that asks
    // its sync tool in the background has a new answer: items' status or progress may have
    // changed, so whoever waits on an item looks again.
    static constexpr const char *StatusChangedNotification = "CloudBackendStatusChanged";

    virtual ~CloudBackend() = default;

    // Absolute path of the container root, empty when syncing is off.
    virtual QString containerRoot() const = 0;
    // Each answer is meaningless when *ok comes back false (the value could not be read).
    virtual bool isUbiquitousItem(const QString &path, bool *ok) const = 0;
    virtual bool isDownloaded(const QString &path, bool *ok) const = 0;
    virtual bool isDownloading(const QString &path, bool *ok) const = 0;
    virtual bool hasUnresolvedConflicts(const QString &path, bool *ok) const = 0;
    // Asks for the item (given by its own path, not its placeholder) to be fetched; false when
    // the request was refused.
    virtual bool startDownloadingUbiquitousItem(const QString &path) = 0;
    virtual bool evictUbiquitousItem(const QString &path) = 0;
    // How much of an item being fetched (given by its own path) is here, 0 to 100; nullopt when
    // it is not being fetched or the sync tool does not say.
    virtual std::optional<double> percentDownloaded(const QString &path) const;

    // Another machine's version of an item that the sync tool kept beside it when both changed it.
    struct ConflictVersion
    {
        QString path;     // the kept version's own file
        QString itemPath; // the item it is a version of
        QString machine;  // the name of the machine that saved it (an ID when no name is known)
        QDateTime saved;  // local time at which that machine saved it; invalid when unknown
        // The sync tool is still being asked who saved it: `machine` is what was known without
        // asking, and StatusChangedNotification is posted when the answer came (or did not).
        bool machinePending = false;

        // "<item> (<machine>, <yyyy-MM-dd HH.mm>).<ext>": the name under which the version is
        // listed and kept, so that it says whose it is and when it was found.
        QString titledFileName() const;
    };
    // The versions kept beside an item, newest first. None by default.
    virtual QList<ConflictVersion> conflictVersionsOfItem(const QString &itemPath) const;
    // What a path is when it is such a kept version; nullopt for every other path.
    virtual std::optional<ConflictVersion> conflictVersionAtPath(const QString &path) const;

    // The process-wide backend; a LocalCloudBackend until another is installed.
    static CloudBackend &current();
    // Installs a backend (tests, or a sync tool's own backend). Main thread, with no coordinated
    // work under way.
    static void setCurrent(std::unique_ptr<CloudBackend> backend);
    // Goes up by one at every setCurrent, so callers that cache the root know to ask again.
    static int generation();

    // Placeholder naming: ".<name>.icloud" stands for <name> while it is not downloaded.
    static bool isPlaceholderPath(const QString &path);         // extension exactly "icloud"
    static QString placeholderPathForItem(const QString &path); // the path itself when a placeholder
    static QString itemPathForPlaceholder(const QString &path); // empty when not a placeholder
};

// Every item that exists is local and downloaded. The container root comes from the user default
// `ContainerFolderKey` (read at each call) unless a fixed root was given.
class LocalCloudBackend : public CloudBackend
{
public:
    LocalCloudBackend() = default;
    explicit LocalCloudBackend(const QString &fixedRoot);

    QString containerRoot() const override;
    bool isUbiquitousItem(const QString &path, bool *ok) const override;
    bool isDownloaded(const QString &path, bool *ok) const override;
    bool isDownloading(const QString &path, bool *ok) const override;
    bool hasUnresolvedConflicts(const QString &path, bool *ok) const override;
    bool startDownloadingUbiquitousItem(const QString &path) override;
    bool evictUbiquitousItem(const QString &path) override;

protected:
    bool inContainer(const QString &path) const;

private:
    bool m_fixed = false;
    QString m_root;
};

// A container where items may be absent and stand only as placeholders, for tests and for trying
// the download paths without a sync tool. An item counts as not downloaded while it is marked so
// or while only its placeholder exists; `finishDownload` turns a placeholder into the item.
class SimulatedCloudBackend : public LocalCloudBackend
{
public:
    explicit SimulatedCloudBackend(const QString &root);

    bool isDownloaded(const QString &path, bool *ok) const override;
    bool isDownloading(const QString &path, bool *ok) const override;
    bool startDownloadingUbiquitousItem(const QString &path) override;
    bool evictUbiquitousItem(const QString &path) override;

    // Makes a placeholder for the item and marks it not downloaded (the item itself may stay).
    bool addPlaceholder(const QString &itemPath);
    void setDownloaded(const QString &itemPath, bool downloaded);
    // Writes the item with the given contents, removes its placeholder and marks it downloaded.
    bool finishDownload(const QString &itemPath, const QByteArray &contents);
    QStringList downloadRequests() const;
    // Paths whose status lookups fail (ok false).
    void setUnreadable(const QString &itemPath, bool unreadable);
    // How much of an item not yet downloaded has come, as the sync tool would report it.
    void setPercentDownloaded(const QString &itemPath, double percent);
    std::optional<double> percentDownloaded(const QString &path) const override;

private:
    mutable QMutex m_mutex;
    QSet<QString> m_notDownloaded;
    QSet<QString> m_unreadable;
    QHash<QString, double> m_percent;
    QStringList m_requests;
};
