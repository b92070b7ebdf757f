#include "MyDocument.h"

#include "CharacterStamps.h"
#include "DocumentController.h"
#include "FileClaim.h"
#include "FileKinds.h"
#include "NoteAppServices.h"
#include "NoteAudio.h"
#include "NoteAudioBars.h"
#include "NoteAutosaver.h"
#include "NoteCloudServices.h"
#include "NoteFileState.h"
#include "NoteLoader.h"
#include "NoteLog.h"
#include "NotePageInterface.h"
#include "NotePageModel.h"
#include "NoteRecord.h"
#include "NoteSaver.h"
#include "NoteSeeking.h"
#include "NoteStorage.h"
#include "NoteTransport.h"
#include "NoteUndoLists.h"
#include "NoteWorkingFolder.h"
#include "PropertyList.h"
#include "RTFCodec.h"
#include "TarLibrary.h"
#include "TextStamping.h"
#include "UniversalTimecode.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUndoStack>
#include <QUuid>

#include <cmath>
#include <optional>
#include <utility>

int MyDocument::NoteCounter = 0;

namespace {

// Working folder names tried before a note gives up on having one.
constexpr int kMaxWorkingFolderTries = 10000;

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle and working folder

MyDocument::MyDocument(QObject *parent)
    : Document(parent), m_heldStamps(std::make_unique<CharacterStamps>()),
      m_storage(std::make_unique<NoteStorage>(
          *this, NoteStorage::NoteHooks{
                     .save =
                         [this](int op, bool preBlocked) {
                             return preBlocked ? saveWithoutExitingNotePreBlocked(op)
                                               : saveWithoutExitingNote(op);
                         },
                     .loadContentsOfFolder =
                         [this](const QUrl &folder, QString *errorText) {
                             return loadContentsOfFolder(folder, errorText);
                         },
                     .invokeAutosaving = [this] { invokeAutosaving(); },
                     .autoSave = [this] { autoSave(); },
                     .autosavePending = [this] { return m_autosaver->isPending(); },
                     .makeRTFFile = [this](bool syncToDisk) { makeRTFFile(syncToDisk); },
                 })),
      m_text(new QTextDocument(this)), m_stamps(*m_heldStamps), m_file(m_storage->fileState()),
      m_workingFolder(m_file.workingFolder), m_record(m_file.record),
      m_pageModel(std::make_unique<NotePageModel>()),
      m_autosaver(std::make_unique<NoteAutosaver>(this, [this] { invokeAutosaving(); })),
      m_audio(std::make_unique<NoteAudio>(
          *this, NoteAudio::NoteHooks{
                     .writesNothing = [this] { return m_closed || m_closing || m_printing; },
                     .leaving = [this] { return m_closingDocument || m_closing || AppTerminating; },
                     .markUnautosavedChanges = [this] { m_file.unAutosavedChanges = true; },
                     .madeTransport = [this] { return m_transport; },
                     .hideVolume = [this] { hideVolume(); },
                     .setPlaybackSpeed = [this](const QString &title) { return setPlaybackSpeed(title); },
                 }))
{
    // Every edit is undone through the note's own lists, never through the text's.
    m_text->setUndoRedoEnabled(false);

    m_file.myPlayerNumber = NoteCounter;
    ++NoteCounter;
    // Whole seconds since 2001 plus the counter, so notes made within one second differ. Making
    // the folder is what claims the name: two notes (of this or another launch over the same
    // per-user folder) that arrive at one name never share its folder.
    auto n = qint32(std::trunc(PropertyList::nowSinceReferenceDate() + NoteCounter));
    QString path;
    for (int tries = 0; tries < kMaxWorkingFolderTries; ++tries, ++n) {
        path = QStringLiteral("%1/Autosave_%2.%3")
                   .arg(m_workingFolder.temporaryFiles())
                   .arg(n)
                   .arg(m_fileExtension);
        const FileClaim::Result made = FileClaim::makeFolder(path);
        if (made == FileClaim::Result::Done)
            break;
        if (made == FileClaim::Result::Failed) {
            qCWarning(lcNote) << "working folder not created" << path;
            break;
        }
    }
    setAutoSavePath(path);

    m_file.autosavXmlPath =
        path + '/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".xml");
    m_file.xmlFilePath.clear();
    m_startDate = QDateTime::currentDateTimeUtc();
    m_location = QString();

    // Becoming edited means there is something a save must write.
    connect(this, &Document::editedChanged, this, [this](bool edited) {
        if (edited)
            m_hasEdited = true;
    });
}

MyDocument::~MyDocument()
{
    m_autosaver->stop();
    // A save still finishing on the worker must not post to a note that is gone.
    if (m_file.finishingSave) {
        QMutexLocker lock(&m_file.finishingSave->mutex);
        m_file.finishingSave->note = nullptr;
    }
    // Nothing of a printing copy is ever kept: it is never saved and never reopened.
    if (m_printing)
        m_workingFolder.deleteWorkingFolder(m_workingFolder.path());
}

QString MyDocument::plainText() const
{
    QString text;
    text.reserve(m_text->characterCount());
    for (QTextBlock block = m_text->begin(); block.isValid(); block = block.next()) {
        if (block != m_text->begin())
            text += '\n';
        text += block.text();
    }
    return text;
}

QString MyDocument::autoSavePath() const
{
    return m_workingFolder.path();
}

QString MyDocument::tmpDirectory() const
{
    return m_workingFolder.temporaryFiles();
}

bool MyDocument::isTooLongToSave() const
{
    return m_file.tooLongToSave;
}

QString MyDocument::autosavXmlPath() const
{
    return m_file.autosavXmlPath;
}

QString MyDocument::savePath() const
{
    return m_file.savePath;
}

QUrl MyDocument::TARSaveFileURL() const
{
    return m_file.TARSaveFileURL;
}

QUrl MyDocument::originalURL() const
{
    return m_file.originalURL;
}

bool MyDocument::wasPlainText() const
{
    return m_file.wasPlainText;
}

bool MyDocument::oldMacFile() const
{
    return m_file.oldMacFile;
}

bool MyDocument::unAutosavedChanges() const
{
    return m_file.unAutosavedChanges;
}

QString MyDocument::lastSaveError() const
{
    return m_file.lastSaveError;
}

const QVariantMap &MyDocument::dict() const
{
    return m_record.values();
}

QVariantMap &MyDocument::mutableDict()
{
    return m_record.mutableValues();
}

void MyDocument::setUniversalMode(bool universal)
{
    m_universalMode = universal;
    m_stamps.universalMode = universal;
}

void MyDocument::setAutoSavePath(const QString &path)
{
    m_workingFolder.adopt(path);
}

// ---------------------------------------------------------------------------------------------
// Closing

void MyDocument::canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(
    std::function<void(bool)> shouldClose)
{
    m_closingDocument = true;
    m_file.unAutosavedChanges = true;
    if (m_transport)
        m_transport->pause();
    audio().endTake();
    m_giveAutosaveContents = true;
    Document::canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(std::move(shouldClose));
}

void MyDocument::close()
{
    if (m_closing || m_closed) {
        qCInfo(lcNote) << "Was already closing";
        return;
    }
    m_closing = true;
    // Recordings still coming out of the note file land in the working folder this close removes,
    // and a save held for them (the close's own, when the note was edited) packs them. The main
    // thread waits here, once, for the rest of the unpack: the note cannot close before it, and the
    // unpack is a plain copy out of one file that started when the window was shown. Playback
    // commands held for the recordings go unrun.
    if (m_transport)
        m_transport->dropHeldCommands(m_transport);
    awaitRecordings();
    // The last save ends before the note goes, so that a failure there is still told to the user.
    NoteSaver::adoptFinishedSave(*this);
    Document::close();
    m_closing = false;
    m_closed = true;
    finishReleasing();
    if (m_file.autosavedInfoPath.isLocalFile()) {
        qCInfo(lcNote) << "VITAL Attempted to delete extraneous autosave file in close:"
                       << m_file.autosavedInfoPath;
        QFile::remove(m_file.autosavedInfoPath.toLocalFile());
    }
    m_page = nullptr;
    m_audio->setAudioBars(nullptr);
    m_app = nullptr;
    m_file.cloud = nullptr;
}

void MyDocument::finishReleasing()
{
    awaitRecordings();
    QMutexLocker lock(&m_noteLock);
    qCInfo(lcNote) << "Closing doc:" << m_file.savePath;
    if (audio().isRecording()) {
        m_file.unAutosavedChanges = true;
        audio().endTake();
    }
    if (m_transport && m_transport->playing() && !m_transport->paused())
        m_transport->stop();
    m_autosaver->stop();
    if (m_seeking)
        m_seeking->stopFollowTimer();
    // A list the take's rewrites are still writing into the working folder is in place (or
    // dropped) before the folder is kept or goes.
    m_record.finishBackgroundWrites();

    if (fileURL().isEmpty() && AppTerminating) {
        // Never saved and the application quits: the next launch reopens the working folder.
        qCInfo(lcNote) << "Not deleting autosave" << m_workingFolder.path() << "because it has no file";
    } else if (fileURL().isEmpty()) {
        // Never saved and closed by the user, who was asked and answered Don't Save (or had
        // nothing to save): nothing of it comes back.
        m_workingFolder.deleteWorkingFolder(m_workingFolder.path());
    } else if (m_file.packFailed) {
        // The note file does not hold the latest state; the working folder is the only copy.
        qCWarning(lcNote) << "Not deleting autosave" << m_workingFolder.path()
                          << "because the last save failed";
    } else {
        m_workingFolder.deleteWorkingFolder(m_workingFolder.path());
    }

    if (m_file.cloud)
        m_file.cloud->updatePresentedURL(QString());
}

// ---------------------------------------------------------------------------------------------
// Saving

bool MyDocument::saveWithoutExitingNote(int saveOperation)
{
    if (holdSaveUntilRecordingsOut(saveOperation, QStringLiteral("op %1").arg(saveOperation),
                                   [this, saveOperation] { saveWithoutExitingNote(saveOperation); }))
        return false;
    if (holdSaveDuringActivity(
            QStringLiteral("op %1").arg(saveOperation),
            [this, saveOperation] { saveWithoutExitingNote(saveOperation); }, nullptr))
        return false;
    QMutexLocker lock(&m_noteLock);
    m_file.alreadyInBlock = false;
    return executeSave(saveOperation);
}

bool MyDocument::saveWithoutExitingNotePreBlocked(int saveOperation)
{
    if (holdSaveUntilRecordingsOut(
            saveOperation, QStringLiteral("op %1").arg(saveOperation),
            [this, saveOperation] { saveWithoutExitingNotePreBlocked(saveOperation); }))
        return false;
    if (holdSaveDuringActivity(
            QStringLiteral("op %1").arg(saveOperation),
            [this, saveOperation] { saveWithoutExitingNotePreBlocked(saveOperation); }, nullptr))
        return false;
    QMutexLocker lock(&m_noteLock);
    m_file.alreadyInBlock = true;
    const bool ok = executeSave(saveOperation);
    m_file.alreadyInBlock = false;
    return ok;
}

QString MyDocument::tooLongToSaveNotice() const
{
    return tr("\"%1\" is longer than a note can be saved, so it is open to read only: nothing typed or "
              "drawn here can be kept, and its file is left as it is. To work on it, copy a part of "
              "the text into a new note.")
        .arg(displayName());
}

bool MyDocument::executeSave(int op)
{
    // The recordings of a note just opened may still be coming out of its file: the record
    // reads their length and the pack needs them all. The main thread's autosaves are held until
    // they are out (holdSaveUntilRecordingsOut); what waits here is a save the user asked for,
    // which returns once the note file holds it, a closing note's save, which the close waits for
    // anyway, or a file presenter's on its own thread.
    awaitRecordings();
    QMutexLocker lock(&m_noteLock);
    if (!NoteSaver(*this, m_file).executeSave(op))
        return false;
    // A save into a file leaves nothing for the framework's autosave.
    if (op >= 0)
        setHasUnautosavedChanges(false);
    return true;
}

bool MyDocument::saveDocument()
{
    m_file.alreadyInBlock = false;
    if (m_file.viewingMode)
        return false;
    if (m_file.TARSaveFileURL.isEmpty() || m_file.savePath.isEmpty() || m_file.wasAutosaved)
        return Document::saveDocument();
    QString error;
    if (saveToURLOfTypeForSaveOperationError(m_file.TARSaveFileURL, QString(), Save, &error))
        return true;
    presentError(error);
    return false;
}

bool MyDocument::saveToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName, int op,
                                                      QString *errorText)
{
    // Held before the save location changes, so a held Save As still goes where it was asked to.
    // An autosave held for the recordings is under way as far as the caller is concerned: it tells
    // its own failure when it runs.
    if (holdSaveUntilRecordingsOut(op, QStringLiteral("to %1 %2").arg(op).arg(url.toString()),
                                   [this, url, typeName, op] {
                                       QString error;
                                       if (!saveToURLOfTypeForSaveOperationError(url, typeName, op, &error))
                                           presentError(error);
                                   }))
        return true;
    if (holdSaveDuringActivity(
            QStringLiteral("to %1 %2").arg(op).arg(url.toString()),
            [this, url, typeName, op] {
                QString error;
                if (!saveToURLOfTypeForSaveOperationError(url, typeName, op, &error))
                    presentError(error);
            },
            errorText))
        return false;
    if (op == AutosaveElsewhere)
        return writeSafelyToURLOfTypeForSaveOperationError(url, typeName, op, errorText);
    if (op != Save)
        m_file.TARSaveFileURL = url;
    if (m_file.savePath != url.toLocalFile())
        m_file.savePath = url.toLocalFile();
    if (!typeName.isEmpty() && (op == Save || op == SaveAs))
        setFileType(typeName);
    if (saveWithoutExitingNote(op))
        return true;
    if (errorText)
        *errorText = tr("Unable to write to %1").arg(url.toLocalFile());
    return false;
}

