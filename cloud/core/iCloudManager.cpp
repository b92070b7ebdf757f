/*
 * Translates between container paths, NoteListNames and the local mirror in the user's Documents
 * folder, and reads, writes, copies, moves and deletes items on either side. Path functions rest
 * on ubiquitousURL, whose answer is cached per backend generation; noteListFileNameFromPath turns
 * "/" into ";" and iCloudFullPath turns it back. The coordinate functions ask isICloudPath first:
 * work wholly outside the container runs directly, the rest goes through m_coordinator, whose
 * block reports its result in captured variables. Copies and moves end in copyItem and moveItem,
 * which refuse to replace an existing destination.
 */
#include "iCloudManager.h"

#include "CloudBackend.h"
#include "CloudLog.h"
#include "CloudNoteMetadata.h"
#include "DeferredFileWrites.h"
#include "FileClaim.h"
#include "FileKinds.h"
#include "ItemNames.h"
#include "UbiquitousKeyValueStore.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <atomic>

namespace {

// Guards cachedRoot and cachedGeneration, which belong together: the root counts only while the
// stored number equals CloudBackend::generation().
QMutex rootMutex;
QString cachedRoot;
int cachedGeneration = -1;
std::atomic<int> negativeEnabledAnswers{0};

QMutex testingLogMutex;

constexpr qsizetype kLogTailCharacters = 20000;
// Counted in UTF-8 bytes, not characters: 33 two-byte letters make 66 bytes and get a hashed key,
// while 64 ASCII letters still fit.
constexpr int kMaxKeyBytes = 64;

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

void logNotReady(const QString &path, int times)
{
    // Repeated so a refused read (four lines) and a refused copy (five) stand out in a busy log.
    for (int i = 0; i < times; ++i)
        qCWarning(lcCloud) << "NOT READY" << path;
}

bool removeItem(const QString &path, QString *errorText)
{
    const QFileInfo info(path);
    bool removed = false;
    // A link to a folder is removed as a link. Going into it with removeRecursively would delete
    // the contents of the folder it points to.
    if (info.isDir() && !info.isSymLink())
        removed = QDir(path).removeRecursively();
    else
        removed = QFile::remove(path);
    if (!removed && errorText)
        *errorText = QStringLiteral("cannot remove %1").arg(path);
    return removed;
}

// The local mirror's entry for a NoteListName: one entry directly in the user's Documents folder.
QString mirrorPathForName(const QString &noteListName)
{
    // A NoteListName joins its components with ";", so a nested item such as "Work;a.xml" passes
    // as one entry. A "/" or a leading dot is refused, and callers get an empty path.
    if (!IsSafeItemName(noteListName)) {
        qCWarning(lcCloud) << "refusing a mirror name that leaves the Documents folder" << noteListName;
        return {};
    }
    const QString documents = UserFolders::documentsFolder();
    return documents.isEmpty() ? QString() : documents + QLatin1Char('/') + noteListName;
}

// Looks for "xml" anywhere in the part after the last dot, in either case: "a.XML" and "a.xml2"
// both match, a folder plainly named "xml" does not.
bool namesAPropertyList(const QString &pathOrName)
{
    return QFileInfo(pathOrName).suffix().contains(QLatin1String("xml"), Qt::CaseInsensitive);
}

// FNV-1a, 32 bits: fixed by definition, so every machine derives the same key from a name.
qint32 stableHash32(const QByteArray &bytes)
{
    quint32 hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    // The signed form is part of the key text: the start value 2166136261 would read -2128831035.
    // Writing it unsigned would change the key of each hash from 2147483648 up, and its stored
    // summary would no longer be found.
    return qint32(hash);
}

} // namespace

iCloudManager &iCloudManager::theManager()
{
    // Kept for the life of the process, but it hears nothing once the application object is gone:
    // a callback still arriving on its queue while the process ends would use stores whose statics
    // are being destroyed.
    static iCloudManager *manager = [] {
        auto *created = new iCloudManager;
        qAddPostRoutine([] { FileCoordinator::removeFilePresenter(&iCloudManager::theManager()); });
        return created;
    }();
    return *manager;
}

