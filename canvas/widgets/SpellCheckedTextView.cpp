/*
 * Shows a note's rich text and turns keys, input-method commits, pastes, drops and menu commands
 * into edits of a TextStamping. Plain replacements meet in replaceRange, which places the caret
 * where the stamping says; HTML pastes, attribute changes, replace-all and word completion use
 * entry points of their own. setStamping swaps the shown document and then rebuilds the spell
 * checker, which hangs on the document rather than on the view. While m_editing is set, a caret
 * move counts as the view's own and leaves the typing group open. Without a stamping, plain
 * replacements go straight into the document and undo does nothing.
 */
#include "SpellCheckedTextView.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QUndoStack>
#include <cmath>
#include <utility>

#include "CanvasLog.h"
#include "NoteUndoLists.h"
#include "SpellCheckHighlighter.h"
#include "TakeAwareAlert.h"
#include "UserDefaults.h"
#include "WordCompletion.h"

namespace {
const QString kSpellCheck = QStringLiteral("spellCheck");
const QString kAutoCorrect = QStringLiteral("autoCorrect");
// Images read from dropped files are refused above this many bytes.
constexpr qint64 kMaxDroppedImageBytes = 256LL * 1024 * 1024;
} // namespace

SpellCheckedTextView::SpellCheckedTextView(QWidget *parent, UserDefaults *defaults)
    : QTextEdit(parent), m_defaults(defaults)
{
    setAcceptRichText(true);
    setUndoRedoEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setPlainText(QStringLiteral("hello"));

    UserDefaults &d = this->defaults();
    if (d.contains(kAutoCorrect)) {
        qCDebug(lcCanvas) << "Saw autocorrect setting";
        m_autoCorrect = d.boolForKey(kAutoCorrect);
        qCDebug(lcCanvas) << "Updated my setting to" << d.boolForKey(kAutoCorrect) << "vs" << m_autoCorrect;
    }
    // The checker must exist before the stored spelling choice is applied below; it starts
    // enabled, which is what stays when nothing is stored.
    attachSpellChecker(true);
    // Scrolling brings other blocks on screen. The lambda looks at m_highlighter on each call,
    // because setStamping replaces the checker while this connection stays.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_highlighter)
            m_highlighter->visibleAreaChanged();
    });
    // A caret moved by the user (keys, clicks, the page, find) ends the typing under way; the
    // caret our own edits place does not.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (!m_editing && m_stamping)
            m_stamping->endTypingGroup();
    });
    if (d.contains(kSpellCheck)) {
        qCDebug(lcCanvas) << "Saw spelling setting";
        m_highlighter->setEnabled(d.boolForKey(kSpellCheck));
        qCDebug(lcCanvas) << "Updated my setting to" << d.boolForKey(kSpellCheck) << "vs"
                          << m_highlighter->isEnabled();
    }
}

SpellCheckedTextView::~SpellCheckedTextView()
{
    // The checker stays with the document (its owner deletes it); it must not call back here.
    if (m_highlighter)
        m_highlighter->setVisibleRangeSource({});
}

void SpellCheckedTextView::attachSpellChecker(bool enabled)
{
    // Deleting a null pointer does nothing, so this also serves the first call and the one from
    // setStamping, where the old checker is already gone.
    delete m_highlighter;
    m_highlighter = new SpellCheckHighlighter(document());
    m_highlighter->setEnabled(enabled);
    m_highlighter->setVisibleRangeSource([this] { return visibleCharacterRange(); });
}

