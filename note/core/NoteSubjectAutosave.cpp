#include "NoteSubjectAutosave.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <algorithm>

#include "FileClaim.h"
#include "FileKinds.h"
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
    if (!m_note.fileURL().isEmpty() || m_note.m_assignedClass.isEmpty() ||
        !(m_note.hasUnautosavedChanges() || m_note.unAutosavedChanges()))
        return false;
    const QString folder = assignedSubjectFolder();
    if (folder.isEmpty()) {
        qCInfo(lcNote) << "assigned subject is gone; autosaving in the working folder only"
                       << m_note.m_assignedClass;
        return false;
    }
    QString stem = m_note.cleanDraftName(m_note.defaultDraftName());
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
        reserveDraftFile(folder, KVQNote::cleanDraftName(stem), extension, 1, &reserved, errorText);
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