iCloudManager::iCloudManager()
    : m_iCloudOpQueue(std::make_unique<FilePresenterQueue>(QStringLiteral("iCloudOpQueue"))),
      m_coordinator(std::make_unique<FileCoordinator>(this))
{
    // Old versions stored texts and rich-text records here; nothing reads them any more.
    cleanKeyValueStore();
    // Another machine's summaries arrive whenever the store is merged (the store's file changing
    // in the root makes the manager merge it); the signal comes on the merging thread.
    QObject::connect(&UbiquitousKeyValueStore::defaultStore(), &UbiquitousKeyValueStore::didChangeExternally,
                     [this](const QStringList &keys) { metadataChange(keys); });
    // Registered last, because callbacks can arrive from here on and the queue, the coordinator
    // and the signal connection are then in place.
    FileCoordinator::addFilePresenter(this);
}

iCloudManager::~iCloudManager()
{
    stopUpdateLoop();
    FileCoordinator::removeFilePresenter(this);
}

QString iCloudManager::ubiquitousURL()
{
    // Read before the root is asked for. If the generation moves on in between, the older number
    // is stored with the root, no longer matches, and the next call asks again.
    const int generation = CloudBackend::generation();
    QMutexLocker lock(&rootMutex);
    if (cachedGeneration == generation && !cachedRoot.isEmpty())
        return cachedRoot;
    const QString root = CloudBackend::current().containerRoot();
    if (root.isEmpty())
        return {};
    // Resolves symbolic links, so that later prefix comparisons work on the real location, and
    // gives an empty text when the folder does not exist.
    const QString resolved = QFileInfo(root).canonicalFilePath();
    if (resolved.isEmpty()) {
        qCWarning(lcCloud) << "container folder does not exist" << root;
        return {};
    }
    // Only a found root is kept; while there is none every call asks again.
    cachedRoot = resolved;
    cachedGeneration = generation;
    return cachedRoot;
}

QString iCloudManager::nonCachedUbiquitousURL()
{
    {
        // The inner scope releases the mutex before ubiquitousURL locks it again; QMutex is not
        // recursive, so holding it across that call would deadlock.
        QMutexLocker lock(&rootMutex);
        cachedRoot.clear();
        cachedGeneration = -1;
    }
    return ubiquitousURL();
}

bool iCloudManager::iCloudEnabled()
{
    if (!ubiquitousURL().isEmpty())
        return true;
    // Logs one negative answer in ten (the 10th, the 20th and so on), counted across threads.
    if (++negativeEnabledAnswers % 10 == 0)
        qCInfo(lcCloud) << "Disabling icloud because we aren't connected";
    return false;
}

QString iCloudManager::containerURL()
{
    const QString root = ubiquitousURL();
    if (root.isEmpty())
        return {};
    return FileCoordinator::canonicalItemPath(root + QLatin1String("/Documents"));
}

bool iCloudManager::isICloudPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString root = ubiquitousURL();
    if (root.isEmpty())
        return false;
    const QString item = FileCoordinator::canonicalItemPath(path);
    // The added "/" keeps a sibling out: with the root "/data/box", the item "/data/box2/a" shares
    // the prefix but is not inside.
    return item == root || item.startsWith(root + QLatin1Char('/'));
}

// With the container "/c/Documents", the item "/c/Documents/Work/a.xml" gives "Work;a.xml". An
// item elsewhere gives its last component only, so its folders are lost and iCloudFullPath cannot
// lead back to it.
QString iCloudManager::noteListFileNameFromPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    QString item = FileCoordinator::canonicalItemPath(path);
    // A placeholder is named after the item it stands for, so the name is the same before and
    // after the download.
    if (CloudBackend::isPlaceholderPath(item)) {
        const QString real = CloudBackend::itemPathForPlaceholder(item);
        if (!real.isEmpty())
            item = real;
    }
    const QString container = containerPath();
    if (!container.isEmpty()) {
        if (item.startsWith(container + QLatin1Char('/')) && item.size() > container.size() + 1) {
            QString name = item.mid(container.size() + 1);
            name.replace(QLatin1Char('/'), QLatin1Char(';'));
            return name;
        }
        if (item == container)
            qCWarning(lcCloud) << "Error!"
                               << "the Documents folder itself has no NoteListName" << path;
    }
    return lastComponent(item);
}

