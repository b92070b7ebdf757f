#include "NoteUniversalCopy.h"

#include "KVQNote.h"

bool NoteUniversalCopy::canCreateUniversalCopy() const
{
    return m_note.canCreateUniversalCopy();
}

void NoteUniversalCopy::createUniversalCopy()
{
    m_note.createUniversalCopy();
}

QString NoteUniversalCopy::writeUniversalCopy(QString *errorText, QStringList *notCopied)
{
    return m_note.writeUniversalCopy(errorText, notCopied);
}
