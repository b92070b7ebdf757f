#include "NoteSaver.h"

#include "CharacterStamps.h"
#include "DocumentController.h"
#include "MyDocument.h"
#include "NoteAppServices.h"
#include "NoteAudio.h"
#include "NoteCloudServices.h"
#include "NoteFileStamp.h"
#include "NoteFileState.h"
#include "NoteImportNames.h"
#include "NoteLog.h"
#include "NotePageInterface.h"
#include "NotePageModel.h"
#include "NoteRecord.h"
#include "NoteStorage.h"
#include "NoteTransport.h"
#include "NoteWorkingFolder.h"
#include "PropertyList.h"
#include "RTFCodec.h"
#include "TarLibrary.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

NoteSaver::NoteSaver(MyDocument &note, NoteFileState &file) : m_note(note), m_file(file) {}

bool NoteSaver::executeSave(int op)
{
    m_file.lastSaveError.clear();
    m_file.saveErrorShown = false;
    // A note too long to be saved is only shown: nothing of it is written, the note file and the
    // working folder keep what they hold.
    if (m_file.tooLongToSave)
        return refuseTooLongNote(op);

    const QString target = m_file.TARSaveFileURL.toLocalFile();
    forgetFrameworkAutosaveCopy(op, target);
    prepareWorkingFolder();
    QStringList olderLists; // the note's lists a Save As replaces, dropped once the new one is written
    const QString xmlPath = propertyListPath(op, &olderLists);

    // 4. A running take records on through every save, into the same file: the save writes it as it
    // is now, and the note stays edited, since the take goes on changing it.
    const bool takeRuns = m_note.audio().isRecording();
    if (takeRuns)
        m_file.unAutosavedChanges = true;
    // The rewrites while a take runs come every few seconds and rewrite the whole list (for a
    // long note, hundreds of megabytes): they, and the timed autosaves into the same list meanwhile,
    // are written from a snapshot on a worker, and the window goes on taking the keys.
    const bool inBackground =
        (op == MyDocument::AutosaveDuringTake || op == MyDocument::AutosaveIntoWorkingFolder) && takeRuns;

    std::optional<RichTextSnapshot> richText;
    const int style = writeTextKeys(inBackground, richText);
    writeRecordingKeys(gatherRecordingsAndPaper(op), op, takeRuns);
    writeDescriptionKeys(target, style);

    // 9.
    QVariantMap &d = m_note.mutableDict();
    if (op >= 0 && !m_file.wasSavedToAutosave)
        d.remove("Autosaved");
    // A save that packs the working folder into a note archive syncs the archive, which then holds
    // the working folder's files: those need no sync of their own. Anything else keeps them synced.
    const bool packs = op >= 0 && NoteWorkingFolder::canonicalOrAbsolute(target) !=
                                      NoteWorkingFolder::canonicalOrAbsolute(m_file.workingFolder.path());
    const bool packsIntoArchive =
        packs && !target.isEmpty() && !QFileInfo(target).suffix().contains("rtfd", Qt::CaseInsensitive);
    if (!writePropertyList(op, xmlPath, inBackground, richText, !packsIntoArchive))
        return false;
    for (const QString &older : olderLists) {
        if (older != xmlPath) {
            qCInfo(lcNote) << "Saw the old xml file, deleting" << older;
            QFile::remove(older);
        }
    }

    // 10. Companion files of a full save.
    const bool fullSave = !(op < 0 || m_file.wasSavedToAutosave);
    if (!fullSave)
        d.remove("Autosaved");
    else
        m_note.storage().makeRTFFile(!packsIntoArchive);

    // 12. Files the property list expects.
    m_file.workingFolder.restoreMissingFiles(d);

    // 13. Packing. Edited state and change count are cleared only once the note file holds the
    // new state (10, 11).
    if (packs && !packWorkingFolder(op))
        return false;
    markSaved(op, fullSave, takeRuns);
    markRunningTakeAgain(op, takeRuns);
    return true;
}