QString iCloudManager::iCloudFullPath(const QString &noteListNameOrPath)
{
    const QString container = containerPath();
    if (container.isEmpty())
        return {};
    QString name = noteListNameOrPath;
    // A full path is cut down to what follows the container. The container path itself leaves
    // nothing, and the function then returns the container; a plain name such as "Work;a.xml" has
    // no match and is used whole.
    const qsizetype at = name.indexOf(container);
    if (at >= 0)
        name = name.mid(at + container.size() + 1);
    name.replace(QLatin1Char(';'), QLatin1Char('/'));
    // Doubled or trailing separators vanish here: "Work;;a.xml" and "Work;a.xml" lead to the same
    // path.
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // Names come from other devices: nothing may climb out of the folder or hide in it.
        if (!IsSafeItemName(part)) {
            qCWarning(lcCloud) << "refusing item name that leaves the container" << noteListNameOrPath;
            return {};
        }
    }
    return parts.isEmpty() ? container : container + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString iCloudManager::iCloudDirPath(const QString &noteListNameOrPath)
{
    const QString full = iCloudFullPath(noteListNameOrPath);
    // A property list stands for the folder that holds it: "Work;n;a.xml" gives the path of
    // "Work/n", while "Work;n" is returned as it is.
    if (!full.isEmpty() && QFileInfo(full).suffix().contains(QLatin1String("xml"), Qt::CaseInsensitive))
        return QFileInfo(full).path();
    return full;
}

QUrl iCloudManager::iCloudDirURL(const QString &noteListNameOrPath)
{
    const QString dir = iCloudDirPath(noteListNameOrPath);
    return dir.isEmpty() ? QUrl() : QUrl::fromLocalFile(dir);
}

QString iCloudManager::ubiquitousKey(const QString &noteListName)
{
    QString name = noteListName;
    if (name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) {
        // NoteListNames separate components with ";", full paths with "/".
        const qsizetype cut =
            std::max(name.lastIndexOf(QLatin1Char(';')), name.lastIndexOf(QLatin1Char('/')));
        // A note folder and the property list in it share one key: "Work;n;a.xml" and "Work;n"
        // both give "Work;n". A name without a separator, such as "a.xml", stays whole, since
        // cutting it would leave no key.
        if (cut > 0)
            name.truncate(cut);
    }
    // Measured after the cut, so a long folder name and its property list also hash alike. The
    // hash cannot be turned back into the name.
    if (!needsHashedUbiquitousKey(name))
        return name;
    const QString key = QStringLiteral("hash://%1").arg(stableHash32(name.toUtf8()));
    qCDebug(lcCloudTrace).noquote() << QStringLiteral("UBIQ: %1 for %2").arg(key, name);
    return key;
}

bool iCloudManager::needsHashedUbiquitousKey(const QString &text)
{
    return text.toUtf8().size() > kMaxKeyBytes;
}

// The mirror is flat: "/c/Documents/Work/a.xml" in the container maps to the single entry
// "Work;a.xml" in the user's Documents folder, with no "Work" folder around it.
QString iCloudManager::iCloudCachePath(const QString &path)
{
    if (path.isEmpty())
        return {};
    return mirrorPathForName(noteListFileNameFromPath(path));
}

QUrl iCloudManager::iCloudCacheURL(const QString &path)
{
    const QString mirror = iCloudCachePath(path);
    return mirror.isEmpty() ? QUrl() : QUrl::fromLocalFile(mirror);
}

QString iCloudManager::iCloudCacheDirPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    // The property list is cut off while the path still has its "/" separators; ".../Work/n/a.xml"
    // becomes ".../Work/n" and then the entry "Work;n".
    return iCloudCachePath(namesAPropertyList(path) ? QFileInfo(path).path() : path);
}

