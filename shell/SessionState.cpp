#include "SessionState.h"

#include "FileClaim.h"
#include "MyDocument.h"
#include "NoteAudio.h"
#include "NoteFileStamp.h"
#include "NoteStorage.h"
#include "NoteTransport.h"
#include "NoteUndoLists.h"
#include "PropertyList.h"
#include "ShellLog.h"
#include "TarLibrary.h"
#include "UserFolders.h"
#include "WorkingFolders.h"
#include "recordingUndoCatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUndoStack>

#include <algorithm>

namespace {
const QString kWindows = QStringLiteral("windows");
const QString kFileURL = QStringLiteral("fileURL");
const QString kSystemAutosave = QStringLiteral("systemAutosave");
const QString kAutosavePath = QStringLiteral("autosavePath");
const QString kDocumentIsDraft = QStringLiteral("documentIsDraft");
const QString kDraftName = QStringLiteral("draftName");
const QString kFileModifiedMs = QStringLiteral("fileModifiedMs");
const QString kFileSize = QStringLiteral("fileSize");
const QString kDocumentEdited = QStringLiteral("documentEdited");
constexpr int kMaxKeptNames = 100;

bool isInteger(const QVariant &value)
{
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int;
}

bool isString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// The folder's property list: the last ".xml" entry that reads as a dictionary; empty when none
// does.
QVariantMap folderPropertyList(const QString &folder)
{
    QVariantMap list;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().contains(QLatin1String(".xml")) || entry.isSymLink())
            continue;
        if (const auto dict = PropertyList::readDictionary(entry.filePath()))
            list = *dict;
    }
    return list;
}

bool removeItem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// The note's file was written by someone else (a sync tool, a copy) since the entry was written:
// it is no longer the file the note last read or wrote then.
bool fileChangedSince(const QVariantMap &state, const MyDocument &note)
{
    if (!state.contains(kFileModifiedMs) || !state.contains(kFileSize))
        return false;
    const QFileInfo file(note.storage().savePath());
    return file.isFile() &&
           (file.lastModified().toMSecsSinceEpoch() != state.value(kFileModifiedMs).toLongLong() ||
            file.size() != state.value(kFileSize).toLongLong());
}

// Packs the working folder into a note file of its own beside the note, under a name nothing has
// yet; the file's path, empty when it could not be written (the folder is then left as it is).
QString keepFolderBesideNote(const QString &folder, const QString &notePath)
{
    QDateTime when = QFileInfo(folder).lastModified();
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        when = std::max(when, entry.lastModified());
    const QFileInfo note(notePath);
    const QString staging =
        note.absolutePath() + QStringLiteral("/.") + note.fileName() + QStringLiteral(".tqkeep-new");
    QFile::remove(staging);
    if (!TarLibrary::tarFolderTo(folder, staging)) {
        qCWarning(lcShell) << "unsaved changes not packed" << folder << staging;
        QFile::remove(staging);
        return {};
    }
    const QString first = SessionState::keptEditsName(notePath, when);
    const QFileInfo name(first);
    for (int n = 1; n < kMaxKeptNames; ++n) {
        const QString candidate = n == 1 ? first
                                         : name.absolutePath() + QLatin1Char('/') +
                                               name.completeBaseName().chopped(1) + QLatin1Char(' ') +
                                               QString::number(n) + QStringLiteral(").") + name.suffix();
        QString error;
        switch (FileClaim::renameNoReplace(staging, candidate, &error)) {
        case FileClaim::Result::Done:
            return candidate;
        case FileClaim::Result::Taken:
            continue;
        case FileClaim::Result::Failed:
            qCWarning(lcShell) << "unsaved changes not kept" << candidate << error;
            QFile::remove(staging);
            return {};
        }
    }
    QFile::remove(staging);
    return {};
}
} // namespace

SessionState::SessionState(const QString &path) : m_path(path) {}

QString SessionState::defaultPath()
{
    const QString support = UserFolders::supportFolder();
    return support.isEmpty() ? QString() : support + QStringLiteral("/SavedState.xml");
}

