#pragma once
#include <QString>
#include <functional>

class KVQNote;

// The note's kind and the flags that follow it, reached as note->kind(): the document type, the
// audio mode, which bars and counters show, the page view's book and web modes, the subject it
// belongs to and the page counter's title. It owns these flags; a change it is asked for is told
// to the window (KVQNoteWindowInterface) and, where the bars or counters change, to the note's
// views through the hook the note lends it. Owned by its note; main thread.
class NoteKindFlags
{
public:
    // What the note lends its kind: its views are told that the panes, bars or counters changed
    // (MyDocument::paneSetChanged), and whether its file is the draft its subject autosave made.
    struct NoteHooks
    {
        std::function<void()> paneSetChanged;
        std::function<bool()> isSubjectDraft;
    };

    NoteKindFlags(KVQNote &note, NoteHooks hooks);
    NoteKindFlags(const NoteKindFlags &) = delete;
    NoteKindFlags &operator=(const NoteKindFlags &) = delete;

    // The kind is MyDocument::fileExtension ("tonequill", "folianne", ...); setting it sets the
    // type identifier too when the kind has one.
    void setKind(const QString &kind);
    bool isWebKind() const;
    // The type identifier this note answers (kept in Document::fileType as the kind changes).
    QString kindFileType() const;
    // A web (webMode) or universal note: the note, and the window when it has one, stamp pane
    // positions; a web note's margin shows them as web positions.
    void setUniversalKind(bool webMode);

    bool audioMode() const { return m_flags.audioMode; }
    void setAudioMode(bool on);
    // The audio bars are hidden (a text-only or book note); the window lays itself out again.
    bool hideAudioControls() const { return m_flags.hideAudioControls; }
    void setHideAudioControls(bool hide);
    // The paper book's page counter shows in place of the bars; the window lays itself out again.
    bool showPageCounter() const { return m_flags.showPageCounter; }
    void setShowPageCounter(bool show);
    bool showSystemTime() const { return m_flags.showSystemTime; }
    // The page view's wall-clock labels; the page reports its toggle here.
    void setShowSystemTime(bool on);
    // The subject folder the note was made for; empty when none, or once saved where the user
    // chose.
    QString assignedClass() const { return m_flags.assignedClass; }
    void setAssignedClass(const QString &folder) { m_flags.assignedClass = folder; }
    // True while the note's file is the draft its autosave made in its subject ("Untitled" in the
    // subject folder): its name was never asked for, so Save asks for one, and saving under
    // another name replaces the draft.
    bool isSubjectDraft() const;
    // The page view's modes that follow the kind: margin labels show pages (book), web and
    // universal stamping. The window applies them when it attaches and is told of changes. Once
    // on, the book mode stays on.
    bool bookMode() const { return m_flags.bookMode; }
    void setBookMode();
    bool webMode() const { return m_flags.webMode; }
    // A web note from before universal records: its ink still holds one number per stroke for
    // the pane position. The window converts the ink layer once and clears the flag.
    bool needsInkUniversalConversion() const { return m_flags.convertInk; }
    void setNeedsInkUniversalConversion() { m_flags.convertInk = true; }
    void inkUniversalConversionDone() { m_flags.convertInk = false; }
    // True while a stored arrangement is being restored (the arrangement keeps the window width).
    bool restoring() const { return m_flags.restoring; }
    void setRestoring(bool on) { m_flags.restoring = on; }
    // The loaded kind's pane could not be made: its stored position is kept as read.
    bool paneMissing() const { return m_flags.paneMissing; }
    void setPaneMissing(bool missing) { m_flags.paneMissing = missing; }
    // The page counter's source title ("offlineBookTitle"): the counter pane's while it shows,
    // else the one kept here; the counter pane shows it.
    QString offlineBookTitle() const;
    void setOfflineBookTitle(const QString &title);
    // The note's page counter pane came (it takes the kept title) or is about to go (its title is
    // kept).
    void pageCounterCame();
    void pageCounterWillGo();

private:
    // The window lays out twice: the page container's height depends on the header band and the
    // other way round.
    void relayoutTwice();

    struct Flags
    {
        bool audioMode = true;
        bool hideAudioControls = false;
        bool showPageCounter = false;
        bool showSystemTime = false;
        bool bookMode = false;
        bool webMode = false;
        bool convertInk = false;
        bool restoring = false;
        bool paneMissing = false;
        QString assignedClass;
        QString offlineBookTitle; // while no counter pane shows it
    };

    KVQNote &m_note;
    NoteHooks m_hooks;
    Flags m_flags;
};