QUrl iCloudManager::iCloudCacheDirURL(const QString &path)
{
    const QString mirror = iCloudCacheDirPath(path);
    return mirror.isEmpty() ? QUrl() : QUrl::fromLocalFile(mirror);
}

QString iCloudManager::fullLocalPath(const QString &noteListName)
{
    return mirrorPathForName(noteListName);
}

QString iCloudManager::localDirPath(const QString &noteListName)
{
    if (!namesAPropertyList(noteListName))
        return mirrorPathForName(noteListName);
    // The whole name is checked before the cut. For "n;../x.xml" the part left of the last ";" is
    // just "n", which would pass although the full name must be refused.
    if (!IsSafeItemName(noteListName))
        return mirrorPathForName(noteListName); // refused there, with its log line
    const qsizetype cut = noteListName.lastIndexOf(QLatin1Char(';'));
    // A property list directly in "Documents" stands for that folder itself.
    return cut < 0 ? UserFolders::documentsFolder() : mirrorPathForName(noteListName.left(cut));
}

QUrl iCloudManager::localDirURL(const QString &noteListName)
{
    const QString mirror = localDirPath(noteListName);
    return mirror.isEmpty() ? QUrl() : QUrl::fromLocalFile(mirror);
}

QString iCloudManager::testingLogPath()
{
    const QString documents = UserFolders::documentsFolder();
    return documents.isEmpty() ? QString() : documents + QLatin1String("/.iCloudTestingLog.txt");
}

bool iCloudManager::writeTestingLog(const QString &text)
{
    const QString path = testingLogPath();
    if (path.isEmpty())
        return false;
    QString line = text;
    // Line breaks become blanks, so each call adds exactly one line and a text cannot look like
    // several entries.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
           QLatin1Char(' ') + line + QLatin1Char('\n');
    QMutexLocker lock(&testingLogMutex);
    // Opening a link for appending would write into the file it points to.
    if (QFileInfo(path).isSymLink()) {
        qCWarning(lcCloud) << "testing log is a symbolic link, not written" << path;
        return false;
    }
    QFile log(path);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        qCWarning(lcCloud) << "testing log not written" << path << log.errorString();
        return false;
    }
    const QByteArray bytes = line.toUtf8();
    return log.write(bytes) == bytes.size();
}

QString iCloudManager::fileMovementLog()
{
    const QString unreadable = QStringLiteral("Unable to read log file");
    QFile log(testingLogPath());
    if (testingLogPath().isEmpty() || !log.open(QIODevice::ReadOnly))
        return unreadable;
    // At most four UTF-8 bytes make one character, so this many bytes from the end hold more
    // than the characters kept; the rest of a long log is never read.
    const qint64 tailBytes = 4 * (kLogTailCharacters + 2);
    const qint64 size = log.size();
    const bool whole = size <= tailBytes;
    if (!whole && !log.seek(size - tailBytes))
        return unreadable;
    QByteArray bytes = log.readAll();
    if (log.error() != QFileDevice::NoError)
        return unreadable;
    if (!whole) {
        // Start at a character boundary.
        qsizetype start = 0;
        // Bytes of the form 10xxxxxx continue a character begun earlier. In valid UTF-8 at most
        // three are dropped here, which the spare bytes in tailBytes allow for.
        while (start < bytes.size() && (quint8(bytes.at(start)) & 0xC0) == 0x80)
            ++start;
        bytes.remove(0, start);
    }
    QString text = QString::fromUtf8(bytes);
    // A text of 20001 units is still returned whole; from 20002 on only the last 20000 remain.
    // Sizes are UTF-16 units, so the cut can fall inside a surrogate pair.
    if (text.size() <= kLogTailCharacters + 1)
        return text;
    text = text.right(kLogTailCharacters);
    if (text.front().isLowSurrogate())
        text.remove(0, 1); // never begin with half a character
    return text;
}

