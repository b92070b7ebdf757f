#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class KVQNote;
class NoteAppServices;

// "Make Universal Copy", reached as note->universalCopy(): whether it can run, the copy made and
// opened, and its writing step. It does that work itself on the note's panes and state
// (NoteUniversalCopy.cpp); the note lends it the application's services, which open the copy and
// tell the user. Owned by its note; main thread.
class NoteUniversalCopy
{
public:
    // appServices: the application's services the note was given; null without them.
    NoteUniversalCopy(KVQNote &note, std::function<NoteAppServices *()> appServices)
        : m_note(note), m_appServices(std::move(appServices))
    {
    }
    NoteUniversalCopy(const NoteUniversalCopy &) = delete;
    NoteUniversalCopy &operator=(const NoteUniversalCopy &) = delete;

    // Whether "Make Universal Copy" can run: never in a universal note, nor while a take (audio
    // or video) is still being written.
    bool canCreateUniversalCopy() const;
    // "Make Universal Copy": the note written as a universal note into a new working folder, which
    // the application then opens as a note of its own. This note, its working folder and file, its
    // stamps, property list, ink and panes stay exactly as they were. Failures are told to the user.
    void createUniversalCopy();
    // The writing step: the new folder's path, or empty with the reason (the folder is removed
    // again then). Files that could not be copied into it are named in *notCopied; the copy is
    // made without them.
    QString writeUniversalCopy(QString *errorText = nullptr, QStringList *notCopied = nullptr);

private:
    KVQNote &m_note;
    std::function<NoteAppServices *()> m_appServices;
};
