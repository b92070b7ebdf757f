#include "MyDocument.h"

#include "DocumentController.h"
#include "FileKinds.h"
#include "NoteAppServices.h"
#include "NoteAudioBars.h"
#include "NoteAutosaver.h"
#include "NoteCloudServices.h"
#include "NoteLog.h"
#include "NoteMediaBars.h"
#include "NotePageParts.h"
#include "NoteRecord.h"
#include "NoteSeeking.h"
#include "NoteUndoLists.h"
#include "PropertyList.h"
#include "RTFCodec.h"
#include "TarLibrary.h"
#include "TextStamping.h"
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

// The length of the document's plain text (blocks joined by one unit each) without building it.
qsizetype textUnits(const QTextDocument &text)
{
    qsizetype units = 0;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
        units += block.length(); // the block's text and its separator
    return std::max<qsizetype>(units - 1, 0);
}

// The note's name from its file: the part after the last ";", without extension.
QString titleFromFileName(QString name)
{
    const int semicolon = name.lastIndexOf(';');
    if (semicolon >= 0)
        name = name.mid(semicolon + 1);
    const int dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle and working folder

MyDocument::MyDocument(QObject *parent)
    : Document(parent), m_text(new QTextDocument(this)),
      m_autosaver(std::make_unique<NoteAutosaver>(this, [this] { invokeAutosaving(); }))
{
    // Every edit is undone through the note's own lists, never through the text's.
    m_text->setUndoRedoEnabled(false);

    m_myPlayerNumber = NoteCounter;
    ++NoteCounter;
    // Whole seconds since 2001 plus the counter, so notes made within one second differ.
    auto n = qint32(std::trunc(PropertyList::nowSinceReferenceDate() + NoteCounter));
    QString path;
    do {
        path = QStringLiteral("%1/Autosave_%2.%3")
                   .arg(m_workingFolder.temporaryFiles())
                   .arg(n)
                   .arg(m_fileExtension);
        ++n;
    } while (QFileInfo::exists(path));
    setAutoSavePath(path);
    if (!QDir().mkpath(path))
        qCWarning(lcNote) << "working folder not created" << path;

    m_autosavXmlPath =
        path + '/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".xml");
    m_xmlFilePath.clear();
    m_startDate = QDateTime::currentDateTimeUtc();
    m_location = QString();

    // Becoming edited means there is something a save must write.
    connect(this, &Document::editedChanged, this, [this](bool edited) {
        if (edited)
            m_hasEdited = true;
    });
    startAutoSaving();
}

MyDocument::~MyDocument()
{
    m_autosaver->stop();
    // Nothing of a printing copy is ever kept: it is never saved and never reopened.
    if (m_printing)
        m_workingFolder.deleteWorkingFolder(m_workingFolder.path());
}

QString MyDocument::plainText() const
{
    QString text;
    for (QTextBlock block = m_text->begin(); block.isValid(); block = block.next()) {
        if (block != m_text->begin())
            text += '\n';
        text += block.text();
    }
    return text;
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

QStringList MyDocument::copyAudioFilesToDirectory(const QString &folder)
{
    return m_workingFolder.gatherFiles(m_audioFullPaths, folder, true, m_app);
}

QStringList MyDocument::moveAudioFilesToDirectory(const QString &folder)
{
    return m_workingFolder.gatherFiles(m_audioFullPaths, folder, false, m_app);
}

QString MyDocument::moveFileToDirectory(const QString &path, const QString &folder)
{
    QString error;
    const QString dest = m_workingFolder.gatherFile(path, folder, false, &error);
    if (!error.isEmpty())
        qCWarning(lcNote) << "Error moving audio" << error;
    return dest;
}

QString MyDocument::copyFileToDirectory(const QString &path, const QString &folder)
{
    QString error;
    const QString dest = m_workingFolder.gatherFile(path, folder, true, &error);
    if (!error.isEmpty())
        qCWarning(lcNote) << "Error moving audio" << error;
    return dest;
}

// ---------------------------------------------------------------------------------------------
// Closing

void MyDocument::canCloseDocumentWithDelegateShouldCloseSelectorContextInfo(
    std::function<void(bool)> shouldClose)
{
    m_closingDocument = true;
    m_unAutosavedChanges = true;
    if (m_bars) {
        m_bars->pause();
        if (m_bars->isRecording())
            m_bars->stopTake();
    }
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
    Document::close();
    m_closing = false;
    m_closed = true;
    finishReleasing();
    if (m_autosavedInfoPath.isLocalFile()) {
        qCInfo(lcNote) << "VITAL Attempted to delete extraneous autosave file in close:"
                       << m_autosavedInfoPath;
        QFile::remove(m_autosavedInfoPath.toLocalFile());
    }
    m_page = nullptr;
    m_bars = nullptr;
    m_app = nullptr;
    m_cloud = nullptr;
}

void MyDocument::finishReleasing()
{
    QMutexLocker lock(&m_noteLock);
    qCInfo(lcNote) << "Closing doc:" << m_savePath;
    if (m_bars) {
        if (m_bars->isRecording()) {
            m_unAutosavedChanges = true;
            m_bars->stopTake();
        }
        if (m_bars->isPlaying())
            m_bars->stop();
    }
    m_autosaver->stop();
    if (m_seeking)
        m_seeking->stopFollowTimer();

    if (fileURL().isEmpty() && AppTerminating) {
        // Never saved and the application quits: the next launch reopens the working folder.
        qCInfo(lcNote) << "Not deleting autosave" << m_workingFolder.path() << "because it has no file";
    } else if (fileURL().isEmpty()) {
        // Never saved and closed by the user, who was asked and answered Don't Save (or had
        // nothing to save): nothing of it comes back.
        m_workingFolder.deleteWorkingFolder(m_workingFolder.path());
    } else if (m_packFailed) {
        // The note file does not hold the latest state; the working folder is the only copy.
        qCWarning(lcNote) << "Not deleting autosave" << m_workingFolder.path()
                          << "because the last save failed";
    } else {
        m_workingFolder.deleteWorkingFolder(m_workingFolder.path());
    }

    if (m_cloud)
        m_cloud->updatePresentedURL(QString());
}

void MyDocument::fileMovedTo(const QUrl &url)
{
    m_delayDraftRemoval = true;
    m_TARSaveFileURL = url;
    if (m_savePath != url.toLocalFile())
        m_savePath = url.toLocalFile();
    if (m_cloud)
        m_cloud->updatePresentedURL(url.toLocalFile());
    m_delayDraftRemoval = false;
}

void MyDocument::saveForFileMovement()
{
    saveWithoutExitingNote(Save);
}

// ---------------------------------------------------------------------------------------------
// Saving

bool MyDocument::saveWithoutExitingNote(int saveOperation)
{
    if (holdSaveDuringActivity(
            QStringLiteral("op %1").arg(saveOperation),
            [this, saveOperation] { saveWithoutExitingNote(saveOperation); }, nullptr))
        return false;
    QMutexLocker lock(&m_noteLock);
    m_alreadyInBlock = false;
    return executeSave(saveOperation);
}

bool MyDocument::saveWithoutExitingNotePreBlocked(int saveOperation)
{
    if (holdSaveDuringActivity(
            QStringLiteral("op %1").arg(saveOperation),
            [this, saveOperation] { saveWithoutExitingNotePreBlocked(saveOperation); }, nullptr))
        return false;
    QMutexLocker lock(&m_noteLock);
    m_alreadyInBlock = true;
    const bool ok = executeSave(saveOperation);
    m_alreadyInBlock = false;
    return ok;
}

bool MyDocument::executeSave(int op)
{
    QMutexLocker lock(&m_noteLock);
    m_lastSaveError.clear();
    m_saveErrorShown = false;

    // 1. A copy the framework had written into the per-user autosave folder.
    const QString autosaveInfoFolder = UserFolders::autosaveBackupsFolder();
    const QString target = m_TARSaveFileURL.toLocalFile();
    if (!target.isEmpty() && NoteWorkingFolder::isInside(target, autosaveInfoFolder)) {
        if (m_autosavedInfoPath.isLocalFile() && m_autosavedInfoPath != m_TARSaveFileURL)
            QFile::remove(m_autosavedInfoPath.toLocalFile());
        if (m_autosavedInfoPath != m_TARSaveFileURL && op == AutosaveElsewhere)
            m_autosavedInfoPath = m_TARSaveFileURL;
        else if (m_autosavedInfoPath == m_TARSaveFileURL && op < AutosaveElsewhere) {
            qCInfo(lcNote) << "Clearing autosaveinfo path";
            m_autosavedInfoPath.clear();
        }
    }

    // 2.
    if (!QDir().mkpath(m_workingFolder.path()))
        qCWarning(lcNote) << "AutosaveDirectory Operation failed" << m_workingFolder.path();
    m_wasSavedToAutosave = !m_savePath.isEmpty() && m_workingFolder.isInsideTemporaryFiles(m_savePath);
    m_restartRecording = false;

    // 3. Where the property list goes.
    QString xmlPath;
    if (op < 0) {
        // In the folder the note works in now: a note that took over a working folder without a
        // property list still names one in the folder it was made with, which is gone.
        m_autosavXmlPath = m_workingFolder.path() + '/' + QFileInfo(m_autosavXmlPath).fileName();
        xmlPath = m_autosavXmlPath;
    } else {
        if (op > 0) {
            // One property list per folder: drop the note's older lists, never another .xml of
            // the user's.
            const QDir folder(m_workingFolder.path());
            for (const QFileInfo &entry : folder.entryInfoList({"*.xml"}, QDir::Files | QDir::Hidden)) {
                if (entry.suffix() == "xml" && NoteRecord::readFile(entry.filePath())) {
                    qCInfo(lcNote) << "Saw the old xml file, deleting" << entry.filePath();
                    QFile::remove(entry.filePath());
                }
            }
        }
        const QString name = QFileInfo(m_xmlFilePath.isEmpty() ? m_autosavXmlPath : m_xmlFilePath).fileName();
        m_xmlFilePath = m_workingFolder.path() + '/' + name;
        xmlPath = m_xmlFilePath;
    }

    // 4. A full save ends a running take and starts a new one after writing.
    if (op >= 0 && m_bars && m_bars->isRecording()) {
        m_restartRecording = true;
        m_unAutosavedChanges = true;
        m_bars->stopTake();
    }

    // 5. Base keys.
    QVariantMap &d = mutableDict();
    d["uncompressedAudio"] = m_useUncompressed;
    const QString text = plainText();
    d["fulltext"] = text;
    if (m_page)
        m_page->setHighlight(0, 0);
    if (!m_wasPlainText)
        d["RTFData"] = RTFCodec::write(*m_text);
    m_record.putStamps(m_stamps, m_universalMode);
    const int style = m_page ? m_page->backgroundStyle() : d.value("backgroundStyle", 1).toInt();
    d["backgroundStyle"] = qint64(style);
    if (!m_oldMacFile) {
        d["file_version"] = qint64(1);
        d["app_version"] = QCoreApplication::applicationVersion();
        d["platform"] = QStringLiteral("Mac");
    }

    // 6. Recordings and PDF paper.
    QStringList recordings;
    const QString pdf = m_page ? m_page->pdfBackgroundPath() : QString();
    if (op < 0) {
        d["Autosaved"] = qint64(0);
        recordings = m_audioFullPaths;
        if (!pdf.isEmpty())
            d["PDFBackgroundPath"] = pdf;
    } else {
        recordings = op == Save ? moveAudioFilesToDirectory(m_workingFolder.path())
                                : copyAudioFilesToDirectory(m_workingFolder.path());
        if (!pdf.isEmpty()) {
            const QString moved = op == Save ? moveFileToDirectory(pdf, m_workingFolder.path())
                                             : copyFileToDirectory(pdf, m_workingFolder.path());
            m_page->setPDFBackgroundPath(moved);
            d["PDFBackgroundPath"] = QFileInfo(moved).fileName();
        }
    }
    if (m_page && pdf.isEmpty())
        d.remove("PDFBackgroundPath");

    // 7.
    QVariantList recordList;
    for (const QString &r : recordings)
        recordList.append(r);
    d["recordFileNames"] = recordList;
    d["recordDuration"] = double(m_bars ? m_bars->totalDuration() : d.value("recordDuration").toDouble());
    // Only the working folder's list names a running take; a take a save ends is whole.
    if (op < 0 && !m_runningTake.isEmpty() && m_audioBars && m_audioBars->isRecording()) {
        d[RecordingInProgressKey] = QFileInfo(m_runningTake).fileName();
        d["recordDuration"] = double(totalDuration());
    } else {
        d.remove(RecordingInProgressKey);
    }
    d["StoredAnchorOffsets"] = true;
    if (m_page) {
        m_page->recordInkAnchors();
        d["drawing"] = m_page->drawingRepresentation();
    }

    // 8.
    d["title"] = m_TARSaveFileURL.isEmpty() ? titleFromFileName(QFileInfo(m_workingFolder.path()).fileName())
                                            : titleFromFileName(QFileInfo(target).fileName());
    d["location"] = m_location;
    d["lastPlaybackTimecode"] = double(m_bars ? m_bars->currentTime() : 0.0f);
    d["backgroundStyle"] = qint64(style);
    d["nativeWidth"] = double(float(m_page ? m_page->pageWidth() : 0.0));
    if (m_page) {
        m_page->recordPhotoAnchors();
        const QVariantList photos = m_page->photoRepresentation();
        if (photos.isEmpty())
            d.remove("images");
        else
            d["images"] = photos;
    }
    d["myCreationDate"] = PropertyList::secondsSinceReferenceDate(m_startDate);
    d["myModifiedDate"] = PropertyList::nowSinceReferenceDate();

    // 9.
    if (op >= 0 && !m_wasSavedToAutosave)
        d.remove("Autosaved");
    QString writeError;
    const bool written = m_record.writeFile(xmlPath, &writeError);
    if (!written) {
        qCWarning(lcNote) << "property list write failed" << xmlPath << writeError;
        m_lastSaveError = tr("The note could not be written to its working folder (%1).").arg(writeError);
        m_restartRecording = false;
        return false;
    }

    // 10. Companion files of a full save.
    const bool fullSave = !(op < 0 || m_wasSavedToAutosave);
    if (!fullSave)
        d.remove("Autosaved");
    else
        makeRTFFile();

    // 12. Files the property list expects.
    m_workingFolder.restoreMissingFiles(d);

    // 13. Packing. Edited state and change count are cleared only once the note file holds the
    // new state (10, 11).
    const bool packs = op >= 0 && NoteWorkingFolder::canonicalOrAbsolute(target) !=
                                      NoteWorkingFolder::canonicalOrAbsolute(m_workingFolder.path());
    if (packs && !packWorkingFolder(op))
        return false;
    if (fullSave && !m_restartRecording)
        m_hasEdited = false;
    if ((op == Save || op == SaveAs || op == SaveTo) && !m_restartRecording) {
        // A save asked for by the file presenter runs on its queue; the change count belongs to
        // the main thread.
        if (QThread::currentThread() == thread())
            updateChangeCount(ChangeCleared);
        else
            QMetaObject::invokeMethod(
                this, [this] { updateChangeCount(ChangeCleared); }, Qt::QueuedConnection);
    }
    if (op >= 0)
        setHasUnautosavedChanges(false);

    // 14.
    if (m_restartRecording) {
        qCInfo(lcNote) << "Restarting recording";
        if (m_bars)
            m_bars->startNewTake();
        m_restartRecording = false;
    }
    return true;
}

bool MyDocument::packWorkingFolder(int op)
{
    const QString target = m_TARSaveFileURL.toLocalFile();
    // 13.1 Recordings the list names that the folder lacks.
    QString report;
    QString lastMissing;
    const QStringList present = QDir(m_workingFolder.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QVariant &v : dict().value("recordFileNames").toList()) {
        const QString name = QFileInfo(v.toString()).fileName();
        if (present.contains(name))
            continue;
        report += QStringLiteral("%1 was expected in \"%2\"\n\n").arg(name, m_workingFolder.path());
        lastMissing = name;
        if (m_app)
            m_app->findAudioFileErrorMessage(m_workingFolder.path() + '/' + name, report);
    }
    if (!report.isEmpty() && m_app)
        m_app->audioErrorReportForKey(report, lastMissing);

    bool ok;
    if (target.isEmpty()) {
        ok = false;
    } else if (QFileInfo(target).suffix().contains("rtfd", Qt::CaseInsensitive)) {
        // A folder-form note: replace it by a copy of the working folder, the old one removed
        // only after the copy is complete.
        qCInfo(lcNote) << "Is an rtfd, copying instead of whatever";
        const QString staging = target + QStringLiteral(".saving");
        QDir(staging).removeRecursively();
        ok = NoteWorkingFolder::copyFolder(m_workingFolder.path(), staging);
        if (ok) {
            const QString old = target + QStringLiteral(".old");
            QDir(old).removeRecursively();
            if (QFileInfo::exists(target))
                ok = QDir().rename(target, old);
            ok = ok && QDir().rename(staging, target);
            QDir(old).removeRecursively();
        }
        if (!ok)
            qCWarning(lcNote) << "folder note copy failed" << target;
    } else if (m_cloud && m_cloud->isICloudPath(target)) {
        qCInfo(lcNote) << "Saving iCloud File!";
        if (m_alreadyInBlock) {
            ok = TarLibrary::tarFolderTo(m_workingFolder.path(), target);
        } else {
            m_cloud->updatePresentedURL(target);
            ok = m_cloud->coordinatedOverwriteFromTo(m_workingFolder.path(), target);
        }
    } else {
        qCInfo(lcNote) << "TARRING up folder" << m_workingFolder.path() << target;
        ok = TarLibrary::tarFolderTo(m_workingFolder.path(), target);
    }

    if (!ok) {
        m_restartRecording = false;
        m_packFailed = true;
        m_lastSaveError = tr("The file could not be saved. Please try saving to a different location.");
        qCWarning(lcNote) << "pack failed" << m_workingFolder.path() << target;
        if (m_app) {
            m_app->showAlert(m_lastSaveError, tr("OK"));
            m_saveErrorShown = true;
        }
        return false;
    }
    m_packFailed = false;

    if (op == SaveAs || m_wasNewFile)
        if (auto *controller = DocumentController::sharedDocumentController())
            controller->noteNewRecentDocumentURL(m_TARSaveFileURL);
    if (op != AutosaveElsewhere && op != AutosaveInPlace) {
        Document::setFileURL(m_TARSaveFileURL);
        if (op != AutosaveAs && isDraft()) {
            if (m_delayDraftRemoval)
                QTimer::singleShot(200, this, [this] { removeDraftStatus(); });
            else
                removeDraftStatus();
        }
    }
    m_wasNewFile = false;
    return true;
}

bool MyDocument::saveDocument()
{
    m_alreadyInBlock = false;
    if (m_viewingMode)
        return false;
    if (m_TARSaveFileURL.isEmpty() || m_savePath.isEmpty() || m_wasAutosaved)
        return Document::saveDocument();
    QString error;
    if (saveToURLOfTypeForSaveOperationError(m_TARSaveFileURL, QString(), Save, &error))
        return true;
    presentError(error);
    return false;
}

bool MyDocument::saveToURLOfTypeForSaveOperationError(const QUrl &url, const QString &typeName, int op,
                                                      QString *errorText)
{
    // Held before the save location changes, so a held Save As still goes where it was asked to.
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
        m_TARSaveFileURL = url;
    if (m_savePath != url.toLocalFile())
        m_savePath = url.toLocalFile();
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
    const QUrl kept = m_TARSaveFileURL;
    m_TARSaveFileURL = url;
    const bool ok = saveWithoutExitingNote(AutosaveElsewhere);
    m_TARSaveFileURL = kept;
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
    if (m_saveErrorShown) {
        m_saveErrorShown = false;
        return;
    }
    if (m_app)
        m_app->showAlert(error.isEmpty() ? tr("The note could not be saved.") : error, tr("OK"));
    else
        Document::presentError(error);
}

void MyDocument::removeDraftStatus()
{
    setDraft(false);
}

void MyDocument::saveToiCloud()
{
    if (!m_cloud || !m_cloud->iCloudEnabled()) {
        // The cloud folder is a user setting here; the help page explains it.
        if (m_app)
            m_app->showAlert(tr("The Shared Folder is not enabled on this computer.\n\nFor instructions on "
                                "enabling it, visit the help page about the Shared Folder."),
                             tr("OK"));
        return;
    }
    m_cloud->showSavePanel(fileURL().isEmpty() ? QString() : QFileInfo(fileURL().toLocalFile()).fileName());
}

void MyDocument::saveDocumentBeforeCrossWritten()
{
    qCInfo(lcNote) << "Size before crosswritten" << QFileInfo(m_savePath).size();
    if (m_bars && m_bars->isRecording()) {
        m_unAutosavedChanges = true;
        m_bars->stopTake();
    }
    if (m_hasEdited) {
        qCInfo(lcNote) << "Had unsaved changes, so actually saving...";
        saveWithoutExitingNotePreBlocked(Save);
    }
}

void MyDocument::makeRichText()
{
    // The default paragraph style of a plain note goes with it.
    QTextCursor cursor(m_text);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat plain;
    cursor.setBlockFormat(plain);
    mutableDict().remove("isPlainText");
    m_wasPlainText = false;
}

// ---------------------------------------------------------------------------------------------
// Loading

void MyDocument::importAudio(const QString &pathOrURL)
{
    qCInfo(lcNote) << "Going to import" << pathOrURL;
    // Importing marks the note edited and keeps undo from reaching back across it.
    m_hasEdited = true;
    m_hasContent = true;
    addBlankUndo();
    const QUrl url(pathOrURL);
    const bool local = url.scheme().isEmpty() || url.isLocalFile();
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrURL;
    if (!local || !IsAudioOrCafFile(QFileInfo(path).suffix())) {
        qCInfo(lcNote) << "no importer for this file in a plain note" << pathOrURL;
        return;
    }
    if (!m_audioBars) {
        // Opened as a new note: the window that measures and plays it is made after the read.
        m_pendingAudioImports << path;
        return;
    }
    QString error;
    if (!importAudioFile(path, &error) && !error.isEmpty())
        m_audioBars->showAlert(error);
}

void MyDocument::setAutosavedDocument()
{
    Document::setFileURL(QUrl());
    m_TARSaveFileURL.clear();
    m_savePath.clear();
    m_hasEdited = true;
    addBlankUndo();
}

bool MyDocument::readFromURLOfTypeError(const QUrl &url, const QString &typeName, QString *errorText)
{
    // 2. A web address is imported; the note stays untitled.
    if (!url.isLocalFile()) {
        importAudio(url.toString());
        if (!importingRequested()) {
            m_savePath.clear();
            m_TARSaveFileURL.clear();
            Document::setFileURL(QUrl());
        }
        return true;
    }
    const QString path = url.toLocalFile();
    // 3. Anything but a note is imported.
    if (!path.endsWith('.' + m_fileExtension, Qt::CaseInsensitive) &&
        !path.endsWith(".rtfd", Qt::CaseInsensitive)) {
        importAudio(path);
        if (!importingRequested()) {
            m_savePath.clear();
            m_TARSaveFileURL.clear();
            Document::setFileURL(QUrl());
            if (m_fileExtension == "tonequill")
                setFileType("com.quorvane.tonequill3");
            else if (m_fileExtension == "folianne")
                setFileType("com.Quorvane.Folianne");
            else if (m_fileExtension == "reelquist")
                setFileType("com.Quorvane.Reelquist");
        }
        return true;
    }

    const QString creationFolder = m_workingFolder.path();
    auto refuse = [&](const QString &reason) {
        if (errorText)
            *errorText = reason;
        // A refused open leaves no working folder of its own behind.
        if (!m_openedLeftOver)
            m_workingFolder.deleteWorkingFolder(m_workingFolder.path());
        m_workingFolder.setPath(QString());
        m_TARSaveFileURL.clear();
        m_originalURL.clear();
        m_savePath.clear();
        return false;
    };

    // 5 (first, before anything is unpacked). The same note file open in another note.
    const QString canonical = NoteWorkingFolder::canonicalOrAbsolute(path);
    if (auto *controller = DocumentController::sharedDocumentController()) {
        for (Document *other : controller->documents()) {
            auto *note = qobject_cast<MyDocument *>(other);
            if (note && note != this && note->m_originalURL.isLocalFile() &&
                NoteWorkingFolder::canonicalOrAbsolute(note->m_originalURL.toLocalFile()) == canonical) {
                qCWarning(lcNote) << "Saw double open and aborted it!" << path;
                return refuse(tr("The note \"%1\" is already open.").arg(QFileInfo(path).fileName()));
            }
        }
    }

    // 4.
    m_originalURL = url;
    m_TARSaveFileURL = url;
    const QFileInfo info(path);
    QString folder = m_workingFolder.path();
    if (info.isDir() && m_workingFolder.isInsideTemporaryFiles(path)) {
        // The working folder of a note the last run left open.
        setAutoSavePath(NoteWorkingFolder::canonicalOrAbsolute(path));
        if (NoteWorkingFolder::canonicalOrAbsolute(creationFolder) !=
            NoteWorkingFolder::canonicalOrAbsolute(m_workingFolder.path()))
            m_workingFolder.deleteWorkingFolder(creationFolder);
        m_openedLeftOver = true;
        folder = m_workingFolder.path();
    } else if (info.isDir()) {
        m_workingFolder.deleteWorkingFolder(m_workingFolder.path());
        const bool copied = NoteWorkingFolder::copyFolder(path, m_workingFolder.path());
        qCInfo(lcNote) << "Copied file, error was" << !copied;
        if (!copied)
            return refuse(tr("The note \"%1\" could not be copied.").arg(info.fileName()));
    } else if (path.endsWith('.' + m_fileExtension, Qt::CaseInsensitive) && info.isFile()) {
        bool unpacked;
        if (m_cloud && m_cloud->isICloudPath(path)) {
            qCInfo(lcNote) << "Opening an iCloud file";
            m_cloud->updatePresentedURL(path);
            unpacked = m_reverting ? TarLibrary::untarFileTo(path, m_workingFolder.path())
                                   : m_cloud->coordinatedOverwriteFromTo(path, m_workingFolder.path());
        } else {
            qCInfo(lcNote) << "Beginning untarring of input file" << path;
            unpacked = TarLibrary::untarFileTo(path, m_workingFolder.path());
            qCInfo(lcNote) << "Untarring completed to" << m_workingFolder.path();
        }
        if (!unpacked)
            return refuse(tr("The note \"%1\" is damaged and could not be opened.").arg(info.fileName()));
    } else if (!info.exists()) {
        return refuse(tr("The note \"%1\" does not exist.").arg(info.fileName()));
    } else {
        // Any other file is read in place and holds no property list.
        folder = path;
    }

    m_savePath = m_TARSaveFileURL.toLocalFile();
    m_wasNewFile = false;
    QString loadError;
    if (!loadContentsOfFolder(QUrl::fromLocalFile(folder), &loadError))
        return refuse(loadError);

    if (m_openedLeftOver || NoteWorkingFolder::isInside(path, UserFolders::autosaveBackupsFolder()))
        setAutosavedDocument();
    if (!typeName.isEmpty())
        setFileType(typeName);
    return true;
}

void MyDocument::applyText(const QVariantMap &d, qsizetype stamps)
{
    const QString fulltext = d.value("fulltext").toString();
    auto loadPlain = [&] {
        m_wasPlainText = true;
        mutableDict()["isPlainText"] = true;
        qCInfo(lcNote) << "Marked as plain text";
        m_text->setPlainText(fulltext);
    };
    if (!d.contains("RTFData")) {
        loadPlain();
        return;
    }
    QString rtfError;
    if (!RTFCodec::read(d.value("RTFData").toByteArray(), *m_text, &rtfError)) {
        qCWarning(lcNote) << "rich text unreadable, using the plain text" << rtfError;
        loadPlain();
        return;
    }
    // The fixes below change the text as one edit: views and listeners hear of it once.
    QTextCursor editing(m_text);
    editing.beginEditBlock();
    // Black text follows the light or dark appearance: it gets no colour of its own.
    {
        QTextCursor cursor(m_text);
        for (QTextBlock block = m_text->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QTextCharFormat format = fragment.charFormat();
                if (!format.hasProperty(QTextFormat::ForegroundBrush))
                    continue;
                const QColor c = format.foreground().color();
                if (c.red() == 0 && c.green() == 0 && c.blue() == 0) {
                    cursor.setPosition(fragment.position());
                    cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                    QTextCharFormat clear = format;
                    clear.clearForeground();
                    cursor.setCharFormat(clear);
                }
            }
        }
    }
    // Composed letters in the rich text against the decomposed units the stamps count. `i` walks
    // the text as read, `j` the plain text and the document as changed so far; the text is put
    // together once at the end, so that many composed letters cost no more than a few.
    QString text = plainText();
    if (text.size() != fulltext.size() && !fulltext.isEmpty()) {
        QTextCursor cursor(m_text);
        qsizetype i = 0;
        qsizetype j = 0;
        bool replaced = false;
        while (i < text.size() && j < fulltext.size()) {
            if (text[i] == fulltext[j]) {
                ++i;
                ++j;
                continue;
            }
            const QString ch = text.mid(i, 1);
            QString replacement;
            for (auto form : {QString::NormalizationForm_D, QString::NormalizationForm_KD}) {
                const QString decomposed = ch.normalized(form);
                if (j + decomposed.size() <= fulltext.size() &&
                    QStringView(fulltext).sliced(j, decomposed.size()) == decomposed) {
                    replacement = decomposed;
                    break;
                }
            }
            if (replacement.isEmpty())
                break;
            cursor.setPosition(int(j));
            cursor.setPosition(int(j + 1), QTextCursor::KeepAnchor);
            cursor.insertText(replacement);
            replaced = true;
            ++i;
            j += replacement.size();
        }
        if (replaced)
            text = fulltext.left(j) + text.sliced(i);
    }
    editing.endEditBlock();
    if (text.size() < 0.7 * double(stamps) && stamps == fulltext.size()) {
        qCInfo(lcNote)
            << "Looks like the plain text has been modified after the full text, reverting to plain text";
        loadPlain();
        return;
    }
    if (text != fulltext && !fulltext.isEmpty()) {
        // Every unit must keep its stamps: rich text that disagrees with the plain text loses.
        qCWarning(lcNote) << "rich text differs from the plain text, using the plain text";
        loadPlain();
    }
}

void MyDocument::loadRecordings(const QString &folder)
{
    m_audioFullPaths.clear();
    const QVariantList names = dict().value("recordFileNames").toList();
    const bool autosaved = dict().contains("Autosaved");
    QString report;
    QString lastMissing;
    for (int i = 0; i < names.size(); ++i) {
        const QString entry = names[i].toString();
        qCDebug(lcNote) << "Checking" << i << "of" << names.size();
        const QString name = QFileInfo(entry).fileName();
        if (!NoteWorkingFolder::isPlainFileName(name)) {
            qCWarning(lcNote) << "recording name refused" << entry;
            continue;
        }
        // A full path is taken only when, with ".." and links resolved, it lies in this note's
        // own folder; any other path (another note's working folder, TemporaryFiles, the user's
        // files) is reduced to its name in the folder, so that a save never gathers a file of
        // another note's into this one.
        int kind = 3;
        QString chosen = folder + '/' + name;
        if (autosaved) {
            kind = 2;
            if (entry.startsWith('/') && QFileInfo(entry).isFile() &&
                NoteWorkingFolder::isInside(entry, folder)) {
                kind = 1;
                chosen = NoteWorkingFolder::canonicalOrAbsolute(entry);
            }
        }
        if (!QFileInfo::exists(chosen)) {
            report += QStringLiteral("Missing audio file in load (%1) \"%2\"\n").arg(kind).arg(entry);
            lastMissing = entry;
            if (m_app)
                m_app->findAudioFileErrorMessage(chosen, report);
        }
        m_audioFullPaths.append(chosen);
    }
    if (!report.isEmpty()) {
        qCWarning(lcNote).noquote() << report;
        if (m_app)
            m_app->audioErrorReportForKey(report, lastMissing);
    }
}

bool MyDocument::loadContentsOfFolder(const QUrl &folderURL, QString *errorText)
{
    const QString folder = folderURL.toLocalFile();
    // A printing copy reads the photos and the PDF paper where the note keeps them, and keeps its
    // own (empty) working folder.
    const QString ownFolder = m_workingFolder.path();
    if (m_printing)
        m_workingFolder.setPath(folder);
    const auto restoreOwnFolder = qScopeGuard([&] {
        if (m_printing)
            m_workingFolder.setPath(ownFolder);
    });
    bool found = false;
    bool sawXml = false;
    PropertyListDictionary loaded;
    const QFileInfo folderInfo(folder);
    if (folderInfo.isDir()) {
        const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &entry : entries) {
            if (!entry.contains(".xml"))
                continue;
            sawXml = true;
            std::optional<PropertyListDictionary> read = NoteRecord::readFile(folder + '/' + entry);
            if (!read) {
                qCInfo(lcNote) << "not the note's property list" << entry;
                continue;
            }
            m_xmlFilePath = folder + '/' + entry;
            m_autosavXmlPath = m_workingFolder.path() + '/' + entry;
            loaded = std::move(*read);
            found = true;
        }
    }

    // The text and the arrays are filled together here; the stamping must not take that for an
    // edit of its own.
    TextStamping::DirectChange direct(textStamping());
    m_stamps.clear();
    if (!found) {
        if (sawXml) {
            // Property lists that are not readable may be the note's own, damaged: refuse rather
            // than open an empty note that a save would write over the file.
            if (errorText)
                *errorText = tr("The note's property list could not be read.");
            qCWarning(lcNote) << "no readable property list in" << folder;
            return false;
        }
        m_record.setValues(QVariantMap{{"autosaved", true}});
        m_wasAutosaved = true;
        m_text->clear();
        if (m_page) {
            m_page->clearDrawing();
            m_page->clearPhotos();
            m_page->setCharacterStamps(&m_stamps);
            m_page->finishLoading();
        }
        return true;
    }

    qCInfo(lcNote) << "Opened folder for load" << folder;
    m_record.adopt(std::move(loaded));
    const QVariantMap &d = dict();
    if (m_page) {
        // The folder's ink and photos take the place of what the page shows (a note restored
        // from its working folder at launch already shows what its file held).
        m_page->clearDrawing();
        m_page->clearPhotos();
        m_page->loadDrawingRepresentation(d.value("drawing").toMap());
    }

    // 5. Older files.
    if (!d.contains("platform")) {
        m_oldMacFile = true;
        m_oldMacFont = true;
        if (m_page) {
            m_page->setInkOffsetCorrection(0);
            m_page->setPDFAdjustment(0);
        }
    } else if (d.value("platform").toString() == "Mac" && d.value("app_version").toString() == "2.08.1") {
        m_oldMacFont = true;
        if (m_page)
            m_page->setPDFAdjustment(0);
    }
    if (m_page)
        m_page->setPaperOffset(-44);

    // 6.
    if (d.contains("nativeWidth") && !d.contains("StoredAnchorOffsets") && m_page) {
        qCInfo(lcNote) << "Loaded nativeWidth of" << d.value("nativeWidth").toDouble();
        m_page->layOutAtWidth(d.value("nativeWidth").toDouble());
    }

    // 8-11.
    m_wasPlainText = false;
    applyText(d, m_record.storedCharTimecodeCount());
    // Every array ends up with one entry per unit of the text; entries past it are not built.
    const qsizetype units = textUnits(*m_text);

    m_record.takeStamps(m_stamps, units);

    // 12-14.
    if (m_page) {
        m_page->loadPhotos(d.value("images").toList());
        m_page->initialProcessText();
        if (!d.value("StoredAnchorOffsets").toBool()) {
            m_page->recordPhotoAnchors();
            m_page->recordInkAnchors();
        }
    }

    // 15-17. Arrays padded to the stamps of the text.
    const double now = PropertyList::nowSinceReferenceDate();
    m_record.takeSystemStamps(m_stamps, units, now);
    // The editing code relies on one entry per unit of the text.
    m_stamps.repairToLength(textUnits(*m_text), now);

    // 18.
    if (m_page)
        m_page->setCharacterStamps(&m_stamps);

    // 19-20.
    loadRecordings(folderInfo.isDir() ? folder : m_workingFolder.path());
    if (m_workingFolder.isInsideTemporaryFiles(m_savePath)) {
        mutableDict()["Autosaved"] = true;
        m_wasAutosaved = true;
    }

    // 21.
    if (m_bars) {
        m_bars->loadAudioFiles(&m_audioFullPaths);
        m_bars->setRecordOffset(m_bars->totalDuration());
    }
    if (m_page) {
        if (d.contains("backgroundStyle"))
            m_page->setBackgroundStyle(d.value("backgroundStyle").toInt());
        if (d.value("backgroundStyle").toInt() == 3 && d.contains("PDFBackgroundPath")) {
            const QString name = QFileInfo(d.value("PDFBackgroundPath").toString()).fileName();
            if (NoteWorkingFolder::isPlainFileName(name))
                m_page->setPDFBackgroundPath(m_workingFolder.path() + '/' + name);
        }
    }
    m_location = d.value("location").toString();
    m_startDate = PropertyList::dateFromSecondsSinceReferenceDate(d.value("myCreationDate").toDouble());
    if (m_page) {
        m_page->applyHighlighting();
        m_page->finishLoading();
    }
    return true;
}

