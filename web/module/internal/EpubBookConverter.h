#pragma once
#include "NoteBookConverter.h"

// How notes convert ePub books: each conversion is an EpubConverter with its progress window,
// held by a small object that the note owns. Stateless; the web module's table holds the one the
// application hands its notes. Main thread.
class EpubBookConverter : public NoteBookConverter
{
public:
    QObject *convertBook(const QString &bookPath, const QString &temporaryFolder, const QString &destination,
                         QObject *owner, Handlers handlers, QString *errorText) override;
};