std::pair<int, int> SpellCheckedTextView::visibleCharacterRange() const
{
    // The part of the viewport on screen (the page may scroll this view as a whole), in document
    // coordinates. Blocks are found by a binary search over the tops of their laid-out lines, so
    // nothing is laid out here and hit-testing a long text line by line is avoided. A block not
    // laid out yet counts as below everything.
    const QRect onScreen = viewport()->visibleRegion().boundingRect();
    QTextDocument *doc = document();
    // With nothing on screen the answer is (-1, -1), which can't be mistaken for a real range, as
    // positions start at 0.
    if (onScreen.isEmpty() || !doc || doc->blockCount() == 0)
        return {-1, -1};
    // Adding the scroll value turns viewport coordinates into document ones: rows 0 to 399 at
    // scroll 1000 are 1000 to 1399 in the document.
    const double scroll = verticalScrollBar()->value();
    const double top = onScreen.top() + scroll;
    const double bottom = onScreen.bottom() + scroll;
    const auto blockTop = [doc](int number) {
        const QTextLayout *layout = doc->findBlockByNumber(number).layout();
        // An infinite top sorts a block without lines after every y, which keeps the tops
        // ascending as the binary search needs.
        return layout && layout->lineCount() > 0 ? layout->position().y() : HUGE_VAL;
    };
    // The last block whose top is at or above y (0 when none is).
    const auto lastBlockFrom = [&](double y) {
        int lo = 0;
        int hi = doc->blockCount() - 1;
        while (lo < hi) {
            // The middle is rounded up because lo = mid must make progress: with lo 4 and hi 5 it
            // is 5, while rounding down would give 4 and could loop forever.
            const int mid = lo + (hi - lo + 1) / 2;
            if (blockTop(mid) <= y)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    };
    const QTextBlock first = doc->findBlockByNumber(lastBlockFrom(top));
    const QTextBlock last = doc->findBlockByNumber(lastBlockFrom(bottom));
    // A block's length counts its closing separator, so one is taken off: a last block at 20 with
    // length 6 ends the range at 25.
    return {first.position(), last.position() + last.length() - 1};
}

UserDefaults &SpellCheckedTextView::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

void SpellCheckedTextView::setStamping(TextStamping *stamping)
{
    m_stamping = stamping;
    // Read before the checker is deleted, so that the user's on or off state carries over to the
    // checker of the new document.
    const bool enabled = m_highlighter && m_highlighter->isEnabled();
    // Deleted before the document changes; otherwise the old checker would stay with a document
    // this view no longer shows, still holding a callback into this view.
    delete m_highlighter;
    if (stamping) {
        setDocument(stamping->text());
        stamping->setEditableTextView(this);
    }
    // The undo setting belongs to the document, not to the view, so the constructor's call doesn't
    // cover a document that came with the stamping.
    document()->setUndoRedoEnabled(false);
    attachSpellChecker(enabled);
}

void SpellCheckedTextView::setDisplayOnly(bool displayOnly)
{
    m_displayOnly = displayOnly;
    setReadOnly(displayOnly);
    // Must follow setReadOnly, which sets interaction flags of its own and would leave read-only
    // text selectable with the mouse.
    setTextInteractionFlags(displayOnly ? Qt::NoTextInteraction : Qt::TextEditorInteraction);
    setAttribute(Qt::WA_TransparentForMouseEvents, displayOnly);
}

void SpellCheckedTextView::mousePressEvent(QMouseEvent *event)
{
    if (m_displayOnly) {
        event->ignore(); // the page view below handles the click
        return;
    }
    QTextEdit::mousePressEvent(event);
}

// Common path for plain replacements. With a stamping, the stamping makes the change and answers
// the new caret position, which is then shown here; `typed` picks the entry point that may join
// the typing under way. A length of 0 is a pure insertion and an empty text a pure deletion.
void SpellCheckedTextView::replaceRange(int location, int length, const QString &text, bool typed)
{
    if (!m_stamping) {
        QTextCursor c = textCursor();
        c.setPosition(location);
        c.setPosition(location + length, QTextCursor::KeepAnchor);
        c.insertText(text, currentCharFormat());
        return;
    }
    // Taken before the edit, since moving the cursor resets the current format to that of the
    // surrounding text; it is put back after the caret is placed, so that the next key keeps the
    // chosen typing attributes.
    const QTextCharFormat format = currentCharFormat();
    // Keeps the cursorPositionChanged handler from ending the typing group during this edit. The
    // former value is restored rather than false, so an outer edit stays marked.
    const bool wasEditing = std::exchange(m_editing, true);
    const int caret = typed ? m_stamping->typeCharactersInRange(location, length, text, format, this)
                            : m_stamping->replaceCharactersInRange(location, length, text, format, this);
    QTextCursor c = textCursor();
    // characterCount includes the final paragraph separator, so the last valid position is one
    // less: an empty document counts 1 and allows only position 0.
    c.setPosition(std::clamp(caret, 0, document()->characterCount() - 1));
    setTextCursor(c);
    setCurrentCharFormat(format);
    m_editing = wasEditing;
    ensureCursorVisible();
    if (typed)
        restartCaretBlink();
}

void SpellCheckedTextView::restartCaretBlink()
{
    // The editor starts its blink over, with the caret on, whenever it is made editable again.
    const Qt::TextInteractionFlags flags = textInteractionFlags();
    // Without focus there is no blink to restart, and a read-only view must not become editable by
    // way of the toggle below.
    if (!hasFocus() || !(flags & Qt::TextEditable))
        return;
    setTextInteractionFlags(flags & ~Qt::TextEditable);
    setTextInteractionFlags(flags);
}

void SpellCheckedTextView::replaceSelection(const QString &text, bool typed)
{
    // selectionStart and selectionEnd are in ascending order whichever way the selection was made.
    // With no selection both equal the caret, so the text is simply inserted there.
    const QTextCursor c = textCursor();
    replaceRange(c.selectionStart(), c.selectionEnd() - c.selectionStart(), text, typed);
}

void SpellCheckedTextView::minsertText(const QString &text)
{
    replaceSelection(text);
}

void SpellCheckedTextView::minsertTextReplacementRange(const QString &text, int location, int length)
{
    // A negative location stands for the current selection, and `length` is then ignored; 0 is a
    // real position, the start of the text.
    if (location < 0)
        replaceSelection(text);
    else
        replaceRange(location, length, text);
}

void SpellCheckedTextView::mreplaceCharactersInRangeWithString(int location, int length, const QString &text)
{
    replaceRange(location, length, text);
}

void SpellCheckedTextView::changeSelectedAttributes(const QTextCharFormat &format)
{
    QTextCursor c = textCursor();
    if (!c.hasSelection()) {
        mergeCurrentCharFormat(format); // typing attributes only; the text does not change
        return;
    }
    // Both branches merge or hand on `format` for the selected range only; going through the
    // stamping is what puts the change on the note's undo manager.
    if (m_stamping)
        m_stamping->changeAttributesInRange(c.selectionStart(), c.selectionEnd() - c.selectionStart(), format,
                                            this);
    else
        c.mergeCharFormat(format);
}

bool SpellCheckedTextView::shouldReplaceCharactersInRangesWithStrings(
    const QList<TextStamping::Range> &ranges, const QStringList &strings)
{
    // Nothing has been replaced in this case, so true leaves the work to the caller.
    if (!m_stamping)
        return true;
    m_stamping->textViewShouldChangeTextInRangesReplacementStrings(this, ranges, strings,
                                                                   currentCharFormat());
    return false;
}

void SpellCheckedTextView::completeWord(WordCompletion *completion)
{
    if (!completion || !m_stamping || m_displayOnly)
        return;
    bool firstUse = false;
    // Works from the end of the selection, not its start. m_editing is not set here, so moving the
    // caret afterwards counts as a user's move and ends the typing under way.
    const int caret = completion->completeWord(textCursor().selectionEnd(), nullptr, &firstUse);
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(caret, 0, document()->characterCount() - 1));
    setTextCursor(c);
    if (firstUse)
        showExplanation(WordCompletion::explanation());
}

