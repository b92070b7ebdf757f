#include "SyncthingCloudBackend.h"

#include "NotificationCenter.h"
#include "PlatformLog.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QUrlQuery>
#include <algorithm>
#include <limits>
#include <sys/stat.h>

namespace {

// How long an answer of Syncthing's stands before it is asked again, and how long a Syncthing
// that did not answer is left alone. Both keep the status calls of a folder listing to one request.
constexpr int kFreshMs = 1000;
constexpr int kSilentMs = 5000;
// One request's limit: a Syncthing that is this slow to answer a small request is taken as busy.
constexpr int kRequestMs = 1500;
// How long a lookup of who wrote a kept version (or of a device's name) is asked again while
// Syncthing takes each request past its limit; one request's limit at a time, so that the backend
// still stops at once.
constexpr int kLookupPatienceMs = 20000;
// The needed list is asked a page at a time: Syncthing answers a small page quickly even on a
// busy machine, where one page holding every needed item of a large folder can take longer than
// a request may. The whole walk through the pages has a limit of its own.
constexpr int kNeedPerPage = 500;
constexpr int kNeedWalkMs = 4000;
// A Syncthing that answered before and then misses this many refreshes in a row (a busy moment)
// is taken for gone; until then its last answer stands.
constexpr int kMissesBeforeSilent = 3;
// An item's size that did not come is asked again after this long.
constexpr int kSizeRetryMs = 1000;
// Syncthing keeps the temporary file of a pull that was cut short, to resume from it later. One
// that nothing wrote to for this long, of an item an answering Syncthing does not list as needed,
// is such a leftover and not an item arriving (within this time the needed list has been renewed).
constexpr qint64 kLeftoverTemporaryMs = 10000;

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

SyncthingRest restFor(const SyncthingConfig &config)
{
    return SyncthingRest(config.guiAddress, config.apiKey, config.guiTls,
                         config.home + QStringLiteral("/https-cert.pem"));
}

QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

SyncthingCloudBackend::SyncthingCloudBackend(const QString &containerRoot, const SyncthingConfig &config,
                                             const SyncthingConfig::Folder &folder)
    : LocalCloudBackend(containerRoot), m_config(config), m_folder(folder),
      m_folderRoot(resolved(folder.path)), m_rest(restFor(config))
{
    // The walk, the lookups of who wrote kept versions and one other request (a download, a size)
    // may run side by side.
    m_workers.setMaxThreadCount(3);
    m_workers.setExpiryTimeout(30000);
}

SyncthingCloudBackend::~SyncthingCloudBackend()
{
    m_stopping = true;
    m_workers.waitForDone();
}

void SyncthingCloudBackend::startWork(std::function<void()> work) const
{
    m_workers.start(std::move(work));
}

void SyncthingCloudBackend::postStatusChanged()
{
    if (QCoreApplication::instance())
        NotificationCenter::defaultCenter().postNotificationNameObject(
            QString::fromLatin1(CloudBackend::StatusChangedNotification));
}

std::unique_ptr<SyncthingCloudBackend> SyncthingCloudBackend::forContainer(const QString &containerRoot,
                                                                           const QString &configPath)
{
    if (containerRoot.isEmpty() || configPath.isEmpty())
        return nullptr;
    const std::optional<SyncthingConfig> config = SyncthingConfig::read(configPath);
    if (!config)
        return nullptr;
    const SyncthingConfig::Folder *folder = config->folderHolding(containerRoot);
    if (!folder) {
        qCInfo(lcPlatform) << "Syncthing does not share the container folder; it is used as a plain folder"
                           << containerRoot;
        return nullptr;
    }
    qCInfo(lcPlatform) << "container folder kept in step by Syncthing folder" << folder->id;
    return std::make_unique<SyncthingCloudBackend>(containerRoot, *config, *folder);
}

bool SyncthingCloudBackend::installForUserContainer()
{
    const QString root = LocalCloudBackend().containerRoot();
    if (root.isEmpty())
        return false;
    UserDefaults &defaults = UserDefaults::standard();
    QString configPath = defaults.stringForKey(QString::fromLatin1(ConfigFileKey));
    if (configPath.isEmpty())
        configPath = SyncthingConfig::userConfigPath();
    if (configPath.isEmpty())
        return false;
    const std::optional<SyncthingConfig> read = SyncthingConfig::read(configPath);
    if (!read)
        return false;
    SyncthingConfig config = *read;
    const QString address = defaults.stringForKey(QString::fromLatin1(AddressKey));
    if (!address.isEmpty())
        config.guiAddress = address;
    const QString key = defaults.stringForKey(QString::fromLatin1(APIKeyKey));
    if (!key.isEmpty())
        config.apiKey = key.toUtf8();
    const SyncthingConfig::Folder *folder = config.folderHolding(root);
    if (!folder) {
        qCInfo(lcPlatform) << "Syncthing does not share the container folder; it is used as a plain folder"
                           << root;
        return false;
    }
    qCInfo(lcPlatform) << "container folder kept in step by Syncthing folder" << folder->id;
    auto backend = std::make_unique<SyncthingCloudBackend>(root, config, *folder);
    backend->isAnswering(); // the first walk starts now, so its answer is there when windows ask
    CloudBackend::setCurrent(std::move(backend));
    return true;
}

QString SyncthingCloudBackend::folderRelative(const QString &path) const
{
    const QString item = resolved(path);
    if (!item.startsWith(m_folderRoot + QLatin1Char('/')))
        return {};
    return item.mid(m_folderRoot.size() + 1);
}

QStringList SyncthingCloudBackend::temporaryPathsForItem(const QString &itemPath)
{
    const QFileInfo info(itemPath);
    const QString name = info.fileName();
    return {info.dir().filePath(QStringLiteral(".syncthing.") + name + QStringLiteral(".tmp")),
            info.dir().filePath(QStringLiteral("~syncthing~") + name + QStringLiteral(".tmp"))};
}

bool SyncthingCloudBackend::hasTemporaryFile(const QString &path, bool recentOnly) const
{
    const QStringList temporaries = temporaryPathsForItem(path);
    const QDateTime since = QDateTime::currentDateTimeUtc().addMSecs(-kLeftoverTemporaryMs);
    return std::any_of(temporaries.cbegin(), temporaries.cend(), [&](const QString &temporary) {
        const QFileInfo info(temporary);
        return info.exists() && (!recentOnly || info.lastModified().toUTC() >= since);
    });
}

void SyncthingCloudBackend::refreshLocked(QMutexLocker<QMutex> &lock) const
{
    if (m_askedOnce && !m_fresh.hasExpired())
        return;
    if (!m_walking && !m_stopping) {
        m_walking = true;
        startWork([this] { walkNeededList(); });
    }
    // The main thread goes on with the last answer; the new one is posted when it comes.
    if (onMainThread())
        return;
    while (m_walking)
        m_walked.wait(lock.mutex());
}

void SyncthingCloudBackend::walkNeededList() const
{
    QString why;
    QSet<QString> needed;
    bool complete = false;
    const QDeadlineTimer walk(kNeedWalkMs);
    for (int page = 1; !walk.hasExpired() && !m_stopping; ++page) {
        const std::optional<QByteArray> body =
            m_rest.get(QStringLiteral("/rest/db/need?folder=") + encoded(m_folder.id) +
                           QStringLiteral("&page=%1&perpage=%2").arg(page).arg(kNeedPerPage),
                       int(std::min<qint64>(kRequestMs, std::max<qint64>(1, walk.remainingTime()))), &why);
        int entries = 0;
        const std::optional<QSet<QString>> onPage = body ? neededInAnswer(*body, &entries) : std::nullopt;
        if (!onPage) {
            if (body)
                why = QStringLiteral("not a list of needed items");
            break;
        }
        needed.unite(*onPage);
        // A page that is not full is the last one. Past the last page Syncthing answers empty
        // lists, so a list that grew while it was walked still ends.
        if (entries < kNeedPerPage) {
            complete = true;
            break;
        }
    }
    if (!complete && why.isEmpty())
        why = QStringLiteral("the needed list did not come in time");

    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        const bool was = m_answering;
        const bool first = !m_askedOnce;
        const QSet<QString> before = m_needed;
        m_askedOnce = true;
        if (complete) {
            m_answering = true;
            m_misses = 0;
            m_needed = needed;
            m_fresh.setRemainingTime(kFreshMs);
        } else if (was && ++m_misses < kMissesBeforeSilent) {
            // A busy moment: what was needed before (and whatever pages came now) is still taken
            // as arriving, so that waits for those items go on; asked again soon.
            m_needed.unite(needed);
            m_fresh.setRemainingTime(kFreshMs);
            qCInfo(lcPlatform) << "Syncthing was slow to answer; its last answer stands:" << why;
        } else {
            m_answering = false;
            m_misses = 0;
            m_needed.clear();
            m_fresh.setRemainingTime(kSilentMs);
        }
        if (first || was != m_answering) {
            if (m_answering)
                qCInfo(lcPlatform) << "Syncthing answers for folder" << m_folder.id;
            else
                qCWarning(lcPlatform) << "Syncthing does not answer; items still arriving are not waited for"
                                      << "and the container is used as a plain folder:" << why;
        }
        changed = first || was != m_answering || before != m_needed;
        m_walking = false;
        m_walked.wakeAll();
    }
    if (changed && !m_stopping)
        postStatusChanged();
}

