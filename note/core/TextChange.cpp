#include "TextChange.h"

#include <QTextCursor>
#include <QTextDocument>
#include <optional>

QTextDocumentFragment TextChange::with() const
{
    if (!m_withIsPlain)
        return m_with;
    if (m_withPlain.isEmpty())
        return {};
    QTextDocument scratch;
    QTextCursor(&scratch).insertText(m_withPlain, m_withFormat);
    return QTextDocumentFragment(&scratch);
}

void TextChange::setWith(const QTextDocumentFragment &text)
{
    m_with = text;
    m_withPlain.clear();
    m_withIsPlain = false;
}

void TextChange::setWithPlainText(const QString &text, const QTextCharFormat &format)
{
    m_with = QTextDocumentFragment();
    m_withPlain = text;
    m_withFormat = format;
    m_withIsPlain = true;
}

void TextChange::insertWith(QTextCursor &cursor) const
{
    if (withIsEmpty())
        cursor.removeSelectedText();
    else if (m_withIsPlain)
        cursor.insertText(m_withPlain, m_withFormat);
    else
        cursor.insertFragment(m_with);
}

void TextChange::insertReplaced(QTextCursor &cursor) const
{
    if (m_replaced.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertFragment(m_replaced);
}

namespace {
// Universal entries are kept only while every unit has one (universal mode); a slice without
// them puts empty records back.
bool hasUniversal(const StampSlice &slice)
{
    return slice.universalTCs.size() == slice.count();
}

void appendSlice(StampSlice &to, const StampSlice &from)
{
    const bool universal = hasUniversal(to) && hasUniversal(from);
    to.charTimecodes += from.charTimecodes;
    to.systemTimecodes += from.systemTimecodes;
    to.highlighting += from.highlighting;
    if (universal)
        to.universalTCs += from.universalTCs;
    else
        to.universalTCs.clear();
}

void chopSlice(StampSlice &slice, qsizetype n)
{
    if (hasUniversal(slice))
        slice.universalTCs.resize(slice.count() - n);
    else
        slice.universalTCs.clear();
    slice.charTimecodes.resize(slice.charTimecodes.size() - n);
    slice.systemTimecodes.resize(slice.systemTimecodes.size() - n);
    slice.highlighting.resize(slice.highlighting.size() - n);
}

// The rich text of `first` followed by `second`; nullopt when the result would not hold exactly
// `units` UTF-16 units (the slices must stay in step with it).
std::optional<QTextDocumentFragment> joined(const QTextDocumentFragment &first,
                                            const QTextDocumentFragment &second, int units)
{
    QTextDocument scratch;
    QTextCursor cursor(&scratch);
    if (!first.isEmpty())
        cursor.insertFragment(first);
    if (!second.isEmpty())
        cursor.insertFragment(second);
    if (scratch.characterCount() - 1 != units)
        return std::nullopt;
    return units == 0 ? QTextDocumentFragment() : QTextDocumentFragment(&scratch);
}

// The rich text of `text` without its last `n` units (`units` in all); nullopt as above.
std::optional<QTextDocumentFragment> chopped(const QTextDocumentFragment &text, int units, int n)
{
    QTextDocument scratch;
    QTextCursor cursor(&scratch);
    cursor.insertFragment(text);
    if (scratch.characterCount() - 1 != units)
        return std::nullopt;
    cursor.setPosition(units - n);
    cursor.setPosition(units, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    return units == n ? QTextDocumentFragment() : QTextDocumentFragment(&scratch);
}
} // namespace

bool TextChange::absorb(const TextChange &next)
{
    const int end = m_location + withLength();
    const int added = next.withLength();
    const int removed = next.replacedLength();

    // Put in where the inserted text ends.
    if (removed == 0 && added > 0 && next.location() == end) {
        if (m_withIsPlain && next.m_withIsPlain && m_withFormat == next.m_withFormat) {
            m_withPlain += next.m_withPlain;
        } else {
            auto text = joined(with(), next.with(), withLength() + added);
            if (!text)
                return false;
            setWith(*text);
        }
        appendSlice(m_withStamps, next.m_withStamps);
        return true;
    }

    // Deleted from the end of the inserted text (Backspace over what was just typed).
    if (added == 0 && removed > 0 && removed <= withLength() && next.location() + removed == end) {
        if (m_withIsPlain) {
            m_withPlain.chop(removed);
        } else {
            auto text = chopped(m_with, withLength(), removed);
            if (!text)
                return false;
            setWith(*text);
        }
        chopSlice(m_withStamps, removed);
        return true;
    }

    // Nothing inserted: deleted just before (Backspace) or just after (Delete) the removed text.
    if (withLength() == 0 && added == 0 && removed > 0) {
        const bool before = next.location() + removed == m_location;
        const bool after = next.location() == m_location;
        if (!before && !after)
            return false;
        auto text = before ? joined(next.m_replaced, m_replaced, replacedLength() + removed)
                           : joined(m_replaced, next.m_replaced, replacedLength() + removed);
        if (!text)
            return false;
        m_replaced = *text;
        if (before) {
            StampSlice slice = next.m_replacedStamps;
            appendSlice(slice, m_replacedStamps);
            m_replacedStamps = slice;
            m_location = next.location();
        } else {
            appendSlice(m_replacedStamps, next.m_replacedStamps);
        }
        return true;
    }
    return false;
}
