/*
 * Keeps the list of subjects: the entries of the documents folder and of the shared cloud folder
 * whose suffix marks them as active or archived. A reload unlocks the subject folders, scans both
 * places and swaps the new rows in under m_lock, then announces them with the lock released. Row
 * actions take a copy of the row's record first and work on its path without the lock, so a list
 * that changes meanwhile cannot redirect them. Renaming, archiving and switching between the two
 * places all end in moveSubject(), which reloads the list, so row numbers must not be kept across
 * such a call. Subjects in the cloud folder must be fully downloaded before they are moved out or
 * exported.
 */
#include "ClassList.h"

#include "CloudBackend.h"
#include "CloudWindowServices.h"
#include "FileCoordinator.h"
#include "ItemNames.h"
#include "NoteDocumentFactory.h"
#include "OrganizerLog.h"
#include "SubjectIcons.h"
#include "TarLibrary.h"
#include "UserDefaults.h"
#include "UserFolders.h"
#include "iCloudManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Suffixes are kept without the dot, as QFileInfo::suffix() returns them; code that builds a path
// adds the dot itself.
const QString Active = QStringLiteral("syllabind");
const QString Archived = QStringLiteral("classarchive");
// QT_TRANSLATE_NOOP only marks the texts for extraction; the translation happens at the tr() calls
// that use them.
const char *const SameNameText = QT_TRANSLATE_NOOP("ClassList", "There is already a subject with this name.");
const char *const CloudOffText = QT_TRANSLATE_NOOP(
    "ClassList", "Shared Folder is currently disabled. Please use the System Preferences app to enable it.");

// Set by the first theClassList() call and reset by the destructor, so existingClassList() gives
// null instead of a dangling pointer.
ClassList *sharedList = nullptr;

// Only the part after the last dot counts, and it need only contain one of the two words in any
// case: "Maths.v2.Syllabind" is a subject name, "syllabind.txt" is not.
bool isSubjectName(const QString &name)
{
    const QString suffix = QFileInfo(name).suffix();
    return suffix.contains(Active, Qt::CaseInsensitive) || suffix.contains(Archived, Qt::CaseInsensitive);
}

bool itemExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is gone; such a link still
    // occupies the name.
    return info.exists() || info.isSymLink();
}

} // namespace

ClassList &ClassList::theClassList()
{
    if (!sharedList)
        sharedList = new ClassList(UserFolders::documentsFolder(),
                                   &UserDefaults::standard()); // lives as long as the process
    return *sharedList;
}

ClassList *ClassList::existingClassList()
{
    return sharedList;
}

ClassList::ClassList(const QString &documentsFolder, UserDefaults *defaults, QObject *parent)
    : QObject(parent), m_documentsFolder(documentsFolder), m_defaults(defaults)
{
    // Scans the disk before the constructor returns. No listener can be connected yet, so whoever
    // needs these first rows reads them instead of waiting for reloaded().
    mainThreadReload();
}

ClassList::~ClassList()
{
    if (sharedList == this)
        sharedList = nullptr;
}

QList<SubjectRecord> ClassList::classes() const
{
    QMutexLocker lock(&m_lock);
    // The copy is a snapshot: a later reload replaces m_classes and leaves it unchanged.
    return m_classes;
}

int ClassList::numberOfRows() const
{
    QMutexLocker lock(&m_lock);
    return int(m_classes.size());
}

SubjectRecord ClassList::recordAt(int row) const
{
    QMutexLocker lock(&m_lock);
    // A row out of range gives an empty record; the row actions recognise it by its empty path.
    if (row < 0 || row >= m_classes.size())
        return {};
    return m_classes.at(row);
}

// Returns once the new rows are in place, from any thread. A blocking queued call to the caller's
// own thread would deadlock, hence the direct call there. Callers on another thread must not hold
// m_lock, which the reload takes, and the list's thread must be running its event loop.
void ClassList::reload()
{
    if (QThread::currentThread() == thread())
        mainThreadReload();
    else
        QMetaObject::invokeMethod(this, &ClassList::mainThreadReload, Qt::BlockingQueuedConnection);
}

