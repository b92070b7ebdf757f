// The note's storage steps that only callers outside the note ask for: the file moved or about to
// be written by another machine, the shared folder's save panel, revert, the version browser and
// the timed-text copy. Each works on the state this storage owns and on the note's public face;
// the save, load and autosave work the note's own code runs too stays the note's (MyDocument.cpp,
// NoteLoader, NoteSaver), reached through its hooks. Main thread.
#include "NoteStorage.h"

#include "CharacterStamps.h"
#include "NoteAppServices.h"
#include "NoteAudio.h"
#include "NoteCloudServices.h"
#include "NoteFileState.h"
#include "NoteLog.h"
#include "NotePageInterface.h"
#include "NotePageModel.h"
#include "NoteTransport.h"
#include "NoteUndoLists.h"
#include "PropertyList.h"
#include "RTFCodec.h"
#include "TextStamping.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUndoStack>

#include <cmath>
#include <memory>

namespace {

// Every kind of space removed ("9:41 AM" -> "9:41AM").
QString withoutSpaces(QString text)
{
    // A locale's short time can set AM or PM apart with an ordinary, a no-break or a narrow
    // no-break space, so each of the three is removed. The time then stays one unbroken word in
    // front of the tab.
    text.remove(QChar(' '));
    text.remove(QChar(0x00A0));
    text.remove(QChar(0x202F));
    return text;
}

} // namespace

// The file state is created here and not on demand, since fileState() and the getters dereference
// m_file without a check.
NoteStorage::NoteStorage(MyDocument &note, NoteHooks hooks)
    : m_note(note), m_hooks(std::move(hooks)), m_file(std::make_unique<NoteFileState>())
{
}

// Defined here because the header only forward-declares NoteFileState, and unique_ptr needs the
// complete type to delete it.
NoteStorage::~NoteStorage() = default;

QString NoteStorage::tmpDirectory() const
{
    return m_file->workingFolder.temporaryFiles();
}

QString NoteStorage::autosavXmlPath() const
{
    return m_file->autosavXmlPath;
}

QString NoteStorage::xmlFilePath() const
{
    return m_file->xmlFilePath;
}

QString NoteStorage::savePath() const
{
    return m_file->savePath;
}

NoteFileStamp NoteStorage::fileStamp() const
{
    return m_file->fileStamp;
}

QUrl NoteStorage::TARSaveFileURL() const
{
    return m_file->TARSaveFileURL;
}

QUrl NoteStorage::originalURL() const
{
    return m_file->originalURL;
}

int NoteStorage::myPlayerNumber() const
{
    return m_file->myPlayerNumber;
}

void NoteStorage::observeMetadataChange()
{
    m_note.setStartDate(
        PropertyList::dateFromSecondsSinceReferenceDate(m_note.dict().value("myCreationDate").toDouble()));
}

bool NoteStorage::hasContent() const
{
    return m_file->hasContent;
}

bool NoteStorage::wasAutosaved() const
{
    return m_file->wasAutosaved;
}

bool NoteStorage::wasPlainText() const
{
    return m_file->wasPlainText;
}

bool NoteStorage::oldMacFile() const
{
    return m_file->oldMacFile;
}

bool NoteStorage::oldMacFont() const
{
    return m_file->oldMacFont;
}

bool NoteStorage::unAutosavedChanges() const
{
    return m_file->unAutosavedChanges;
}

bool NoteStorage::isClosing() const
{
    return m_note.isClosing();
}

bool NoteStorage::presentedURLIsWritable() const
{
    // An atomic read, so no lock is needed. The answer is a snapshot that another thread may
    // change right afterwards.
    return m_file->presentedURLIsWritable.load();
}

void NoteStorage::setPresentedURLIsWritable(bool writable)
{
    m_file->presentedURLIsWritable.store(writable);
}

void NoteStorage::setCloudServices(NoteCloudServices *cloud)
{
    // Null is accepted: saveToiCloud() then takes its "not enabled" path and fileMovedTo() tells
    // no presenter.
    m_file->cloud = cloud;
}

bool NoteStorage::saveWithoutExitingNote(int saveOperation)
{
    return m_hooks.save(saveOperation, false);
}

bool NoteStorage::saveWithoutExitingNotePreBlocked(int saveOperation)
{
    return m_hooks.save(saveOperation, true);
}

void NoteStorage::removeDraftStatus()
{
    m_note.setDraft(false);
}

void NoteStorage::saveToiCloud()
{
    NoteCloudServices *const cloud = m_file->cloud;
    if (!cloud || !cloud->iCloudEnabled()) {
        // The cloud folder is a user setting here; the application's help page explains it.
        if (NoteAppServices *app = m_note.appServices())
            app->explainSharedFolderNotEnabled();
        return;
    }
    // The panel gets the bare file name as its suggestion, without the folder, or a null string
    // for a note that has no file yet.
    cloud->showSavePanel(m_note.fileURL().isEmpty() ? QString()
                                                    : QFileInfo(m_note.fileURL().toLocalFile()).fileName());
}

