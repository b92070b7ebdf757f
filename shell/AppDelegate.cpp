#include "AppDelegate.h"

#include "AudioDurationProbe.h"
#include "ClassList.h"
#include "ClassListWindow.h"
#include "ClassProj.h"
#include "CloudBackend.h"
#include "ConflictCopies.h"
#include "DocumentRouting.h"
#include "FileClaim.h"
#include "FilePanels.h"
#include "KVQDocumentController.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NoteAudio.h"
#include "NoteStorage.h"
#include "NoteVideo.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "SessionState.h"
#include "ShellAlerts.h"
#include "ShellDocumentPanels.h"
#include "ShellLog.h"
#include "TarLibrary.h"
#include "UserDefaults.h"
#include "UserFolders.h"
#include "WorkingFolders.h"
#include "iCloudManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <vector>

AppDelegate *TheAppDelegate = nullptr;

namespace {
const QString kFirstAutoOpen = QStringLiteral("firstAutoOpen");
const QString kStartingAutoOpen = QStringLiteral("startingAutoOpen");
const QString kLastVersion = QStringLiteral("lastVersion");
const QString kFirstKVQOpen = QStringLiteral("FirstKVQOpen");
// Fresh subject names tried when other launches keep taking them.
constexpr int kMaxSubjectNameClaims = 100;

// Copies a folder tree; symbolic links are not followed and not copied.
bool copyFolderTree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink())
            continue;
        if (entry.isDir() ? !copyFolderTree(entry.filePath(), target)
                          : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Copies source over target through a temporary file beside the target, so the target is either
// the old file or the complete new one. The reason of a failure goes to *error.
bool copyThroughTemporary(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            *error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    if (in.error() != QFile::NoError) {
        *error = in.errorString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}
} // namespace

AppDelegate::AppDelegate(UserDefaults *defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_session(std::make_unique<SessionState>()),
      m_conflictCopies(std::make_unique<ConflictCopies>())
{
    // A kept version opened before the sync tool said whose it is takes its name now.
    NotificationCenter::defaultCenter().addObserverForName(
        QString::fromLatin1(CloudBackend::StatusChangedNotification), this, [this](const QVariant &) {
            if (m_conflictCopies->awaitsNames())
                m_conflictCopies->keepAnswered();
        });
}

AppDelegate::~AppDelegate()
{
    if (TheAppDelegate == this)
        TheAppDelegate = nullptr;
}

UserDefaults &AppDelegate::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

void AppDelegate::setDocumentController(KVQDocumentController *controller)
{
    m_controller = controller;
}

void AppDelegate::setClassList(ClassList *list)
{
    m_classList = list;
}

void AppDelegate::setSession(std::unique_ptr<SessionState> session)
{
    m_session = std::move(session);
}

ClassList &AppDelegate::classList() const
{
    ClassList &list = m_classList ? *m_classList : ClassList::theClassList();
    list.setDocumentFactory(m_controller);
    return list;
}

void AppDelegate::alert(const QString &message) const
{
    ShellAlerts::show(message);
}

// ---------------------------------------------------------------------------------------------
// Launch

void AppDelegate::applicationWillFinishLaunching()
{
    TheAppDelegate = this;
    if (!m_controller) {
        m_controller = new KVQDocumentController(this);
        m_ownsController = true;
    }
    m_controller->setFileOpener([this](const QString &name) { return applicationOpenFile(name); });
    // The subject pane's "New Note" and its kind commands go to the new-note picker of this
    // controller, with the pane's subject set.
    ClassProj::setPickerCommand(
        [controller = QPointer<KVQDocumentController>(m_controller)](const QString &command) {
            if (!controller)
                return;
            if (command == QLatin1String("newDocument"))
                controller->newDocument(nullptr);
            else if (command == QLatin1String("tonequill"))
                controller->tonequill();
            else if (command == QLatin1String("reelquist"))
                controller->reelquist();
            else if (command == QLatin1String("folianne"))
                controller->folianne();
            else
                qCWarning(lcShell) << "unknown new-note command" << command;
        });
    if (!m_controller->panels()) {
        m_panels = std::make_unique<ShellDocumentPanels>(m_classList);
        m_controller->setPanels(m_panels.get());
    }
    connect(m_controller, &DocumentController::documentAdded, this, [this](Document *document) {
        connect(document, &Document::fileURLChanged, this, &AppDelegate::scheduleSessionWrite);
        // The session says which notes hold changes not saved to their files: the next launch
        // tells them from a file changed elsewhere meanwhile.
        m_sessionEdited.insert(document, document->isDocumentEdited());
        connect(document, &Document::editedChanged, this, [this, document](bool edited) {
            bool &known = m_sessionEdited[document];
            if (known != edited) {
                known = edited;
                scheduleSessionWrite();
            }
        });
        connect(document, &QObject::destroyed, this, [this](QObject *gone) { m_sessionEdited.remove(gone); });
        scheduleSessionWrite();
    });
    connect(m_controller, &DocumentController::documentRemoved, this, &AppDelegate::scheduleSessionWrite);

    // The last session is read before anything can overwrite it; it is reopened with the working
    // folders.
    if (m_session && !m_sessionRead) {
        m_pendingRestore = m_session->read();
        m_sessionRead = true;
    }

    if (!defaults().contains(kFirstAutoOpen))
        defaults().setDoubleForKey(PropertyList::nowSinceReferenceDate(), kFirstAutoOpen);
    const int removed = WorkingFolders::removeEmptyFolders(UserFolders::temporaryFilesFolder());
    if (removed > 0)
        qCInfo(lcShell) << "removed empty working folders:" << removed;
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (!defaults().contains(kFirstKVQOpen)) {
        defaults().setIntegerForKey(1, kFirstKVQOpen);
        QString name = tr("My First Subject.syllabind");
        if (name.isEmpty())
            name = QStringLiteral("My First Subject.syllabind");
        const QString documents = UserFolders::documentsFolder();
        if (!documents.isEmpty() && !QDir().mkpath(documents + QLatin1Char('/') + name))
            qCWarning(lcShell) << "first subject not created in" << documents;
    }
    if (m_scheduleReopening)
        m_scheduleReopening([self = QPointer<AppDelegate>(this)] {
            if (self)
                self->openAutosaves();
        });
    else
        QTimer::singleShot(500, this, &AppDelegate::openAutosaves);
}

bool AppDelegate::isOpenWorkingFolder(const QString &path) const
{
    return noteForPath(path) != nullptr;
}

void AppDelegate::openAutosaves()
{
    if (defaults().contains(kStartingAutoOpen)) {
        // The run before died while reopening: show the list, reopen nothing this time, and let
        // the next launch try again.
        qCWarning(lcShell) << "skipping the reopening once: the last one did not finish";
        if (m_showSubjectList)
            m_showSubjectList();
        else
            ClassListWindow::theClassListWindow();
        defaults().removeObjectForKey(kStartingAutoOpen);
        defaults().synchronize();
        m_pendingRestore.clear();
        emit launchFinished();
        return;
    }
    defaults().setIntegerForKey(1, kStartingAutoOpen);
    defaults().synchronize();

    try {
        if (m_showSubjectList)
            m_showSubjectList();
        else
            ClassListWindow::theClassListWindow();

        if (!defaults().contains(kFirstAutoOpen))
            defaults().setDoubleForKey(PropertyList::nowSinceReferenceDate(), kFirstAutoOpen);
        const QDateTime cutOff =
            PropertyList::dateFromSecondsSinceReferenceDate(defaults().doubleForKey(kFirstAutoOpen));
        const QDateTime now = QDateTime::currentDateTimeUtc();

        // The notes of the last session first, so their working folders count as open below.
        const QList<QVariantMap> restore = std::exchange(m_pendingRestore, {});
        const QString temporaryFiles = UserFolders::temporaryFilesFolder();
        // A working folder that an import cut off by a crash left with nothing of a note (an
        // unpacked book only) is cleared, not reopened as an empty note.
        const auto holdsNote = [&temporaryFiles](const QString &path) {
            return !WorkingFolders::isInside(path, temporaryFiles) || !QFileInfo(path).isDir() ||
                   WorkingFolders::clearInterruptedImport(path);
        };
        // A note already open (from the command line) takes back its session too, so that its old
        // working folder is not left over to come back as an untitled note.
        SessionState::restoreEntries(
            restore,
            [this, &holdsNote](const QString &path) -> MyDocument * {
                if (MyDocument *open = noteForPath(path))
                    return open;
                if (!holdsNote(path))
                    return nullptr;
                return applicationOpenFile(path) ? noteForPath(path) : nullptr;
            },
            [this](MyDocument &note, const QString &kept) { tellKeptEdits(note, kept); });

        const QStringList entries =
            temporaryFiles.isEmpty()
                ? QStringList()
                : QDir(temporaryFiles)
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                 QDir::Unsorted);
        for (const QString &entry : entries) {
            const QString path = temporaryFiles + QLatin1Char('/') + entry;
            switch (WorkingFolders::actionForFolder(path, cutOff, now)) {
            case WorkingFolders::Action::Reopen:
                if (!isOpenWorkingFolder(path) && holdsNote(path))
                    applicationOpenFile(path);
                break;
            case WorkingFolders::Action::Delete:
                if (!isOpenWorkingFolder(path) && WorkingFolders::isInside(path, temporaryFiles))
                    QDir(path).removeRecursively();
                break;
            case WorkingFolders::Action::Leave:
                break;
            }
        }

        recoverInterruptedTakes();

        const QString version = QCoreApplication::applicationVersion();
        if (defaults().stringForKey(kLastVersion) != version || !defaults().contains(kLastVersion)) {
            defaults().setObjectForKey(version, kLastVersion);
            // The release notes show themselves only to English-speaking users.
            if (m_showReleaseNotes)
                m_showReleaseNotes();
        }
    } catch (const std::exception &e) {
        qCWarning(lcShell) << "Caught an exception opening autosaved files:" << e.what();
    } catch (...) {
        qCWarning(lcShell) << "Caught an exception opening autosaved files";
    }

    defaults().removeObjectForKey(kStartingAutoOpen);
    defaults().synchronize();
    scheduleSessionWrite();
    emit launchFinished();
}

void AppDelegate::recoverInterruptedTakes()
{
    if (!m_controller)
        return;
    QStringList lines;
    for (Document *document : m_controller->documents()) {
        auto *note = qobject_cast<MyDocument *>(document);
        if (!note)
            continue;
        const QString take = note->audio().takeInterruptedRecording();
        if (take.isEmpty())
            continue;
        const auto seconds = AudioDurationProbe::durationOfFile(take);
        const int whole = seconds ? int(*seconds) : 0;
        const QString length =
            QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
        lines << tr("\"%1\": a recording of %2").arg(note->displayName(), length);
    }
    if (lines.isEmpty())
        return;
    qCInfo(lcShell) << "recordings recovered:" << lines;
    const QString message =
        (lines.size() == 1
             ? tr("A recording was recovered. Tonequill ended while it was recording, and the recording "
                  "has been put back in its note:")
             : tr("Recordings were recovered. Tonequill ended while it was recording, and the "
                  "recordings have been put back in their notes:")) +
        QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
        tr("Text typed in the last few seconds before it ended may be missing. Save the note to keep "
           "the recording.");
    // After the launch has settled, over the reopened windows.
    QTimer::singleShot(kRecoveryAlertDelayMs, this, [this, message] { alert(message); });
}

void AppDelegate::tellKeptEdits(MyDocument &note, const QString &keptFile)
{
    const QString message =
        tr("\"%1\" was changed elsewhere since Tonequill last ran, and opens as it is now. The changes you "
           "had not saved are kept in \"%2\" beside it.")
            .arg(QFileInfo(note.storage().savePath()).fileName(), QFileInfo(keptFile).fileName());
    qCInfo(lcShell) << "unsaved changes kept" << keptFile;
    if (auto *window = KVQNoteWindow::windowForNote(qobject_cast<KVQNote *>(&note)))
        window->showNotice(QStringLiteral("keptChangesNotice"), message);
    else
        alert(message);
}

// ---------------------------------------------------------------------------------------------
// Routing

MyDocument *AppDelegate::noteForPath(const QString &path) const
{
    if (!m_controller || path.isEmpty())
        return nullptr;
    const QString canonical = WorkingFolders::canonicalPath(path);
    for (Document *document : m_controller->documents()) {
        auto *note = qobject_cast<MyDocument *>(document);
        if (!note)
            continue;
        if (note->fileURL().isLocalFile() &&
            WorkingFolders::canonicalPath(note->fileURL().toLocalFile()) == canonical)
            return note;
        if (!note->autoSavePath().isEmpty() &&
            WorkingFolders::canonicalPath(note->autoSavePath()) == canonical)
            return note;
    }
    return nullptr;
}

bool AppDelegate::applicationOpenFile(const QString &name)
{
    if (!m_controller) {
        qCWarning(lcShell) << "open before launch" << name;
        return false;
    }
    const DocumentRoute route = DocumentRouting::routeForName(name);
    // Changed on two machines at once: the other machine's versions open too, each as a note of
    // its own, so the user sees both and neither is lost.
    const auto openKeptVersions = [this](const QString &item) {
        if (!iCloudManager::isICloudPath(item))
            return;
        const QList<CloudBackend::ConflictVersion> versions =
            CloudBackend::current().conflictVersionsOfItem(item);
        for (const QString &kept : ConflictCopies::keepAll(item, versions))
            applicationOpenFile(kept);
    };
    QUrl url;
    QString shownName = name;
    QString containerPath; // a file of the synced container: its kept versions open beside it
    if (route.kind == DocumentRoute::WebAddress) {
        url = QUrl(name, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) {
            alert(tr("\"%1\" is not a web address that can be opened.").arg(name.left(300)));
            return false;
        }
    } else {
        QString path = QFileInfo(name).absoluteFilePath();
        // Another machine's version kept beside a note opens under a name that says whose it is;
        // while the sync tool is still asked whose it is, under its own name until the answer comes.
        if (iCloudManager::isICloudPath(path)) {
            if (const auto version = CloudBackend::current().conflictVersionAtPath(path)) {
                if (version->machinePending) {
                    m_conflictCopies->keepWhenNamed(version->path);
                } else {
                    const QString kept = ConflictCopies::keepAsCopy(*version);
                    if (!kept.isEmpty())
                        path = kept;
                }
            }
        }
        shownName = QFileInfo(path).fileName();
        // Already open: every note of that file (or working folder) comes to the front.
        bool found = false;
        const QString canonical = WorkingFolders::canonicalPath(path);
        for (Document *document : m_controller->documents()) {
            bool same = document->fileURL().isLocalFile() &&
                        WorkingFolders::canonicalPath(document->fileURL().toLocalFile()) == canonical;
            if (auto *note = qobject_cast<MyDocument *>(document))
                same = same || (!note->autoSavePath().isEmpty() &&
                                WorkingFolders::canonicalPath(note->autoSavePath()) == canonical);
            if (same) {
                m_controller->bringToFront(document);
                found = true;
            }
        }
        if (found) {
            openKeptVersions(path);
            return true;
        }
        if (route.kind == DocumentRoute::SubjectArchive)
            return importSubjectArchive(path);
        if (!QFileInfo::exists(path)) {
            alert(tr("The file \"%1\" could not be found.").arg(shownName));
            return false;
        }
        if (iCloudManager::isICloudPath(path) && !iCloudManager::theManager().isItemReady(path)) {
            if (m_download)
                return m_download(path);
            alert(tr("\"%1\" has not been downloaded to this computer yet. Try again once it has.")
                      .arg(shownName));
            return false;
        }
        url = QUrl::fromLocalFile(path);
        if (iCloudManager::isICloudPath(path))
            containerPath = path;
    }

    // Books, movies, web addresses and other files that are not notes are imported: the note
    // is built around them (KVQNote::importAudio).
    Document *document = nullptr;
    QString reason;
    for (const QString &type : route.types) {
        QString error;
        document = m_controller->makeDocumentWithContentsOfURLOfTypeError(url, type, &error);
        if (document)
            break;
        if (reason.isEmpty())
            reason = error;
    }
    if (!document) {
        QString message = tr("The document \"%1\" could not be opened.").arg(shownName);
        if (!reason.isEmpty())
            message += QStringLiteral("\n\n") + reason;
        alert(message);
        return false;
    }
    m_controller->addAndShowDocument(document);
    if (!containerPath.isEmpty())
        openKeptVersions(containerPath);
    return true;
}

bool AppDelegate::importSubjectArchive(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink()) {
        alert(tr("The subject \"%1\" could not be found.").arg(info.fileName()));
        return false;
    }
    ClassList &list = classList();
    // The subject's folder is made under a fresh name before anything goes in: making it is what
    // claims the name, so a subject that another launch made under that name since the look is
    // neither written into nor removed on failure.
    QString destination;
    FileClaim::Result made = FileClaim::Result::Taken;
    for (int attempt = 0; attempt < kMaxSubjectNameClaims && made == FileClaim::Result::Taken; ++attempt) {
        destination = list.nextUnusedClassNameICloudIgnoring(info.completeBaseName(), false);
        if (destination.isEmpty())
            break;
        made = FileClaim::makeFolder(destination);
    }
    if (made != FileClaim::Result::Done) {
        alert(tr("The subject \"%1\" could not be imported.").arg(info.fileName()));
        return false;
    }
    // The destination is this import's own folder, so everything there on failure is ours to remove.
    const bool imported =
        info.isDir() ? copyFolderTree(path, destination) : TarLibrary::untarFileTo(path, destination);
    if (!imported) {
        qCWarning(lcShell) << "subject import failed" << path << destination;
        QDir(destination).removeRecursively();
        alert(tr("The subject \"%1\" could not be imported.").arg(info.fileName()));
        return false;
    }
    list.reload();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Menu actions

void AppDelegate::newDocument(QObject *sender)
{
    if (m_controller)
        m_controller->newDocument(sender);
}

void AppDelegate::importAudioFiles()
{
    if (!m_controller)
        return;
    const QStringList paths = FilePanels::openFiles(QApplication::activeWindow(), tr("Import Audio"), {},
                                                    UserFolders::documentsFolder());
    // Each file becomes a note of its own; the note in front is not changed.
    for (const QString &path : paths) {
        QString error;
        Document *document = m_controller->makeDocumentWithContentsOfURLOfTypeError(
            QUrl::fromLocalFile(path), DocumentRouting::TonequillType, &error);
        if (!document) {
            alert(tr("The document \"%1\" could not be opened.").arg(QFileInfo(path).fileName()) +
                  (error.isEmpty() ? QString() : QStringLiteral("\n\n") + error));
            continue;
        }
        m_controller->addAndShowDocument(document);
        qCInfo(lcShell) << "Controller count" << m_controller->documents().size();
    }
}

void AppDelegate::showClassList()
{
    if (m_showSubjectList)
        m_showSubjectList();
    else
        ClassListWindow::theClassListWindow().show();
}

void AppDelegate::showBackupFolder()
{
    const QString folder = UserFolders::autosaveBackupsFolder();
    if (folder.isEmpty())
        return;
    // Shown selected in the file manager; without one on the bus, the folder itself opens.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(folder).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// ---------------------------------------------------------------------------------------------
// Recovery of a missing recording

bool AppDelegate::findAudioFileErrorMessage(const QString &wantedPath, QString *errorMessage,
                                            const QString &allowedFolder, const QString &searchFolder)
{
    return !findAudioFiles({wantedPath}, allowedFolder, searchFolder, errorMessage).isEmpty();
}

QStringList AppDelegate::findAudioFiles(const QStringList &wantedPaths, const QString &allowedFolder,
                                        const QString &searchFolder, QString *errorMessage)
{
    QString folder = searchFolder;
    if (folder.isEmpty()) {
        const QString support = UserFolders::supportFolder();
        if (support.isEmpty())
            return {};
        folder = QFileInfo(support).absolutePath() + QStringLiteral("/com.Quorvane.Kestrelfin");
    }
    if (wantedPaths.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    // The wanted paths by name: the first of each name, then the next of the same name (a list
    // from outside may name one file many times). Only a path inside the allowed folder is
    // written; the folders they name are resolved once each, not once a path.
    QHash<QString, qsizetype> firstOfName;
    std::vector<qsizetype> nextOfName(size_t(wantedPaths.size()), -1);
    QHash<QString, bool> folderAllowed;
    for (qsizetype i = wantedPaths.size() - 1; i >= 0; --i) {
        const QFileInfo info(wantedPaths.at(i));
        const QString name = info.fileName();
        const QString parent = info.absolutePath();
        auto allowed = folderAllowed.constFind(parent);
        if (allowed == folderAllowed.cend())
            allowed = folderAllowed.insert(
                parent, parent == allowedFolder ||
                            WorkingFolders::isInside(parent + QStringLiteral("/x"), allowedFolder));
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || !*allowed) {
            qCWarning(lcShell) << "recording not recovered outside the working folder" << wantedPaths.at(i);
            continue;
        }
        auto first = firstOfName.find(name);
        if (first != firstOfName.end()) {
            nextOfName[size_t(i)] = *first;
            *first = i;
        } else {
            firstOfName.insert(name, i);
        }
    }
    if (firstOfName.isEmpty())
        return {};

    // One walk for every missing recording, however many the note lists.
    std::vector<bool> found(size_t(wantedPaths.size()), false);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo item(it.next());
        const auto first = firstOfName.constFind(item.fileName());
        if (first == firstOfName.cend() || item.isSymLink())
            continue;
        for (qsizetype i = *first; i >= 0; i = nextOfName[size_t(i)]) {
            const QString &wantedPath = wantedPaths.at(i);
            const bool foundBefore = found[size_t(i)];
            QString copyError;
            if (!foundBefore && !copyThroughTemporary(item.filePath(), wantedPath, &copyError))
                qCWarning(lcShell) << "recovery copy failed" << item.filePath() << copyError;
            const QFileInfo target(wantedPath);
            const bool sizesRead = target.exists() && item.exists();
            const QString sizeError = sizesRead ? QString() : QStringLiteral("size unavailable");
            const qint64 itemSize = item.size();
            const qint64 wantedSize = target.exists() ? target.size() : 0;
            if (foundBefore && sizesRead && itemSize > wantedSize &&
                !copyThroughTemporary(item.filePath(), wantedPath, &copyError))
                qCWarning(lcShell) << "recovery copy failed" << item.filePath() << copyError;
            if (errorMessage)
                *errorMessage += QStringLiteral("Match found at %1 (%2)(%3) (err=%4 / %5)\n\n")
                                     .arg(QUrl::fromLocalFile(item.filePath()).toString())
                                     .arg(itemSize)
                                     .arg(wantedSize)
                                     .arg(copyError.isEmpty() ? QStringLiteral("(null)") : copyError,
                                          sizeError.isEmpty() ? QStringLiteral("(null)") : sizeError);
            found[size_t(i)] = true;
        }
    }
    QStringList restored;
    for (qsizetype i = 0; i < wantedPaths.size(); ++i)
        if (found[size_t(i)])
            restored << wantedPaths.at(i);
    return restored;
}

// ---------------------------------------------------------------------------------------------
// Termination

void AppDelegate::scheduleSessionWrite()
{
    // The session read at launch must not be overwritten before it was used, and what quitting
    // closes is still part of the session.
    if (!m_sessionRead || !m_pendingRestore.isEmpty() || AppTerminating || m_sessionWriteScheduled)
        return;
    m_sessionWriteScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_sessionWriteScheduled = false;
        if (!AppTerminating)
            writeSession();
    });
}