bool MyDocument::revertToContentsOfURLOfTypeError(const QUrl &url, const QString &typeName,
                                                  QString *errorText)
{
    if (m_bars) {
        m_bars->stop();
        if (m_bars->isRecording())
            m_bars->stopTake();
        m_bars->clear();
    }
    if (m_page) {
        m_page->clearDrawing();
        m_page->clearPhotos();
    }
    m_audioFullPaths.clear();
    undoLists()->clear();
    TextStamping::DirectChange direct(textStamping());
    m_stamps.clear();
    m_reverting = true;
    const bool ok = readFromURLOfTypeError(url, typeName, errorText);
    m_reverting = false;
    QTimer::singleShot(0, this, [this] {
        updateChangeCount(ChangeCleared);
        undoManager()->clear();
        updateChangeCount(ChangeCleared);
    });
    return ok;
}

bool MyDocument::checkForSavedAutoSavePath(const QUrl &url)
{
    qCInfo(lcNote) << "checkForSavedAutoSavePath" << url;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Autosave and the framework's hooks

bool MyDocument::isAutoSaveTimerPending() const
{
    return m_autosaver->isPending();
}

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
    qCInfo(lcNote) << "Has edited:" << m_hasEdited << "wasAutosaved:" << m_wasAutosaved;
    if (!(m_hasEdited || AppTerminating || m_unAutosavedChanges || m_closingDocument))
        return;
    qCInfo(lcNote) << "Starting autosave";
    saveWithoutExitingNote(AutosaveIntoWorkingFolder);
    qCInfo(lcNote) << "done with autosave";
}

