#pragma once

#include <QString>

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

private:
    // The canonical folder of the note's subject, or empty when it has none or it is gone.
    QString assignedSubjectFolder() const;

    KVQNote &m_note;
};