std::optional<QSet<QString>> SyncthingCloudBackend::neededInAnswer(const QByteArray &body, int *entries)
{
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    if (answer.isEmpty())
        return std::nullopt;
    QSet<QString> needed;
    int count = 0;
    for (const char *list : {"progress", "queued", "rest"}) {
        const QJsonArray items = answer.value(QLatin1String(list)).toArray();
        count += int(std::min<qsizetype>(items.size(), std::numeric_limits<int>::max() - count));
        for (const QJsonValue &entry : items)
            needed.insert(entry.toObject().value(QLatin1String("name")).toString());
    }
    if (entries)
        *entries = count;
    return needed;
}

QString SyncthingCloudBackend::deviceNameInAnswer(const QByteArray &body, const QString &shortId)
{
    QString name;
    if (shortId.isEmpty())
        return name;
    for (const QJsonValue &device : QJsonDocument::fromJson(body).array()) {
        const QJsonObject object = device.toObject();
        if (object.value(QLatin1String("deviceID")).toString().startsWith(shortId))
            name = object.value(QLatin1String("name")).toString();
    }
    return name;
}

QString SyncthingCloudBackend::modifiedByInAnswer(const QByteArray &body)
{
    const QJsonObject global =
        QJsonDocument::fromJson(body).object().value(QLatin1String("global")).toObject();
    return global.value(QLatin1String("modifiedBy")).toString().left(7);
}