// Puts this note's edits into the file before the other machine's version arrives. A note without
// edits is not written at all. The save is the pre-blocked one, which does not expect to enter the
// coordinated block itself.
void NoteStorage::saveDocumentBeforeCrossWritten()
{
    qCInfo(lcNote) << "Size before crosswritten" << QFileInfo(m_file->savePath).size();
    // A running take records on; the save writes it as far as it went.
    if (m_note.audio().isRecording())
        m_file->unAutosavedChanges = true;
    if (m_note.hasEdited()) {
        qCInfo(lcNote) << "Had unsaved changes, so actually saving...";
        saveWithoutExitingNotePreBlocked(MyDocument::Save);
    }
}

// Unlike the step before a cross-write, this asks for a save even when nothing was edited, and
// from outside the coordinated block.
void NoteStorage::saveForFileMovement()
{
    saveWithoutExitingNote(MyDocument::Save);
}

void NoteStorage::makeRichText()
{
    // The default paragraph style of a plain note goes with it.
    QTextCursor cursor(m_note.textDocument());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat plain;
    // Setting an empty format replaces every paragraph's format, where merging it would change
    // nothing. Character formats such as bold are not touched.
    cursor.setBlockFormat(plain);
    // The key is removed rather than set to false, and the flag below is cleared with it so that
    // the two records agree.
    m_note.mutableDict().remove("isPlainText");
    m_file->wasPlainText = false;
}

QString NoteStorage::lastSaveError() const
{
    return m_file->lastSaveError;
}

bool NoteStorage::loadContentsOfFolder(const QUrl &folder, QString *errorText)
{
    return m_hooks.loadContentsOfFolder(folder, errorText);
}

// Playback and the running take end first, then reverting() lets listeners react while the old
// content still exists. Only after that are the page, audio paths, undo lists and stamps emptied,
// so the read starts from an empty note and old content cannot mix with the new.
bool NoteStorage::revertToContentsOfURLOfTypeError(const QUrl &url, const QString &typeName,
                                                   QString *errorText)
{
    MyDocument &n = m_note;
    if (NoteTransport *transport = n.madeTransport())
        transport->stop();
    n.audio().endTake();
    emit n.reverting();
    if (NoteTransport *transport = n.madeTransport())
        transport->cleanForReuse();
    n.pageModel().clearContent();
    n.audio().audioFullPaths().clear();
    n.undoLists()->clear();
    // Lives until the method returns, so it spans both the clearing of the stamps and the read
    // below.
    TextStamping::DirectChange direct(n.textStamping());
    n.stamps().clear();
    // Raised only around the read, and lowered whether the read succeeds or fails.
    m_file->reverting = true;
    const bool ok = n.readFromURLOfTypeError(url, typeName, errorText);
    m_file->reverting = false;
    // Waits for the next pass of the event loop, so changes counted during this one are cleared
    // too. The count is cleared again after the undo stack, in case emptying the stack altered it.
    // The note is the timer's context, so the call is dropped if the note goes first.
    QTimer::singleShot(0, &n, [this] {
        m_note.updateChangeCount(Document::ChangeCleared);
        m_note.undoManager()->clear();
        m_note.updateChangeCount(Document::ChangeCleared);
    });
    return ok;
}

bool NoteStorage::checkForSavedAutoSavePath(const QUrl &url)
{
    qCInfo(lcNote) << "checkForSavedAutoSavePath" << url;
    return false;
}

void NoteStorage::invokeAutosaving()
{
    m_hooks.invokeAutosaving();
}

void NoteStorage::autoSave()
{
    m_hooks.autoSave();
}

void NoteStorage::reloadSubjectPaneSoon()
{
    // The subject pane lists the note under its file once the file is in place.
    if (m_note.appServices())
        QTimer::singleShot(500, &m_note, [note = &m_note] {
            // Asked again, because the services may have gone during the wait.
            if (NoteAppServices *app = note->appServices())
                app->reloadSubjectPane();
        });
}

bool NoteStorage::isAutoSaveTimerPending() const
{
    return m_hooks.autosavePending();
}

void NoteStorage::windowWillEnterVersionBrowser()
{
    // Recordings are waited for before the mode changes. The flag is set before the signal, so a
    // slot that looks at the state already finds the new mode.
    m_note.awaitRecordings();
    m_file->viewingMode = true;
    emit m_note.viewingModeChanged(true);
}

void NoteStorage::windowWillExitVersionBrowser()
{
    m_file->viewingMode = false;
    emit m_note.viewingModeChanged(false);
}

void NoteStorage::didFinishAutosaving()
{
    qCInfo(lcNote) << "Did finish autosaving";
}