void ClassList::addEntries(const QString &folder, bool showArchived, QList<SubjectRecord> &rows)
{
    // Sorted by name so the list reads the same on every start; hidden entries (placeholders of
    // subjects still downloading among them) are not subjects.
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &entry : entries) {
        const QString suffix = QFileInfo(entry).suffix();
        const bool active = suffix.contains(Active, Qt::CaseInsensitive);
        // With archived subjects switched off, their entries match neither test and are left out
        // of the rows altogether.
        const bool archived = showArchived && suffix.contains(Archived, Qt::CaseInsensitive);
        if (!active && !archived)
            continue;
        if (!IsSafeItemName(entry)) {
            qCWarning(lcOrganizer) << "skipping subject with an unusable name" << folder << entry;
            continue;
        }
        // completeBaseName() cuts only the last suffix, so "Year 9.Maths.syllabind" is listed as
        // "Year 9.Maths".
        rows.append({QFileInfo(entry).completeBaseName(), folder + QLatin1Char('/') + entry});
    }
}

void ClassList::mainThreadReload()
{
    const bool showArchived = showArchivedClasses();
    QMutexLocker lock(&m_lock);
    QList<SubjectRecord> rows;
    if (!m_documentsFolder.isEmpty()) {
        // Repair comes before listing. The lock is held during the whole scan, so readers on other
        // threads wait and never see a half-built list.
        checkForLocking(m_documentsFolder);
        addEntries(m_documentsFolder, showArchived, rows);
    }
    const QString root = iCloudManager::ubiquitousURL();
    // The root is empty when there is no cloud folder to list; otherwise its subjects follow the
    // local ones, each group sorted on its own.
    if (!root.isEmpty()) {
        checkForLocking(root);
        addEntries(root, showArchived, rows);
    }
    m_classes = rows;
    // Released before the signal because directly connected slots run inside the emit and may call
    // classes() or recordAt().
    lock.unlock();
    emit reloaded();
}

void ClassList::setProjPath(const QString &path)
{
    QMutexLocker lock(&m_lock);
    m_projPath = path;
}

QString ClassList::projPath() const
{
    QMutexLocker lock(&m_lock);
    return m_projPath;
}

void ClassList::updateFor(const QString &changedPath)
{
    const QString pane = projPath();
    // The changed path must contain the pane's path, so a change inside the shown subject counts
    // and one in a folder above it does not. The empty test is needed because every string
    // contains the empty one.
    if (!pane.isEmpty() && changedPath.contains(pane, Qt::CaseInsensitive))
        reloadProj();
}

void ClassList::reloadProj()
{
    const QString pane = projPath();
    if (!pane.isEmpty())
        emit projReloadRequested(pane);
}

// Compares the path exactly, case included; -1 when no row has it.
int ClassList::indexOfClassPath(const QString &path) const
{
    QMutexLocker lock(&m_lock);
    for (int i = 0; i < m_classes.size(); ++i)
        if (m_classes.at(i).path == path)
            return i;
    return -1;
}

QStringList ClassList::classNames() const
{
    QStringList names;
    for (const SubjectRecord &r : classes())
        names << (iCloudManager::isICloudPath(r.path) ? r.classname + QLatin1String(" (Shared Folder)")
                                                      : r.classname);
    return names;
}

QString ClassList::URLForClassNumber(int row) const
{
    return recordAt(row).path;
}

// Finds the first free name by counting up: with "Maths.syllabind" in one place and "Maths
// 2.classarchive" in the other, "Maths" gives "Maths 3". The path returned has the active suffix;
// it is empty when the name has nothing usable or the cloud folder is wanted but absent. Nothing
// is reserved, so the name is free only at the moment of the check.
QString ClassList::nextUnusedClassNameICloudIgnoring(const QString &name, bool iCloud,
                                                     const QString &ignoring) const
{
    const QString base = CleanedItemName(name);
    if (base.isEmpty()) {
        qCWarning(lcOrganizer) << "no usable subject name in" << name;
        return {};
    }
    const QString root = iCloudManager::ubiquitousURL();
    if (iCloud && root.isEmpty())
        return {};
    // The item in `ignoring` does not count as taken, which lets a subject that is being moved
    // keep its own name.
    const QString ignored = ignoring.isEmpty() ? QString() : FileCoordinator::canonicalItemPath(ignoring);
    auto taken = [&](const QString &path) {
        return itemExists(path) && (ignored.isEmpty() || FileCoordinator::canonicalItemPath(path) != ignored);
    };
    for (int k = 1;; ++k) {
        const QString candidate = k == 1 ? base : base + QLatin1Char(' ') + QString::number(k);
        const QString full = m_documentsFolder + QLatin1Char('/') + candidate + QLatin1Char('.') + Active;
        const QString alt1 = m_documentsFolder + QLatin1Char('/') + candidate + QLatin1Char('.') + Archived;
        // A name must be free in both places and under both suffixes.
        QStringList paths{full, alt1};
        QString ful2;
        if (!root.isEmpty()) {
            ful2 = root + QLatin1Char('/') + candidate + QLatin1Char('.') + Active;
            paths << ful2 << root + QLatin1Char('/') + candidate + QLatin1Char('.') + Archived;
        }
        // ful2 cannot be empty here when `iCloud` is set, as a missing root returned early.
        if (std::none_of(paths.begin(), paths.end(), taken))
            return iCloud ? ful2 : full;
    }
}