void SpellCheckedTextView::showExplanation(const QString &text)
{
    if (text.isEmpty())
        return;
    // A handler that has been set takes the text in place of the modal alert, so nothing waits for
    // a click.
    if (m_alert) {
        m_alert(text);
        return;
    }
    TakeAwareAlert::show(this, QMessageBox::Information, QString(), text);
}

void SpellCheckedTextView::cutSelection()
{
    if (!textCursor().hasSelection() || isReadOnly())
        return;
    // The copy has to come first, as the selection is gone after the deletion. QTextEdit's own cut
    // would change the document without the stamping.
    copy();
    deleteSelection();
}

void SpellCheckedTextView::deleteSelection()
{
    if (textCursor().hasSelection() && !isReadOnly())
        replaceSelection(QString());
}

void SpellCheckedTextView::undoCommand()
{
    // The document keeps no undo history of its own, so the steps come from the stamping's undo
    // manager; without a stamping the command has no effect.
    if (m_stamping)
        NoteUndoLists::undoStep(m_stamping->undoManager());
}

void SpellCheckedTextView::redoCommand()
{
    if (m_stamping)
        NoteUndoLists::redoStep(m_stamping->undoManager());
}

// Catches the keys that change text and sends them through replaceRange; what is left goes to the
// base class. The order matters: shortcuts are matched before the key's text is looked at, and a
// read-only view hands over everything at once. Paste reaches the stamping through
// insertFromMimeData, which the base class calls.
void SpellCheckedTextView::keyPressEvent(QKeyEvent *e)
{
    if (isReadOnly()) {
        QTextEdit::keyPressEvent(e);
        return;
    }
    if (e == QKeySequence::Undo) {
        undoCommand();
        return;
    }
    if (e == QKeySequence::Redo) {
        redoCommand();
        return;
    }
    if (e == QKeySequence::Cut) {
        cutSelection();
        return;
    }
    QTextCursor c = textCursor();
    // Deleting one character is typing; deleting a selection or a word is an edit of its own.
    const auto deleteTo = [&](QTextCursor::MoveOperation op, bool typed = false) {
        if (c.hasSelection()) {
            deleteSelection();
            return;
        }
        // Moves a copy, so the visible caret stays put until replaceRange places it. When the move
        // can't go further, as at the end of the text, nothing is selected and nothing is deleted.
        QTextCursor m = c;
        m.movePosition(op, QTextCursor::KeepAnchor);
        if (m.hasSelection())
            replaceRange(m.selectionStart(), m.selectionEnd() - m.selectionStart(), QString(), typed);
    };
    if (e == QKeySequence::DeleteStartOfWord) {
        deleteTo(QTextCursor::PreviousWord);
        return;
    }
    if (e == QKeySequence::DeleteEndOfWord) {
        deleteTo(QTextCursor::NextWord);
        return;
    }
    if (e == QKeySequence::DeleteEndOfLine) {
        deleteTo(QTextCursor::EndOfBlock);
        return;
    }
    if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        if (c.hasSelection()) {
            deleteSelection();
        } else if (c.position() > 0) {
            // One code point back (both halves of a surrogate pair).
            int from = c.position() - 1;
            // With a surrogate pair at 4 and 5 and the caret at 6, `from` starts at 5, finds the
            // low half there and the high half at 4, and steps to 4, so two units are removed.
            if (from > 0 && document()->characterAt(from).isLowSurrogate() &&
                document()->characterAt(from - 1).isHighSurrogate())
                --from;
            replaceRange(from, c.position() - from, QString(), true);
        }
        // Returns even at the start of the text, where there is nothing to delete, so the base
        // class never handles a plain Backspace itself.
        return;
    }
    if (e == QKeySequence::Delete || (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier)) {
        deleteTo(QTextCursor::NextCharacter, true);
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Correction comes before the newline goes in, while the word still ends at the caret.
        // replaceSelection then reads the cursor afresh, since the correction may have moved it.
        autoCorrectBefore(textCursor().selectionStart());
        replaceSelection(QStringLiteral("\n"), true);
        return;
    }
    const QString text = e->text();
    // Ctrl together with Alt is not taken as a shortcut, because AltGr can arrive as that pair and
    // produces ordinary characters.
    const bool shortcut = (e->modifiers() & Qt::ControlModifier) && !(e->modifiers() & Qt::AltModifier);
    // Tab and surrogates are named separately because isPrint is false for both: a tab is a
    // control character, and a character beyond 16 bits begins with a surrogate.
    if (!shortcut && !text.isEmpty() &&
        (text.at(0).isPrint() || text.at(0) == u'\t' || text.at(0).isSurrogate())) {
        if (text.at(0).isSpace() || text.at(0).isPunct())
            autoCorrectBefore(textCursor().selectionStart());
        replaceSelection(text, true);
        return;
    }
    QTextEdit::keyPressEvent(e); // movement and selection
}

