#pragma once

#include <QString>
#include <QUrl>
#include <functional>

#include "FileClaim.h"
#include "KVQNote.h"

// The subject step of a note's autosave: an untitled note made for a subject is saved into that
// subject's folder under its draft name, never replacing a file there. It keeps the draft it made
// and the subject's hook (KVQNote::SubjectFolderHook); the subject the note was made for is its
// kind's (NoteKindFlags::assignedClass). Owned by its note (KVQNote); main thread.
class NoteSubjectAutosave
{
public:
    // defaultDraftName: the name the note's draft takes before it is cleaned (a kind may answer
    // its own).
    NoteSubjectAutosave(KVQNote &note, std::function<QString()> defaultDraftName);
    NoteSubjectAutosave(const NoteSubjectAutosave &) = delete;
    NoteSubjectAutosave &operator=(const NoteSubjectAutosave &) = delete;

    void setSubjectFolderHook(KVQNote::SubjectFolderHook hook) { m_hook = std::move(hook); }

    // True when the note now has its file in the subject; false with the reason in *errorText
    // when the step was due and failed, with an empty one when it was not due.
    bool autosaveIntoAssignedClass(QString *errorText);
    // After the timed autosave into the working folder: an untitled note made for a subject is
    // brought into it once the save in progress has finished (queued, at most once at a time).
    void workingFolderAutosaved();
    // A note just built around an imported file for a subject is saved into the subject at once
    // as "<stem>.<kind>", or "<stem> 2.<kind>", "<stem> 3.<kind>", ... when taken; nothing there
    // is replaced. True when saved; false with the reason when the save failed, with an empty one
    // when the note has no subject (any more).
    bool saveImportIntoAssignedClass(const QString &stem, QString *errorText);

    // The note's file is the draft this step made.
    bool isSubjectDraft() const;
    // Whether a save of saveOperation to url leaves the draft for a name the user gave.
    bool leavesDraft(int saveOperation, const QUrl &url) const;
    // A Save As to url succeeded: a draft it left is removed, and the subject is told of a note
    // saved into it by the user (forSubject: the note was still made for its subject, whose own
    // saves tell it themselves).
    void savedAs(const QUrl &url, bool leftDraft, bool forSubject);

private:
    // Saves the note as target, the file `reserved` made for it; on failure the reservation goes
    // again (only while it is still that empty file).
    bool saveAsReserved(const QString &target, const FileClaim::Identity &reserved, QString *errorText);
    // The canonical folder of the note's subject, or empty when it has none or it is gone.
    QString assignedSubjectFolder() const;

    KVQNote &m_note;
    std::function<QString()> m_defaultDraftName;
    KVQNote::SubjectFolderHook m_hook;
    QString m_draftPath; // the file the subject autosave made; empty when none
    bool m_queued = false;
};
