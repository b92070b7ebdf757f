#include "NoteStorage.h"

#include "MyDocument.h"

QString NoteStorage::tmpDirectory() const
{
    return m_note.tmpDirectory();
}

QString NoteStorage::autosavXmlPath() const
{
    return m_note.autosavXmlPath();
}

QString NoteStorage::xmlFilePath() const
{
    return m_note.xmlFilePath();
}

QString NoteStorage::savePath() const
{
    return m_note.savePath();
}

QUrl NoteStorage::TARSaveFileURL() const
{
    return m_note.TARSaveFileURL();
}

QUrl NoteStorage::originalURL() const
{
    return m_note.originalURL();
}

int NoteStorage::myPlayerNumber() const
{
    return m_note.myPlayerNumber();
}

void NoteStorage::observeMetadataChange()
{
    m_note.observeMetadataChange();
}

bool NoteStorage::hasContent() const
{
    return m_note.hasContent();
}

bool NoteStorage::wasAutosaved() const
{
    return m_note.wasAutosaved();
}

bool NoteStorage::wasPlainText() const
{
    return m_note.wasPlainText();
}

bool NoteStorage::oldMacFile() const
{
    return m_note.oldMacFile();
}

bool NoteStorage::oldMacFont() const
{
    return m_note.oldMacFont();
}

bool NoteStorage::unAutosavedChanges() const
{
    return m_note.unAutosavedChanges();
}

bool NoteStorage::isClosing() const
{
    return m_note.isClosing();
}

bool NoteStorage::presentedURLIsWritable() const
{
    return m_note.presentedURLIsWritable();
}

void NoteStorage::setPresentedURLIsWritable(bool writable)
{
    m_note.setPresentedURLIsWritable(writable);
}

void NoteStorage::setCloudServices(NoteCloudServices *cloud)
{
    m_note.setCloudServices(cloud);
}

bool NoteStorage::saveWithoutExitingNote(int saveOperation)
{
    return m_note.saveWithoutExitingNote(saveOperation);
}

bool NoteStorage::saveWithoutExitingNotePreBlocked(int saveOperation)
{
    return m_note.saveWithoutExitingNotePreBlocked(saveOperation);
}

void NoteStorage::removeDraftStatus()
{
    m_note.removeDraftStatus();
}

void NoteStorage::saveToiCloud()
{
    m_note.saveToiCloud();
}

void NoteStorage::saveDocumentBeforeCrossWritten()
{
    m_note.saveDocumentBeforeCrossWritten();
}

void NoteStorage::saveForFileMovement()
{
    m_note.saveForFileMovement();
}

void NoteStorage::makeRichText()
{
    m_note.makeRichText();
}

QString NoteStorage::lastSaveError() const
{
    return m_note.lastSaveError();
}

bool NoteStorage::loadContentsOfFolder(const QUrl &folder, QString *errorText)
{
    return m_note.loadContentsOfFolder(folder, errorText);
}

bool NoteStorage::revertToContentsOfURLOfTypeError(const QUrl &url, const QString &typeName,
                                          QString *errorText)
{
    return m_note.revertToContentsOfURLOfTypeError(url, typeName, errorText);
}

bool NoteStorage::checkForSavedAutoSavePath(const QUrl &url)
{
    return m_note.checkForSavedAutoSavePath(url);
}

void NoteStorage::invokeAutosaving()
{
    m_note.invokeAutosaving();
}

void NoteStorage::autoSave()
{
    m_note.autoSave();
}

void NoteStorage::reloadSubjectPaneSoon()
{
    m_note.reloadSubjectPaneSoon();
}

bool NoteStorage::isAutoSaveTimerPending() const
{
    return m_note.isAutoSaveTimerPending();
}

void NoteStorage::windowWillEnterVersionBrowser()
{
    m_note.windowWillEnterVersionBrowser();
}

void NoteStorage::windowWillExitVersionBrowser()
{
    m_note.windowWillExitVersionBrowser();
}

void NoteStorage::didFinishAutosaving()
{
    m_note.didFinishAutosaving();
}

void NoteStorage::fileMovedTo(const QUrl &url)
{
    m_note.fileMovedTo(url);
}

void NoteStorage::makeRTFFile(bool syncToDisk)
{
    m_note.makeRTFFile(syncToDisk);
}

MyDocument::TimedText NoteStorage::timedText() const
{
    return m_note.timedText();
}

void NoteStorage::exportTextWithTimecodes()
{
    m_note.exportTextWithTimecodes();
}

bool NoteStorage::savesHeld() const
{
    return m_note.savesHeld();
}