bool NoteSaver::refuseTooLongNote(int op)
{
    m_file.lastSaveError = m_note.tooLongToSaveNotice();
    qCWarning(lcNote) << "save refused: the note is open read-only" << m_file.workingFolder.path();
    if (op >= Document::Save && op <= Document::SaveTo && m_note.appServices()) {
        m_note.appServices()->showAlert(m_file.lastSaveError, MyDocument::tr("OK"));
        m_file.saveErrorShown = true;
    }
    return false;
}

void NoteSaver::forgetFrameworkAutosaveCopy(int op, const QString &target)
{
    // 1. A copy the framework had written into the per-user autosave folder.
    const QString autosaveInfoFolder = UserFolders::autosaveBackupsFolder();
    if (!target.isEmpty() && NoteWorkingFolder::isInside(target, autosaveInfoFolder)) {
        if (m_file.autosavedInfoPath.isLocalFile() && m_file.autosavedInfoPath != m_file.TARSaveFileURL)
            QFile::remove(m_file.autosavedInfoPath.toLocalFile());
        if (m_file.autosavedInfoPath != m_file.TARSaveFileURL && op == Document::AutosaveElsewhere)
            m_file.autosavedInfoPath = m_file.TARSaveFileURL;
        else if (m_file.autosavedInfoPath == m_file.TARSaveFileURL && op < Document::AutosaveElsewhere) {
            qCInfo(lcNote) << "Clearing autosaveinfo path";
            m_file.autosavedInfoPath.clear();
        }
    }
}

void NoteSaver::prepareWorkingFolder()
{
    // 2.
    if (!QDir().mkpath(m_file.workingFolder.path()))
        qCWarning(lcNote) << "AutosaveDirectory Operation failed" << m_file.workingFolder.path();
    m_file.wasSavedToAutosave =
        !m_file.savePath.isEmpty() && m_file.workingFolder.isInsideTemporaryFiles(m_file.savePath);
}

QString NoteSaver::propertyListPath(int op, QStringList *olderLists)
{
    // 3. Where the property list goes.
    if (op < 0) {
        // In the folder the note works in now: a note that took over a working folder without a
        // property list still names one in the folder it was made with, which is gone.
        m_file.autosavXmlPath =
            m_file.workingFolder.path() + '/' + QFileInfo(m_file.autosavXmlPath).fileName();
        return m_file.autosavXmlPath;
    }
    if (op > 0) {
        // One property list per folder: the note's older lists go, never another .xml of
        // the user's.
        const QDir folder(m_file.workingFolder.path());
        for (const QFileInfo &entry : folder.entryInfoList({"*.xml"}, QDir::Files | QDir::Hidden)) {
            if (entry.suffix() == "xml" && NoteRecord::readFile(entry.filePath()))
                *olderLists << entry.filePath();
        }
    }
    const QString name =
        QFileInfo(m_file.xmlFilePath.isEmpty() ? m_file.autosavXmlPath : m_file.xmlFilePath).fileName();
    m_file.xmlFilePath = m_file.workingFolder.path() + '/' + name;
    return m_file.xmlFilePath;
}

int NoteSaver::writeTextKeys(bool inBackground, std::optional<RichTextSnapshot> &richText)
{
    // 5. Base keys.
    QVariantMap &d = m_note.mutableDict();
    d["uncompressedAudio"] = m_file.useUncompressed;
    emit m_note.textWillBeSaved();
    // A background write takes the text and its formats as they are now and makes the RTF and the
    // plain text on the worker: for a long note that is most of the cost of the list's text, and
    // the note's thread goes over the text once.
    if (!m_file.wasPlainText && inBackground) {
        richText = RTFCodec::snapshot(*m_note.textDocument());
    } else {
        d["fulltext"] = m_note.plainText();
        if (!m_file.wasPlainText)
            d["RTFData"] = RTFCodec::write(*m_note.textDocument());
    }
    if (!inBackground)
        m_file.record.putStamps(m_note.stamps(), m_note.universalMode());
    const int stored = m_note.pageModel().backgroundStyle();
    const int style = stored >= 0 ? stored : NotePageModel::LinedStyle;
    d["backgroundStyle"] = qint64(style);
    if (!m_file.oldMacFile) {
        d["file_version"] = qint64(1);
        d["app_version"] = QCoreApplication::applicationVersion();
        d["platform"] = QStringLiteral("Mac");
    }
    return style;
}

