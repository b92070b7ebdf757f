#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include "NoteMode.h"
#include <functional>

#include "CharacterRange.h"
#include "MSearchField.h"

class KVQNote;
class NoteFindBar;
class NotePage;
class RichTextView;
class SpellCheckedTextView;

// Find and selection of one note: the find row (search field and "Find Next"), searches of the
// page text without regard to case that wrap at the end, scrolling the page to a match, and the
// note's selection, which is the editable text's in text mode and the page view's find selection
// in every other mode. A match is shown as the page view's find selection and as the editable
// text's selection. Made by the note window; main thread.
//
// The window places bar() in its find row and lays itself out again on findRowShownChanged(). The
// page view's commands (find, selected range, clear selection) and the menu actions reach the
// operations below.
class NoteFind : public QObject, public MSearchFieldOwner
{
    Q_OBJECT
public:
    // The views are read from the page at each call, so the page may make them later. The bar is
    // made hidden as a child of barParent (the top bar).
    NoteFind(KVQNote *note, NotePage *page, QWidget *barParent, QObject *parent = nullptr);
    // The same over two views that are not part of a NotePage.
    NoteFind(KVQNote *note, RichTextView *playText, SpellCheckedTextView *text, QWidget *barParent,
             QObject *parent = nullptr);
    ~NoteFind() override;

    NoteFindBar *bar() const { return m_bar; }
    // True while the find row is shown.
    bool showingFind() const { return m_showingFind; }
    // The field's text at its last action, or last searched; empty at first.
    QString lastSearchValue() const { return m_lastSearchValue; }
    // Text of the search field.
    QString searchText() const;

    // --- the note's find operations ---

    // Shows the find row.
    void showFind();
    // Shows the find row and puts the keyboard into the search field.
    void find();
    // Closes the find row (Escape in it) and gives the keyboard back to the note: the editable
    // text in text mode, the page view otherwise. The field keeps its text.
    void hideFind();
    // Next or previous match of the field's text; the page scrolls to it. A forward search with an
    // empty field hides the find row; a backward one does nothing then. The sender is unused.
    void searchForNext(QObject *sender = nullptr);
    void searchForPrev(QObject *sender = nullptr);
    // The field takes the text under the page view's find selection, then searches forward.
    void searchForSelection(QObject *sender = nullptr);
    // Scrolls to the page view's find selection, else to the editable text's selection.
    void scrollToSelection(QObject *sender = nullptr);
    // The search field's action (edit or Return): the same text as last time finds the next
    // match; a new text is searched as typed from the unchanged search start.
    void searchFieldAction();

    // --- selection ---

    // Text mode: the editable text's selection; other modes: the page view's find selection.
    CharacterRange selectedRange() const;
    // Collapses the editable text's selection to its end.
    void clearSelection();

    // --- menu actions (also forwarded by the top bar and the audio bars) ---

    void find(QObject *sender);
    // Also the search field's own find commands (MSearchFieldOwner).
    void findNext(QObject *sender) override;
    void findPrev(QObject *sender) override;
    void findSelection(QObject *sender);
    // Text mode: all of the editable text; else the whole page text as the page view's selection.
    void selectAll(QObject *sender);
    void highlightSelected(QObject *sender);
    void undoCleanly(QObject *sender);
    void redoCleanly(QObject *sender);
    // The find menu's command on the editable text (tags as MSearchField::FindPanelAction: 1 show,
    // 2 next, 3 previous); switches the note to text mode first.
    void performFindPanelAction(int tag);

    // --- side pane ---

    // The find of the note's side pane (its own search field); empty while the note has none.
    void setPaneFind(std::function<void()> paneFind) { m_paneFind = std::move(paneFind); }
    // Find in the side pane; nothing without one.
    void findInPDF(QObject *sender = nullptr);

    // Scrolls the page so that a square of `side` points at character `index` is visible; the
    // square ends 22 points below the top of the character's line.
    void scrollToCharacter(int index, int side = 22);

signals:
    // The find row was shown (true) or hidden (false); the window lays out again.
    void findRowShownChanged(bool shown);

private:
    RichTextView *playText() const;
    SpellCheckedTextView *text() const;
    NoteMode mode() const;
    bool inTextMode() const { return mode() == NoteMode::Text; }
    void setFindRowShown(bool shown);
    CharacterRange editableSelection() const;
    void selectInText(CharacterRange range);
    void search(bool forward);

    QPointer<KVQNote> m_note;
    QPointer<NotePage> m_page;
    QPointer<RichTextView> m_playText;
    QPointer<SpellCheckedTextView> m_text;
    QPointer<NoteFindBar> m_bar;
    std::function<void()> m_paneFind;
    bool m_showingFind = false;
    bool m_inSelectAll = false;
    QString m_lastSearchValue;
};
