/*
 * Answers whether files belong to a cloud container and are present, through one replaceable
 * process-wide backend. The base class supplies neutral answers and the naming rules for
 * placeholders, the small files that stand in for items not downloaded. LocalCloudBackend treats a
 * plain folder as the container and transfers nothing. SimulatedCloudBackend adds states that a
 * caller sets by hand, kept under a mutex and keyed by cleaned path: a request is recorded, and
 * the item counts as missing until finishDownload() or setDownloaded() says otherwise.
 */
#include "CloudBackend.h"

#include "PlatformLog.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <atomic>

namespace {

std::unique_ptr<CloudBackend> &currentBackend()
{
    static std::unique_ptr<CloudBackend> backend;
    return backend;
}

// Goes up with each setCurrent(), so code that remembers an answer can compare numbers to learn
// that the backend was replaced. The default made on demand by current() does not count.
std::atomic<int> backendGeneration{0};

// Resolves symbolic links where the path exists; else the cleaned absolute path.
QString canonicalOrClean(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

} // namespace

// The reference is good until the next setCurrent(), which destroys the backend behind it.
CloudBackend &CloudBackend::current()
{
    std::unique_ptr<CloudBackend> &backend = currentBackend();
    if (!backend)
        backend = std::make_unique<LocalCloudBackend>();
    return *backend;
}

void CloudBackend::setCurrent(std::unique_ptr<CloudBackend> backend)
{
    // Passing null is allowed: the next current() then makes a fresh LocalCloudBackend.
    currentBackend() = std::move(backend);
    ++backendGeneration;
}

int CloudBackend::generation()
{
    return backendGeneration.load();
}

// Builds a name for the conflicting copy from the item's own: Notes.txt from a machine called
// lab/pc, with no valid save time, becomes "Notes (lab-pc).txt". Just the last suffix moves behind
// the bracket, so a.tar.gz gives "a.tar (lab-pc).gz".
QString CloudBackend::ConflictVersion::titledFileName() const
{
    // A machine name is whatever its owner typed: keep it from making a path or a hidden file.
    QString name;
    for (const QChar c : machine) {
        const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(';') ||
                               c == QLatin1Char(':') || c.category() == QChar::Other_Control;
        name += separator ? QLatin1Char('-') : c;
    }
    name = name.simplified().left(60);
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // Reached for an empty machine name and for one made up of dots or blanks alone.
    if (name.isEmpty())
        name = QStringLiteral("another computer");
    // The time is written with a dot because a colon is among the characters replaced above.
    if (saved.isValid())
        name += QStringLiteral(", ") + saved.toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    const QFileInfo item(itemPath);
    const QString suffix = item.suffix().isEmpty() ? QString() : QLatin1Char('.') + item.suffix();
    return item.completeBaseName() + QStringLiteral(" (") + name + QLatin1Char(')') + suffix;
}

QList<CloudBackend::ConflictVersion> CloudBackend::conflictVersionsOfItem(const QString &) const
{
    return {};
}

std::optional<CloudBackend::ConflictVersion> CloudBackend::conflictVersionAtPath(const QString &) const
{
    return std::nullopt;
}

// Judges by the name alone and does not look at the disk.
bool CloudBackend::isPlaceholderPath(const QString &path)
{
    return QFileInfo(path).suffix() == QLatin1String("icloud");
}

// Maps /d/Notes.txt to /d/.Notes.txt.icloud. A path that already is a placeholder comes back
// unchanged, so applying this twice does no harm.
QString CloudBackend::placeholderPathForItem(const QString &path)
{
    if (isPlaceholderPath(path))
        return path;
    const QFileInfo info(path);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QLatin1String(".icloud"));
}

QString CloudBackend::itemPathForPlaceholder(const QString &path)
{
    if (!isPlaceholderPath(path))
        return {};
    const QFileInfo info(path);
    QString name = info.fileName();
    name.chop(int(strlen(".icloud")));
    // Needs a leading dot and at least one character after it: .Notes.txt.icloud gives Notes.txt,
    // while Notes.icloud and a bare .icloud give an empty path, even though isPlaceholderPath()
    // accepts them.
    if (name.size() < 2 || !name.startsWith(QLatin1Char('.')))
        return {};
    return info.dir().filePath(name.mid(1));
}

// A fixed root is used as given, even when empty; the user defaults are then not consulted.
LocalCloudBackend::LocalCloudBackend(const QString &fixedRoot) : m_fixed(true), m_root(fixedRoot) {}

QString LocalCloudBackend::containerRoot() const
{
    if (m_fixed)
        return m_root;
    // Read once on first use (main thread): QSettings is not shared across threads, and the
    // container stays where it is for the life of the process.
    static const QString fromDefaults = [] {
        const QString folder = UserDefaults::standard().stringForKey(QString::fromLatin1(ContainerFolderKey));
        // An empty root means there is no container, and inContainer() then answers false for each
        // path.
        if (folder.isEmpty())
            return QString();
        if (!QFileInfo(folder).isAbsolute() || !QFileInfo(folder).isDir()) {
            qCWarning(lcPlatform) << "container folder is not an existing absolute folder" << folder;
            return QString();
        }
        return folder;
    }();
    return fromDefaults;
}

bool LocalCloudBackend::inContainer(const QString &path) const
{
    const QString root = containerRoot();
    if (root.isEmpty() || path.isEmpty())
        return false;
    const QString canonicalRoot = canonicalOrClean(root);
    const QString item = canonicalOrClean(path);
    // The added slash keeps a sibling out: with root /data/c, /data/c/x is inside but /data/c2/x
    // is not. The root itself counts as inside.
    return item == canonicalRoot || item.startsWith(canonicalRoot + QLatin1Char('/'));
}