QStringList NoteSaver::gatherRecordingsAndPaper(int op)
{
    // 6. Recordings and PDF paper.
    QVariantMap &d = m_note.mutableDict();
    QStringList recordings;
    NotePageModel &page = m_note.pageModel();
    const QString pdf = page.pdfBackgroundPath();
    if (op < 0) {
        d["Autosaved"] = qint64(0);
        recordings = m_note.audio().audioFullPaths();
        if (!pdf.isEmpty())
            d["PDFBackgroundPath"] = pdf;
    } else {
        // A plain save moves the note's own files into the working folder; the others copy them.
        const bool copy = op != Document::Save;
        m_note.awaitRecordings();
        recordings = m_file.workingFolder.gatherFiles(
            m_note.audio().audioFullPaths(), m_file.workingFolder.path(), copy, m_note.appServices());
        if (!pdf.isEmpty()) {
            QString error;
            const QString moved =
                m_file.workingFolder.gatherFile(pdf, m_file.workingFolder.path(), copy, &error);
            if (!error.isEmpty())
                qCWarning(lcNote) << "Error moving audio" << error;
            page.setPDFBackgroundPath(moved);
            d["PDFBackgroundPath"] = QFileInfo(moved).fileName();
        }
    }
    if (pdf.isEmpty())
        d.remove("PDFBackgroundPath");
    return recordings;
}

void NoteSaver::writeRecordingKeys(const QStringList &recordings, int op, bool takeRuns)
{
    // 7.
    QVariantMap &d = m_note.mutableDict();
    QVariantList recordList;
    for (const QString &r : recordings)
        recordList.append(r);
    d["recordFileNames"] = recordList;
    // The transport's length once the note has one (a load gives it one, with or without a
    // window); else the length as read. A listed recording that is not here yet (a shared folder
    // still bringing it) plays as none, and must not shorten the stored length.
    const QDir folder(m_file.workingFolder.path());
    const bool recordingMissing =
        std::any_of(m_note.audio().audioFullPaths().cbegin(), m_note.audio().audioFullPaths().cend(),
                    [&folder](const QString &path) { return !QFileInfo::exists(folder.filePath(path)); });
    d["recordDuration"] = m_note.madeTransport() && !recordingMissing
                              ? double(float(m_note.madeTransport()->totalDuration()))
                              : d.value("recordDuration").toDouble();
    // A running take counts with what it holds so far. Only the working folder's own list names it
    // as running (for a relaunch after a kill); a note file holds the take as far as it went.
    if (takeRuns)
        d["recordDuration"] = double(m_note.audio().totalDuration());
    if (op < 0 && takeRuns && !m_note.audio().runningTake().isEmpty())
        d[MyDocument::RecordingInProgressKey] = QFileInfo(m_note.audio().runningTake()).fileName();
    else
        d.remove(MyDocument::RecordingInProgressKey);
    d["StoredAnchorOffsets"] = true;
    if (m_note.page())
        m_note.page()->recordInkAnchors();
    // Without a page and without ink the list keeps what it held ("drawing" absent, or as read).
    const QVariantMap ink = m_note.pageModel().drawing();
    if (m_note.page() || !ink.isEmpty())
        d["drawing"] = ink;
}

void NoteSaver::writeDescriptionKeys(const QString &target, int style)
{
    // 8.
    QVariantMap &d = m_note.mutableDict();
    d["title"] = m_file.TARSaveFileURL.isEmpty()
                     ? NoteImportNames::titleFromFileName(QFileInfo(m_file.workingFolder.path()).fileName())
                     : NoteImportNames::titleFromFileName(QFileInfo(target).fileName());
    d["location"] = m_note.location();
    d["lastPlaybackTimecode"] =
        m_note.madeTransport() ? double(float(m_note.madeTransport()->currentTime())) : 0.0;
    d["backgroundStyle"] = qint64(style);
    d["nativeWidth"] = double(float(m_note.page() ? m_note.page()->pageWidth() : 0.0));
    if (m_note.page())
        m_note.page()->recordPhotoAnchors();
    const QVariantList photos = m_note.pageModel().photos();
    if (photos.isEmpty())
        d.remove("images");
    else
        d["images"] = photos;
    d["myCreationDate"] = PropertyList::secondsSinceReferenceDate(m_note.startDate());
    d["myModifiedDate"] = PropertyList::nowSinceReferenceDate();
}

