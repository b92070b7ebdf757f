#include "PageTextSearch.h"

#include <gtest/gtest.h>

TEST(PageTextSearchTest, CompletionsListSuffixesInTextOrder)
{
    const QString text = QStringLiteral("note notes Notebook no");
    EXPECT_EQ(PageTextSearch::completions(text, int(text.size())),
              (QStringList{QStringLiteral("te"), QStringLiteral("tes"), QStringLiteral("tebook")}));
    // Right after a space, and at the very start, there is no prefix.
    EXPECT_TRUE(PageTextSearch::completions(QStringLiteral("note "), 5).isEmpty());
    EXPECT_TRUE(PageTextSearch::completions(text, 0).isEmpty());
    // Punctuation and line breaks cut words; a position past the end is clamped.
    EXPECT_EQ(PageTextSearch::completions(QStringLiteral("alpha,alphabet\nal"), 99),
              (QStringList{QStringLiteral("pha"), QStringLiteral("phabet")}));
}

TEST(PageTextSearchTest, WordRangeForCharacter)
{
    struct Case
    {
        const char *name;
        QString text;
        int index;
        CharacterRange expected;
    } cases[] = {
        {"inside a word", QStringLiteral("one two three"), 5, {4, 3}},
        {"first character", QStringLiteral("one two"), 0, {0, 3}},
        {"on a space", QStringLiteral("one two"), 3, {3, 1}},
        {"on punctuation", QStringLiteral("one, two"), 3, {3, 1}},
        {"past the end", QStringLiteral("one"), 3, {3, 1}},
        // The window of 40 units around the index cuts a longer word at its edge.
        {"long word cut by window", QString(60, QLatin1Char('a')), 30, {10, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageTextSearch::wordRangeForCharacter(c.text, c.index), c.expected);
    }
}

TEST(PageTextSearchTest, SearchStaysInsideItsRangeAndIgnoresCase)
{
    const QString text = QStringLiteral("Alpha beta ALPHA");
    EXPECT_EQ(PageTextSearch::searchForward(text, QStringLiteral("alpha"), 1, int(text.size())),
              (CharacterRange{11, 5}));
    EXPECT_EQ(PageTextSearch::searchForward(text, QStringLiteral("alpha"), 1, 15).location, -1);
    EXPECT_EQ(PageTextSearch::searchBackward(text, QStringLiteral("alpha"), 0, 11), (CharacterRange{0, 5}));
    EXPECT_EQ(PageTextSearch::searchForward(text, QString(), 0, int(text.size())).length, 0);
}