bool ClassList::createAClassImageIniCloud(const QString &name, const QString &image, int iniCloud,
                                          QString *errorText, QString *madePath)
{
    // Values of 1 and above mean the cloud folder, 0 and below the documents folder.
    const bool inCloud = iniCloud >= 1;
    if (inCloud && !iCloudManager::iCloudEnabled()) {
        if (errorText)
            *errorText = tr(CloudOffText);
        return false;
    }
    const QString folder = nextUnusedClassNameICloudIgnoring(name, inCloud);
    if (folder.isEmpty()) {
        if (errorText)
            *errorText = tr("Please give the subject a name.");
        return false;
    }
    iCloudManager &manager = iCloudManager::theManager();
    if (!manager.coordinateCreatingFolder(folder)) {
        if (errorText)
            *errorText = tr("The subject could not be created.");
        return false;
    }
    // The icon is optional: if any step fails, the subject stays and only a warning is logged. The
    // PNG is written to a temporary folder, which is deleted at the end of this block, and copied
    // into the subject from there.
    if (!image.isEmpty()) {
        QTemporaryDir staging;
        const QString source = staging.filePath(QStringLiteral("icon.png"));
        const QString destination = folder + QLatin1String("/icon.png");
        qCInfo(lcOrganizer).noquote() << QStringLiteral("Copying %1 to %2").arg(image, destination);
        if (!staging.isValid() || !SubjectIcons::imageNamed(image).save(source, "PNG") ||
            !manager.coordinateCopyOfSourceDestination(source, destination))
            qCWarning(lcOrganizer) << "subject made without its icon" << folder << image;
    }
    // Set only on success; on the failing returns above, the caller's string is left untouched.
    if (madePath)
        *madePath = folder;
    reload();
    return true;
}

void ClassList::checkForLocking(const QString &folder)
{
    // Only real folders are repaired: plain files and links are filtered out here.
    const QStringList entries = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &entry : entries)
        if (isSubjectName(entry))
            repairFolder(folder + QLatin1Char('/') + entry, 0);
}

// Makes a folder and those below it usable again: the immutable flag goes first, then the owner's
// permissions are completed, then the children follow. Failures are logged and the walk goes on.
void ClassList::repairFolder(const QString &path, int depth)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return; // gone, or a link: never followed

    // Returns whether the folder could be opened, not whether a flag was cleared. O_NOFOLLOW makes
    // the open fail if the path has become a link since the lstat() above.
    auto clearImmutable = [&]() -> bool {
        const int fd =
            ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        // File systems without these flags fail the first ioctl, and the folder is then left as it
        // is.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
            flags &= ~FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)
                qCInfo(lcOrganizer).noquote() << QStringLiteral("Unlocking %1").arg(path);
            else
                qCWarning(lcOrganizer) << "cannot unlock" << path << strerror(errno);
        }
        ::close(fd);
        return true;
    };

    // Must precede the permission change, since the system refuses to change the mode of an
    // immutable folder.
    const bool opened = clearImmutable();
    const mode_t mode = info.st_mode & 07777;
    if (mode < 0700) {
        // Keeps the group and other bits and gives the owner full access: 0555 % 0100 is 055, plus
        // 0700 makes 0755; 0500 becomes 0700.
        const mode_t repaired = (mode % 0100) + 0700;
        if (::fchmodat(AT_FDCWD, native.constData(), repaired, AT_SYMLINK_NOFOLLOW) == 0)
            qCInfo(lcOrganizer).noquote()
                << QStringLiteral("Changing permissions from %1 to %2").arg(mode, 0, 8).arg(repaired, 0, 8);
        else
            qCWarning(lcOrganizer) << "cannot change permissions of" << path << strerror(errno);
    }
    // A folder its owner could not read failed the first open; with the mode repaired, its flag
    // can be looked at now.
    if (!opened)
        clearImmutable();

    // The test comes after the repair, so a folder at depth 65 is still repaired but its children
    // are not visited.
    if (depth > 64)
        return; // deeper than any subject goes
    // Listed only now because an unreadable folder would have shown no children before the repair.
    const QStringList children =
        QDir(path).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &child : children)
        repairFolder(path + QLatin1Char('/') + child, depth + 1);
}

