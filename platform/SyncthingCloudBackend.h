#pragma once
#include "CloudBackend.h"
#include "SyncthingConfig.h"
#include "SyncthingRest.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The container when Syncthing keeps it in step: an item is being downloaded while the local REST
// interface lists it as needed (or, while Syncthing does not answer, while Syncthing's temporary
// file for it lies beside it; a temporary file still being written counts either way), and
// it is in conflict while Syncthing's ".sync-conflict-" copies of it lie beside it (each named for
// the machine whose change it holds and dated by when that machine saved it). When no
// Syncthing answers, items are as in the plain local folder (the files on disk still tell of
// downloads and conflicts). Made on the main thread; asked from any thread: the configuration is
// fixed at construction and the REST answers are cached under a lock. The list of needed items,
// the sizes behind the download percentages, the download requests and the names of the machines
// that wrote kept versions are asked on worker threads of the backend's own: the main thread is
// answered from what came last (a kept version is named from its file name until Syncthing has
// said who wrote it) and never waits on Syncthing, other threads wait for a stale answer to be
// renewed (within the walk's limit). Each new answer is posted as
// CloudBackend::StatusChangedNotification.
class SyncthingCloudBackend : public LocalCloudBackend
{
public:
    // User defaults that override what the user's Syncthing configuration says.
    static constexpr const char *ConfigFileKey = "SyncthingConfigFile";
    static constexpr const char *AddressKey = "SyncthingAddress";
    static constexpr const char *APIKeyKey = "SyncthingAPIKey";

    // `folder` is the Syncthing folder that holds `containerRoot`.
    SyncthingCloudBackend(const QString &containerRoot, const SyncthingConfig &config,
                          const SyncthingConfig::Folder &folder);
    // Waits for the requests under way (each has a time limit).
    ~SyncthingCloudBackend() override;

    // Makes the backend for the container folder named in the user defaults when the user's
    // Syncthing configuration shares that folder (it or a folder above it), and installs it as the
    // current backend. False, with the current backend left alone, when syncing is off, there is
    // no Syncthing configuration or it does not share the container. Main thread, at launch.
    static bool installForUserContainer();
    // The same decision for a given container root and configuration file; null when not shared.
    static std::unique_ptr<SyncthingCloudBackend> forContainer(const QString &containerRoot,
                                                               const QString &configPath);

    QString folderId() const { return m_folder.id; }
    const SyncthingRest &rest() const { return m_rest; }

    bool isDownloaded(const QString &path, bool *ok) const override;
    bool isDownloading(const QString &path, bool *ok) const override;
    bool hasUnresolvedConflicts(const QString &path, bool *ok) const override;
    // Syncthing fetches everything on its own; a request moves the item to the front of its queue.
    bool startDownloadingUbiquitousItem(const QString &path) override;
    // While Syncthing writes an item, how much of its temporary file holds data, against the size
    // Syncthing's index gives the item (below 100 until the item is in place).
    std::optional<double> percentDownloaded(const QString &path) const override;
    // Syncthing keeps every item local: eviction is refused.
    bool evictUbiquitousItem(const QString &path) override;
    QList<ConflictVersion> conflictVersionsOfItem(const QString &itemPath) const override;
    std::optional<ConflictVersion> conflictVersionAtPath(const QString &path) const override;

    // Whether Syncthing answered the last time it was asked (asks when the answer is stale; on
    // the main thread the last answer is given meanwhile, false before the first one).
    bool isAnswering() const;

    // Syncthing's temporary files for an item being written, in the item's folder.
    static QStringList temporaryPathsForItem(const QString &itemPath);
    // Parses "<base>.sync-conflict-<yyyyMMdd>-<HHmmss>-<device>.<ext>": the item's file name, the
    // local time of the conflict and the device's short ID. False for other names.
    static bool parseConflictName(const QString &fileName, QString *itemName, QDateTime *when,
                                  QString *shortId);