std::optional<qint64> SyncthingCloudBackend::globalSizeInAnswer(const QByteArray &body)
{
    const QJsonValue size = QJsonDocument::fromJson(body)
                                .object()
                                .value(QLatin1String("global"))
                                .toObject()
                                .value(QLatin1String("size"));
    if (!size.isDouble() || size.toDouble() < 0 || size.toDouble() > 9.0e15)
        return std::nullopt;
    return qint64(size.toDouble());
}

std::optional<double> SyncthingCloudBackend::percentDownloaded(const QString &path) const
{
    const QString relative = folderRelative(path);
    if (relative.isEmpty())
        return std::nullopt;
    // Syncthing may give the temporary file its full length at once and fill it in blocks, so
    // what counts is the space that holds data.
    qint64 written = -1;
    for (const QString &temporary : temporaryPathsForItem(path)) {
        struct stat info;
        if (::stat(QFile::encodeName(temporary).constData(), &info) == 0 && S_ISREG(info.st_mode))
            written = std::min<qint64>(qint64(info.st_blocks) * 512, qint64(info.st_size));
    }
    if (written < 0) {
        QMutexLocker lock(&m_mutex);
        m_globalSizes.remove(relative); // asked afresh when the item is written again
        m_sizeAsked.remove(relative);
        return std::nullopt;
    }
    const std::optional<qint64> size = globalSize(relative);
    if (!size || *size <= 0)
        return std::nullopt;
    return std::min(99.0, 100.0 * double(written) / double(*size));
}

std::optional<qint64> SyncthingCloudBackend::globalSize(const QString &relative) const
{
    {
        QMutexLocker lock(&m_mutex);
        const auto known = m_globalSizes.constFind(relative);
        if (known != m_globalSizes.cend())
            return *known;
        if (onMainThread()) {
            // Asked on a worker; the size is there at a later check, and its arrival is posted.
            const auto asked = m_sizeAsked.constFind(relative);
            if ((asked == m_sizeAsked.cend() || asked->hasExpired()) && !m_stopping) {
                m_sizeAsked.insert(relative, QDeadlineTimer(kSizeRetryMs + kRequestMs));
                startWork([this, relative] { askGlobalSize(relative); });
            }
            return std::nullopt;
        }
    }
    askGlobalSize(relative);
    QMutexLocker lock(&m_mutex);
    const auto known = m_globalSizes.constFind(relative);
    return known != m_globalSizes.cend() ? std::optional<qint64>(*known) : std::nullopt;
}