bool NoteSaver::writePropertyList(int op, const QString &xmlPath, bool inBackground,
                                  std::optional<RichTextSnapshot> &richText, bool syncToDisk)
{
    QString writeError;
    bool tooLong = false;
    if (inBackground)
        m_file.record.writeFileInBackground(xmlPath, m_note.stamps(), m_note.universalMode(),
                                            std::move(richText));
    const bool written = inBackground || m_file.record.writeFile(xmlPath, &writeError, &tooLong, syncToDisk);
    if (written)
        return true;
    qCWarning(lcNote) << "property list write failed" << xmlPath << writeError;
    if (!tooLong) {
        m_file.lastSaveError =
            MyDocument::tr("The note could not be written to its working folder (%1).").arg(writeError);
        return false;
    }
    // A list the note could not read back is never written: the working folder and the note
    // file keep their last versions, and the text stays in the window, still unsaved.
    m_file.lastSaveError =
        MyDocument::tr("\"%1\" is too long to be saved: its text and time stamps would make a note "
                       "file larger than notes can be. Nothing was written, and the last saved version "
                       "is kept. Move part of the text into another note, then save again.")
            .arg(m_note.displayName());
    // Saves the user asked for say so; a timed autosave fails quietly and tries again later.
    if (op >= Document::Save && op <= Document::SaveTo && m_note.appServices()) {
        m_note.appServices()->showAlert(m_file.lastSaveError, MyDocument::tr("OK"));
        m_file.saveErrorShown = true;
    }
    return false;
}

void NoteSaver::markSaved(int op, bool fullSave, bool takeRuns)
{
    if (fullSave && !takeRuns)
        m_note.setHasEdited(false);
    if ((op == Document::Save || op == Document::SaveAs || op == Document::SaveTo) && !takeRuns) {
        // A save asked for by the file presenter runs on its queue; the change count belongs to
        // the main thread.
        if (QThread::currentThread() == m_note.thread())
            m_note.updateChangeCount(Document::ChangeCleared);
        else
            QMetaObject::invokeMethod(
                &m_note, [note = &m_note] { note->updateChangeCount(Document::ChangeCleared); },
                Qt::QueuedConnection);
    }
}

void NoteSaver::markRunningTakeAgain(int op, bool takeRuns)
{
    // 14. The list this save left in the working folder names no running take: the working
    // folder's own list marks it again at once, once this save has returned.
    if (op >= 0 && takeRuns && !m_note.audio().runningTake().isEmpty())
        QMetaObject::invokeMethod(
            &m_note,
            [note = QPointer<MyDocument>(&m_note)] {
                if (note && !note->isClosed() && !note->isClosing() && note->audio().isRecording())
                    note->storage().saveWithoutExitingNote(MyDocument::AutosaveDuringTake);
            },
            Qt::QueuedConnection);
}

