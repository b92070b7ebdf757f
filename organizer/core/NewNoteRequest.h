#pragma once
#include <QString>

// What the next note is to be: set by the organizer just before it asks for a new document or
// opens a file, read by the note while it is made (inside that call), and put back to rest right
// after. At rest every flag is false and the subject empty. One process-wide instance; main
// thread only.
class NewNoteRequest
{
public:
    static NewNoteRequest &shared();

    QString subject; // full path of the subject folder the note belongs to; empty for none
    bool textOnly = false;
    bool offlineBook = false;
    bool videoRecording = false;
    bool screenRecording = false; // with videoRecording: record the screen
    bool web = false;
    bool universal = false;
    bool importing = false; // an opened file or link is saved at once into the subject

    bool isAtRest() const;
    void clearFlags();
};

// Puts the request's flags back to rest when it goes out of scope, on every path out of note
// creation, so one note's kind never leaks into the next. The subject is cleared too once
// `clearSubjectOnExit()` was called (a choice was made); a choice that was abandoned (no file
// picked) leaves it for the next choice.
class NewNoteRequestScope
{
public:
    explicit NewNoteRequestScope(NewNoteRequest &request = NewNoteRequest::shared());
    ~NewNoteRequestScope();
    NewNoteRequestScope(const NewNoteRequestScope &) = delete;
    NewNoteRequestScope &operator=(const NewNoteRequestScope &) = delete;

    NewNoteRequest &request() { return m_request; }
    void clearSubjectOnExit() { m_clearSubject = true; }

private:
    NewNoteRequest &m_request;
    bool m_clearSubject = false;
};