// Replaces a misspelled word ending at `position` with the dictionary's first suggestion. It does
// nothing while text is selected, as the coming key replaces that selection, or until a dictionary
// is there.
void SpellCheckedTextView::autoCorrectBefore(int position)
{
    if (!m_autoCorrect || !m_highlighter || !m_highlighter->hasDictionary() || textCursor().hasSelection())
        return;
    int start = position;
    // Walks back over letters only. In "say teh" with position 7, start goes down to 4 and the
    // word is "teh"; after a digit or a space start stays at position and nothing is checked.
    while (start > 0 && document()->characterAt(start - 1).isLetter())
        --start;
    if (start == position)
        return;
    QTextCursor w(document());
    w.setPosition(start);
    w.setPosition(position, QTextCursor::KeepAnchor);
    const QString word = w.selectedText();
    if (!m_highlighter->isMisspelled(word))
        return;
    const QStringList s = m_highlighter->suggestions(word);
    if (s.isEmpty())
        return;
    // The corrected word keeps the times of the word it replaces.
    if (m_stamping) {
        // The former flag is put back afterwards, so a find-and-replace already in progress keeps
        // its mode.
        const bool was = m_stamping->doingFindReplace();
        m_stamping->setFindReplace(true);
        replaceRange(start, position - start, s.first());
        m_stamping->setFindReplace(was);
    }
}