bool NoteSaver::packWorkingFolder(int op)
{
    const QString target = m_file.TARSaveFileURL.toLocalFile();
    if (!m_note.awaitRecordings()) {
        // The recordings never came out of the note file: a pack now would leave them out of it.
        m_file.lastSaveError = MyDocument::tr("The note's recordings could not be read from its file, so "
                                              "it was not saved. Close the note and open it again.");
        qCWarning(lcNote) << "save refused: recordings not unpacked" << m_file.workingFolder.path() << target;
        if (m_note.appServices()) {
            m_note.appServices()->showAlert(m_file.lastSaveError, MyDocument::tr("OK"));
            m_file.saveErrorShown = true;
        }
        return false;
    }
    // 13.1 Recordings the list names that the folder lacks, looked for all at once (a note may list
    // them by the thousand).
    QString report;
    QString lastMissing;
    QStringList missing;
    const QStringList entries = QDir(m_file.workingFolder.path()).entryList(QDir::Files | QDir::Hidden);
    const QSet<QString> present(entries.cbegin(), entries.cend());
    for (const QVariant &v : m_note.dict().value("recordFileNames").toList()) {
        const QString name = QFileInfo(v.toString()).fileName();
        if (present.contains(name))
            continue;
        if (missing.size() < 20)
            report += QStringLiteral("%1 was expected in \"%2\"\n\n").arg(name, m_file.workingFolder.path());
        lastMissing = name;
        missing << m_file.workingFolder.path() + '/' + name;
    }
    if (!missing.isEmpty() && m_note.appServices()) {
        if (const auto search = m_note.appServices()->recordingSearch()) {
            search(missing);
        } else {
            for (const QString &path : std::as_const(missing))
                m_note.appServices()->findAudioFileErrorMessage(path, report);
        }
        m_note.appServices()->audioErrorReportForKey(report, lastMissing);
    }

    // Someone else may have written the note file since this note read it (another machine's
    // version brought by the sync tool, another program): keep that version beside it first.
    adoptFinishedSave(m_note);
    bool keepFailed = false;
    const QString kept = m_file.fileStamp.keepOtherVersion(target, &keepFailed);

    bool ok;
    if (target.isEmpty() || keepFailed) {
        ok = false;
    } else if (QFileInfo(target).suffix().contains("rtfd", Qt::CaseInsensitive)) {
        // A folder-form note: replace it by a copy of the working folder, the old one removed
        // only after the copy is complete.
        qCInfo(lcNote) << "Is an rtfd, copying instead of whatever";
        const QString staging = target + QStringLiteral(".saving");
        QDir(staging).removeRecursively();
        ok = NoteWorkingFolder::copyFolder(m_file.workingFolder.path(), staging);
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
    } else if (m_file.cloud && m_file.cloud->isICloudPath(target)) {
        qCInfo(lcNote) << "Saving iCloud File!";
        if (m_file.alreadyInBlock) {
            ok = TarLibrary::tarFolderTo(m_file.workingFolder.path(), target);
        } else {
            m_file.cloud->updatePresentedURL(target);
            ok = m_file.cloud->coordinatedOverwriteFromTo(m_file.workingFolder.path(), target);
        }
    } else if (op == Document::Save) {
        qCInfo(lcNote) << "TARRING up folder" << m_file.workingFolder.path() << target;
        // Durable once the journal is synced: the new note file is put in place on the worker,
        // and the note takes the file's stamp from there (adoptFinishedSave).
        auto finishing = std::make_shared<FinishingSave>();
        finishing->archive = target;
        finishing->note = &m_note;
        ok = TarLibrary::tarFolderToFinishingLater(
            m_file.workingFolder.path(), target, [finishing](bool finished) {
                QMutexLocker lock(&finishing->mutex);
                finishing->done = true;
                finishing->ok = finished;
                if (finished)
                    finishing->stamp = NoteFileStamp::of(finishing->archive);
                if (MyDocument *note = finishing->note.data())
                    QMetaObject::invokeMethod(
                        note,
                        [note = finishing->note] {
                            // A later save may be finishing by now: the main thread does not
                            // wait for it here.
                            if (note)
                                NoteSaver::adoptFinishedSave(*note, false);
                        },
                        Qt::QueuedConnection);
            });
        if (ok)
            m_file.finishingSave = finishing;
    } else {
        qCInfo(lcNote) << "TARRING up folder" << m_file.workingFolder.path() << target;
        ok = TarLibrary::tarFolderTo(m_file.workingFolder.path(), target);
    }
    if (ok && !m_file.finishingSave && QFileInfo(target).isFile())
        m_file.fileStamp = NoteFileStamp::of(target);

    if (!ok) {
        m_file.packFailed = true;
        m_file.lastSaveError = packFailedText(m_file.workingFolder.path(), target);
        qCWarning(lcNote) << "pack failed" << m_file.workingFolder.path() << target;
        if (m_note.appServices()) {
            m_note.appServices()->showAlert(m_file.lastSaveError, MyDocument::tr("OK"));
            m_file.saveErrorShown = true;
        }
        return false;
    }
    m_file.packFailed = false;
    if (!kept.isEmpty() && m_note.appServices())
        m_note.appServices()->showAlert(
            MyDocument::tr("\"%1\" was changed elsewhere while it was open here. That version is kept as "
                           "\"%2\"; this window's note is saved under the original name.")
                .arg(QFileInfo(target).fileName(), QFileInfo(kept).fileName()),
            MyDocument::tr("OK"));

    if (op == Document::SaveAs || m_file.wasNewFile)
        if (auto *controller = DocumentController::sharedDocumentController())
            controller->noteNewRecentDocumentURL(m_file.TARSaveFileURL);
    if (op != Document::AutosaveElsewhere && op != Document::AutosaveInPlace) {
        m_note.Document::setFileURL(m_file.TARSaveFileURL);
        m_note.storage().reloadSubjectPaneSoon();
        if (op != Document::AutosaveAs && m_note.isDraft()) {
            if (m_file.delayDraftRemoval)
                QTimer::singleShot(200, &m_note, [note = &m_note] { note->storage().removeDraftStatus(); });
            else
                m_note.storage().removeDraftStatus();
        }
    }
    m_file.wasNewFile = false;
    return true;
}