QVariantMap SessionState::encodeRestorableState(const MyDocument &note)
{
    QVariantMap state;
    const QUrl systemAutosave = note.Document::autosavedContentsFileURL();
    if (systemAutosave.isLocalFile()) {
        qCInfo(lcShell) << "Saving systemautosave of" << systemAutosave.toLocalFile();
        state.insert(kSystemAutosave, systemAutosave.toLocalFile());
    }
    state.insert(kAutosavePath, note.autoSavePath());
    state.insert(kDocumentIsDraft, note.isDraft());
    state.insert(kFileURL, note.fileURL().isLocalFile() ? note.fileURL().toLocalFile() : QString());
    // What the file was when the note last read or wrote it, and whether the note holds more: a
    // file found otherwise at the next launch was written elsewhere meanwhile.
    const NoteFileStamp stamp = note.storage().fileStamp();
    if (note.fileURL().isLocalFile() && !stamp.isEmpty()) {
        state.insert(kFileModifiedMs, stamp.modified().toMSecsSinceEpoch());
        state.insert(kFileSize, stamp.size());
        state.insert(kDocumentEdited, note.isDocumentEdited());
    }
    // An untitled note named after the file it was built around comes back with that name.
    if (note.fileURL().isEmpty() && !note.draftName().isEmpty())
        state.insert(kDraftName, note.draftName());
    return state;
}

bool SessionState::writeDocuments(const QList<Document *> &documents) const
{
    if (m_path.isEmpty())
        return false;
    QVariantList windows;
    for (Document *document : documents)
        if (auto *note = qobject_cast<MyDocument *>(document))
            windows.append(encodeRestorableState(*note));
    QString error;
    if (!PropertyList::writeFile(m_path, QVariantMap{{kWindows, windows}}, &error)) {
        qCWarning(lcShell) << "session not written" << m_path << error;
        return false;
    }
    return true;
}

QList<QVariantMap> SessionState::read() const
{
    if (m_path.isEmpty() || !QFileInfo::exists(m_path))
        return {};
    QString error;
    const auto root = PropertyList::readDictionary(m_path, &error);
    if (!root) {
        qCWarning(lcShell) << "session file unreadable" << m_path << error;
        return {};
    }
    QList<QVariantMap> entries;
    for (const QVariant &value : root->value(kWindows).toList()) {
        if (entries.size() >= MaximumEntries)
            break;
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap entry = value.toMap();
        bool good = true;
        for (const QString &key : {kFileURL, kSystemAutosave, kAutosavePath, kDraftName})
            if (entry.contains(key) && !isString(entry.value(key)))
                good = false;
        for (const QString &key : {kDocumentIsDraft, kDocumentEdited})
            if (entry.contains(key) && entry.value(key).typeId() != QMetaType::Bool)
                good = false;
        for (const QString &key : {kFileModifiedMs, kFileSize})
            if (entry.contains(key) && !isInteger(entry.value(key)))
                good = false;
        if (!good ||
            (entry.value(kFileURL).toString().isEmpty() && entry.value(kAutosavePath).toString().isEmpty())) {
            qCWarning(lcShell) << "session entry dropped" << entry;
            continue;
        }
        entries.append(entry);
    }
    return entries;
}

void SessionState::remove() const
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

QString SessionState::keptEditsName(const QString &notePath, const QDateTime &when)
{
    const QFileInfo note(notePath);
    const QString suffix = note.suffix().isEmpty() ? QString() : QLatin1Char('.') + note.suffix();
    return note.absolutePath() + QLatin1Char('/') + note.completeBaseName() + QStringLiteral(" (") +
           QCoreApplication::translate("SessionState", "unsaved changes") + QStringLiteral(", ") +
           when.toString(QStringLiteral("yyyy-MM-dd HH.mm")) + QLatin1Char(')') + suffix;
}

int SessionState::restoreEntries(const QList<QVariantMap> &entries, const Opener &opener,
                                 const KeptEdits &keptEdits)
{
    int restored = 0;
    const QString temporaryFiles = UserFolders::temporaryFilesFolder();
    for (const QVariantMap &entry : entries) {
        const QString file = entry.value(kFileURL).toString();
        const QString folder = entry.value(kAutosavePath).toString();
        QString open;
        if (!file.isEmpty() && QFileInfo(file).isFile())
            open = file;
        else if (file.isEmpty() && WorkingFolders::isInside(folder, temporaryFiles) &&
                 QFileInfo(folder).isDir())
            open = folder;
        if (open.isEmpty()) {
            qCInfo(lcShell) << "nothing left to restore for" << entry;
            continue;
        }
        MyDocument *note = opener(open);
        if (!note)
            continue;
        const QString kept = restoreStateWithCoder(*note, entry);
        if (!kept.isEmpty() && keptEdits)
            keptEdits(*note, kept);
        ++restored;
    }
    return restored;
}