void SyncthingCloudBackend::askGlobalSize(const QString &relative) const
{
    const std::optional<QByteArray> body =
        m_rest.get(QStringLiteral("/rest/db/file?folder=") + encoded(m_folder.id) + QStringLiteral("&file=") +
                       encoded(relative),
                   kRequestMs);
    const std::optional<qint64> size = body ? globalSizeInAnswer(*body) : std::nullopt;
    if (!size)
        return;
    {
        QMutexLocker lock(&m_mutex);
        // Kept while the item is being written; an item written again later is asked again.
        if (m_globalSizes.size() > 1000) {
            m_globalSizes.clear();
            m_sizeAsked.clear();
        }
        m_globalSizes.insert(relative, *size);
    }
    if (!m_stopping)
        postStatusChanged();
}

bool SyncthingCloudBackend::isNeeded(const QString &path) const
{
    const QString relative = folderRelative(path);
    if (relative.isEmpty())
        return false;
    QMutexLocker lock(&m_mutex);
    refreshLocked(lock);
    return m_needed.contains(relative);
}

bool SyncthingCloudBackend::isAnswering() const
{
    QMutexLocker lock(&m_mutex);
    refreshLocked(lock);
    return m_answering;
}

bool SyncthingCloudBackend::isDownloading(const QString &path, bool *ok) const
{
    const bool needed = inContainer(path) && isNeeded(path);
    bool answering = false;
    {
        QMutexLocker lock(&m_mutex);
        answering = m_answering;
    }
    // While Syncthing answers, its needed list decides; a temporary file only bridges the moment
    // before the list is renewed.
    const bool arriving = needed || hasTemporaryFile(path, answering);
    if (ok)
        *ok = arriving || QFileInfo::exists(path);
    return arriving;
}

bool SyncthingCloudBackend::isDownloaded(const QString &path, bool *ok) const
{
    // An item whose newer version is on its way is not ready yet: opening the old one now would
    // only make a conflict later.
    if (isDownloading(path, nullptr)) {
        if (ok)
            *ok = true;
        return false;
    }
    return LocalCloudBackend::isDownloaded(path, ok);
}

bool SyncthingCloudBackend::hasUnresolvedConflicts(const QString &path, bool *ok) const
{
    if (ok)
        *ok = QFileInfo::exists(path);
    return !conflictVersionsOfItem(path).isEmpty();
}

bool SyncthingCloudBackend::startDownloadingUbiquitousItem(const QString &path)
{
    if (!inContainer(path))
        return false;
    const QString relative = folderRelative(path);
    if (!relative.isEmpty() && isNeeded(path)) {
        auto ask = [this, relative] {
            QString why;
            if (!m_rest.request("POST",
                                QStringLiteral("/rest/db/prio?folder=") + encoded(m_folder.id) +
                                    QStringLiteral("&file=") + encoded(relative),
                                QByteArray(), kRequestMs, &why))
                qCInfo(lcPlatform) << "Syncthing did not take the item first" << relative << why;
        };
        // Syncthing fetches the item either way: the main thread does not wait for it to agree.
        if (onMainThread())
            startWork(std::move(ask));
        else
            ask();
    }
    return true;
}

bool SyncthingCloudBackend::evictUbiquitousItem(const QString &path)
{
    qCInfo(lcPlatform) << "Syncthing keeps every item on this machine; not evicted" << path;
    return false;
}

