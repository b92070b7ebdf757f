/*
 * Recognises bullet, number and letter markers at the start of a line, and works out which marker
 * the next line gets or which characters a backspace takes away. Continuation relies on the
 * forward line parser, while the backspace check scans backwards on its own. Nothing here edits
 * the text; callers get strings and ranges to apply.
 */
#include "ListMarkers.h"

#include <QTextDocument>

int DocumentTextSource::length() const
{
    // characterCount() includes the final paragraph separator, so an empty document has length 0.
    return m_document->characterCount() - 1;
}

QChar DocumentTextSource::at(int index) const
{
    return m_document->characterAt(index);
}

bool ListMarkers::isNewline(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

int ListMarkers::startOfLineForIndex(const TextSource &text, int index)
{
    if (index <= 0)
        return 0;
    // The character at index itself is not examined: in "ab\ncd", index 2 gives 0 and index 3
    // gives 3.
    for (int i = std::min(index, text.length()) - 1; i >= 0; --i) {
        if (isNewline(text.at(i)))
            return i + 1;
    }
    return 0;
}

// Returns the indent width, or -1 without a marker. number and letter are written only on a match,
// so callers preset them.
int ListMarkers::tabCountForBulletsIsNumberIsLetter(const TextSource &text, int index, int *number,
                                                    int *letter)
{
    const int length = text.length();
    const int s = startOfLineForIndex(text, index);
    int w = 0;
    int j = s;
    while (j < length && isBlank(text.at(j))) {
        w += text.at(j) == u' ' ? 1 : 5;
        ++j;
    }
    // A character must follow the marker's first one, which also keeps the j + 1 read below in
    // range.
    if (j >= length - 1)
        return -1;
    const QChar c = text.at(j);
    if (c == QChar(0x2022))
        return w;
    if (c.isDigit() && c.unicode() < 128) {
        qint64 value = 0;
        int k = j;
        // A digit beyond kMaxDigits is left for the period test, which then rejects the line.
        while (k < length && k - j < kMaxDigits && text.at(k).unicode() >= '0' &&
               text.at(k).unicode() <= '9') {
            value = std::min<qint64>(value * 10 + (text.at(k).unicode() - '0'), kMaxNumber);
            ++k;
        }
        if (k >= length - 1 || text.at(k) != u'.' || text.at(k + 1) != u' ')
            return -1;
        if (number)
            *number = int(value);
        return w;
    }
    if (c.unicode() >= 'A' && c.unicode() <= 'Z' && text.at(j + 1) == u'.') {
        if (letter)
            *letter = c.unicode();
        return w;
    }
    return -1;
}

QString ListMarkers::continuationMarker(const TextSource &text, int location)
{
    int number = -1;
    int letter = -1;
    // A bullet or a 0 without indent has width 0 and gets no continuation.
    const int w = tabCountForBulletsIsNumberIsLetter(text, location, &number, &letter);
    QString marker;
    if (letter >= 0)
        marker = QString(nextLetter(letter)) + QStringLiteral(". ");
    else if (number > 0) // a line numbered 0 continues as a bullet list
        marker = QString::number(nextNumber(number)) + QStringLiteral(". ");
    else if (w >= 1)
        marker = QStringLiteral("\u2022 ");
    else
        return {};
    return QString(std::max(w, 0), u' ') + marker;
}

QString ListMarkers::defaultMarker(Kind kind)
{
    switch (kind) {
    case Number:
        return QStringLiteral("     1. ");
    case Letter:
        return QStringLiteral("     A. ");
    case Bullet:
    default:
        return QStringLiteral("     \u2022 ");
    }
}

std::optional<ListMarkers::Range> ListMarkers::backspaceMarkerRange(const TextSource &text, int location)
{
    const int length = text.length();
    if (location < 1 || location >= length || text.at(location) != u' ')
        return std::nullopt;
    const QChar before = text.at(location - 1);
    if (before != u'.' && before != QChar(0x2022))
        return std::nullopt;
    int k = location - 2;
    while (k >= 0 && text.at(k).unicode() >= '0' && text.at(k).unicode() <= '9')
        --k;
    if (k < 0)
        return std::nullopt;
    int start = (text.at(k).unicode() >= 'A' && text.at(k).unicode() <= 'Z') ? k : k + 1;
    while (start > 0 && isBlank(text.at(start - 1)))
        --start;
    if (start < 1 || !isNewline(text.at(start - 1)))
        return std::nullopt;
    // For "x\n     1. " with location 9, start moves from 7 back to 2, giving {2, 8}: indent,
    // marker and trailing space.
    return Range{start, location + 1 - start};
}