QString SessionState::restoreStateWithCoder(MyDocument &note, const QVariantMap &state)
{
    QString kept;
    qCInfo(lcShell) << "RestorestateWithCoder" << state;
    const QString temporaryFiles = UserFolders::temporaryFilesFolder();
    const QString folder = state.value(kAutosavePath).toString();
    const bool otherFolder = !folder.isEmpty() && WorkingFolders::canonicalPath(folder) !=
                                                      WorkingFolders::canonicalPath(note.autoSavePath());
    // Only a working folder of ours is ever adopted (and later deleted with the note).
    const bool adoptable = otherFolder && WorkingFolders::isInside(folder, temporaryFiles) &&
                           QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink();

    if (note.storage().savePath().isEmpty()) {
        if (adoptable) {
            QString error;
            if (note.readFromURLOfTypeError(QUrl::fromLocalFile(folder),
                                            QStringLiteral("com.quorvane.tonequill3"), &error)) {
                note.undoLists()->addUndo(note.undoLists()->undoNothing());
                note.setHasEdited(true);
            } else {
                qCWarning(lcShell) << "restoring the working folder failed" << folder << error;
            }
        }
        const QString draftName = state.value(kDraftName).toString();
        if (!draftName.isEmpty() && note.fileURL().isEmpty())
            note.setDraftName(draftName);
    } else if (adoptable && fileChangedSince(state, note)) {
        // Another machine's version (or a copy) took the file's place since: the note is that
        // version. What the old folder held beyond the file as the note had it is kept beside it;
        // the folder goes once that is written (else it stays for the next launch).
        qCInfo(lcShell) << "the note file changed since the last run" << note.storage().savePath();
        const QVariantMap old = folderPropertyList(folder);
        const bool unsaved = state.value(kDocumentEdited).toBool() && !old.isEmpty() &&
                             old != folderPropertyList(note.autoSavePath());
        if (unsaved)
            kept = keepFolderBesideNote(folder, note.storage().savePath());
        if (!unsaved || !kept.isEmpty())
            removeItem(folder);
    } else if (adoptable) {
        qCInfo(lcShell) << "Comparing autosaves of" << note.autoSavePath() << "vs" << folder;
        const QVariantMap restored = folderPropertyList(folder);
        if (restored.isEmpty()) {
            qCInfo(lcShell) << "Autosave file wasn't good enough";
        } else {
            // The old folder holding just what the file holds (the note was saved, or only
            // opened, before the last run ended) brings back an unedited note.
            const bool changedSinceSave = restored != folderPropertyList(note.autoSavePath());
            if (note.audio().audioBars()) {
                note.audio().endTake();
                note.transport()->pause();
                note.transport()->cleanForReuse();
            }
            note.audio().audioFullPaths().clear();
            note.undoManager()->clear();
            const QString previous = note.autoSavePath();
            qCInfo(lcShell) << "Removing previous autosave for restore autosave" << previous << "->"
                            << folder;
            note.setAutoSavePath(folder);
            if (WorkingFolders::canonicalPath(previous) !=
                    WorkingFolders::canonicalPath(note.autoSavePath()) &&
                WorkingFolders::isInside(previous, temporaryFiles))
                removeItem(previous);
            QString error;
            if (!note.storage().loadContentsOfFolder(QUrl::fromLocalFile(folder), &error))
                qCWarning(lcShell) << "restored working folder not loaded" << folder << error;
            if (changedSinceSave)
                note.undoLists()->addUndo(note.undoLists()->undoNothing());
        }
    }

    // The system's extra autosave copy is superseded by the working folder.
    const QString systemAutosave = state.value(kSystemAutosave).toString();
    if (!systemAutosave.isEmpty()) {
        qCInfo(lcShell) << "Removing extraneous autosave" << systemAutosave;
        const QString canonical = WorkingFolders::canonicalPath(systemAutosave);
        bool holdsRecording = false;
        for (const QString &audio : note.audio().audioFullPaths())
            if (WorkingFolders::canonicalPath(audio).startsWith(canonical))
                holdsRecording = true;
        const bool ours = WorkingFolders::isInside(systemAutosave, temporaryFiles) ||
                          WorkingFolders::isInside(systemAutosave, UserFolders::autosaveBackupsFolder());
        if (!ours)
            qCWarning(lcShell) << "not deleting an autosave outside our folders" << systemAutosave;
        else if (!holdsRecording && WorkingFolders::canonicalPath(systemAutosave) !=
                                        WorkingFolders::canonicalPath(note.autoSavePath()))
            removeItem(systemAutosave);
    }
    return kept;
}