QString iCloudManager::placeholderPathForPath(const QString &path)
{
    return CloudBackend::placeholderPathForItem(path);
}

bool iCloudManager::isItemReady(const QString &path) const
{
    if (!isICloudPath(path))
        return true;
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const CloudBackend &backend = CloudBackend::current();
    if (!info.isDir()) {
        // Set by the backend when it could answer. A question without an answer counts as not
        // ready, here and for the children below.
        bool ok = false;
        if (!backend.isUbiquitousItem(path, &ok) || !ok)
            return false;
        const bool downloaded = backend.isDownloaded(path, &ok);
        return ok && downloaded;
    }
    // Only direct children are asked, hidden ones included; a subfolder counts by the backend's
    // answer for the folder itself. One child that is missing its data or has no answer makes the
    // folder not ready, and an empty folder is ready.
    const QStringList children =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &child : children) {
        bool ok = false;
        const bool downloaded = backend.isDownloaded(path + QLatin1Char('/') + child, &ok);
        if (!ok || !downloaded)
            return false;
    }
    return true;
}

bool iCloudManager::anyInContainer(const QString &a, const QString &b) const
{
    return isICloudPath(a) || isICloudPath(b);
}

bool iCloudManager::coordinateReadBlockOfURL(const Block &block, const QString &path)
{
    if (!isICloudPath(path))
        return block(path);
    if (!isItemReady(path)) {
        logNotReady(path, 4);
        return false;
    }
    // Stays false when the coordinator never runs the block. The result needs both flags: the
    // claim can be granted while the block's own work fails. The other coordinated functions here
    // follow the same pattern.
    bool done = false;
    const bool coordinated = m_coordinator->coordinateReading(path, FileCoordinator::ReadingWithoutChanges,
                                                              [&](const QString &p) { done = block(p); });
    return coordinated && done;
}

// There is no isItemReady test as in coordinateReadBlockOfURL: that function answers false for an
// item that does not exist yet, so it would refuse the first write of a new file.
bool iCloudManager::coordinateWriteBlockOfURL(const Block &block, const QString &path)
{
    if (!isICloudPath(path))
        return block(path);
    bool done = false;
    const bool coordinated = m_coordinator->coordinateWriting(path, FileCoordinator::WritingForReplacing,
                                                              [&](const QString &p) { done = block(p); });
    qCDebug(lcCloudTrace) << "write block icloud" << path;
    return coordinated && done;
}

bool iCloudManager::coordinateCopyOfSourceDestination(const QString &source, const QString &destination)
{
    QString reason;
    if (!anyInContainer(source, destination)) {
        const bool copied = copyItem(source, destination, &reason);
        qCDebug(lcCloudTrace) << "Copy block regular;" << source << destination;
        if (!copied)
            qCWarning(lcCloud) << "copy failed" << source << destination << reason;
        return copied;
    }
    // Only a source in the container must be downloaded. The destination is not asked about, since
    // copyItem requires that nothing exists there.
    if (isICloudPath(source) && !isItemReady(source)) {
        logNotReady(source, 5);
        return false;
    }
    bool copied = false;
    const bool coordinated = m_coordinator->coordinateReadingAndWriting(
        source, FileCoordinator::ReadingWithoutChanges, destination, FileCoordinator::WritingForReplacing,
        [&](const QString &from, const QString &to) { copied = copyItem(from, to, &reason); });
    qCDebug(lcCloudTrace) << "Copy block icloud;" << source << destination;
    // Without coordination the block set no reason, so only a copy that was tried and failed is
    // logged here.
    if (coordinated && !copied)
        qCWarning(lcCloud) << "copy failed" << source << destination << reason;
    return coordinated && copied;
}

