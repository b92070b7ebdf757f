/*
 * Turns each picker choice into request flags plus one call to the factory or the delegate. A
 * scope object spans the work, so the flags must be set after it is made and before the note is
 * created or the file opened, while the factory can still see them. Choices that import a file ask
 * for it through the delegate, where an empty path means nothing was chosen. The picker is then
 * hidden whether or not the note was made, since a failure is only logged.
 */
#include "DocumentSelector.h"

#include "ClassList.h"
#include "DocumentSelectorDelegate.h"
#include "NewNoteRequest.h"
#include "NoteDocumentFactory.h"
#include "OrganizerLog.h"

DocumentSelector::DocumentSelector(NoteDocumentFactory *factory, QObject *parent)
    : QObject(parent), m_factory(factory)
{
}

void DocumentSelector::setClassList(ClassList *list)
{
    m_classList = list;
}

QStringList DocumentSelector::audioExtensions()
{
    // "mp4" is in the video list as well, so such a file can be picked for either kind of import.
    return {"mp3", "mp4", "m4a", "m4b", "wav", "aac", "m4p", "3gp", "caf"};
}

QStringList DocumentSelector::videoExtensions()
{
    return {"mpg", "mov", "m4v", "flv", "mpeg", "mp4"};
}

QStringList DocumentSelector::bookExtensions()
{
    return {"pdf", "epub", "ibooks"};
}

void DocumentSelector::newDocument()
{
    if (!m_factory || !m_factory->newDocument())
        qCWarning(lcOrganizer) << "new note was not made";
}

void DocumentSelector::open(const QString &path)
{
    if (!m_factory || !m_factory->openFile(path))
        qCWarning(lcOrganizer) << "could not open as a new note" << path;
}

QString DocumentSelector::chooseFile(const QString &title, const QStringList &extensions)
{
    // Without a delegate the result is empty, which callers treat just like a cancelled choice.
    return m_delegate ? m_delegate->loadFileWithInstructionsExtensions(title, extensions) : QString();
}

void DocumentSelector::orderOut()
{
    if (m_delegate)
        m_delegate->orderOut();
}

void DocumentSelector::reloadCurrentTimeline()
{
    // The guarded pointer becomes null when its list is destroyed, and the shared list then takes
    // over. The lookup doesn't create a list, so nothing is reloaded when none exists.
    ClassList *list = m_classList ? m_classList.data() : ClassList::existingClassList();
    if (list)
        list->reloadCurrentTimeline();
}

void DocumentSelector::tonequill()
{
    NewNoteRequestScope scope;
    scope.clearSubjectOnExit();
    newDocument();
    orderOut();
}

void DocumentSelector::importAudioForNote()
{
    const QString path = chooseFile(tr("Select an audio file to import"), audioExtensions());
    if (path.isEmpty())
        return; // the picker stays up with its subject
    // Made only after a file was chosen; an earlier scope would clear the subject on a cancelled
    // choice too.
    NewNoteRequestScope scope;
    scope.clearSubjectOnExit();
    // Not an import into the subject: the note opens untitled and joins it when first saved.
    scope.request().importing = false;
    open(path);
    orderOut();
}

void DocumentSelector::scrivlet()
{
    NewNoteRequestScope scope;
    // This outer scope stays alive across the nested call, which makes the note, hides the picker
    // and asks for the subject to be cleared.
    scope.request().textOnly = true;
    tonequill();
}

void DocumentSelector::startScreenRecording()
{
    NewNoteRequestScope scope;
    scope.clearSubjectOnExit();
    scope.request().importing = false;
    scope.request().videoRecording = true;
    scope.request().screenRecording = true;
    newDocument();
    orderOut();
}

void DocumentSelector::reelquistRecording()
{
    NewNoteRequestScope scope;
    scope.clearSubjectOnExit();
    scope.request().importing = false;
    scope.request().videoRecording = true;
    newDocument();
    orderOut();
}

void DocumentSelector::reelquist()
{
    {
        // The inner block ends the scope before the timeline reloads, so the reload doesn't run
        // with this import's request still in force.
        NewNoteRequestScope scope;
        scope.request().importing = true;
        const QString path = chooseFile(tr("Select a video file to import"), videoExtensions());
        if (!path.isEmpty()) {
            // Asked for only once a file is chosen, so cancelling leaves the subject in place for
            // the next choice. The reload below still runs in that case.
            scope.clearSubjectOnExit();
            open(path);
            orderOut();
        }
    }
    reloadCurrentTimeline();
}

void DocumentSelector::videoURL()
{
    NewNoteRequestScope scope;
    scope.clearSubjectOnExit();
    if (m_delegate)
        m_delegate->showVideoURLWindow();
    orderOut();
}

void DocumentSelector::linkery()
{
    NewNoteRequestScope scope;
    scope.clearSubjectOnExit();
    scope.request().web = true;
    newDocument();
    orderOut();
}

void DocumentSelector::folianne()
{
    const QString path = chooseFile(tr("Select a PDF or ePub book to import"), bookExtensions());
    // Unlike the video import, cancelling here skips the reload as well.
    if (path.isEmpty())
        return;
    {
        NewNoteRequestScope scope;
        scope.clearSubjectOnExit();
        scope.request().importing = true;
        open(path);
        orderOut();
    }
    reloadCurrentTimeline();
}

void DocumentSelector::offlineFolianne()
{
    NewNoteRequestScope scope;
    scope.clearSubjectOnExit();
    scope.request().offlineBook = true;
    newDocument();
    orderOut();
}

void DocumentSelector::omnifold()
{
    NewNoteRequestScope scope;
    scope.clearSubjectOnExit();
    scope.request().universal = true;
    newDocument();
    orderOut();
}

void DocumentSelector::windowWillClose()
{
    // No scope is active on this path, so the subject is cleared directly; otherwise it would
    // carry over to the next new note.
    NewNoteRequest::shared().subject.clear();
}
