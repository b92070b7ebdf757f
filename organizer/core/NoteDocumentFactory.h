#pragma once
#include <QString>

// What the organizer asks of the document controller and the application delegate to make a note:
// implemented by the shell. Both calls make the note synchronously and read NewNoteRequest while
// doing it. Main thread.
class NoteDocumentFactory
{
public:
    virtual ~NoteDocumentFactory() = default;
    // A new note of the kind the request names, made and shown at once; false when refused.
    virtual bool newDocument() = 0;
    // Opens a file (or a web link) as a note, or imports a subject archive; false on failure.
    virtual bool openFile(const QString &pathOrLink) = 0;
    // Whether openFile can make a note of this file's kind (some kinds have no note yet).
    virtual bool opensAsNote(const QString &path) const
    {
        Q_UNUSED(path);
        return true;
    }
};