// Claims the destination only. Unlike coordinateCopyOfSourceDestination, it neither tests the
// source with isItemReady nor coordinates reading it, so the copy is tried whatever the source's
// download state; copyItem still waits for a pending save.
bool iCloudManager::coordinateEmergencyCopyOfSourceDestination(const QString &source,
                                                               const QString &destination)
{
    QString reason;
    const QString name = QFileInfo(destination).fileName();
    // A destination ending in "/" has an empty file name and is refused too.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        qCWarning(lcCloud) << "Emergency copy err="
                           << "no file name in the destination" << destination;
        return false;
    }
    if (!anyInContainer(source, destination)) {
        const bool copied = copyItem(source, destination, &reason);
        qCDebug(lcCloudTrace) << "Copy block regular;" << source << destination;
        if (!copied)
            qCWarning(lcCloud) << "copy failed" << source << destination << reason;
        return copied;
    }
    qCDebug(lcCloudTrace).noquote() << QStringLiteral("Trying to cpy to %1").arg(destination);
    bool copied = false;
    const bool coordinated = m_coordinator->coordinateWriting(
        destination, FileCoordinator::WritingForReplacing, [&](const QString &to) {
            copied = copyItem(source, to, &reason);
            if (!copied)
                qCWarning(lcCloud).noquote() << QStringLiteral("Emergency copy err=%1").arg(reason);
        });
    // Only a note that arrived in the "Documents" folder has a NoteListName of its own; storing
    // after a failed copy would put this note's summary on whatever holds the name.
    const QString container = containerPath();
    const QString target = FileCoordinator::canonicalItemPath(destination);
    // The summary is read from the source but stored under the target's name. Its result is
    // ignored: the copy counts as done even when the summary could not be stored.
    if (coordinated && copied && !container.isEmpty() && target.startsWith(container + QLatin1Char('/')) &&
        IsNoteFile(QFileInfo(target).suffix()))
        CloudNoteMetadata::saveXMLMetaWithName(source, noteListFileNameFromPath(target));
    qCDebug(lcCloudTrace) << "Copy block icloud;" << source << destination;
    return coordinated && copied;
}

bool iCloudManager::coordinateCreatingFolder(const QString &path)
{
    auto create = [](const QString &p) {
        // Makes missing parent folders as well, and succeeds when the folder already exists, so
        // calling this twice does no harm.
        const bool made = QDir().mkpath(p);
        if (!made)
            qCWarning(lcCloud) << "cannot create folder" << p;
        return made;
    };
    if (!isICloudPath(path))
        return create(path);
    bool made = false;
    const bool coordinated = m_coordinator->coordinateWriting(path, FileCoordinator::WritingForReplacing,
                                                              [&](const QString &p) { made = create(p); });
    return coordinated && made;
}

bool iCloudManager::coordinateMovingFolderFromTo(const QString &source, const QString &destination)
{
    qCDebug(lcCloudTrace).noquote()
        << QStringLiteral("Coordinating move from %1 to %2").arg(source, destination);
    const bool sourceIn = isICloudPath(source);
    const bool destinationIn = isICloudPath(destination);
    QString reason;
    bool moved = false;
    // Starts true because the branch for two outside paths asks no coordinator; the result then
    // rests on the move alone. In the other branches only the ends inside the container are
    // claimed.
    bool coordinated = true;
    if (sourceIn && destinationIn) {
        coordinated = m_coordinator->coordinateWritingBoth(
            source, FileCoordinator::WritingForMoving, destination, FileCoordinator::WritingForMoving,
            [&](const QString &from, const QString &to) {
                qCInfo(lcCloud) << "IC776 trying move from inside of block";
                moved = moveItem(from, to, &reason);
                // Announced only after the rename has worked, and from within the block. After a
                // failed move the item is still at its old path and nothing may be announced.
                if (moved)
                    m_coordinator->itemAtPathDidMoveToPath(from, to);
                qCInfo(lcCloud).noquote() << QStringLiteral("IC776 tried move from inside of block (%1)")
                                                 .arg(moved ? "(null)" : reason);
            });
    } else if (destinationIn) {
        coordinated = m_coordinator->coordinateWriting(
            destination, FileCoordinator::WritingForReplacing, [&](const QString &to) {
                moved = moveItem(source, to, &reason);
                qCDebug(lcCloudTrace) << "Movement to iCloud was a success?" << int(moved);
            });
    } else if (sourceIn) {
        coordinated = m_coordinator->coordinateWriting(
            source, FileCoordinator::WritingForMoving, [&](const QString &from) {
                moved = moveItem(from, destination, &reason);
                if (moved)
                    m_coordinator->itemAtPathDidMoveToPath(from, destination);
                qCDebug(lcCloudTrace) << "Movement from iCloud was a success?" << int(moved);
            });
    } else {
        moved = moveItem(source, destination, &reason);
        qCDebug(lcCloudTrace) << "Movement of local files was a success?" << int(moved);
    }
    if (coordinated && !moved)
        qCWarning(lcCloud) << "move failed" << source << destination << reason;
    return coordinated && moved;
}

