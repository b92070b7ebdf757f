#pragma once
#include <QString>
#include <QStringList>

#include "CharacterRange.h"

// Text questions of the page text view that need no layout: case-insensitive search inside a
// range, word completions and the word around a character. Stateless; any thread.
class PageTextSearch
{
public:
    // First case-insensitive match of `needle` lying wholly inside [from, to); {-1, 0} when none
    // (also for an empty needle).
    static CharacterRange searchForward(const QString &text, const QString &needle, int from, int to);
    // Last such match inside [from, to).
    static CharacterRange searchBackward(const QString &text, const QString &needle, int from, int to);

    // Suffixes completing the word that ends at `position`: for every word of the text, in text
    // order, that starts with that prefix (case-insensitive) and is longer than it. Words are cut
    // at whitespace, line breaks and punctuation. Empty when no prefix precedes the position.
    static QStringList completions(const QString &text, int position);

    // The word containing `index`, looked for in a window of 40 units around it (words are cut at
    // the window's edges); {index, 1} when the index is on no word.
    static CharacterRange wordRangeForCharacter(const QString &text, int index);

    static bool isSeparator(QChar c);
};
