#pragma once
#include "NoteBookConverter.h"

// How notes convert ePub books: each conversion is an EpubConverter with its progress window,
// held by a small object that the note owns. Stateless; registered for every note by
// registerForNotes at start-up. Main thread.
class EpubBookConverter : public NoteBookConverter
{
public:
    QObject *convertBook(const QString &bookPath, const QString &temporaryFolder, const QString &destination,
                         QObject *owner, Handlers handlers, QString *errorText) override;

    // Makes the application's converter the one notes use.
    static void registerForNotes();
};
