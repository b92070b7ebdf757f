#include "NoteKindFlags.h"

#include "KVQNote.h"

bool NoteKindFlags::isWebKind() const
{
    return m_note.isWebKind();
}

QString NoteKindFlags::kindFileType() const
{
    return KVQNote::fileTypeForKind(m_note.fileExtension());
}

bool NoteKindFlags::audioMode() const
{
    return m_note.m_audioMode;
}

void NoteKindFlags::setAudioMode(bool on)
{
    m_note.setAudioMode(on);
}

bool NoteKindFlags::hideAudioControls() const
{
    return m_note.m_hideAudioControls;
}

bool NoteKindFlags::showPageCounter() const
{
    return m_note.m_showPageCounter;
}

bool NoteKindFlags::showSystemTime() const
{
    return m_note.m_showSystemTime;
}

void NoteKindFlags::setShowSystemTime(bool on)
{
    m_note.setShowSystemTime(on);
}

QString NoteKindFlags::assignedClass() const
{
    return m_note.m_assignedClass;
}

bool NoteKindFlags::isSubjectDraft() const
{
    return m_note.isSubjectDraft();
}

bool NoteKindFlags::bookMode() const
{
    return m_note.m_bookMode;
}

bool NoteKindFlags::webMode() const
{
    return m_note.m_webMode;
}

bool NoteKindFlags::needsInkUniversalConversion() const
{
    return m_note.m_convertInk;
}

void NoteKindFlags::inkUniversalConversionDone()
{
    m_note.m_convertInk = false;
}

bool NoteKindFlags::restoring() const
{
    return m_note.m_restoring;
}

QString NoteKindFlags::offlineBookTitle() const
{
    return m_note.offlineBookTitle();
}

void NoteKindFlags::setOfflineBookTitle(const QString &title)
{
    m_note.setOfflineBookTitle(title);
}