bool SyncthingCloudBackend::parseConflictName(const QString &fileName, QString *itemName, QDateTime *when,
                                              QString *shortId)
{
    // Syncthing puts the marker before the last extension: "Week 1.sync-conflict-20261214-
    // 214000-ABCDEF7.tonequill". Older versions wrote no device ID.
    static const QRegularExpression pattern(
        QStringLiteral("^(.*)\\.sync-conflict-(\\d{8}-\\d{6})(?:-([A-Z2-7]{7}))?(\\.[^.]*)?$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch() || match.captured(1).isEmpty())
        return false;
    if (itemName)
        *itemName = match.captured(1) + match.captured(4);
    if (when)
        *when = QDateTime::fromString(match.captured(2), QStringLiteral("yyyyMMdd-HHmmss"));
    if (shortId)
        *shortId = match.captured(3);
    return true;
}

QString SyncthingCloudBackend::fileRequest(const QString &relative) const
{
    return QStringLiteral("/rest/db/file?folder=") + encoded(m_folder.id) + QStringLiteral("&file=") +
           encoded(relative);
}

void SyncthingCloudBackend::askAuthorLocked(const QString &relative) const
{
    if (m_authorsAsked.contains(relative))
        return;
    m_authorsAsked.insert(relative);
    m_authorQueue << relative;
    if (!m_lookingUp) {
        m_lookingUp = true;
        startWork([this] { lookUpNames(); });
    }
}

void SyncthingCloudBackend::askNameLocked(const QString &shortId) const
{
    if (m_namesAsked.contains(shortId))
        return;
    m_namesAsked.insert(shortId);
    m_nameQueue << shortId;
    if (!m_lookingUp) {
        m_lookingUp = true;
        startWork([this] { lookUpNames(); });
    }
}

void SyncthingCloudBackend::storeAuthorLocked(const QString &relative,
                                              const std::optional<QByteArray> &body) const
{
    m_authorsAsked.remove(relative);
    if (!body) {
        m_unanswered.insert(QStringLiteral("file:") + relative, QDeadlineTimer(kSilentMs));
        return;
    }
    // A kept version keeps its author, but the copies come and go: a long session does not
    // gather them without end.
    if (m_authors.size() > 1000)
        m_authors.clear();
    m_unanswered.remove(QStringLiteral("file:") + relative);
    m_authors.insert(relative, modifiedByInAnswer(*body));
}

void SyncthingCloudBackend::storeNameLocked(const QString &shortId,
                                            const std::optional<QByteArray> &body) const
{
    m_namesAsked.remove(shortId);
    if (!body) {
        m_unanswered.insert(QStringLiteral("device:") + shortId, QDeadlineTimer(kSilentMs));
        return;
    }
    const QString name = deviceNameInAnswer(*body, shortId);
    m_unanswered.remove(QStringLiteral("device:") + shortId);
    m_namesFromRest.insert(shortId, name.isEmpty() ? shortId : name);
}

void SyncthingCloudBackend::lookUpNames() const
{
    bool changed = false;
    // Once a request goes unanswered the rest are not asked this time: each would wait as long.
    bool silent = false;
    for (;;) {
        QString relative, shortId;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_authorQueue.isEmpty()) {
                relative = m_authorQueue.takeFirst();
            } else if (!m_nameQueue.isEmpty()) {
                shortId = m_nameQueue.takeFirst();
            } else {
                m_lookingUp = false;
                break;
            }
        }
        silent = silent || m_stopping;
        const QString path =
            relative.isEmpty() ? QStringLiteral("/rest/config/devices") : fileRequest(relative);
        std::optional<QByteArray> body;
        if (!silent) {
            QString why;
            // Nothing waits for this answer but the name shown meanwhile: a Syncthing busy for
            // longer than one request's limit is asked again, within the lookup's patience, and the
            // version stays waiting for its name until then.
            const QDeadlineTimer patience(kLookupPatienceMs);
            do {
                body = m_rest.get(path, kRequestMs, &why);
            } while (!body && why == QLatin1String(SyncthingRest::NoAnswerInTime) && !patience.hasExpired() &&
                     !m_stopping);
            if (!body) {
                qCInfo(lcPlatform) << "Syncthing did not answer"
                                   << (relative.isEmpty() ? "for the device list"
                                                          : "who wrote a kept version")
                                   << why;
                silent = true;
            }
        }
        QMutexLocker lock(&m_mutex);
        if (!relative.isEmpty()) {
            storeAuthorLocked(relative, body);
            // The writer's name, when the configuration read at launch does not have it, is the
            // next thing to ask.
            const QString author = m_authors.value(relative);
            if (!author.isEmpty() && m_config.deviceNameForShortId(author).isEmpty() &&
                !m_namesFromRest.contains(author))
                askNameLocked(author);
        } else {
            storeNameLocked(shortId, body);
        }
        changed = true;
    }
    if (changed && !m_stopping)
        postStatusChanged();
}

