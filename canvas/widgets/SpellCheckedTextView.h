#pragma once
#include <QPointer>
#include <QSizeF>
#include <QTextEdit>
#include <functional>
#include <utility>

#include "TextStamping.h"

class SpellCheckHighlighter;
class UserDefaults;
class WordCompletion;

// The editable rich text of a note. Every path that changes the text (typed keys, input-method
// commits, paste, drop, cut, delete, replace and replace-all, attribute changes, the note's own
// insertions) goes through the note's TextStamping before the text changes, so the stamps stay in
// step. Qt's own document undo is off; undo goes to the note's undo manager. Spelling is checked
// with the installed dictionary; the user's spelling and correction choices live in the user
// defaults ("spellCheck", on when absent; "autoCorrect", off when absent). Owned by the note's
// page; main thread.
class SpellCheckedTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit SpellCheckedTextView(QWidget *parent = nullptr, UserDefaults *defaults = nullptr);
    ~SpellCheckedTextView() override;

    // The note's stamping; the view shows the stamping's document. Not owned.
    void setStamping(TextStamping *stamping);
    TextStamping *stamping() const { return m_stamping; }

    // true: neither editable nor selectable, and clicks fall through to the page view below.
    void setDisplayOnly(bool displayOnly);
    bool isDisplayOnly() const { return m_displayOnly; }

    // Replace-all of the find bar: each range (ascending, in the text before any replacement) is
    // replaced in turn as a stamped edit keeping the times of the text it replaces. Answers false:
    // nothing is left for the caller to replace.
    bool shouldReplaceCharactersInRangesWithStrings(const QList<TextStamping::Range> &ranges,
                                                    const QStringList &strings);
    // The typed-text path for the note's own insertions (symbols, list markers, completions).
    void minsertText(const QString &text);
    void minsertTextReplacementRange(const QString &text, int location, int length);
    // A plain replacement by the note: anchors follow, the text goes through the stamping too.
    void mreplaceCharactersInRangeWithString(int location, int length, const QString &text);
    // Attribute change of the selection (bold, italic, font, colour); stamps unchanged, undoable.
    void changeSelectedAttributes(const QTextCharFormat &format);

    // Complete Word at the end of the selection; the caret goes after the completion. The first
    // time ever that nothing is found, the command's explanation is shown.
    void completeWord(WordCompletion *completion);
    // A modal alert with the button "OK" (the re-stamp button's and Complete Word's explanations).
    // Empty text shows nothing.
    void showExplanation(const QString &text);
    // Replaces the modal alert (tests).
    void setAlertHandler(std::function<void(const QString &)> handler) { m_alert = std::move(handler); }

    void cutSelection();
    void deleteSelection();

    bool isContinuousSpellCheckingEnabled() const;
    bool isAutomaticSpellingCorrectionEnabled() const { return m_autoCorrect; }
    void toggleContinuousSpellChecking();
    void toggleAutomaticSpellingCorrection();
    SpellCheckHighlighter *spellChecker() const;

    void setMinSize(const QSizeF &size) { m_minSize = size; }
    void setMaxSize(const QSizeF &size) { m_maxSize = size; }
    QSizeF minSize() const { return m_minSize; }
    QSizeF maxSize() const { return m_maxSize; }
    // Width kept between minSize and maxSize.
    void setFrame(const QRect &rect);

    // The scroll area the page (and so this view) is shown in; null when there is none.
    QAbstractScrollArea *enclosingScrollView() const;
    // A point of this view's text mirrored about the middle of the part of this view that the
    // enclosing scroll area shows: the form in which a drop hands its point to the photo import.
    // Mirroring twice gives the point back.
    QPointF mirroredAboutVisibleMiddle(const QPointF &point) const;

signals:
    // An image (data of the file or of the dragged image) dropped on this view; `point` is the
    // drop point mirrored with mirroredAboutVisibleMiddle.
    void photoDropped(const QByteArray &data, const QPointF &point);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // typed: a key the user typed, which may join the typing under way in one undo step.
    void replaceSelection(const QString &text, bool typed = false);
    void replaceRange(int location, int length, const QString &text, bool typed = false);
    // The caret stays on while keys come in, as in any editor: each typed key starts its blink
    // over (on for half the desktop's flash time), rather than the blink going on beside the
    // typing and hiding the caret just after a key.
    void restartCaretBlink();
    void undoCommand();
    void redoCommand();
    void autoCorrectBefore(int position);
    void attachSpellChecker(bool enabled);
    // The characters of the blocks on screen; (-1, -1) when none is.
    std::pair<int, int> visibleCharacterRange() const;
    UserDefaults &defaults() const;

    QPointer<TextStamping> m_stamping;
    UserDefaults *m_defaults;
    // A child of the shown document; replaced on a new stamping, otherwise it outlives this view.
    QPointer<SpellCheckHighlighter> m_highlighter;
    bool m_displayOnly = false;
    bool m_autoCorrect = false;
    bool m_editing = false; // an edit of ours places the caret
    QSizeF m_minSize{0, 0};
    QSizeF m_maxSize{10000000, 10000000};
    std::function<void(const QString &)> m_alert;
};
