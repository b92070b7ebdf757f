#include "NoteSubjectAutosave.h"

#include <QFileInfo>
#include <QObject>
#include <QUrl>

#include "FileClaim.h"
#include "KVQNote.h"
#include "NoteKind.h"
#include "NoteKindFlags.h"
#include "NoteLog.h"
#include "NoteWorkingFolder.h"

NoteSubjectAutosave::NoteSubjectAutosave(KVQNote &note) : m_note(note) {}

QString NoteSubjectAutosave::assignedSubjectFolder() const
{
    if (m_note.m_assignedClass.isEmpty())
        return {};
    QString folder;
    if (m_note.m_subjectHook.folderForClass) {
        folder = m_note.m_subjectHook.folderForClass(m_note.m_assignedClass);
    } else {
        const QFileInfo info(m_note.m_assignedClass);
        if (info.isAbsolute() && info.suffix().startsWith(QLatin1String("syllabind"), Qt::CaseInsensitive))
            folder = m_note.m_assignedClass;
    }
    if (folder.isEmpty())
        return {};
    // Resolved once, so every candidate below is a direct child of this very folder.
    const QFileInfo info(folder);
    return info.isDir() ? info.canonicalFilePath() : QString();
}

namespace {

// Creates an empty file at the first free candidate name in folder ("<stem>.<ext>", then
// "<stem> 2.<ext>", "<stem> 3.<ext>", ...) and answers its path. Creation is exclusive, so a file
// (or link) that appears between the look and the write is skipped, never replaced. Empty, with
// the reason in *errorText, when no name could be taken.
QString reserveDraftFile(const QString &folder, const QString &stem, const QString &extension,
                         FileClaim::Identity *reserved, QString *errorText)
{
    constexpr int kMaxCandidates = 10000;
    for (int n = 1; n <= kMaxCandidates; ++n) {
        const QString name = n == 1 ? QStringLiteral("%1.%2").arg(stem, extension)
                                    : QStringLiteral("%1 %2.%3").arg(stem).arg(n).arg(extension);
        const QString path = folder + QLatin1Char('/') + name;
        if (n == 1)
            qCInfo(lcNote) << "Arrived at URL" << path;
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink())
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
    if (!m_note.fileURL().isEmpty() || m_note.m_assignedClass.isEmpty() ||
        !(m_note.hasUnautosavedChanges() || m_note.unAutosavedChanges()))
        return false;
    const QString folder = assignedSubjectFolder();
    if (folder.isEmpty()) {
        qCInfo(lcNote) << "assigned subject is gone; autosaving in the working folder only"
                       << m_note.m_assignedClass;
        return false;
    }
    const QString stem = m_note.cleanDraftName(m_note.defaultDraftName());
    qCInfo(lcNote) << "Default draft name is" << stem;
    const QString extension = NoteWorkingFolder::isPlainFileName(m_note.fileExtension())
                                  ? m_note.fileExtension()
                                  : NoteKind::Tonequill;
    FileClaim::Identity reserved;
    const QString target = reserveDraftFile(folder, stem, extension, &reserved, errorText);
    if (target.isEmpty())
        return false;
    qCInfo(lcNote) << "Would have written to" << target;
    if (!saveAsReserved(target, reserved, errorText))
        return false;
    // Its name was never asked for: the next Save asks, and replaces this file.
    m_note.m_subjectDraftPath = target;
    m_note.removeDraftStatus();
    if (m_note.m_subjectHook.draftSaved)
        m_note.m_subjectHook.draftSaved(target);
    return true;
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
            m_note.MyDocument::setFileURL(QUrl());
        *errorText = !m_note.lastSaveError().isEmpty() ? m_note.lastSaveError()
                     : !error.isEmpty()                ? error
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
        qCInfo(lcNote) << "no subject to import into" << m_note.m_assignedClass;
        return false;
    }
    const QString extension = NoteWorkingFolder::isPlainFileName(m_note.fileExtension())
                                  ? m_note.fileExtension()
                                  : NoteKind::Tonequill;
    FileClaim::Identity reserved;
    const QString target =
        reserveDraftFile(folder, KVQNote::cleanDraftName(stem), extension, &reserved, errorText);
    if (target.isEmpty())
        return false;
    qCInfo(lcNote) << "Would have written to" << target;
    if (!saveAsReserved(target, reserved, errorText))
        return false;
    qCInfo(lcNote) << "Finished would have written";
    if (m_note.m_subjectHook.draftSaved)
        m_note.m_subjectHook.draftSaved(target);
    return true;
}