void NoteStorage::fileMovedTo(const QUrl &url)
{
    // Stays raised until every record of the path is changed, so code called in between sees a
    // move in progress. The qualified Document::setFileURL call bypasses any override in
    // MyDocument.
    m_file->delayDraftRemoval = true;
    m_file->TARSaveFileURL = url;
    if (m_file->savePath != url.toLocalFile())
        m_file->savePath = url.toLocalFile();
    // The window's title and the session name the file where it is now, not where it was opened.
    m_note.Document::setFileURL(url);
    if (m_file->cloud)
        m_file->cloud->updatePresentedURL(url.toLocalFile());
    m_file->delayDraftRemoval = false;
}

void NoteStorage::makeRTFFile(bool syncToDisk)
{
    m_hooks.makeRTFFile(syncToDisk);
}

MyDocument::TimedText NoteStorage::timedText() const
{
    const MyDocument &n = m_note;
    // Labels go into a copy, so the note's own text and undo history stay as they are. Stamps are
    // looked up by position in the untouched original.
    std::unique_ptr<QTextDocument> out(n.textDocument()->clone());
    const bool bookMode = n.fileExtension() == QLatin1String("folianne");
    // The open page's setting wins; the stored property serves a note without a page.
    const bool systemTime = n.page() ? n.page()->showSystemTime() : n.dict().value("showSystemTime").toBool();
    const QLocale locale;

    // Labels of the paragraphs, by the position of their first character.
    QList<QPair<int, QString>> labels;
    QString previousDate;
    bool firstLabel = true;
    for (QTextBlock block = n.textDocument()->begin(); block.isValid(); block = block.next()) {
        if (block.length() <= 1)
            continue; // an empty paragraph has no first character
        const int i = block.position();
        // A position without a stamp reads as -1. The negated test below also skips zero and NaN.
        const double t = n.stamps().charTimecodes.value(i, -1.0);
        if (!(t > 0))
            continue;
        QString text;
        if (!systemTime) {
            if (bookMode) {
                text = QString::asprintf("pg %.0f\t", t);
            } else {
                // Minutes are not split into hours: 125.7 gives "2:05" and 3725 gives "62:05".
                const auto minutes = qint64(std::floor(t / 60.0));
                const auto seconds = qint64(std::floor(t - double(minutes) * 60.0));
                text = QString::asprintf("%lld:%02lld\t", minutes, seconds);
            }
        } else {
            const double s = n.stamps().systemTimecodes.value(i, -1.0);
            if (s > 0) {
                const QDateTime when = PropertyList::dateFromSecondsSinceReferenceDate(s).toLocalTime();
                const QString date = locale.toString(when.date(), QLocale::ShortFormat);
                // The date appears on the first label and again only when it changes: two
                // paragraphs of one day give date and time, then time alone.
                const QString datePart = (firstLabel || date != previousDate) ? date : QString();
                previousDate = date;
                firstLabel = false;
                text = datePart + (datePart.isEmpty() ? QString() : QStringLiteral(" ")) +
                       withoutSpaces(locale.toString(when.time(), QLocale::ShortFormat)) + '\t';
            } else {
                // A paragraph without a clock time still gets the tab, so its text lines up with
                // the others.
                text = QStringLiteral("\t");
            }
        }
        labels.append({i, text});
    }

    // Inserted from the end so that earlier positions stay valid.
    QTextCursor cursor(out.get());
    // With labels due at 0 and 20, inserting "2:05" and its tab at 0 first would move the second
    // paragraph to 25.
    for (auto it = labels.crbegin(); it != labels.crend(); ++it) {
        cursor.setPosition(it->first);
        // The empty format keeps a label from taking on the look of the text beside it.
        cursor.insertText(it->second, QTextCharFormat());
    }

    MyDocument::TimedText result;
    result.rtf = RTFCodec::write(*out);
    // Reads the labelled copy, so the plain text carries the same labels as the RTF. Line breaks
    // go between paragraphs, with none after the last.
    for (QTextBlock block = out->begin(); block.isValid(); block = block.next()) {
        if (block != out->begin())
            result.plain += '\n';
        result.plain += block.text();
    }
    return result;
}

void NoteStorage::exportTextWithTimecodes()
{
    const MyDocument::TimedText timed = timedText();
    // QGuiApplication::clipboard() needs a GUI application, which a command-line run or a test may
    // not have.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        auto *data = new QMimeData;
        // The same bytes go under both MIME names, since receiving programs may look for either
        // one.
        data->setData(QStringLiteral("text/rtf"), timed.rtf);
        data->setData(QStringLiteral("application/rtf"), timed.rtf);
        data->setText(timed.plain);
        // The clipboard takes ownership of data, so it must not be deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
    } else {
        qCWarning(lcNote) << "no clipboard to copy the timed text to";
    }
    if (NoteAppServices *app = m_note.appServices())
        app->showAlert(MyDocument::tr("The text and timecodes have been copied to the pasteboard"),
                       MyDocument::tr("OK"));
}

bool NoteStorage::savesHeld() const
{
    // Asked of the note each time, so no second flag has to be kept in step with its activities.
    return m_note.isActivityRunning();
}
