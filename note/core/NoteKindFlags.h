#pragma once
#include <QString>

class KVQNote;

// The note's kind and the flags that follow it, reached as note->kind(): the document type, the
// audio mode, which bars and counters show, the page view's book and web modes, the subject it
// belongs to and the page counter's title. Set by the note as it loads and changes kind; the
// state is the note's. The flags are read here from the note's state (a friend of KVQNote); the
// setters and the answers the note's own code needs too stay the note's (KVQNote.cpp). Owned by
// its note; main thread.
class NoteKindFlags
{
public:
    explicit NoteKindFlags(KVQNote &note) : m_note(note) {}
    NoteKindFlags(const NoteKindFlags &) = delete;
    NoteKindFlags &operator=(const NoteKindFlags &) = delete;

    bool isWebKind() const;
    // The type identifier this note answers (kept in Document::fileType as the kind changes).
    QString kindFileType() const;
    bool audioMode() const;
    void setAudioMode(bool on);
    bool hideAudioControls() const;
    bool showPageCounter() const;
    bool showSystemTime() const;
    // The page view's wall-clock labels; the page reports its toggle here.
    void setShowSystemTime(bool on);
    QString assignedClass() const;
    // True while the note's file is the draft its autosave made in its subject ("Untitled" in the
    // subject folder): its name was never asked for, so Save asks for one, and saving under
    // another name replaces the draft.
    bool isSubjectDraft() const;
    // The page view's modes that follow the kind: margin labels show pages (book), web and
    // universal stamping. The window applies them when it attaches and is told of changes.
    bool bookMode() const;
    bool webMode() const;
    // A web note from before universal records: its ink still holds one number per stroke for
    // the pane position. The window converts the ink layer once and clears the flag.
    bool needsInkUniversalConversion() const;
    void inkUniversalConversionDone();
    // True while a stored arrangement is being restored (the arrangement keeps the window width).
    bool restoring() const;
    // The page counter's source title ("offlineBookTitle"); the counter pane shows it.
    QString offlineBookTitle() const;
    void setOfflineBookTitle(const QString &title);

private:
    KVQNote &m_note;
};
