#pragma once
#include <QObject>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextDocumentFragment>
#include <functional>
#include <optional>

#include "CharacterStamps.h"
#include "TextChange.h"

class QTextDocument;
class QTimer;
#include <QUndoStack>

// The stamping of every edit of a note's text: the routine that runs before the text changes
// (stamps spliced, TextChange recorded, list rules), the completion after it (follow-up
// replacement, undo registration), undo and redo of text changes, list buttons, spare lines and
// the programmatic insertions of the note. Owned by the note; the text document, the stamp arrays
// and the undo manager belong to the note as well. Main thread.
//
// Every edit path of the editable text view ends in replaceCharactersInRange() or
// changeAttributesInRange(), which run the routine, apply the change and complete it. A change of
// the text that bypassed them is caught from the document's change signal, spliced at once and
// logged, so the arrays are never read out of step with the text.
class TextStamping : public QObject
{
    Q_OBJECT
public:
    struct Range
    {
        int location = 0;
        int length = 0;
    };

    TextStamping(QTextDocument *text, CharacterStamps *stamps, QObject *parent = nullptr);
    ~TextStamping() override;

    QTextDocument *text() const { return m_text; }
    CharacterStamps *stamps() const { return m_stamps; }

    // The document's undo manager; text changes are registered there. Null: nothing is registered.
    void setUndoManager(QUndoStack *undoManager);
    QUndoStack *undoManager() const { return m_undoManager; }
    // The note's current time (seconds, -1 none) and pane position, read for each stamped edit.
    void setTimecodeSource(std::function<double()> timecode) { m_timecode = std::move(timecode); }
    void setUniversalTimeSource(std::function<UniversalTimecode()> source)
    {
        m_universal = std::move(source);
    }
    // Wall clock in seconds since 2001-01-01 UTC; replaceable for tests.
    void setWallClock(std::function<double()> clock) { m_wallClock = std::move(clock); }
    // The view whose edits run the list rules (other text views, e.g. text boxes, are only stamped).
    void setEditableTextView(QObject *view) { m_editableTextView = view; }
    // Run before an attribute change is stamped: a note loaded from plain text turns itself into
    // rich text here, so the new attributes have somewhere to live.
    void setBeforeAttributeChange(std::function<void()> hook) { m_beforeAttributeChange = std::move(hook); }

    double timecode() const;
    UniversalTimecode currentUniversalTime() const;

    // --- the stamping routine and its completion ---

    // Runs before the text view replaces (location, length) with `replacement` (nullopt: an
    // attribute change of the range). Always answers true.
    bool textViewShouldChangeTextInRangeReplacementText(QObject *textView, int location, int length,
                                                        const std::optional<QString> &replacement);
    // Completes the edit under way after the text view applied it.
    void textDidChange(QObject *sender);
    void setFindReplace(bool on) { m_doingFindReplace = on; }
    bool doingFindReplace() const { return m_doingFindReplace; }

    // --- the funnel: routine, change, completion. Answers where the caret goes. ---

    // Plain text with the given character format (the typing attributes).
    int replaceCharactersInRange(int location, int length, const QString &replacement,
                                 const QTextCharFormat &format, QObject *textView = nullptr);
    // The same for a key the user typed (a character, Return, Backspace or Delete without a
    // selection, an input-method commit): consecutive typing undoes as one step (see below).
    int typeCharactersInRange(int location, int length, const QString &text, const QTextCharFormat &format,
                              QObject *textView = nullptr);
    // Rich text (paste, drop).
    int replaceCharactersInRangeWithFragment(int location, int length, const QTextDocumentFragment &fragment,
                                             QObject *textView = nullptr);
    // Attributes only (bold, font, colour): the stamps stay; the change is undoable.
    void changeAttributesInRange(int location, int length, const QTextCharFormat &merge,
                                 QObject *textView = nullptr);
    // Replace-all: each range (in the text before any replacement, ascending) is replaced in turn as
    // an edit of its own, keeping the times of the text it replaces.
    void textViewShouldChangeTextInRangesReplacementStrings(QObject *textView, const QList<Range> &ranges,
                                                            const QStringList &strings,
                                                            const QTextCharFormat &format);

    // --- undo ---

    // Applies `change` backwards while the undo manager undoes (undoing = true), forwards otherwise,
    // directly on the text: nothing is stamped anew.
    void undoTextChange(const TextChange &change, bool undoing);
    // Registers `change` with the undo manager (its first redo is the change already made). A typed
    // change that continues the open typing group joins that group's step instead.
    void registerTextChange(const TextChange &change, bool typed = false);

    // Typing groups. Keys typed one after another form one undo step, as long as each goes in
    // where the last one left off (Backspace may take back what the group typed). The group ends
    // when the caret moves, when typing pauses (DefaultTypingPauseMs), with any other edit or undo
    // step (paste, deleting a selection, a stroke), with undo and redo, with a mode switch, and
    // before a typed line break, which begins the next group.
    void endTypingGroup();
    bool typingGroupOpen() const { return m_typingGroup != 0; }
    static constexpr int DefaultTypingPauseMs = 1500;
    // The pause that ends a group; replaceable for tests.
    void setTypingPauseMs(int milliseconds);