bool LocalCloudBackend::isUbiquitousItem(const QString &path, bool *ok) const
{
    const bool exists = QFileInfo::exists(path);
    if (ok)
        *ok = exists;
    return exists && inContainer(path);
}

bool LocalCloudBackend::isDownloaded(const QString &path, bool *ok) const
{
    const bool exists = QFileInfo::exists(path);
    if (ok)
        *ok = exists;
    // A placeholder is what stands in for an item that is not here.
    return exists && !isPlaceholderPath(path);
}

bool LocalCloudBackend::isDownloading(const QString &path, bool *ok) const
{
    if (ok)
        *ok = QFileInfo::exists(path);
    // Nothing is ever transferred here, so the answer is fixed; ok still tells whether the item
    // exists.
    return false;
}

bool LocalCloudBackend::hasUnresolvedConflicts(const QString &path, bool *ok) const
{
    if (ok)
        *ok = QFileInfo::exists(path);
    return false;
}

// Success means no more than that the path lies in the container; no work is started.
bool LocalCloudBackend::startDownloadingUbiquitousItem(const QString &path)
{
    return inContainer(path);
}

bool LocalCloudBackend::evictUbiquitousItem(const QString &path)
{
    return inContainer(path);
}

SimulatedCloudBackend::SimulatedCloudBackend(const QString &root) : LocalCloudBackend(root) {}

bool SimulatedCloudBackend::isDownloaded(const QString &path, bool *ok) const
{
    const QString item = QDir::cleanPath(path);
    QMutexLocker lock(&m_mutex);
    // Unreadable is tested first, so it hides the download state. An item marked as not downloaded
    // is a valid answer even when no file exists for it.
    if (m_unreadable.contains(item)) {
        if (ok)
            *ok = false;
        return false;
    }
    if (m_notDownloaded.contains(item)) {
        if (ok)
            *ok = true;
        return false;
    }
    // The base class looks at the file system and needs none of the guarded sets, so the lock is
    // not held meanwhile.
    lock.unlock();
    return LocalCloudBackend::isDownloaded(path, ok);
}

std::optional<double> CloudBackend::percentDownloaded(const QString &) const
{
    return std::nullopt;
}

bool SimulatedCloudBackend::isDownloading(const QString &path, bool *ok) const
{
    const QString item = QDir::cleanPath(path);
    QMutexLocker lock(&m_mutex);
    if (ok)
        *ok = !m_unreadable.contains(item);
    // Both are needed: a request alone stays listed after setDownloaded(), and a missing item may
    // not have been asked for.
    return m_requests.contains(item) && m_notDownloaded.contains(item);
}

bool SimulatedCloudBackend::startDownloadingUbiquitousItem(const QString &path)
{
    if (!inContainer(path))
        return false;
    QMutexLocker lock(&m_mutex);
    const QString item = QDir::cleanPath(path);
    // A repeated request is kept once, at its first position.
    if (!m_requests.contains(item))
        m_requests.append(item);
    return true;
}

bool SimulatedCloudBackend::evictUbiquitousItem(const QString &path)
{
    return inContainer(path) && addPlaceholder(path);
}

bool SimulatedCloudBackend::addPlaceholder(const QString &itemPath)
{
    QSaveFile placeholder(placeholderPathForItem(itemPath));
    // Committing without a write leaves an empty file, as the placeholder's name is all that
    // matters. The item's own file is not touched.
    if (!placeholder.open(QIODevice::WriteOnly) || !placeholder.commit()) {
        qCWarning(lcPlatform) << "cannot write placeholder" << placeholder.fileName();
        return false;
    }
    // setDownloaded() takes the mutex itself, so the lock must not be held here.
    setDownloaded(itemPath, false);
    return true;
}

void SimulatedCloudBackend::setPercentDownloaded(const QString &itemPath, double percent)
{
    QMutexLocker lock(&m_mutex);
    m_percent.insert(QDir::cleanPath(itemPath), percent);
}

std::optional<double> SimulatedCloudBackend::percentDownloaded(const QString &path) const
{
    const QString item = QDir::cleanPath(path);
    QMutexLocker lock(&m_mutex);
    // A percentage outlives the download but is reported only while the item counts as not
    // downloaded.
    if (!m_notDownloaded.contains(item) || !m_percent.contains(item))
        return std::nullopt;
    return m_percent.value(item);
}

void SimulatedCloudBackend::setDownloaded(const QString &itemPath, bool downloaded)
{
    QMutexLocker lock(&m_mutex);
    const QString item = QDir::cleanPath(itemPath);
    if (downloaded)
        m_notDownloaded.remove(item);
    else
        m_notDownloaded.insert(item);
}

bool SimulatedCloudBackend::finishDownload(const QString &itemPath, const QByteArray &contents)
{
    QSaveFile file(itemPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        qCWarning(lcPlatform) << "simulated download failed" << itemPath << file.errorString();
        return false;
    }
    // The contents are in place before the placeholder goes, so at no moment are both absent.
    QFile::remove(placeholderPathForItem(itemPath));
    setDownloaded(itemPath, true);
    // Locked only now, because setDownloaded() above takes the same mutex.
    QMutexLocker lock(&m_mutex);
    m_requests.removeAll(QDir::cleanPath(itemPath));
    return true;
}

QStringList SimulatedCloudBackend::downloadRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

// Makes isDownloaded() and isDownloading() report failure through ok, whatever is on disk, until
// it is switched off.
void SimulatedCloudBackend::setUnreadable(const QString &itemPath, bool unreadable)
{
    QMutexLocker lock(&m_mutex);
    const QString item = QDir::cleanPath(itemPath);
    if (unreadable)
        m_unreadable.insert(item);
    else
        m_unreadable.remove(item);
}