    // Readers of the REST interface's answers (untrusted input). The folder-relative paths an
    // answer of /rest/db/need lists (one page of them), and in *entries how many entries the
    // page held; nullopt when it is no such answer.
    static std::optional<QSet<QString>> neededInAnswer(const QByteArray &body, int *entries = nullptr);
    // The name the last device in an answer of /rest/config/devices whose ID begins with
    // `shortId` has; empty when none does (or its name is empty).
    static QString deviceNameInAnswer(const QByteArray &body, const QString &shortId);
    // The short ID (seven characters) of the device that last changed the file, from an answer of
    // /rest/db/file; empty when the answer does not say.
    static QString modifiedByInAnswer(const QByteArray &body);
    // The size in bytes of the newest version of the file, from an answer of /rest/db/file;
    // nullopt when the answer does not give one.
    static std::optional<qint64> globalSizeInAnswer(const QByteArray &body);

private:
    // Path relative to the Syncthing folder, "/"-separated; empty outside it.
    QString folderRelative(const QString &path) const;
    // Whether a temporary file of Syncthing's lies beside the item; with `recentOnly` only one
    // written to lately counts.
    bool hasTemporaryFile(const QString &path, bool recentOnly) const;
    // Whether Syncthing lists the item as needed; false when it does not answer.
    bool isNeeded(const QString &path) const;
    // Starts renewing the cached needed set when it is stale and no walk is under way; off the
    // main thread waits for that walk to end. m_mutex held (by `lock`).
    void refreshLocked(QMutexLocker<QMutex> &lock) const;
    // The walk through the pages of the needed list, on a worker thread; stores what it found.
    void walkNeededList() const;
    // The size Syncthing's index gives the item, asked on a worker thread and cached.
    std::optional<qint64> globalSize(const QString &relative) const;
    void askGlobalSize(const QString &relative) const;
    // Runs `work` on the backend's worker threads.
    void startWork(std::function<void()> work) const;
    static void postStatusChanged();
    // The name of the device with that short ID. On the main thread a name Syncthing has not given
    // yet is asked on a worker and the short ID stands in meanwhile (*pending set).
    QString machineName(const QString &shortId, bool *pending) const;
    // The short ID of the device that wrote the kept version at `relative`: what Syncthing's index
    // says, else `shortIdInName`. On the main thread an index entry not known yet is asked on a
    // worker and the name's ID stands in meanwhile (*pending set).
    QString authorOf(const QString &relative, const QString &shortIdInName, bool *pending) const;
    ConflictVersion versionAt(const QString &path, const QString &itemPath, const QString &shortIdInName,
                              const QDateTime &foundAt) const;
    // Queues a lookup for the worker that asks them in turn, starting it when none runs. m_mutex held.
    void askAuthorLocked(const QString &relative) const;
    void askNameLocked(const QString &shortId) const;
    // The worker that asks the queued lookups; posts once when it has run out of them.
    void lookUpNames() const;
    // Keep what an answer said (nullopt: no answer, asked again after kSilentMs). m_mutex held.
    void storeAuthorLocked(const QString &relative, const std::optional<QByteArray> &body) const;
    void storeNameLocked(const QString &shortId, const std::optional<QByteArray> &body) const;
    // Whether Syncthing answered before and has since stopped answering (nothing is worth asking).
    bool knownSilentLocked() const { return m_askedOnce && !m_answering; }
    QString fileRequest(const QString &relative) const;

    const SyncthingConfig m_config;
    const SyncthingConfig::Folder m_folder;
    const QString m_folderRoot; // m_folder.path with links resolved
    const SyncthingRest m_rest;

    mutable QMutex m_mutex;
    mutable QWaitCondition m_walked;   // signalled when a walk ends
    mutable bool m_walking = false;    // a walk is under way
    mutable QSet<QString> m_needed;    // folder-relative paths
    mutable QDeadlineTimer m_fresh{0}; // the cache is good until this expires
    mutable bool m_answering = false;
    mutable bool m_askedOnce = false;
    mutable int m_misses = 0; // refreshes in a row without a whole answer, while answering
    mutable QHash<QString, QString> m_namesFromRest; // short ID -> device name (the ID when it has none)
    // Folder-relative path of a kept version -> the short ID of the device Syncthing's index says
    // wrote it (empty when the index does not say).
    mutable QHash<QString, QString> m_authors;
    // Lookups waiting for the worker or under way (paths and short IDs), and those Syncthing did not
    // answer ("file:<path>", "device:<ID>"), not asked again until their timer expires.
    mutable QStringList m_authorQueue, m_nameQueue;
    mutable QSet<QString> m_authorsAsked, m_namesAsked;
    mutable QHash<QString, QDeadlineTimer> m_unanswered;
    mutable bool m_lookingUp = false; // the worker of lookUpNames runs
    // Folder-relative path -> its size in Syncthing's index (bytes), for items being written;
    // asked once per item (again after kSizeRetryMs when it did not come).
    mutable QHash<QString, qint64> m_globalSizes;
    mutable QHash<QString, QDeadlineTimer> m_sizeAsked;
    mutable std::atomic<bool> m_stopping{false};
    mutable QThreadPool m_workers; // last member: waited for first when the backend goes
};
