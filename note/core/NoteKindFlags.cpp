#include "NoteKindFlags.h"

#include "KVQNote.h"

bool NoteKindFlags::isWebKind() const
{
    return m_note.isWebKind();
}

QString NoteKindFlags::kindFileType() const
{
    return m_note.kindFileType();
}

bool NoteKindFlags::audioMode() const
{
    return m_note.audioMode();
}

void NoteKindFlags::setAudioMode(bool on)
{
    m_note.setAudioMode(on);
}

bool NoteKindFlags::hideAudioControls() const
{
    return m_note.hideAudioControls();
}

bool NoteKindFlags::showPageCounter() const
{
    return m_note.showPageCounter();
}

bool NoteKindFlags::showSystemTime() const
{
    return m_note.showSystemTime();
}

void NoteKindFlags::setShowSystemTime(bool on)
{
    m_note.setShowSystemTime(on);
}

QString NoteKindFlags::assignedClass() const
{
    return m_note.assignedClass();
}

bool NoteKindFlags::isSubjectDraft() const
{
    return m_note.isSubjectDraft();
}

bool NoteKindFlags::bookMode() const
{
    return m_note.bookMode();
}

bool NoteKindFlags::webMode() const
{
    return m_note.webMode();
}

bool NoteKindFlags::needsInkUniversalConversion() const
{
    return m_note.needsInkUniversalConversion();
}

void NoteKindFlags::inkUniversalConversionDone()
{
    m_note.inkUniversalConversionDone();
}

bool NoteKindFlags::restoring() const
{
    return m_note.restoring();
}

QString NoteKindFlags::offlineBookTitle() const
{
    return m_note.offlineBookTitle();
}

void NoteKindFlags::setOfflineBookTitle(const QString &title)
{
    m_note.setOfflineBookTitle(title);
}