bool ClassList::showArchivedClasses() const
{
    const QString key = QString::fromLatin1(ShowArchivedKey);
    // Archived subjects are shown until the user has chosen otherwise.
    if (!m_defaults || !m_defaults->contains(key))
        return true;
    return m_defaults->integerForKey(key) != 0;
}

void ClassList::setShowArchivedClasses(bool show)
{
    if (m_defaults)
        m_defaults->setIntegerForKey(show ? 1 : 0, QString::fromLatin1(ShowArchivedKey));
    reload();
}

QString ClassList::contextIsForRow(int row) const
{
    return recordAt(row).classname;
}

bool ClassList::isArchivedRow(int row) const
{
    return QFileInfo(recordAt(row).path).suffix() == Archived;
}

bool ClassList::isICloudRow(int row) const
{
    return iCloudManager::isICloudPath(recordAt(row).path);
}

// Refuses a target that already exists, dangling links included. The list is reloaded after a
// failed move too, so that it shows what is on disk.
bool ClassList::moveSubject(const QString &from, const QString &to, QString *errorText)
{
    if (itemExists(to)) {
        if (errorText)
            *errorText = tr(SameNameText);
        return false;
    }
    const bool moved = iCloudManager::theManager().coordinateMovingFolderFromTo(from, to);
    if (!moved && errorText)
        *errorText = tr("The subject could not be moved.");
    reload();
    return moved;
}

// False with an empty error text means that nothing usable was typed, which callers can tell from
// a failed move by the text.
bool ClassList::renameRowTo(int row, const QString &editedText, QString *errorText)
{
    const SubjectRecord record = recordAt(row);
    if (record.path.isEmpty())
        return false;
    QString text = editedText;
    text.remove(QChar(0xFFFC)); // the icon's attachment character of the row title
    const QString name = CleanedItemName(text);
    if (name.isEmpty()) {
        // Nothing usable was typed: the subject keeps its name.
        if (errorText)
            errorText->clear();
        return false;
    }
    const QFileInfo old(record.path);
    // Folder and suffix are kept, so a rename neither moves a subject between places nor changes
    // whether it is archived.
    const QString target = old.path() + QLatin1Char('/') + name + QLatin1Char('.') + old.suffix();
    // An unchanged name is a success; moveSubject() would find the subject itself at the target
    // and report the name as taken.
    if (target == record.path)
        return true;
    return moveSubject(record.path, target, errorText);
}

bool ClassList::archiveRow(int row, QString *errorText)
{
    const SubjectRecord record = recordAt(row);
    if (record.path.isEmpty())
        return false;
    const QFileInfo old(record.path);
    // Switches both ways by changing the suffix alone: "Maths.syllabind" becomes
    // "Maths.classarchive" and the next call turns it back.
    const QString suffix = old.suffix() == Archived ? Active : Archived;
    const QString target = old.path() + QLatin1Char('/') + old.completeBaseName() + QLatin1Char('.') + suffix;
    if (target == record.path)
        return true;
    return moveSubject(record.path, target, errorText);
}

// True when the folder is complete. Otherwise it requests the folder's direct children and returns
// false at once, without waiting for them.
bool ClassList::ensureDownloaded(const QString &folder, const QString &name, QString *errorText) const
{
    iCloudManager &manager = iCloudManager::theManager();
    if (manager.isItemReady(folder))
        return true;
    // Ask for whatever is missing; the user tries again once the items are here.
    CloudBackend &backend = CloudBackend::current();
    const QStringList children =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &child : children) {
        const QString path = folder + QLatin1Char('/') + child;
        // A placeholder stands for an item not yet here, so the request must name the item itself.
        const QString item =
            CloudBackend::isPlaceholderPath(path) ? CloudBackend::itemPathForPlaceholder(path) : path;
        if (!item.isEmpty())
            backend.startDownloadingUbiquitousItem(item);
    }
    if (errorText)
        *errorText =
            tr("\"%1\" is still downloading from Shared Folder. Please try again when it has finished.")
                .arg(name);
    return false;
}

// True means that the download window has taken the work over and the caller must do nothing more;
// the transfer may still be under way. False means that there is no such window or that nothing is
// missing, and the caller goes on itself.
bool ClassList::waitForDownloads(CloudWindowServices::Transfer transfer, const QString &folder,
                                 const QString &destination)
{
    CloudWindowServices *windows = CloudWindowServices::current();
    if (!windows || iCloudManager::theManager().isItemReady(folder))
        return false;
    // The download window fetches what is missing, then moves the subject or writes its archive,
    // and the list shows the result.
    CloudWindowServices::TransferWork work;
    // Only an export brings its own work; for a move the function stays empty.
    if (transfer == CloudWindowServices::Transfer::Export)
        work = [](const QString &source, const QString &archive) {
            return TarLibrary::tarMultiLevelFolderTo(source, archive);
        };
    // The list may be destroyed before the transfer ends; the guarded pointer is null by then and
    // the reload is skipped.
    QPointer<ClassList> self(this);
    windows->transferWhenDownloaded(
        transfer, folder, destination,
        [self](bool) {
            if (self)
                self->reload();
        },
        std::move(work));
    return true;
}

