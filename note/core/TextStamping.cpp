/*
 * Keeps the per-character time stamps of a text document in step with its text and records each
 * edit so that it can be undone. An edit passes three stages: the routine splices the stamps and
 * fills m_changeInProgress while the old text still stands, applyEdit() or
 * changeAttributesInRange() then alters the document, and textDidChange() reads back the result
 * and pushes a command. The stages hand over through shared members such as m_rangeOfNewText,
 * m_pendingPlain and m_doOwnReplace, so their order is fixed. Undo takes a shorter path that puts
 * recorded text and recorded stamps back together. While m_applying is above zero,
 * onContentsChange() leaves the document's change signal alone.
 */
#include "TextStamping.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <utility>

#include "ListMarkers.h"
#include "NoteLog.h"
#include "TextChangeCommand.h"

// Both pointers are used without a null check and are not owned, so the document and the stamps
// must exist before this object and outlive it.
TextStamping::TextStamping(QTextDocument *text, CharacterStamps *stamps, QObject *parent)
    : QObject(parent), m_text(text), m_stamps(stamps), m_typingPause(new QTimer(this))
{
    // The document's built-in history would bring back text without its stamps, so undo goes
    // through TextChangeCommand alone.
    m_text->setUndoRedoEnabled(false);
    connect(m_text, &QTextDocument::contentsChange, this, &TextStamping::onContentsChange);
    m_typingPause->setSingleShot(true);
    m_typingPause->setInterval(DefaultTypingPauseMs);
    connect(m_typingPause, &QTimer::timeout, this, &TextStamping::endTypingGroup);
}

TextStamping::~TextStamping() = default;

void TextStamping::setUndoManager(QUndoStack *undoManager)
{
    // The old manager must be disconnected, or its later index changes would still end typing
    // groups here. The pointer is a QPointer, so a manager destroyed in the meantime reads as
    // null.
    if (m_undoManager)
        disconnect(m_undoManager, nullptr, this, nullptr);
    m_undoManager = undoManager;
    endTypingGroup();
    if (m_undoManager)
        connect(m_undoManager, &QUndoStack::indexChanged, this, &TextStamping::undoManagerMoved);
}

void TextStamping::undoManagerMoved()
{
    // Undo, redo and the steps of others (a stroke, a photo) end the typing under way.
    if (!m_pushing)
        endTypingGroup();
}

void TextStamping::endTypingGroup()
{
    // Zero makes the next typed change draw a fresh number, and mergeWith() refuses to join
    // commands whose numbers differ. Calling this with no group open does no harm.
    m_typingGroup = 0;
    m_typingPause->stop();
}

void TextStamping::setTypingPauseMs(int milliseconds)
{
    m_typingPause->setInterval(std::max(0, milliseconds));
}

int TextStamping::textLength() const
{
    // Qt counts the final paragraph separator as a character, so an empty document has a count of
    // 1 and a length of 0.
    return m_text->characterCount() - 1;
}

double TextStamping::timecode() const
{
    return m_timecode ? m_timecode() : -1.0;
}

UniversalTimecode TextStamping::currentUniversalTime() const
{
    return m_universal ? m_universal() : MakeEmptyUniversalTimecode();
}

double TextStamping::now() const
{
    return m_wallClock ? m_wallClock() : CharacterStamps::currentSystemTime();
}

// Callers pass a range already inside the text, as only the length is checked here. The fragment
// is a copy with its formatting, so it stays valid after the text it came from is changed.
QTextDocumentFragment TextStamping::fragmentAt(int location, int length) const
{
    if (length <= 0)
        return {};
    QTextCursor cursor(m_text);
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    return cursor.selection();
}

