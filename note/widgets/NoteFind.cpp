#include "NoteFind.h"

#include <QApplication>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "KVQNote.h"
#include "MSearchField.h"
#include "NoteFindBar.h"
#include "NoteLog.h"
#include "NotePage.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"

NoteFind::NoteFind(KVQNote *note, NotePage *page, QWidget *barParent, QObject *parent)
    : NoteFind(note, nullptr, nullptr, barParent, parent)
{
    m_page = page;
}

NoteFind::NoteFind(KVQNote *note, RichTextView *playText, SpellCheckedTextView *text, QWidget *barParent,
                   QObject *parent)
    : QObject(parent), m_note(note), m_playText(playText), m_text(text), m_bar(new NoteFindBar(barParent))
{
    m_bar->hide();
    MSearchField *field = m_bar->search();
    field->setOwner(this);
    // The field's action: every edit by the user (not setText) and Return.
    connect(field, &QLineEdit::textEdited, this, &NoteFind::searchFieldAction);
    connect(field, &QLineEdit::returnPressed, this, &NoteFind::searchFieldAction);
    connect(m_bar->findNextButton(), &QPushButton::clicked, this,
            [this] { searchForNext(m_bar ? m_bar->findNextButton() : nullptr); });
    connect(m_bar, &NoteFindBar::cancelled, this, &NoteFind::hideFind);
}

NoteFind::~NoteFind() = default;

RichTextView *NoteFind::playText() const
{
    return m_page ? m_page->playText() : m_playText.data();
}

SpellCheckedTextView *NoteFind::text() const
{
    return m_page ? m_page->text() : m_text.data();
}

NoteMode NoteFind::mode() const
{
    return m_note ? m_note->currentMode() : NoteMode::Selection;
}

QString NoteFind::searchText() const
{
    return m_bar ? m_bar->search()->text() : QString();
}

void NoteFind::setFindRowShown(bool shown)
{
    if (m_showingFind == shown)
        return;
    m_showingFind = shown;
    if (m_bar)
        m_bar->setVisible(shown);
    emit findRowShownChanged(shown);
}

CharacterRange NoteFind::editableSelection() const
{
    SpellCheckedTextView *t = text();
    if (!t)
        return {};
    const QTextCursor c = t->textCursor();
    return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

void NoteFind::selectInText(CharacterRange range)
{
    SpellCheckedTextView *t = text();
    if (!t)
        return;
    // The last position of a document is past its final paragraph separator.
    const int last = std::max(0, t->document()->characterCount() - 1);
    const int start = std::clamp(range.location, 0, last);
    QTextCursor c(t->document());
    c.setPosition(start);
    c.setPosition(std::clamp(range.end(), start, last), QTextCursor::KeepAnchor);
    t->setTextCursor(c);
}

// --- find ---

void NoteFind::showFind()
{
    qCDebug(lcNote) << "Showfind";
    setFindRowShown(true);
}

void NoteFind::find()
{
    showFind();
    if (!m_bar)
        return;
    m_bar->search()->setFocus(Qt::ShortcutFocusReason);
    m_bar->search()->selectAll();
}

void NoteFind::hideFind()
{
    const bool hadKeyboard = m_bar && m_bar->isAncestorOf(QApplication::focusWidget());
    setFindRowShown(false);
    if (!hadKeyboard)
        return;
    QWidget *next = inTextMode() ? static_cast<QWidget *>(text()) : static_cast<QWidget *>(playText());
    if (next)
        next->setFocus(Qt::OtherFocusReason);
}

void NoteFind::searchForNext(QObject *)
{
    qCDebug(lcNote) << "search text =" << searchText();
    search(true);
}

void NoteFind::searchForPrev(QObject *)
{
    search(false);
}

void NoteFind::search(bool forward)
{
    showFind();
    const QString s = searchText();
    if (s.isEmpty()) {
        // Emptying the field and asking for the next match is how the find row is closed.
        if (forward) {
            setFindRowShown(false);
            clearSelection();
        }
        return;
    }
    // Remembered so that Return in the field continues from this match rather than starting over.
    m_lastSearchValue = s;
    RichTextView *pv = playText();
    if (!pv)
        return;

    CharacterRange found;
    if (inTextMode()) {
        // Start at the caret of the editable text, not at the match the page view showed last.
        pv->setSelectedText(editableSelection());
        found = forward ? pv->searchForNext(s) : pv->searchForPrev(s);
        pv->clearSelection();
    } else {
        // A match found as the user typed is shown in the editable text only; continue from it.
        const CharacterRange typed = editableSelection();
        if (pv->selectedText().length == 0 && typed.length > 0)
            pv->setSelectedText(typed);
        found = forward ? pv->searchForNext(s) : pv->searchForPrev(s);
    }
    if (found.length == 0)
        return;
    scrollToCharacter(found.location);
    if (inTextMode())
        pv->clearSelection();
    selectInText(found);
}

void NoteFind::searchForSelection(QObject *)
{
    showFind();
    RichTextView *pv = playText();
    if (!pv || !m_bar)
        return;
    const QString page = pv->text();
    const CharacterRange sel = pv->selectedText();
    const int start = std::clamp(sel.location, 0, int(page.size()));
    const int end = std::clamp(sel.end(), start, int(page.size()));
    m_bar->search()->setText(page.mid(start, end - start));
    searchForNext(nullptr);
}

void NoteFind::scrollToSelection(QObject *)
{
    CharacterRange range = playText() ? playText()->selectedText() : CharacterRange{};
    if (range.length == 0)
        range = editableSelection();
    if (range.length == 0)
        return;
    scrollToCharacter(range.location);
}

void NoteFind::searchFieldAction()
{
    const QString s = searchText();
    if (s == m_lastSearchValue) {
        searchForNext(m_bar ? m_bar->search() : nullptr);
        return;
    }
    m_lastSearchValue = s;
    RichTextView *pv = playText();
    if (!pv)
        return;
    if (s.isEmpty()) {
        pv->clearSelection();
        return;
    }
    // From the search start the last find next or previous left, so each typed letter refines
    // the same match.
    const CharacterRange found = pv->searchForString(s);
    if (found.length == 0) {
        pv->clearSelection();
        return;
    }
    scrollToCharacter(found.location, 20);
    pv->clearSelection();
    selectInText(found);
}

void NoteFind::scrollToCharacter(int index, int side)
{
    RichTextView *pv = playText();
    if (!pv)
        return;
    // y is measured from the top of the page view: the top of the character's line.
    const QPointF at = pv->locationForCharacter(index);
    const QRectF square(at.x(), at.y() + 22 - side, side, side);
    qCDebug(lcNote) << "Scrolling" << square.x() << "/" << square.y() << "to visible of" << pv->height();
    for (QWidget *w = pv->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area || !area->widget() || !(area->widget() == pv || area->widget()->isAncestorOf(pv)))
            continue;
        const QPoint centre = pv->mapTo(area->widget(), square.center().toPoint());
        area->ensureVisible(centre.x(), centre.y(), side / 2, side / 2);
        return;
    }
}