    // --- lists, spare lines, programmatic text ---

    int startOfLineForIndex(int index) const;
    int tabCountForBulletsIsNumberIsLetter(int index, int *number, int *letter) const;
    // Starts or stops a list of `kind` (0 bullet, 1 number, 2 letter) on the line of `caret`.
    // Answers where the caret goes.
    int startList(int kind, int caret, const QTextCharFormat &format);
    // The same in the character format at the caret (the list buttons of the top bar).
    int startList(int kind, int caret);
    // Appends twelve empty lines without a time: room below the text, not an edit (no undo step).
    void addSomeEndlines(const QTextCharFormat &format);
    // The same in the character format at the end of the text. A closing note takes none: its
    // callers ask first (MyDocument's storage().isClosing()).
    void addSomeEndlines();
    // Puts text chosen in a side pane after `position`, framed by blank lines, stamped with the
    // current time; answers the end of the inserted text.
    int insertHighlightedText(const QString &string, int position, const QTextCharFormat &format);
    // Gives every unit of the range the current time and wall-clock time (and pane position when
    // `withUniversal`). Not undoable.
    void restampRange(int location, int length, bool withUniversal);

    // What the re-stamp button explains when it has nothing to re-stamp, by the note's kind.
    enum class RestampKind
    {
        None,    // no recording and no pane: the button explains nothing
        Website, // a universal or web pane
        Page,    // a PDF or book pane
        Time,    // audio or a video pane
    };
    // The explanation's text, translated; empty for RestampKind::None.
    static QString restampExplanation(RestampKind kind);

    // Marks a change that the caller makes to the text and the arrays itself (loading a note):
    // while one is alive the document's change signal is not taken for an unstamped edit.
    class DirectChange
    {
    public:
        explicit DirectChange(TextStamping *s) : m_s(s) { ++m_s->m_applying; }
        ~DirectChange() { --m_s->m_applying; }
        DirectChange(const DirectChange &) = delete;
        DirectChange &operator=(const DirectChange &) = delete;

    private:
        TextStamping *m_s;
    };

    // --- state read by the note ---
    const TextChange &changeInProgress() const { return m_changeInProgress; }
    bool unAutosavedChanges() const { return m_unAutosavedChanges; }
    void setUnAutosavedChanges(bool on) { m_unAutosavedChanges = on; }
    bool hasEdited() const { return m_hasEdited; }
    bool hasContent() const { return m_hasContent; }
    Range lastChange() const { return m_lastChange; }

    // Length of the text in UTF-16 units.
    int textLength() const;

signals:
    // Anchored photos and stroke groups follow a replacement of (location, length) by newLength
    // units: those after it move, those inside it lose their anchor. Sent for every edit, undo
    // and redo of the text before the text changes (and once more after it when the text took
    // other units than planned); text put in under a DirectChange (a load) sends nothing.
    void anchorsMoved(int location, int length, int newLength);
    // The text changed size or content: the page lays itself out and redraws.
    void textLaidOut();
    // An edit of the text was stamped (the note marks itself edited).
    void edited();

private:
    int applyEdit(int location, int length, const QString &plain, const QTextDocumentFragment *fragment,
                  const QTextCharFormat &format, QObject *textView, bool typed = false);
    void undoManagerMoved();
    void onContentsChange(int position, int removed, int added);
    void reconcile();
    double now() const;
    QTextDocumentFragment fragmentAt(int location, int length) const;

    QTextDocument *m_text;
    CharacterStamps *m_stamps;
    QPointer<QUndoStack> m_undoManager;
    QObject *m_editableTextView = nullptr;
    std::function<double()> m_timecode;
    std::function<UniversalTimecode()> m_universal;
    std::function<double()> m_wallClock;
    std::function<void()> m_beforeAttributeChange;

    TextChange m_changeInProgress;
    Range m_rangeOfNewText;
    Range m_lastChange;
    bool m_doOwnReplace = false;
    Range m_replaceRange;
    // Format of the text being put in by the funnel (list markers typed with it as well).
    QTextCharFormat m_pendingFormat;
    // The plain text the funnel put in, kept as the undo record's new text.
    std::optional<QString> m_pendingPlain;
    bool m_doingFindReplace = false;
    bool m_unAutosavedChanges = false;
    bool m_hasEdited = false;
    bool m_hasContent = false;
    // Caret shift after the edit under way (a list marker inserted in front of its new line).
    int m_caretExtra = 0;
    // Set while this class changes the text itself, so the change signal is not taken for a
    // change that bypassed the stamping.
    int m_applying = 0;
    // The edit under way was typed (set once its routine ran, read when it is registered).
    bool m_changeTyped = false;
    // The open typing group (0: none) and the last number given to a group.
    int m_typingGroup = 0;
    int m_lastTypingGroup = 0;
    // Set while this class pushes onto the undo manager, so its own push does not end the group.
    bool m_pushing = false;
    QTimer *m_typingPause; // child; single shot: the pause that ends a typing group
};