bool TextStamping::textViewShouldChangeTextInRangeReplacementText(QObject *textView, int location, int length,
                                                                  const std::optional<QString> &replacement)
{
    // Ranges from the view are cut to the text: location 8 and length 5 in a text of 10 units
    // become L = 8 and N = 2.
    const int textLen = textLength();
    // The slices and lookups below index the stamps by text position, so both must have the same
    // length before the first of them.
    m_stamps->repairToLength(textLen, now());
    int L = std::clamp(location, 0, textLen);
    int N = std::clamp(length, 0, textLen - L);
    const bool attributeOnly = !replacement.has_value();
    const int newLength = attributeOnly ? N : int(replacement->size());
    // List rules, for the note's editable text only.
    const bool listRules = !attributeOnly && (textView == nullptr || textView == m_editableTextView);
    // A backspace over a list marker's space takes the whole marker (the rest goes once the text
    // view has deleted the space), so anchors hear of the whole marker.
    std::optional<ListMarkers::Range> wholeMarker;
    if (listRules && N == 1 && newLength == 0)
        wholeMarker = ListMarkers::backspaceMarkerRange(DocumentTextSource(m_text), L);
    if (!attributeOnly)
        emit anchorsMoved(wholeMarker ? wholeMarker->location : L, wholeMarker ? wholeMarker->length : N,
                          newLength);
    else if (m_beforeAttributeChange)
        m_beforeAttributeChange();

    m_unAutosavedChanges = true;
    // Left over from the previous edit, these would make textDidChange() remove a second range or
    // shift the caret.
    m_doOwnReplace = false;
    m_caretExtra = 0;

    if (listRules && N == 0 && newLength == 1 && ListMarkers::isNewline(replacement->at(0))) {
        const QString marker = ListMarkers::continuationMarker(DocumentTextSource(m_text), L);
        if (!marker.isEmpty()) {
            // The marker is an edit of its own; the newline then goes in front of it.
            const QTextCharFormat format = m_pendingFormat;
            // This runs a complete edit inside the current one, with its own undo command, and
            // overwrites the shared edit state. That is why it must come before the state of the
            // newline is filled in below.
            replaceCharactersInRange(L, 0, marker, format, textView);
            m_pendingFormat = format;
            // Set after the nested edit, which resets it to 0. With a marker of two units at L =
            // 8, the newline goes in at 8, the marker moves to 9 and the caret ends at 8 + 1 + 2 =
            // 11.
            m_caretExtra = int(marker.size());
        }
    }
    if (wholeMarker) {
        // From here on the stamps and the undo record cover the whole marker, while applyEdit()
        // still deletes just the one unit the user removed. textDidChange() deletes the remainder,
        // so a single undo restores all of it.
        L = wholeMarker->location;
        N = wholeMarker->length;
        m_doOwnReplace = true;
    }

    TextChange change;
    change.setLocation(L);
    // Old text and old stamps have to be taken now; after the splice below and the change of the
    // document neither can be read any more.
    change.setReplaced(fragmentAt(L, N));
    m_rangeOfNewText = {L, newLength};
    m_hasEdited = true;
    change.setReplacedStamps(m_stamps->slice(L, N));
    // Only pure insertions are noted; a deletion or replacement leaves the previous value
    // standing.
    if (N == 0)
        m_lastChange = {L, newLength};

    if (!attributeOnly) {
        double t = timecode();
        double s = now();
        if (m_doingFindReplace && L < m_stamps->count()) {
            // A replacement keeps the times of the text it replaces.
            t = m_stamps->charTimecodes.at(L);
            s = m_stamps->systemTimecodes.at(L);
        }
        UniversalTimecode u = currentUniversalTime();
        // Typing in front of text on a line takes that text's times; typing at the end of a line
        // (trailing blanks allowed) takes the current time. Only an insertion inherits, so the
        // arrays still hold the text's own stamps at L.
        const int len = textLength();
        // The length is read anew because a list marker may have gone in above. A position
        // directly before a newline, or at the end of the text, keeps the current time.
        if (N == 0 && L < len && !ListMarkers::isNewline(m_text->characterAt(L))) {
            bool inherit = true;
            // Looks past blanks for the first thing that decides. In "ab", two spaces and a
            // newline, typing at 2 reaches the newline and takes the current time, while typing at
            // 1 meets the "b" and inherits its stamps.
            for (int j = L; j < len; ++j) {
                const QChar c = m_text->characterAt(j);
                if (ListMarkers::isNewline(c)) {
                    inherit = false;
                    break;
                }
                if (!ListMarkers::isBlank(c))
                    break;
            }
            if (inherit) {
                t = m_stamps->charTimecodes.at(L);
                s = m_stamps->systemTimecodes.at(L);
                if (m_stamps->universalMode)
                    u = m_stamps->universalTCs.at(L);
            }
        }
        // One splice of each array for the whole replacement, however long.
        m_stamps->replaceWithRun(L, N, newLength, t, s, 0, u);
    }
    m_hasContent = true;
    change.setWithStamps(m_stamps->slice(L, newLength));
    // What is left after the view deletes one unit: for a marker at 4 with length 2, the unit at 5
    // goes first and {4, 1} remains for textDidChange().
    if (m_doOwnReplace)
        m_replaceRange = {L, N - 1};
    m_changeInProgress = change;
    emit edited();
    return true;
}