bool iCloudManager::coordinateMoveOfSourceDestination(const QString &source, const QString &destination)
{
    QString reason;
    bool moved = false;
    bool coordinated = true;
    if (!anyInContainer(source, destination)) {
        moved = moveItem(source, destination, &reason);
        qCDebug(lcCloudTrace) << "move block regular;" << source << destination;
    } else {
        // One end in the container is enough to claim both. In contrast to
        // coordinateMovingFolderFromTo, no itemAtPathDidMoveToPath follows the move.
        coordinated = m_coordinator->coordinateWritingBoth(
            source, FileCoordinator::WritingForMoving, destination, FileCoordinator::WritingForReplacing,
            [&](const QString &from, const QString &to) { moved = moveItem(from, to, &reason); });
        qCDebug(lcCloudTrace) << "move block icloud;" << source << destination;
    }
    if (coordinated && !moved)
        qCWarning(lcCloud) << "move failed" << source << destination << reason;
    return coordinated && moved;
}

// The source stays in place in all four cases, although the trace lines speak of movement. The
// branch is chosen by which end lies in the container, as in coordinateMovingFolderFromTo.
bool iCloudManager::corrdinateCopyingFileFromTo(const QString &source, const QString &destination)
{
    const bool sourceIn = isICloudPath(source);
    const bool destinationIn = isICloudPath(destination);
    QString reason;
    bool copied = false;
    bool coordinated = true;
    if (sourceIn && destinationIn) {
        coordinated = m_coordinator->coordinateReadingAndWriting(
            source, FileCoordinator::ReadingWithoutChanges, destination, FileCoordinator::WritingForMoving,
            [&](const QString &from, const QString &to) { copied = copyItem(from, to, &reason); });
    } else if (destinationIn) {
        coordinated = m_coordinator->coordinateWriting(
            destination, FileCoordinator::WritingForReplacing, [&](const QString &to) {
                copied = copyItem(source, to, &reason);
                qCDebug(lcCloudTrace) << "Movement to iCloud was a success?" << int(copied);
            });
    } else if (sourceIn) {
        if (!isItemReady(source)) {
            logNotReady(source, 5);
            return false;
        }
        coordinated = m_coordinator->coordinateWriting(
            source, FileCoordinator::WritingForDeleting, [&](const QString &from) {
                copied = copyItem(from, destination, &reason);
                qCDebug(lcCloudTrace) << "Movement from iCloud was a success?" << int(copied);
            });
    } else {
        copied = copyItem(source, destination, &reason);
        qCDebug(lcCloudTrace) << "Movement of local files was a success?" << int(copied);
    }
    if (coordinated && !copied)
        qCWarning(lcCloud) << "copy failed" << source << destination << reason;
    return coordinated && copied;
}

bool iCloudManager::removeItemAtPath(const QString &path)
{
    QString reason;
    if (!isICloudPath(path)) {
        qCDebug(lcCloudTrace).noquote() << QStringLiteral("Deleting %1 normally").arg(path);
        // An item that is already gone counts as a failure, because QFile::remove returns false
        // for a missing file.
        const bool removed = removeItem(path, &reason);
        if (!removed)
            qCWarning(lcCloud) << "Delete error=" << reason;
        return removed;
    }
    bool removed = false;
    const bool coordinated =
        m_coordinator->coordinateWriting(path, FileCoordinator::WritingForDeleting, [&](const QString &p) {
            qCDebug(lcCloudTrace).noquote() << QStringLiteral("Deleting %1 from inside of block").arg(p);
            removed = removeItem(p, &reason);
            if (!removed)
                qCWarning(lcCloud) << "Delete error=" << reason;
        });
    return coordinated && removed;
}