QString SyncthingCloudBackend::machineName(const QString &shortId, bool *pending) const
{
    if (shortId.isEmpty())
        return QStringLiteral("another computer");
    const QString name = m_config.deviceNameForShortId(shortId);
    if (!name.isEmpty())
        return name;
    {
        QMutexLocker lock(&m_mutex);
        const auto known = m_namesFromRest.constFind(shortId);
        if (known != m_namesFromRest.cend())
            return *known;
        const auto unanswered = m_unanswered.constFind(QStringLiteral("device:") + shortId);
        if (knownSilentLocked() || m_stopping ||
            (unanswered != m_unanswered.cend() && !unanswered->hasExpired()))
            return shortId;
        if (onMainThread()) {
            askNameLocked(shortId);
            *pending = true;
            return shortId;
        }
    }
    // A device added after launch: Syncthing's running configuration knows it.
    const std::optional<QByteArray> body = m_rest.get(QStringLiteral("/rest/config/devices"), kRequestMs);
    QMutexLocker lock(&m_mutex);
    storeNameLocked(shortId, body);
    return m_namesFromRest.value(shortId, shortId);
}

QString SyncthingCloudBackend::authorOf(const QString &relative, const QString &shortIdInName,
                                        bool *pending) const
{
    const bool mainThread = onMainThread();
    if (!mainThread)
        isAnswering(); // waits for a walk under way, so that a Syncthing just started is asked
    {
        QMutexLocker lock(&m_mutex);
        const auto known = m_authors.constFind(relative);
        if (known != m_authors.cend())
            return known->isEmpty() ? shortIdInName : *known;
        const auto unanswered = m_unanswered.constFind(QStringLiteral("file:") + relative);
        if (knownSilentLocked() || m_stopping ||
            (unanswered != m_unanswered.cend() && !unanswered->hasExpired()))
            return shortIdInName;
        if (mainThread) {
            // Before Syncthing's first answer too: the lookup fails on its own if it is not there.
            askAuthorLocked(relative);
            *pending = true;
            return shortIdInName;
        }
    }
    const std::optional<QByteArray> body = m_rest.get(fileRequest(relative), kRequestMs);
    QMutexLocker lock(&m_mutex);
    storeAuthorLocked(relative, body);
    const QString author = m_authors.value(relative);
    return author.isEmpty() ? shortIdInName : author;
}

CloudBackend::ConflictVersion SyncthingCloudBackend::versionAt(const QString &path, const QString &itemPath,
                                                               const QString &shortIdInName,
                                                               const QDateTime &foundAt) const
{
    // The device in the name is not reliably the one whose change the copy holds (it is the
    // other side's in some versions of Syncthing). Syncthing's index says who wrote the copy:
    // the machine whose change lost, which renamed its own file aside.
    bool pending = false;
    const QString relative = folderRelative(path);
    const QString author = relative.isEmpty() ? shortIdInName : authorOf(relative, shortIdInName, &pending);
    ConflictVersion version;
    version.path = QFileInfo(path).absoluteFilePath();
    version.itemPath = itemPath;
    version.machine = machineName(author, &pending);
    // Syncthing keeps the time the version was saved as the file's modification time.
    const QDateTime saved = QFileInfo(path).lastModified();
    version.saved = saved.isValid() ? saved : foundAt;
    version.machinePending = pending;
    return version;
}

std::optional<CloudBackend::ConflictVersion>
SyncthingCloudBackend::conflictVersionAtPath(const QString &path) const
{
    const QFileInfo info(path);
    QString itemName, shortId;
    QDateTime when;
    if (!parseConflictName(info.fileName(), &itemName, &when, &shortId) || !inContainer(path))
        return std::nullopt;
    return versionAt(path, info.dir().filePath(itemName), shortId, when);
}

QList<CloudBackend::ConflictVersion>
SyncthingCloudBackend::conflictVersionsOfItem(const QString &itemPath) const
{
    const QFileInfo item(itemPath);
    if (!inContainer(itemPath))
        return {};
    QList<ConflictVersion> versions;
    const QStringList candidates = item.dir().entryList({QStringLiteral("*.sync-conflict-*")},
                                                        QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : candidates) {
        QString itemName, shortId;
        QDateTime when;
        if (!parseConflictName(name, &itemName, &when, &shortId) || itemName != item.fileName())
            continue;
        versions << versionAt(item.dir().filePath(name), item.absoluteFilePath(), shortId, when);
    }
    std::sort(versions.begin(), versions.end(),
              [](const ConflictVersion &a, const ConflictVersion &b) { return a.saved > b.saved; });
    return versions;
}
