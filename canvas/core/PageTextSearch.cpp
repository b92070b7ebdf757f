/*
 * Answers text questions on plain strings, by UTF-16 index. The searches clamp their range to the
 * text first. Completions cut words with isSeparator, while the word lookup uses Qt's Unicode word
 * boundaries, so the two can disagree on where a word ends.
 */
#include "PageTextSearch.h"

#include <QTextBoundaryFinder>
#include <algorithm>

CharacterRange PageTextSearch::searchForward(const QString &text, const QString &needle, int from, int to)
{
    const int n = int(needle.size());
    from = std::max(0, from);
    to = std::min(int(text.size()), to);
    if (n == 0 || from + n > to)
        return {-1, 0};
    const int i = int(text.indexOf(needle, from, Qt::CaseInsensitive));
    // indexOf knows nothing of `to`. If the first match runs past it, each later one does too, so
    // there is no need to look on.
    if (i < 0 || i + n > to)
        return {-1, 0};
    return {i, n};
}

CharacterRange PageTextSearch::searchBackward(const QString &text, const QString &needle, int from, int to)
{
    const int n = int(needle.size());
    from = std::max(0, from);
    to = std::min(int(text.size()), to);
    if (n == 0 || from + n > to)
        return {-1, 0};
    // Starts at the last index from which a match still ends by `to`: 7 for to = 10 and n = 3. The
    // check above keeps it from going negative, which Qt would count from the end.
    const int i = int(text.lastIndexOf(needle, to - n, Qt::CaseInsensitive));
    if (i < from)
        return {-1, 0};
    return {i, n};
}

bool PageTextSearch::isSeparator(QChar c)
{
    return c.isSpace() || c.isPunct() || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

QStringList PageTextSearch::completions(const QString &text, int position)
{
    position = std::clamp(position, 0, int(text.size()));
    int start = position;
    while (start > 0 && !isSeparator(text.at(start - 1)))
        --start;
    const QString prefix = text.mid(start, position - start);
    QStringList out;
    if (prefix.isEmpty())
        return out;
    int i = 0;
    const int len = int(text.size());
    while (i < len) {
        while (i < len && isSeparator(text.at(i)))
            ++i;
        const int w = i;
        while (i < len && !isSeparator(text.at(i)))
            ++i;
        const int wordLength = i - w;
        // In "note notebook no" with the position at the end, the prefix "no" gives "te" and
        // "tebook"; the length test leaves out "no" itself. Repeated words are listed again.
        if (wordLength > prefix.size() &&
            QStringView(text).mid(w, wordLength).startsWith(prefix, Qt::CaseInsensitive))
            out << text.mid(w + prefix.size(), wordLength - prefix.size());
    }
    return out;
}

CharacterRange PageTextSearch::wordRangeForCharacter(const QString &text, int index)
{
    const int len = int(text.size());
    // Index 50 in a text of 60 gives start 30 and length 30.
    const int start = std::max(index, 20) - 20;
    const int length = std::max(index, 20) + 20 > len ? len - start : 40;
    if (index < 0 || index >= len || length <= 0)
        return {index, 1};
    const QString window = text.mid(start, length);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, window);
    int wordStart = -1;
    for (qsizetype b = finder.position(); b >= 0; b = finder.toNextBoundary()) {
        const auto reasons = finder.boundaryReasons();
        // The end is handled before the start, since one boundary can close a word and open the
        // next.
        if (wordStart >= 0 && (reasons & QTextBoundaryFinder::EndOfItem)) {
            if (index >= start + wordStart && index < start + b)
                return {start + wordStart, int(b) - wordStart};
            wordStart = -1;
        }
        if (reasons & QTextBoundaryFinder::StartOfItem)
            wordStart = int(b);
    }
    return {index, 1};
}