bool MyDocument::writeSafelyToURLOfTypeForSaveOperationError(const QUrl &url, const QString &, int,
                                                             QString *errorText)
{
    if (holdSaveDuringActivity(
            QStringLiteral("elsewhere %1").arg(url.toString()),
            [this, url] { writeSafelyToURLOfTypeForSaveOperationError(url, QString(), 0); }, errorText))
        return false;
    if (errorText)
        errorText->clear();
    const QUrl kept = m_file.TARSaveFileURL;
    m_file.TARSaveFileURL = url;
    const bool ok = saveWithoutExitingNote(AutosaveElsewhere);
    m_file.TARSaveFileURL = kept;
    if (ok) {
        Document::setAutosavedContentsFileURL(url);
        return true;
    }
    if (errorText)
        *errorText = tr("Unable to write to %1").arg(url.toLocalFile());
    return false;
}

QByteArray MyDocument::dataOfTypeError(const QString &, QString *errorText)
{
    // A note is a folder packed into an archive, never one block of data.
    if (errorText)
        *errorText = tr("unimplemented (-4)");
    return {};
}

void MyDocument::presentError(const QString &error)
{
    // executeSave has told the user already when packing failed.
    if (m_file.saveErrorShown) {
        m_file.saveErrorShown = false;
        return;
    }
    if (m_app)
        m_app->showAlert(error.isEmpty() ? tr("The note could not be saved.") : error, tr("OK"));
    else
        Document::presentError(error);
}

