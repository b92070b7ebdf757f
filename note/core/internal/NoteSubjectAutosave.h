#pragma once

#include <QString>

#include "FileClaim.h"

class KVQNote;

// The subject step of a note's autosave: an untitled note made for a subject is saved into that
// subject's folder under its draft name, never replacing a file there. Made for one autosave by
// the note it saves (KVQNote); main thread.
class NoteSubjectAutosave
{
public:
    explicit NoteSubjectAutosave(KVQNote &note);

    // True when the note now has its file in the subject; false with the reason in *errorText
    // when the step was due and failed, with an empty one when it was not due.
    bool autosaveIntoAssignedClass(QString *errorText);
    // A note just built around an imported file for a subject is saved into the subject at once
    // as "<stem>.<kind>", or "<stem> 2.<kind>", "<stem> 3.<kind>", ... when taken; nothing there
    // is replaced. True when saved; false with the reason when the save failed, with an empty one
    // when the note has no subject (any more).
    bool saveImportIntoAssignedClass(const QString &stem, QString *errorText);

private:
    // Saves the note as target, the file `reserved` made for it; on failure the reservation goes
    // again (only while it is still that empty file).
    bool saveAsReserved(const QString &target, const FileClaim::Identity &reserved, QString *errorText);
    // The canonical folder of the note's subject, or empty when it has none or it is gone.
    QString assignedSubjectFolder() const;

    KVQNote &m_note;
};