bool iCloudManager::copyItem(const QString &source, const QString &destination, QString *errorText)
{
    // A note whose save is still finishing is copied once the save has ended, never half-written.
    DeferredFileWrites::waitFor(source);
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    const QFileInfo from(source);
    // exists() follows links and is false for a link whose target is gone; the second test lets
    // such a link be copied as well.
    if (!from.exists() && !from.isSymLink())
        return fail(QStringLiteral("no item at %1").arg(source));
    // The check only gives a clear reason. What makes the copy exclusive is below: a link is made
    // by symlink(), a folder by mkdir() and a file by linking a finished temporary file under its
    // name (QFile::copy), each of which fails rather than replace an item that appeared since.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
        return fail(QStringLiteral("an item already exists at %1").arg(destination));
    // Tested before isDir, which follows links: a link to a folder is copied as a link, not as a
    // second copy of the folder's contents. symLinkTarget gives an absolute path, so a relative
    // link becomes an absolute one to the same target.
    if (from.isSymLink()) {
        if (!QFile::link(from.symLinkTarget(), destination))
            return fail(QStringLiteral("cannot copy link %1").arg(source));
        return true;
    }
    if (!from.isDir()) {
        QFile file(source);
        if (!file.copy(destination))
            return fail(file.errorString());
        return true;
    }
    // Makes one level only: the destination's parent must already exist, otherwise the copy fails.
    if (!QDir().mkdir(destination))
        return fail(QStringLiteral("cannot create folder %1").arg(destination));
    // Hidden entries belong to the item and must come along; QDir::System also lists links whose
    // target is gone.
    const QStringList children =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &child : children) {
        // A failure at any depth unwinds the whole copy: each level removes the folder it made
        // with mkdir above, so no older item is deleted, and errorText keeps the reason of the
        // innermost failure.
        if (!copyItem(source + QLatin1Char('/') + child, destination + QLatin1Char('/') + child, errorText)) {
            QDir(destination).removeRecursively(); // leave no half copy behind
            return false;
        }
    }
    return true;
}

bool iCloudManager::moveItem(const QString &source, const QString &destination, QString *errorText)
{
    DeferredFileWrites::waitFor(source);
    const QFileInfo from(source);
    if (!from.exists() && !from.isSymLink()) {
        if (errorText)
            *errorText = QStringLiteral("no item at %1").arg(source);
        return false;
    }
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        if (errorText)
            *errorText = QStringLiteral("an item already exists at %1").arg(destination);
        return false;
    }
    // A rename that never replaces (renameat2 with RENAME_NOREPLACE, or link and unlink), so an
    // item that appeared at the destination since the check stays. (Qt's renames copy over such
    // an item when their own no-replace rename fails.)
    switch (FileClaim::renameNoReplace(source, destination, errorText)) {
    case FileClaim::Result::Done:
        return true;
    case FileClaim::Result::Taken:
        if (errorText)
            *errorText = QStringLiteral("an item already exists at %1").arg(destination);
        return false;
    // Not final: the move goes on by copying. errorText may still hold a reason when that
    // succeeds, so callers use it only when the result is false.
    case FileClaim::Result::Failed:
        break;
    }
    // Another file system (the container on its own mount): copy, then remove the original only
    // once the copy is complete.
    if (!copyItem(source, destination, errorText))
        return false;
    // The original goes only after the full copy exists. If it cannot be removed, the move still
    // counts as done: both items then exist, the result is true and errorText names the removal
    // that failed.
    if (!removeItem(source, errorText)) {
        qCWarning(lcCloud) << "moved by copying but the original stays" << source;
    }
    return true;
}