void MyDocument::removeDraftStatus()
{
    m_storage->removeDraftStatus();
}

void MyDocument::makeRichText()
{
    m_storage->makeRichText();
}

// ---------------------------------------------------------------------------------------------
// Loading

bool MyDocument::importAudio(const QString &pathOrURL, QString *)
{
    qCInfo(lcNote) << "Going to import" << pathOrURL;
    // Importing marks the note edited and keeps undo from reaching back across it.
    m_hasEdited = true;
    m_file.hasContent = true;
    undoLists()->addBlankUndo();
    const QUrl url(pathOrURL);
    const bool local = url.scheme().isEmpty() || url.isLocalFile();
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrURL;
    if (!local || !IsAudioOrCafFile(QFileInfo(path).suffix())) {
        qCInfo(lcNote) << "no importer for this file in a plain note" << pathOrURL;
        return true;
    }
    audio().importOpenedAudioFile(path);
    return true;
}

void MyDocument::setAutosavedDocument()
{
    Document::setFileURL(QUrl());
    m_file.TARSaveFileURL.clear();
    m_file.savePath.clear();
    m_hasEdited = true;
    undoLists()->addBlankUndo();
}

bool MyDocument::importFile(const QUrl &url, QString *errorText)
{
    const QString pathOrURL = url.isLocalFile() ? url.toLocalFile() : url.toString();
    QString reason;
    if (!importAudio(pathOrURL, &reason)) {
        if (errorText)
            *errorText = reason;
        // A note that was never made leaves no working folder for the next launch to reopen.
        m_workingFolder.deleteWorkingFolder(m_workingFolder.path());
        m_workingFolder.setPath(QString());
        m_file.savePath.clear();
        m_file.TARSaveFileURL.clear();
        Document::setFileURL(QUrl());
        return false;
    }
    // The note keeps a file location only when the import saved it into a subject; never the
    // imported file's own, which a save would write over.
    const bool savedElsewhere = importingRequested() && !fileURL().isEmpty() && fileURL() != url;
    if (!savedElsewhere) {
        m_file.savePath.clear();
        m_file.TARSaveFileURL.clear();
        Document::setFileURL(QUrl());
        if (url.isLocalFile()) {
            // Untitled, but named after the file it was built around until it is saved.
            setDraftName(QFileInfo(url.toLocalFile()).completeBaseName());
            if (m_fileExtension == "tonequill")
                setFileType("com.quorvane.tonequill3");
            else if (m_fileExtension == "folianne")
                setFileType("com.Quorvane.Folianne");
            else if (m_fileExtension == "reelquist")
                setFileType("com.Quorvane.Reelquist");
        }
    }
    return true;
}