bool ClassList::toggleICloudRow(int row, QString *errorText)
{
    const SubjectRecord record = recordAt(row);
    if (record.path.isEmpty())
        return false;
    if (!iCloudManager::iCloudEnabled()) {
        if (errorText)
            *errorText = tr(CloudOffText);
        return false;
    }
    const bool inCloud = iCloudManager::isICloudPath(record.path);
    // Without record.path as the ignored item, the subject would block its own name, and "Maths"
    // would arrive in the other place as "Maths 2".
    const QString target = nextUnusedClassNameICloudIgnoring(record.classname, !inCloud, record.path);
    if (target.isEmpty())
        return false;
    // Only the way out of the cloud folder needs the contents here. The window is tried first;
    // without one, ensureDownloaded() starts the downloads and the user has to repeat the action.
    // A complete subject passes both tests and is moved at once.
    if (inCloud && waitForDownloads(CloudWindowServices::Transfer::Move, record.path, target))
        return true;
    if (inCloud && !ensureDownloaded(record.path, record.classname, errorText))
        return false;
    return moveSubject(record.path, target, errorText);
}

bool ClassList::deleteRow(int row, QString *errorText)
{
    const SubjectRecord record = recordAt(row);
    if (record.path.isEmpty())
        return false;
    const bool removed = iCloudManager::theManager().removeItemAtPath(record.path);
    if (!removed && errorText)
        *errorText = tr("\"%1\" could not be deleted.").arg(record.classname);
    // Reloaded after a failure as well, since the row must match what is left on disk.
    reload();
    return removed;
}

bool ClassList::exportClassNumberTo(int row, const QString &archivePath, QString *errorText)
{
    const SubjectRecord record = recordAt(row);
    if (record.path.isEmpty() || archivePath.isEmpty())
        return false;
    const bool inCloud = iCloudManager::isICloudPath(record.path);
    if (inCloud && waitForDownloads(CloudWindowServices::Transfer::Export, record.path, archivePath))
        return true;
    if (inCloud && !ensureDownloaded(record.path, record.classname, errorText))
        return false;
    // Stays false if the coordinator never runs the block, so a refused read is reported as a
    // failed export.
    bool written = false;
    iCloudManager::theManager().coordinateReadBlockOfURL(
        [&](const QString &folder) {
            return written = TarLibrary::tarMultiLevelFolderTo(folder, archivePath);
        },
        record.path);
    if (!written) {
        qCWarning(lcOrganizer) << "subject export failed" << record.path << archivePath;
        if (errorText)
            *errorText = tr("\"%1\" could not be exported.").arg(record.classname);
    }
    return written;
}

bool ClassList::isSubjectURL(const QUrl &url)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    return isSubjectName(QFileInfo(path).fileName());
}

bool ClassList::validateDrop(const QList<QUrl> &urls, bool onRow)
{
    if (urls.isEmpty())
        return false;
    // Subjects may only be dropped between rows and other items only on a row. One URL of the
    // wrong kind refuses the whole drop, so a mixed selection is never accepted.
    for (const QUrl &url : urls)
        if (isSubjectURL(url) == onRow)
            return false;
    return true;
}

bool ClassList::acceptDrop(const QList<QUrl> &urls, int row, bool onRow)
{
    // From here on the URLs are all of one kind, so the loop takes the same branch for each of
    // them.
    if (!validateDrop(urls, onRow))
        return false;
    bool opened = false;
    for (const QUrl &url : urls) {
        if (!isSubjectURL(url)) {
            const QString classPath = URLForClassNumber(row);
            if (classPath.isEmpty())
                return false;
            emit rowSelectionRequested(row);
            // The first item that the handler refuses ends the drop; those before it have already
            // been handed over.
            if (!m_timelineDrop || !m_timelineDrop(classPath, url))
                return false;
            continue;
        }
        // A subject that does not open does not stop the others; one that opens is enough for a
        // true answer.
        if (m_factory && url.isLocalFile() && m_factory->openFile(url.toLocalFile()))
            opened = true;
    }
    return opened;
}
