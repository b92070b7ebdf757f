#include "NoteSubjectAutosave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "DocumentController.h"
#include "FileClaim.h"
#include "FileKinds.h"
#include "KVQNote.h"
#include "NoteKind.h"
#include "NoteKindFlags.h"
#include "NoteLog.h"
#include "NoteStorage.h"
#include "NoteWorkingFolder.h"

NoteSubjectAutosave::NoteSubjectAutosave(KVQNote &note, std::function<QString()> defaultDraftName)
    : m_note(note), m_defaultDraftName(std::move(defaultDraftName))
{
}

QString NoteSubjectAutosave::assignedSubjectFolder() const
{
    const QString assignedClass = m_note.kind().assignedClass();
    if (assignedClass.isEmpty())
        return {};
    QString folder;
    if (m_hook.folderForClass) {
        folder = m_hook.folderForClass(assignedClass);
    } else {
        const QFileInfo info(assignedClass);
        if (info.isAbsolute() && info.suffix().startsWith(QLatin1String("syllabind"), Qt::CaseInsensitive))
            folder = assignedClass;
    }
    if (folder.isEmpty())
        return {};
    // Resolved once, so every candidate below is a direct child of this very folder.
    const QFileInfo info(folder);
    return info.isDir() ? info.canonicalFilePath() : QString();
}

namespace {

// The names, without extension, of the notes of every kind in folder: a new note takes none of
// them, so that no two notes of a subject go by one name.
QSet<QString> noteStemsIn(const QString &folder)
{
    QSet<QString> stems;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
        if (dot > 0 && IsNoteFile(entry.mid(dot + 1)))
            stems.insert(entry.left(dot));
    }
    return stems;
}

// Creates an empty file at the first free candidate name in folder ("<stem>.<ext>", then
// "<stem> 2.<ext>", "<stem> 3.<ext>", ..., starting at number `first`) and answers its path. A name
// is free when no note of any kind in the folder has it. Creation is exclusive, so a file (or
// link) that appears between the look and the write is skipped, never replaced. Empty, with the
// reason in *errorText, when no name could be taken.
QString reserveDraftFile(const QString &folder, const QString &stem, const QString &extension, int first,
                         FileClaim::Identity *reserved, QString *errorText)
{
    constexpr int kMaxCandidates = 10000;
    const QSet<QString> taken = noteStemsIn(folder);
    first = std::max(first, 1);
    for (int n = first; n < first + kMaxCandidates; ++n) {
        const QString name = n == 1 ? stem : QStringLiteral("%1 %2").arg(stem).arg(n);
        const QString path = folder + QLatin1Char('/') + name + QLatin1Char('.') + extension;
        if (n == first)
            qCInfo(lcNote) << "Arrived at URL" << path;
        const QFileInfo info(path);
        if (taken.contains(name) || info.exists() || info.isSymLink())
            continue;
        QString why;
        const FileClaim::Result made = FileClaim::createEmptyFile(path, &why, reserved);
        if (made == FileClaim::Result::Done)
            return path;
        if (made == FileClaim::Result::Taken)
            continue; // taken meanwhile
        *errorText =
            QObject::tr("The note could not be saved in the subject folder \"%1\": %2").arg(folder, why);
        qCWarning(lcNote) << "draft file not created" << path << why;
        return {};
    }
    *errorText = QObject::tr("The subject folder \"%1\" has no free name for the note.").arg(folder);
    qCWarning(lcNote) << "no free draft name" << folder << stem;
    return {};
}

} // namespace

bool NoteSubjectAutosave::autosaveIntoAssignedClass(QString *errorText)
{
    errorText->clear();
    if (!m_note.fileURL().isEmpty() || m_note.kind().assignedClass().isEmpty() ||
        !(m_note.hasUnautosavedChanges() || m_note.storage().unAutosavedChanges()))
        return false;
    const QString folder = assignedSubjectFolder();
    if (folder.isEmpty()) {
        qCInfo(lcNote) << "assigned subject is gone; autosaving in the working folder only"
                       << m_note.kind().assignedClass();
        return false;
    }
    QString stem = KVQNote::cleanDraftName(m_defaultDraftName());
    qCInfo(lcNote) << "Default draft name is" << stem;
    // A note shown as "Untitled 4" keeps that name when the subject has it free, and otherwise
    // takes the next free number rather than "Untitled 4 2".
    int first = 1;
    const int number = m_note.untitledNumber();
    if (m_note.draftName().isEmpty() && number > 1 && stem == Document::tr("Untitled %1").arg(number)) {
        stem = Document::tr("Untitled");
        first = number;
    }
    const QString extension = NoteWorkingFolder::isPlainFileName(m_note.fileExtension())
                                  ? m_note.fileExtension()
                                  : NoteKind::Tonequill;
    FileClaim::Identity reserved;
    const QString target = reserveDraftFile(folder, stem, extension, first, &reserved, errorText);
    if (target.isEmpty())
        return false;
    qCInfo(lcNote) << "Would have written to" << target;
    if (!saveAsReserved(target, reserved, errorText))
        return false;
    // Its name was never asked for: the next Save asks, and replaces this file.
    m_draftPath = target;
    m_note.storage().removeDraftStatus();
    if (m_hook.draftSaved)
        m_hook.draftSaved(target);
    return true;
}