void SpellCheckedTextView::inputMethodEvent(QInputMethodEvent *e)
{
    // An event with neither committed text nor a replacement only updates the preedit, which isn't
    // document text, so the base class can take it whole.
    if (isReadOnly() || (e->commitString().isEmpty() && e->replacementLength() == 0)) {
        QTextEdit::inputMethodEvent(e);
        return;
    }
    QTextCursor c = textCursor();
    int location = c.selectionStart();
    int length = c.selectionEnd() - c.selectionStart();
    // The replacement range is relative to the caret and takes the place of the selection: with
    // the caret at 10, a start of -3 and a length of 3 replace positions 7 to 10. Clamping keeps
    // it inside the text.
    if (e->replacementStart() != 0 || e->replacementLength() != 0) {
        location = std::clamp(c.position() + e->replacementStart(), 0, document()->characterCount() - 1);
        length = std::clamp(e->replacementLength(), 0, document()->characterCount() - 1 - location);
    }
    replaceRange(location, length, e->commitString(), true);
    // The preedit (not part of the text) is left to the base class.
    QInputMethodEvent preedit(e->preeditString(), e->attributes());
    // The base class may move the caret while it shows the preedit; marking this as our own edit
    // keeps the typing group open between commits.
    const bool wasEditing = std::exchange(m_editing, true);
    QTextEdit::inputMethodEvent(&preedit);
    m_editing = wasEditing;
    e->accept();
}

bool SpellCheckedTextView::canInsertFromMimeData(const QMimeData *source) const
{
    // QTextEdit asks this when a drag enters, so images and URLs must count here for their drops
    // to reach dropEvent, even though insertFromMimeData inserts only HTML or text.
    return source && (source->hasText() || source->hasHtml() || source->hasUrls() || source->hasImage());
}

void SpellCheckedTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source || isReadOnly())
        return;
    const QTextCursor c = textCursor();
    const int location = c.selectionStart();
    const int length = c.selectionEnd() - c.selectionStart();
    // Formatted content needs the stamping's fragment entry point; without a stamping, HTML is
    // passed over and the plain text, if there is any, goes in below.
    if (source->hasHtml() && acceptRichText() && m_stamping) {
        const QTextDocumentFragment fragment = QTextDocumentFragment::fromHtml(source->html(), document());
        const int caret = m_stamping->replaceCharactersInRangeWithFragment(location, length, fragment, this);
        QTextCursor after = textCursor();
        after.setPosition(std::clamp(caret, 0, document()->characterCount() - 1));
        setTextCursor(after);
        ensureCursorVisible();
        return;
    }
    if (source->hasText())
        replaceRange(location, length, source->text());
}

void SpellCheckedTextView::dropEvent(QDropEvent *e)
{
    qCDebug(lcCanvas) << "performDragOperation:";
    const QMimeData *mime = e->mimeData();
    if (!mime) {
        e->ignore();
        return;
    }
    // Images become photos in every mode (the page view hands its drops here); text goes in only
    // while the text is editable.
    const QPointF point = mirroredAboutVisibleMiddle(
        e->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));

    bool becamePhoto = false;
    // Image data is tried first and the URLs only when it yields no photo, so a drag that carries
    // both doesn't produce the same picture twice.
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull()) {
            // A dragged image has no file behind it, so it is encoded in memory; receivers of
            // photoDropped get encoded bytes in both cases.
            QByteArray tiff;
            QBuffer buffer(&tiff);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "TIFF");
            emit photoDropped(tiff, point);
            becamePhoto = true;
        }
    }
    if (!becamePhoto) {
        // Each readable image file sends its own signal, so dropping three pictures gives three
        // photos at the same point. Files that aren't images are skipped.
        for (const QUrl &url : mime->urls()) {
            if (!url.isLocalFile())
                continue;
            qCDebug(lcCanvas) << "File is" << url;
            QFile file(url.toLocalFile());
            // The size is tested before anything is read, since readAll holds the whole file in
            // memory. A missing file reports size 0 and is then skipped when it fails to open.
            if (file.size() > kMaxDroppedImageBytes || !file.open(QIODevice::ReadOnly))
                continue;
            QByteArray bytes = file.readAll();
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // canRead only checks that the format is recognised; the file's original bytes are
            // sent on, not a re-encoded picture.
            if (reader.canRead()) {
                qCDebug(lcCanvas) << "Got an image";
                emit photoDropped(bytes, point);
                becamePhoto = true;
            }
        }
    }
    if (becamePhoto) {
        e->acceptProposedAction();
        return;
    }
    if (!mime->hasText() || isReadOnly()) {
        e->ignore();
        return;
    }
    // Text drops insert plain characters only, as a copy at the drop point.
    const int at = cursorForPosition(e->position().toPoint()).position();
    // The caret goes to the drop point first, so that replaceRange picks up the character format
    // found there.
    QTextCursor c = textCursor();
    c.setPosition(at);
    setTextCursor(c);
    replaceRange(at, 0, mime->text());
    // Reporting a copy, even when a move was proposed, tells the drag source to keep its text.
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