void TextStamping::textDidChange(QObject *sender)
{
    Q_UNUSED(sender);
    // The plain text serves as the record only if its size equals the range it fills. After
    // reconcile() has changed the length, or for rich text and attribute changes, the document
    // itself is read back instead.
    if (m_pendingPlain && m_pendingPlain->size() == m_rangeOfNewText.length)
        m_changeInProgress.setWithPlainText(*m_pendingPlain, m_pendingFormat);
    else
        m_changeInProgress.setWith(fragmentAt(m_rangeOfNewText.location, m_rangeOfNewText.length));
    m_pendingPlain.reset();
    // Read and cleared in one step, so that a following edit that does not come through typing
    // cannot inherit the mark.
    const bool typed = std::exchange(m_changeTyped, false);
    if (m_doOwnReplace) {
        // The rest of a list marker removed by a backspace; its stamps went with the edit.
        m_doOwnReplace = false;
        ++m_applying;
        QTextCursor cursor(m_text);
        cursor.setPosition(m_replaceRange.location);
        cursor.setPosition(std::min(m_replaceRange.location + m_replaceRange.length, textLength()),
                           QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        --m_applying;
    }
    // By now both lengths should agree; the repair is a last resort that keeps later lookups
    // within range.
    if (m_stamps->repairToLength(textLength(), now()))
        qCWarning(lcNote) << "text edit left the stamps out of step at" << m_changeInProgress.location();
    emit textLaidOut();
    // The record is complete only here, with old text, new text and both sets of stamps, so the
    // push comes last.
    registerTextChange(m_changeInProgress, typed);
}

void TextStamping::reconcile()
{
    // The text may have taken a different number of units than planned (rich text whose blocks
    // do not map one to one); fit the new run to what the text holds now.
    const int delta = textLength() - int(m_stamps->count());
    if (delta == 0)
        return;
    // The stamps already hold the planned run, so a mismatch is settled at the run's end and the
    // stamps after it keep belonging to their text.
    const int L = m_rangeOfNewText.location;
    const int end = L + m_rangeOfNewText.length;
    qCDebug(lcNote) << "new text took" << delta << "units more than planned at" << L;
    // The anchors moved by the planned length; the rest of the way follows.
    if (delta > 0)
        emit anchorsMoved(end, 0, delta);
    else if (m_rangeOfNewText.length >= -delta)
        emit anchorsMoved(end + delta, -delta, 0);
    if (delta > 0) {
        // Surplus units copy the stamps of the last planned one. If 5 units were planned at 10 and
        // 7 arrived, delta is 2, the source is unit 14 and the extra run goes in at 15. With no
        // planned unit to copy, the current time is used.
        const int src = m_rangeOfNewText.length > 0 ? end - 1 : -1;
        const double t = src >= 0 ? m_stamps->charTimecodes.at(src) : timecode();
        const double s = src >= 0 ? m_stamps->systemTimecodes.at(src) : now();
        const UniversalTimecode u =
            (src >= 0 && m_stamps->universalMode) ? m_stamps->universalTCs.at(src) : currentUniversalTime();
        m_stamps->insertRun(end, delta, t, s, 0, u);
    } else if (m_rangeOfNewText.length >= -delta) {
        // The opposite case: 5 units planned at 10 with 3 arrived gives delta = -2, so the two
        // stamps at 13 and 14 are dropped.
        m_stamps->remove(end + delta, -delta);
    } else {
        // More is missing than the new run holds, so trimming the run cannot explain it. Only the
        // total length is repaired, and the planned range and its record stay as they were.
        m_stamps->repairToLength(textLength(), now());
        return;
    }
    m_rangeOfNewText.length += delta;
    m_changeInProgress.setWithStamps(m_stamps->slice(L, m_rangeOfNewText.length));
}

// Plain and rich edits share this path. The size of `plain` is what the routine plans stamps and
// anchors by, even when `fragment` supplies the content, so it should count units as the document
// will.
int TextStamping::applyEdit(int location, int length, const QString &plain,
                            const QTextDocumentFragment *fragment, const QTextCharFormat &format,
                            QObject *textView, bool typed)
{
    const int textLen = textLength();
    const int L = std::clamp(location, 0, textLen);
    const int N = std::clamp(length, 0, textLen - L);
    // A typed line break begins the next typing group.
    if (typed && plain.contains(u'\n'))
        endTypingGroup();
    m_pendingFormat = format;
    m_pendingPlain.reset();
    textViewShouldChangeTextInRangeReplacementText(textView, L, N, plain);
    // Set after the routine: a list marker it put in first is an edit of its own, not typing.
    // Backspace over a whole marker is no typing either.
    m_changeTyped = typed && !m_doOwnReplace;
    const int caretExtra = m_caretExtra;
    // Copied before textDidChange() clears the flag, because the returned caret position still
    // depends on it.
    const bool ownReplace = m_doOwnReplace;
    const Range replaceRange = m_replaceRange;

    // Text and stamps disagree from here until reconcile() or textDidChange() has finished, and
    // onContentsChange() would otherwise stamp the same change a second time. It is a count, so it
    // also works inside a DirectChange.
    ++m_applying;
    QTextCursor cursor(m_text);
    // L and N still hold after the routine: a continuation marker goes in at L only when N is 0,
    // and the newline then lands in front of it. For a whole-marker backspace they still name the
    // single unit to delete.
    cursor.setPosition(L);
    cursor.setPosition(L + N, QTextCursor::KeepAnchor);
    // An empty fragment falls through to the plain branches, so a selection it should replace is
    // still removed.
    if (fragment && !fragment->isEmpty())
        cursor.insertFragment(*fragment);
    else if (plain.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(plain, format);
    --m_applying;
    if (!fragment && !ownReplace)
        m_pendingPlain = plain;
    // While the rest of a marker awaits removal the text is longer than the stamps on purpose;
    // fitting them now would add stamps for units about to vanish.
    if (!ownReplace)
        reconcile();
    const int caret = m_rangeOfNewText.location + m_rangeOfNewText.length + caretExtra;
    textDidChange(textView);
    return ownReplace ? replaceRange.location : caret;
}

namespace {
// The text takes "\r\n" as one paragraph break. Plain text counted with it as one unit from the
// start moves the anchors and plans the stamps by what the text really gains.
QString withPlainLineBreaks(const QString &text)
{
    if (!text.contains(u'\r'))
        return text;
    QString plain = text;
    // "a\r\nb" shrinks from four units to three; a carriage return without a line feed is kept.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return plain;
}
} // namespace

int TextStamping::replaceCharactersInRange(int location, int length, const QString &replacement,
                                           const QTextCharFormat &format, QObject *textView)
{
    return applyEdit(location, length, withPlainLineBreaks(replacement), nullptr, format, textView);
}

int TextStamping::typeCharactersInRange(int location, int length, const QString &text,
                                        const QTextCharFormat &format, QObject *textView)
{
    return applyEdit(location, length, withPlainLineBreaks(text), nullptr, format, textView, true);
}

int TextStamping::replaceCharactersInRangeWithFragment(int location, int length,
                                                       const QTextDocumentFragment &fragment,
                                                       QObject *textView)
{
    // The plain form serves for counting and for planning the stamps; the content comes from the
    // fragment, and reconcile() evens out a difference between the two.
    return applyEdit(location, length, fragment.toPlainText(), &fragment, QTextCharFormat(), textView);
}

void TextStamping::changeAttributesInRange(int location, int length, const QTextCharFormat &merge,
                                           QObject *textView)
{
    const int textLen = textLength();
    const int L = std::clamp(location, 0, textLen);
    const int N = std::clamp(length, 0, textLen - L);
    // With no replacement text the routine leaves the stamps untouched and records the same ones
    // as old and new. Only the formatting differs between the two recorded fragments.
    textViewShouldChangeTextInRangeReplacementText(textView, L, N, std::nullopt);
    ++m_applying;
    QTextCursor cursor(m_text);
    cursor.setPosition(L);
    cursor.setPosition(L + N, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(merge);
    --m_applying;
    textDidChange(textView);
}

void TextStamping::textViewShouldChangeTextInRangesReplacementStrings(QObject *textView,
                                                                      const QList<Range> &ranges,
                                                                      const QStringList &strings,
                                                                      const QTextCharFormat &format)
{
    // Without a string for each range the pairing is unknown, so nothing is replaced at all.
    if (ranges.size() != strings.size()) {
        qCWarning(lcNote) << "replace-all with" << ranges.size() << "ranges and" << strings.size()
                          << "strings";
        return;
    }
    // The earlier value is put back at the end, so a find-and-replace mode switched on by
    // setFindReplace() survives this call.
    const bool wasFindReplace = m_doingFindReplace;
    m_doingFindReplace = true;
    int shift = 0;
    for (qsizetype k = 0; k < ranges.size(); ++k) {
        const Range r = ranges.at(k);
        qCDebug(lcNote) << "Doing rng" << k << r.location << r.location + r.length << strings.at(k);
        const int before = textLength();
        replaceCharactersInRange(r.location + shift, r.length, strings.at(k), format, textView);
        // The ranges refer to the text before the first replacement. With {0, 3} and {10, 3} both
        // replaced by five units, the shift is 2 after the first, so the second is applied at 12.
        // This works only for ascending ranges that do not overlap.
        shift += textLength() - before; // what the text gained, line breaks counted as it counts them
    }
    m_doingFindReplace = wasFindReplace;
}

void TextStamping::undoTextChange(const TextChange &change, bool undoing)
{
    const int L = change.location();
    // The length to take out is that of the side now in the text. For "cat" changed to "tiger",
    // undo removes 5 units and puts back 3, and redo removes 3 and puts back 5.
    const int r = undoing ? change.withLength() : change.replacedLength();
    const StampSlice &slice = undoing ? change.replacedStamps() : change.withStamps();
    const int i = int(slice.count());
    m_stamps->repairToLength(textLength(), now());
    // The check comes before the signal to the anchors, so a refused change leaves text, stamps
    // and anchors alike as they were.
    if (L < 0 || L + r > textLength()) {
        qCWarning(lcNote) << "text change out of range; not applied" << L << r << textLength();
        return;
    }
    emit anchorsMoved(L, r, i);
    ++m_applying;
    QTextCursor cursor(m_text);
    cursor.setPosition(L);
    cursor.setPosition(L + r, QTextCursor::KeepAnchor);
    if (undoing)
        change.insertReplaced(cursor);
    else
        change.insertWith(cursor);
    --m_applying;
    // The recorded stamps return with their text, so undone or redone characters keep their
    // earlier times instead of the current one.
    m_stamps->replace(L, r, slice);
    if (m_stamps->repairToLength(textLength(), now()))
        qCWarning(lcNote) << "undone text did not match its stamps at" << L;
    m_unAutosavedChanges = true;
    emit textLaidOut();
}

void TextStamping::registerTextChange(const TextChange &change, bool typed)
{
    // Comes before the check for a manager, so an open group ends even when there is nowhere to
    // register the change.
    if (!typed)
        endTypingGroup();
    if (!m_undoManager)
        return;
    int group = 0;
    if (typed) {
        if (m_typingGroup == 0)
            m_typingGroup = ++m_lastTypingGroup;
        group = m_typingGroup;
        // Each key restarts the single-shot timer, so the pause is measured from the last key and
        // not from the start of the group.
        m_typingPause->start();
    }
    // The undo manager joins the step to the group's step on top when it continues it.
    m_pushing = true;
    // The stack takes ownership and calls redo() at once, which returns early because the change
    // is already in the text. A command merged into the one below is deleted by the stack, so no
    // pointer to it may be kept.
    m_undoManager->push(new TextChangeCommand(this, change, group));
    m_pushing = false;
}

void TextStamping::onContentsChange(int position, int removed, int added)
{
    if (m_applying > 0)
        return;
    const int len = textLength();
    if (m_stamps->isInStepWith(len))
        return; // an attribute change, or a change already stamped by the routine
    // The reported counts are used only if they account for the new length: 10 stamps with 2
    // removed and 5 added must meet a text of 13 units. Otherwise the place of the change is
    // uncertain, and just the length is repaired. Neither way creates an undo step.
    const int expected = int(m_stamps->count()) - removed + added;
    if (expected == len && position >= 0 && position + removed <= m_stamps->count()) {
        qCWarning(lcNote) << "text changed without stamping; stamping it now at" << position << removed
                          << added;
        emit anchorsMoved(position, removed, added);
        m_stamps->remove(position, removed);
        m_stamps->insertRun(position, added, timecode(), now(), 0, currentUniversalTime());
    } else {
        m_stamps->repairToLength(len, now());
    }
}

int TextStamping::startOfLineForIndex(int index) const
{
    return ListMarkers::startOfLineForIndex(DocumentTextSource(m_text), index);
}

int TextStamping::tabCountForBulletsIsNumberIsLetter(int index, int *number, int *letter) const
{
    return ListMarkers::tabCountForBulletsIsNumberIsLetter(DocumentTextSource(m_text), index, number, letter);
}

namespace {
// The end of the marker of a line whose marker starts at `j` (after the indentation).
int markerEnd(const QTextDocument *doc, int j, int len)
{
    int k = j;
    // The caller has already established that a marker starts at `j`, so whatever is neither a
    // bullet nor a digit is taken for a letter.
    const QChar c = doc->characterAt(k);
    if (c == QChar(0x2022)) {
        ++k;
    } else if (c.unicode() >= '0' && c.unicode() <= '9') {
        // For "12. x" starting at 0, the digits bring k to 2, the period to 3 and the space to 4,
        // where the item's text begins.
        while (k < len && doc->characterAt(k).unicode() >= '0' && doc->characterAt(k).unicode() <= '9')
            ++k;
        ++k; // the period
    } else {
        k += 2; // letter and period
    }
    if (k < len && doc->characterAt(k) == u' ')
        ++k;
    // The steps over the period and the letter are taken without looking, so on a line cut short
    // at the end of the text k can overshoot.
    return std::min(k, len);
}

int lineKind(int width, int number, int letter)
{
    // Negative values mean "absent": a negative width is no list line, and a line with a width but
    // neither letter nor number counts as a bullet.
    if (width < 0)
        return -1;
    if (letter >= 0)
        return ListMarkers::Letter;
    if (number >= 0)
        return ListMarkers::Number;
    return ListMarkers::Bullet;
}
} // namespace

int TextStamping::startList(int kind, int caret)
{
    QTextCursor c(m_text);
    c.setPosition(std::clamp(caret, 0, m_text->characterCount() - 1));
    return startList(kind, caret, c.charFormat());
}

// Works in up to two edits, first taking the present marker away and then putting the new one in.
// Each is registered separately, so turning a bullet into a number takes two undo steps to
// reverse.
int TextStamping::startList(int kind, int caret, const QTextCharFormat &format)
{
    int c = std::clamp(caret, 0, textLength());
    const int S = startOfLineForIndex(c);
    int number = -1;
    int letter = -1;
    const int w = tabCountForBulletsIsNumberIsLetter(c, &number, &letter);
    const int present = lineKind(w, number, letter);
    // lineKind() also answers Bullet for a width of 0 with neither number nor letter, so a bullet
    // is taken as present only when its width is at least 1.
    if (present == ListMarkers::Letter || present == ListMarkers::Number ||
        (present == ListMarkers::Bullet && w >= 1)) {
        int j = S;
        while (j < textLength() && ListMarkers::isBlank(m_text->characterAt(j)))
            ++j;
        const int end = markerEnd(m_text, j, textLength());
        replaceCharactersInRange(S, end - S, QString(), format);
        // With the marker from 10 to 16, a caret at 20 moves to 14, and one inside the marker at
        // 13 goes to the line start at 10.
        c = c >= end ? c - (end - S) : S;
        // Asking for the kind the line already has switches the list off, so the removal was the
        // whole job.
        if (present == kind)
            return c;
    }

    const int P = startOfLineForIndex(S - 1);
    int pn = -1;
    int pl = -1;
    // The first line has none above it; -1 then skips the search for an outer list.
    const int pw = S > 0 ? tabCountForBulletsIsNumberIsLetter(P, &pn, &pl) : -1;
    QString marker;
    if (pw >= 6 && P >= 1) {
        // Rejoin an outer list of the same kind above.
        for (int q = P;;) {
            int qn = -1;
            int ql = -1;
            const int qw = tabCountForBulletsIsNumberIsLetter(q, &qn, &ql);
            if (qw < 1)
                break;
            // Walking upwards, lines indented as far as the one above, or further, are passed
            // over, as are outer lines of another kind. The first shallower line of the wanted
            // kind supplies the indentation and the value to continue from. A line outside any
            // list ends the search.
            if (qw < pw && lineKind(qw, qn, ql) == kind) {
                if (kind == ListMarkers::Bullet)
                    marker = QString(qw, u' ') + QStringLiteral("\u2022 ");
                else if (kind == ListMarkers::Number)
                    marker = QString(qw, u' ') + QString::number(ListMarkers::nextNumber(qn)) +
                             QStringLiteral(". ");
                else
                    marker = QString(qw, u' ') + QString(ListMarkers::nextLetter(ql)) + QStringLiteral(". ");
                break;
            }
            const int above = startOfLineForIndex(q - 1);
            if (above == 0)
                break;
            q = above;
        }
    }
    if (marker.isEmpty()) {
        QString indent;
        if (P > 0 && P < textLength()) {
            // The indentation of the line above is copied with each tab written out as six spaces,
            // so a tab and a space become seven.
            for (int j = P; j < textLength() && ListMarkers::isBlank(m_text->characterAt(j)); ++j)
                indent += m_text->characterAt(j) == u' ' ? QStringLiteral(" ") : QStringLiteral("      ");
        }
        marker = indent + ListMarkers::defaultMarker(ListMarkers::Kind(std::clamp(kind, 0, 2)));
    }
    replaceCharactersInRange(S, 0, marker, format);
    emit textLaidOut();
    // The marker went in at the line start, at or before the caret, so the caret moves by the
    // marker's full length.
    return c + int(marker.size());
}

void TextStamping::addSomeEndlines()
{
    QTextCursor c(m_text);
    c.movePosition(QTextCursor::End);
    addSomeEndlines(c.charFormat());
}

void TextStamping::addSomeEndlines(const QTextCharFormat &format)
{
    qCDebug(lcNote) << "Adding some lines due to bounds change";
    const int L = textLength();
    const QString lines(12, u'\n');
    // The new run is inserted at the text's old length, which is the end of the stamps only if
    // both agree beforehand.
    m_stamps->repairToLength(L, now());
    // Without this the change handler would stamp the empty lines with the current time and report
    // them to the anchors.
    ++m_applying;
    QTextCursor cursor(m_text);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(lines, format);
    --m_applying;
    const int added = textLength() - L;
    m_stamps->insertRun(L, added, -1.0, now(), 0, MakeEmptyUniversalTimecode());
    // Room the page makes for itself is no edit: it is not an undo step, and it neither marks
    // the note edited nor makes it due for a save. The lines are saved with the next real change,
    // and since they only ever go at the end, the positions recorded by undo steps stay valid.
    emit textLaidOut();
}

// Goes around applyEdit(), so no list rules run and the undo record is built here by hand, with
// nothing on its replaced side.
int TextStamping::insertHighlightedText(const QString &string, int position, const QTextCharFormat &format)
{
    const int P = std::clamp(position, 0, textLength());
    const QString plain = withPlainLineBreaks(string);
    QString framed = plain;
    if (P > 0) {
        // For "note" put in after "abc", the frame makes 8 units; directly after a newline the
        // leading breaks are left out and it makes 6. At position 0 the text goes in bare, with 4.
        framed = ListMarkers::isNewline(m_text->characterAt(P - 1))
                     ? plain + QStringLiteral("\n\n")
                     : QStringLiteral("\n\n") + plain + QStringLiteral("\n\n");
    }
    m_stamps->repairToLength(textLength(), now());
    emit anchorsMoved(P, 0, int(framed.size()));
    const int before = textLength();
    ++m_applying;
    QTextCursor cursor(m_text);
    cursor.setPosition(P);
    cursor.insertText(framed, format);
    --m_applying;
    // Measured from the document and not taken from the string, so stamps, undo record and
    // returned position follow what the text really gained.
    const int added = textLength() - before;
    m_stamps->insertRun(P, added, timecode(), now(), 0, currentUniversalTime());
    TextChange change;
    change.setLocation(P);
    change.setWith(fragmentAt(P, added));
    change.setWithStamps(m_stamps->slice(P, added));
    m_unAutosavedChanges = true;
    m_hasEdited = true;
    m_hasContent = true;
    emit edited();
    emit textLaidOut();
    registerTextChange(change);
    return P + added;
}

QString TextStamping::restampExplanation(RestampKind kind)
{
    switch (kind) {
    case RestampKind::Website:
        return tr("Press this button to change the website associated with the selected text to the current "
                  "page.");
    case RestampKind::Page:
        return tr("Press this button to change the location associated with the selected text to the current "
                  "page.");
    case RestampKind::Time:
        return tr("To change the time associated with text, move the playback slider to the time you want, "
                  "select the text, then hit this button to set the time.");
    case RestampKind::None:
        break;
    }
    return {};
}

void TextStamping::restampRange(int location, int length, bool withUniversal)
{
    m_stamps->repairToLength(textLength(), now());
    const int L = std::clamp(location, 0, int(m_stamps->count()));
    // The lower bound L turns a negative length into an empty range: location 5 with length -3
    // gives end = 5 and nothing is stamped.
    const int end = std::clamp(location + length, L, int(m_stamps->count()));
    // The clocks are read once before the loop, so the whole range carries one identical time.
    const double t = timecode();
    const double s = now();
    const UniversalTimecode u = withUniversal ? currentUniversalTime() : UniversalTimecode();
    m_stamps->touch(L, end - L);
    for (int i = L; i < end; ++i) {
        m_stamps->charTimecodes.set(i, t);
        m_stamps->systemTimecodes.set(i, s);
        // The pane positions may be fewer than the times, so this array is checked against its own
        // size.
        if (withUniversal && i < m_stamps->universalTCs.size())
            m_stamps->universalTCs.set(i, u);
    }
    emit textLaidOut();
}