void NoteSubjectAutosave::workingFolderAutosaved()
{
    if (m_note.kind().assignedClass().isEmpty() || !m_note.fileURL().isEmpty() || m_queued ||
        QThread::currentThread() != m_note.thread())
        return;
    m_queued = true;
    QTimer::singleShot(0, &m_note, [this] {
        m_queued = false;
        if (m_note.storage().isClosing() || AppTerminating || m_note.storage().savesHeld())
            return;
        QString error;
        if (!autosaveIntoAssignedClass(&error) && !error.isEmpty())
            m_note.presentError(error);
    });
}

bool NoteSubjectAutosave::isSubjectDraft() const
{
    return !m_draftPath.isEmpty() && m_note.fileURL().isLocalFile() &&
           m_note.fileURL().toLocalFile() == m_draftPath;
}

bool NoteSubjectAutosave::leavesDraft(int saveOperation, const QUrl &url) const
{
    return saveOperation == Document::SaveAs && isSubjectDraft() && url.isLocalFile() &&
           url.toLocalFile() != m_draftPath;
}

void NoteSubjectAutosave::savedAs(const QUrl &url, bool leftDraft, bool forSubject)
{
    if (leftDraft) {
        // The note now lives under the name the user gave it: the draft it autosaved would stay
        // in the subject as a second, stale copy.
        const QFileInfo draft(m_draftPath);
        if (draft.isFile() && !draft.isSymLink()) {
            const bool removed = QFile::remove(m_draftPath);
            qCInfo(lcNote) << "subject draft replaced by" << url.toLocalFile() << m_draftPath << removed;
        }
        m_draftPath.clear();
    }
    const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
    if (!forSubject &&
        (leftDraft || QFileInfo(folder).suffix().contains(QLatin1String("syllabind"), Qt::CaseInsensitive)) &&
        m_hook.draftSaved)
        m_hook.draftSaved(url.toLocalFile());
}

bool NoteSubjectAutosave::saveAsReserved(const QString &target, const FileClaim::Identity &reserved,
                                         QString *errorText)
{
    QString error;
    if (!m_note.saveToURLOfTypeForSaveOperationError(
            QUrl::fromLocalFile(target), m_note.kind().kindFileType(), Document::SaveAs, &error)) {
        // The reserved name goes again, and the note forgets it, so a later Save asks where to
        // write instead of writing to a name that may belong to someone else by then.
        FileClaim::releaseEmptyFile(target, reserved);
        if (m_note.fileURL().isEmpty())
            m_note.setFileURL(QUrl());
        const QString saveError = m_note.storage().lastSaveError();
        *errorText = !saveError.isEmpty() ? saveError
                     : !error.isEmpty()   ? error
                                          : KVQNote::tr("The note could not be saved in its subject.");
        qCWarning(lcNote) << "save into the subject failed" << target << *errorText;
        return false;
    }
    return true;
}

bool NoteSubjectAutosave::saveImportIntoAssignedClass(const QString &stem, QString *errorText)
{
    errorText->clear();
    const QString folder = assignedSubjectFolder();
    if (folder.isEmpty()) {
        qCInfo(lcNote) << "no subject to import into" << m_note.kind().assignedClass();
        return false;
    }
    const QString extension = NoteWorkingFolder::isPlainFileName(m_note.fileExtension())
                                  ? m_note.fileExtension()
                                  : NoteKind::Tonequill;
    FileClaim::Identity reserved;
    const QString target =
        reserveDraftFile(folder, KVQNote::cleanDraftName(stem), extension, 1, &reserved, errorText);
    if (target.isEmpty())
        return false;
    qCInfo(lcNote) << "Would have written to" << target;
    if (!saveAsReserved(target, reserved, errorText))
        return false;
    qCInfo(lcNote) << "Finished would have written";
    if (m_hook.draftSaved)
        m_hook.draftSaved(target);
    return true;
}