QAbstractScrollArea *SpellCheckedTextView::enclosingScrollView() const
{
    // Starts at the parent, because this view is itself a QAbstractScrollArea and would otherwise
    // find itself.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
            return area;
    }
    return nullptr;
}

QPointF SpellCheckedTextView::mirroredAboutVisibleMiddle(const QPointF &p) const
{
    // v: top of the shown part of the text (0 while the text's top is in sight); h: the height of
    // the scroll area's frame (0 without one).
    double v = verticalScrollBar()->value();
    double h = 0;
    if (QAbstractScrollArea *area = enclosingScrollView()) {
        // Maps the top of the outer area into this viewport; a negative result means the text's
        // top is still in sight and counts as 0.
        v += std::max(0, viewport()->mapFrom(area->viewport(), QPoint(0, 0)).y());
        h = area->height();
    }
    const float m = float(v + h / 2);
    qCDebug(lcCanvas) << "Trying to calculate:" << v << h << m;
    // With v 100 and h 400 the middle m is 300, so a y of 250 becomes 350, and 350 becomes 250
    // again. x is unchanged.
    return {p.x(), 2.0 * double(m) - p.y()};
}

void SpellCheckedTextView::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu *menu = createStandardContextMenu(e->pos());
    // Route the menu's editing commands through the stamping as well.
    QUndoStack *undo = m_stamping ? m_stamping->undoManager() : nullptr;
    for (QAction *a : menu->actions()) {
        const QString name = a->objectName();
        void (SpellCheckedTextView::*slot)() = nullptr;
        // The standard actions are recognised by their object names. Others, such as copy and
        // paste, leave `slot` null and keep Qt's own behaviour.
        if (name == QLatin1String("edit-cut")) {
            slot = &SpellCheckedTextView::cutSelection;
        } else if (name == QLatin1String("edit-delete")) {
            slot = &SpellCheckedTextView::deleteSelection;
        } else if (name == QLatin1String("edit-undo")) {
            slot = &SpellCheckedTextView::undoCommand;
            // Qt judges this by the document's history, which is switched off, so the state is set
            // from the note's undo stack; without a stack the action is disabled.
            a->setEnabled(undo && undo->canUndo());
        } else if (name == QLatin1String("edit-redo")) {
            slot = &SpellCheckedTextView::redoCommand;
            a->setEnabled(undo && undo->canRedo());
        }
        if (slot) {
            // Qt's connection must go first, or the action would also run the built-in command and
            // change the document around the stamping.
            a->disconnect();
            connect(a, &QAction::triggered, this, slot);
        }
    }
    // popup returns at once while the menu is still open, so the menu has to delete itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

SpellCheckHighlighter *SpellCheckedTextView::spellChecker() const
{
    return m_highlighter;
}

bool SpellCheckedTextView::isContinuousSpellCheckingEnabled() const
{
    return m_highlighter && m_highlighter->isEnabled();
}

void SpellCheckedTextView::toggleContinuousSpellChecking()
{
    qCDebug(lcCanvas) << "Saving spelling setting";
    m_highlighter->setEnabled(!m_highlighter->isEnabled());
    // Stores the state the checker reports after the switch, so the saved choice matches what is
    // in force.
    defaults().setBoolForKey(m_highlighter->isEnabled(), kSpellCheck);
}

void SpellCheckedTextView::toggleAutomaticSpellingCorrection()
{
    qCDebug(lcCanvas) << "Saving correction setting";
    m_autoCorrect = !m_autoCorrect;
    defaults().setBoolForKey(m_autoCorrect, kAutoCorrect);
}

void SpellCheckedTextView::setFrame(const QRect &rect)
{
    QRect r = rect;
    // Only the width is limited; position and height pass through. With limits of 200 and 600, a
    // width of 150 becomes 200. std::clamp needs the minimum not to exceed the maximum.
    r.setWidth(int(std::clamp<double>(rect.width(), m_minSize.width(), m_maxSize.width())));
    setGeometry(r);
}