bool MyDocument::autosavingIsImplicitlyCancellable() const
{
    if (m_bars && m_bars->isRecording()) {
        auto *self = const_cast<MyDocument *>(this);
        self->m_hasEdited = true;
        self->m_hasContent = true;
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
    if (m_bars && m_bars->isRecording()) {
        m_hasEdited = true;
        m_hasContent = true;
        m_unAutosavedChanges = true;
        if (!AppTerminating) {
            // The note writes its own property list; the archive waits until the take ends.
            autoSave();
            handler(QStringLiteral("cancelled"));
            return;
        }
        qCInfo(lcNote) << "Stopping recording to allow terminal autosave";
        m_bars->stopTake();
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
    const bool had = !m_TARSaveFileURL.isEmpty();
    if (had)
        clearAutoSavePath();
    Document::setFileURL(url);
    m_TARSaveFileURL = url;
    if (m_cloud && url.isLocalFile() && m_cloud->isICloudPath(url.toLocalFile()))
        m_cloud->updatePresentedURL(url.toLocalFile());
    if (had && !url.isEmpty())
        saveAutoSavePath();
}

void MyDocument::windowWillEnterVersionBrowser()
{
    m_viewingMode = true;
    if (m_bars)
        m_bars->setViewOnly(true);
    if (m_page)
        m_page->setPageToolsVisible(false);
}

void MyDocument::windowWillExitVersionBrowser()
{
    m_viewingMode = false;
    if (m_bars)
        m_bars->setViewOnly(false);
    if (m_page)
        m_page->setPageToolsVisible(true);
}

void MyDocument::didFinishAutosaving()
{
    qCInfo(lcNote) << "Did finish autosaving";
}

// ---------------------------------------------------------------------------------------------
// Saves held by document activities

bool MyDocument::holdSaveDuringActivity(const QString &key, std::function<void()> save, QString *errorText)
{
    // Activities are the main thread's; a save a file presenter runs on its own queue goes ahead.
    if (!isActivityRunning() || QThread::currentThread() != thread())
        return false;
    m_lastSaveError = tr("The note will be saved when the open panel closes.");
    if (errorText)
        *errorText = m_lastSaveError;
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