bool MyDocument::readFromURLOfTypeError(const QUrl &url, const QString &typeName, QString *errorText)
{
    // A web address, or anything but a note, is imported: the note is built around it and stays
    // untitled unless the import saved it into a subject.
    const bool isNote =
        url.isLocalFile() && (url.toLocalFile().endsWith('.' + m_fileExtension, Qt::CaseInsensitive) ||
                              url.toLocalFile().endsWith(".rtfd", Qt::CaseInsensitive));
    if (!isNote)
        return importFile(url, errorText);
    if (!NoteLoader(*this, m_file).readFromURLOfTypeError(url, errorText))
        return false;
    if (m_file.openedLeftOver ||
        NoteWorkingFolder::isInside(url.toLocalFile(), UserFolders::autosaveBackupsFolder()))
        setAutosavedDocument();
    if (!typeName.isEmpty())
        setFileType(typeName);
    return true;
}

bool MyDocument::loadContentsOfFolder(const QUrl &folderURL, QString *errorText)
{
    if (!NoteLoader(*this, m_file).loadContentsOfFolder(folderURL, errorText))
        return false;
    folderContentsLoaded();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Autosave and the framework's hooks

void MyDocument::scheduleAutosaving()
{
    QMutexLocker lock(&m_noteLock);
    // A printing copy read the note's own property list: a save of it would write there.
    if (m_closed || m_printing)
        return;
    m_autosaver->schedule(hasUnautosavedChanges(), autosaveDelay());
}

void MyDocument::invokeAutosaving()
{
    QMutexLocker lock(&m_noteLock);
    m_autosaver->stop();
    // While a sheet holds the note (an activity), the save in autoSave waits for it to end.
    if (!m_closed)
        autoSave();
}

void MyDocument::autoSave()
{
    qCInfo(lcNote) << "Has edited:" << m_hasEdited << "wasAutosaved:" << m_file.wasAutosaved;
    if (!(m_hasEdited || AppTerminating || m_file.unAutosavedChanges || m_closingDocument))
        return;
    qCInfo(lcNote) << "Starting autosave";
    saveWithoutExitingNote(AutosaveIntoWorkingFolder);
    qCInfo(lcNote) << "done with autosave";
}

bool MyDocument::autosavingIsImplicitlyCancellable() const
{
    if (audio().isRecording()) {
        auto *self = const_cast<MyDocument *>(this);
        self->m_hasEdited = true;
        self->m_file.hasContent = true;
    }
    if (AppTerminating) {
        qCInfo(lcNote) << "Autosaving, so not cancellable";
        return false;
    }
    return Document::autosavingIsImplicitlyCancellable();
}

void MyDocument::autosaveWithImplicitCancellabilityCompletionHandler(
    bool cancellable, std::function<void(const QString &)> handler)
{
    qCInfo(lcNote) << "autosave with cancellable" << cancellable << "terminating" << bool(AppTerminating);
    // Under a sheet the request is answered at once (a close or quit waits for nobody) and one
    // autosave is held until the sheet ends.
    QString held;
    if (holdSaveDuringActivity(
            QStringLiteral("autosave"),
            [this, cancellable] {
                autosaveWithImplicitCancellabilityCompletionHandler(cancellable, [](const QString &) {});
            },
            &held)) {
        handler(cancellable ? QStringLiteral("cancelled") : held);
        return;
    }
    m_giveAutosaveContents = false;
    if (audio().isRecording()) {
        m_hasEdited = true;
        m_file.hasContent = true;
        m_file.unAutosavedChanges = true;
        if (!AppTerminating) {
            // The note writes its own property list; the archive waits until the take ends.
            autoSave();
            handler(QStringLiteral("cancelled"));
            return;
        }
        qCInfo(lcNote) << "Stopping recording to allow terminal autosave";
        audio().endTake();
    }
    Document::autosaveWithImplicitCancellabilityCompletionHandler(cancellable, std::move(handler));
}

QUrl MyDocument::autosavedContentsFileURL() const
{
    if (m_giveAutosaveContents) {
        qCDebug(lcNote) << "Giving them the autosave path";
        return QUrl::fromLocalFile(m_workingFolder.path());
    }
    return Document::autosavedContentsFileURL();
}

void MyDocument::setAutosavedContentsFileURL(const QUrl &url)
{
    qCInfo(lcNote) << "setAutosavedContentsFileURL" << url;
    Document::setAutosavedContentsFileURL(url);
}

void MyDocument::setFileURL(const QUrl &url)
{
    qCInfo(lcNote) << "URL Is being set to" << url;
    Document::setFileURL(url);
    m_file.TARSaveFileURL = url;
    if (m_file.cloud && url.isLocalFile() && m_file.cloud->isICloudPath(url.toLocalFile()))
        m_file.cloud->updatePresentedURL(url.toLocalFile());
    if (!url.isEmpty())
        reloadSubjectPaneSoon();
}

void MyDocument::reloadSubjectPaneSoon()
{
    m_storage->reloadSubjectPaneSoon();
}

// ---------------------------------------------------------------------------------------------
// Saves held by document activities

bool MyDocument::holdSaveUntilRecordingsOut(int op, const QString &key, std::function<void()> save)
{
    // Only autosaves are held. A save the user asked for (Save, Save As) returns once the note file
    // holds it, so it waits for the rest of the unpack like the pack it starts; and a save while
    // the note closes is its last one, which close() waits for anyway.
    const bool autosave = op == AutosaveIntoWorkingFolder || op == AutosaveDuringTake ||
                          op == AutosaveElsewhere || op == AutosaveInPlace;
    if (!autosave || m_closing || m_closed || !recordingsLoading() || QThread::currentThread() != thread())
        return false;
    const QString held = QStringLiteral("recordings ") + key;
    if (m_heldSaveKeys.contains(held))
        return true;
    qCInfo(lcNote) << "save held until the recordings are out of the note file:" << key;
    m_heldSaveKeys << held;
    return holdUntilRecordingsOut(
        [this, held, save = std::move(save)] {
            m_heldSaveKeys.removeOne(held);
            if (!m_closed)
                save();
        },
        true);
}

bool MyDocument::holdSaveDuringActivity(const QString &key, std::function<void()> save, QString *errorText)
{
    // Activities are the main thread's; a save a file presenter runs on its own queue goes ahead.
    if (!isActivityRunning() || QThread::currentThread() != thread())
        return false;
    m_file.lastSaveError = tr("The note will be saved when the open panel closes.");
    if (errorText)
        *errorText = m_file.lastSaveError;
    if (m_heldSaveKeys.contains(key))
        return true;
    qCInfo(lcNote) << "save held until the sheet closes:" << key;
    m_heldSaveKeys << key;
    QPointer<MyDocument> self(this);
    performSynchronousFileAccessUsingBlock([self, key, save = std::move(save)] {
        if (!self)
            return;
        self->m_heldSaveKeys.removeOne(key);
        if (self->m_closed) {
            qCWarning(lcNote) << "held save dropped: the note closed under its sheet" << key;
            return;
        }
        save();
    });
    return true;
}