QString NoteSaver::packFailedText(const QString &folder, const QString &target)
{
    QString text = MyDocument::tr("The file could not be saved. Please try saving to a different location.");
    if (target.isEmpty())
        return text;
    // A save makes the whole new version beside the note before it replaces it: on a disk without
    // shared blocks (ext4), a note with long recordings needs their size again, free.
    const qint64 needed = TarLibrary::roomNeededToSave(folder, target);
    const QStorageInfo disk(QFileInfo(target).absolutePath());
    if (!disk.isValid() || disk.bytesAvailable() < 0 || disk.bytesAvailable() >= needed)
        return text;
    qCWarning(lcNote) << "no room to save" << target << "needs" << needed << "has" << disk.bytesAvailable();
    const QLocale locale;
    return text + QLatin1Char(' ') +
           MyDocument::tr("There is not enough room on its disk: a save of this note needs %1 free there, "
                          "and %2 are free. The file keeps its last saved version.")
               .arg(locale.formattedDataSize(needed), locale.formattedDataSize(disk.bytesAvailable()));
}

void NoteSaver::adoptFileRewrittenInPlace(MyDocument &note)
{
    NoteFileState &file = note.storage().fileState();
    if (!file.savePath.isEmpty())
        file.fileStamp = NoteFileStamp::of(file.savePath);
}

void NoteSaver::adoptFinishedSave(MyDocument &note, bool wait)
{
    NoteFileState &file = note.storage().fileState();
    const std::shared_ptr<FinishingSave> finishing = file.finishingSave;
    if (!finishing)
        return;
    if (wait)
        TarLibrary::waitForPendingSave(finishing->archive);
    QMutexLocker lock(&finishing->mutex);
    if (!finishing->done)
        return;
    file.finishingSave.reset();
    if (finishing->ok) {
        if (file.savePath == finishing->archive)
            file.fileStamp = finishing->stamp;
        return;
    }
    // The step discarded the save's journal: the note file keeps its previous version, and the note
    // counts as unsaved, as after a save that failed outright.
    qCWarning(lcNote) << "save could not be finished in the note file" << finishing->archive;
    file.packFailed = true;
    file.lastSaveError = packFailedText(file.workingFolder.path(), finishing->archive);
    QPointer<MyDocument> self(&note);
    const auto tell = [self] {
        if (!self)
            return;
        self->setHasEdited(true);
        self->updateChangeCount(Document::ChangeDone);
        if (NoteAppServices *app = self->appServices()) {
            NoteFileState &state = self->storage().fileState();
            app->showAlert(state.lastSaveError, MyDocument::tr("OK"));
            state.saveErrorShown = true;
        }
    };
    if (QThread::currentThread() == note.thread())
        tell();
    else
        QMetaObject::invokeMethod(&note, tell, Qt::QueuedConnection);
}
