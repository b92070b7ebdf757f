#include "NewNoteRequest.h"

NewNoteRequest &NewNoteRequest::shared()
{
    static NewNoteRequest request;
    return request;
}

bool NewNoteRequest::isAtRest() const
{
    return subject.isEmpty() && !textOnly && !offlineBook && !videoRecording && !screenRecording && !web &&
           !universal && !importing;
}

void NewNoteRequest::clearFlags()
{
    textOnly = offlineBook = videoRecording = screenRecording = web = universal = importing = false;
}

NewNoteRequestScope::NewNoteRequestScope(NewNoteRequest &request) : m_request(request) {}

NewNoteRequestScope::~NewNoteRequestScope()
{
    m_request.clearFlags();
    if (m_clearSubject)
        m_request.subject.clear();
}