// --- selection ---

CharacterRange NoteFind::selectedRange() const
{
    if (inTextMode())
        return editableSelection();
    return playText() ? playText()->selectedText() : CharacterRange{};
}

void NoteFind::clearSelection()
{
    SpellCheckedTextView *t = text();
    if (!t)
        return;
    QTextCursor c = t->textCursor();
    c.setPosition(c.selectionEnd());
    t->setTextCursor(c);
}

// --- menu actions ---

void NoteFind::find(QObject *)
{
    showFind();
    qCDebug(lcNote) << "tmpv Find action";
    find();
}

void NoteFind::findNext(QObject *sender)
{
    showFind();
    qCDebug(lcNote) << "tmpv Find action";
    searchForNext(sender);
}

void NoteFind::findPrev(QObject *sender)
{
    showFind();
    qCDebug(lcNote) << "tmpv Find action";
    searchForPrev(sender);
}

void NoteFind::findSelection(QObject *sender)
{
    showFind();
    qCDebug(lcNote) << "tmpv Find action";
    searchForSelection(sender);
}

void NoteFind::selectAll(QObject *)
{
    qCDebug(lcNote) << "tmpv Find action";
    RichTextView *pv = playText();
    // A page view in margin-only drawing hands select-all back to the note; that second call
    // selects the editable text instead of going round again.
    if (inTextMode() || m_inSelectAll || !pv) {
        if (SpellCheckedTextView *t = text())
            t->selectAll();
        return;
    }
    QScopedValueRollback guard(m_inSelectAll, true);
    pv->selectAll();
}

void NoteFind::highlightSelected(QObject *)
{
    if (RichTextView *pv = playText())
        pv->highlightSelected();
}

void NoteFind::undoCleanly(QObject *)
{
    if (RichTextView *pv = playText())
        pv->undoCleanly();
}

void NoteFind::redoCleanly(QObject *)
{
    if (RichTextView *pv = playText())
        pv->redoCleanly();
}

void NoteFind::performFindPanelAction(int tag)
{
    if (m_note && m_note->currentMode() != NoteMode::Text)
        m_note->setMode(NoteMode::Text);
    // Our find row stands in for the text's own find panel: in text mode it searches from the
    // editable text's caret.
    switch (tag) {
    case MSearchField::ShowFindPanel:
        find();
        break;
    case MSearchField::FindNextAction:
        searchForNext(nullptr);
        break;
    case MSearchField::FindPreviousAction:
        searchForPrev(nullptr);
        break;
    default:
        break;
    }
}

// --- side pane ---

void NoteFind::findInPDF(QObject *)
{
    if (m_paneFind)
        m_paneFind();
}