void AppDelegate::writeSession()
{
    // A quit before the reopening ran keeps the last session for the next launch.
    if (m_session && m_controller && m_pendingRestore.isEmpty())
        m_session->writeDocuments(m_controller->documents());
}

bool AppDelegate::endVideoTakesThen(std::function<void()> again)
{
    if (!m_controller)
        return false;
    auto left = std::make_shared<int>(0);
    const QPointer<AppDelegate> self(this);
    for (Document *document : m_controller->documents()) {
        auto *note = qobject_cast<KVQNote *>(document);
        if (note && note->video().endTakeThen([self, left, again] {
                if (--*left > 0 || !self)
                    return;
                self->m_quitWaitsForTakes = false;
                again();
            }))
            ++*left;
    }
    return *left > 0;
}

bool AppDelegate::terminate(std::function<void()> again)
{
    // The notes save their takes whole: a video take's recorder completes its file only after
    // the take is ended, and the documents are asked once it has.
    if (m_quitWaitsForTakes)
        return false;
    if (endVideoTakesThen(again ? std::move(again) : [this] { terminate(); })) {
        qCInfo(lcShell) << "quit waits for the video takes' files";
        m_quitWaitsForTakes = true;
        return false;
    }
    AppTerminating = true;
    if (!applicationShouldTerminate()) {
        AppTerminating = false;
        return false;
    }
    const QList<Document *> documents = m_controller ? m_controller->documents() : QList<Document *>();
    for (Document *document : documents) {
        auto may = std::make_shared<bool>(false);
        auto *note = qobject_cast<MyDocument *>(document);
        if (note && !note->fileURL().isLocalFile()) {
            // An untitled note keeps its working folder for the next launch: its take ends and
            // the folder gets the last text.
            note->autosaveWithImplicitCancellabilityCompletionHandler(false, [](const QString &) {});
            // A note nobody touched leaves its folder empty, and the next launch removes it.
            const bool touched =
                note->hasEdited() || note->isDocumentEdited() || note->storage().hasContent();
            *may = !touched || note->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder);
            if (!*may)
                alert(tr("The note \"%1\" could not be saved, so the application keeps running.")
                          .arg(note->displayName()));
        } else {
            // The takes are complete by now, so the answer comes at once; one that would come
            // later counts as a refusal.
            document->canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(
                [may](bool ok) { *may = ok; });
        }
        if (!*may) {
            qCInfo(lcShell) << "quit cancelled by" << document->displayName();
            AppTerminating = false;
            return false;
        }
    }
    // Written once every note has had its last autosave: an untitled subject note may have just
    // got its own file, and the next launch must reopen that file, not a deleted working folder.
    writeSession();
    applicationWillTerminate();
    for (Document *document : documents)
        document->close();
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    AppTerminating = true;
}
