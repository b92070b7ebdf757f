#pragma once
#include <QTextCharFormat>
#include <QTextDocumentFragment>

#include "CharacterStamps.h"

// The undo record of one replacement in a note's text: where it starts, the rich text it removed
// and inserted, and the entries of the four stamp arrays it removed and inserted, so that undo and
// redo restore text and stamps together. Each replaced slice has one entry per UTF-16 unit of
// `replaced`, each new slice one per unit of `with`. A plain value, held by the note's undo
// manager; main thread.
class QTextCursor;

class TextChange
{
public:
    int location() const { return m_location; }
    void setLocation(int location) { m_location = location; }

    const QTextDocumentFragment &replaced() const { return m_replaced; }
    void setReplaced(const QTextDocumentFragment &text) { m_replaced = text; }
    // The inserted rich text (built on request when the change inserted plain text).
    QTextDocumentFragment with() const;
    void setWith(const QTextDocumentFragment &text);
    // Plain text inserted with one character format (typing, plain paste): kept as the string
    // itself, so a large paste is not copied into a fragment.
    void setWithPlainText(const QString &text, const QTextCharFormat &format);
    bool withIsEmpty() const { return m_withIsPlain ? m_withPlain.isEmpty() : m_with.isEmpty(); }
    // Puts the inserted (replaced) text in place of the cursor's selection.
    void insertWith(QTextCursor &cursor) const;
    void insertReplaced(QTextCursor &cursor) const;

    const StampColumn<double> &replacedTimecodes() const { return m_replacedStamps.charTimecodes; }
    void setReplacedTimecodes(const StampColumn<double> &v) { m_replacedStamps.charTimecodes = v; }
    const StampColumn<double> &replacedSystemTimecodes() const { return m_replacedStamps.systemTimecodes; }
    void setReplacedSystemTimecodes(const StampColumn<double> &v) { m_replacedStamps.systemTimecodes = v; }
    const StampColumn<int> &replacedHighlighting() const { return m_replacedStamps.highlighting; }
    void setReplacedHighlighting(const StampColumn<int> &v) { m_replacedStamps.highlighting = v; }
    const StampColumn<UniversalTimecode> &replacedUniversal() const { return m_replacedStamps.universalTCs; }
    void setReplacedUniversal(const StampColumn<UniversalTimecode> &v) { m_replacedStamps.universalTCs = v; }

    const StampColumn<double> &withTimecodes() const { return m_withStamps.charTimecodes; }
    void setWithTimecodes(const StampColumn<double> &v) { m_withStamps.charTimecodes = v; }
    const StampColumn<double> &withSystemTimecodes() const { return m_withStamps.systemTimecodes; }
    void setWithSystemTimecodes(const StampColumn<double> &v) { m_withStamps.systemTimecodes = v; }
    const StampColumn<int> &withHighlighting() const { return m_withStamps.highlighting; }
    void setWithHighlighting(const StampColumn<int> &v) { m_withStamps.highlighting = v; }
    const StampColumn<UniversalTimecode> &withUniversal() const { return m_withStamps.universalTCs; }
    void setWithUniversal(const StampColumn<UniversalTimecode> &v) { m_withStamps.universalTCs = v; }

    // The four replaced (new) slices at once.
    const StampSlice &replacedStamps() const { return m_replacedStamps; }
    void setReplacedStamps(const StampSlice &s) { m_replacedStamps = s; }
    const StampSlice &withStamps() const { return m_withStamps; }
    void setWithStamps(const StampSlice &s) { m_withStamps = s; }

    // UTF-16 units removed and inserted (the slices' lengths, equal to the texts' by construction).
    int replacedLength() const { return int(m_replacedStamps.count()); }
    int withLength() const { return int(m_withStamps.count()); }

    // Takes in `next`, an edit made right after this one where this one left off, so that both
    // undo as one: text put in at the end of the inserted text, units deleted from the end of the
    // inserted text, or (when nothing is inserted) units deleted just before or just after the
    // removed text. Texts and slices stay in step. False, with nothing changed, when `next` does
    // not continue this change that way.
    bool absorb(const TextChange &next);

private:
    int m_location = 0;
    QTextDocumentFragment m_replaced;
    QTextDocumentFragment m_with;
    QString m_withPlain;
    QTextCharFormat m_withFormat;
    bool m_withIsPlain = false;
    StampSlice m_replacedStamps;
    StampSlice m_withStamps;
};
