/*
 * Checks how list markers (numbers, capital letters, bullets) are continued by Return, removed by
 * backspace and toggled by the list commands. The editing tests build a small note, change it
 * through TextStamping, and compare the resulting text, often with the returned caret as well.
 * Several also check that the character stamps still match the text length, since text and stamps
 * have to change together. The last test calls the marker parser directly on plain strings.
 */
#include "ListMarkers.h"

#include <QTextDocument>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "TextStamping.h"

namespace {

struct ListNote
{
    QTextDocument doc;
    CharacterStamps stamps;
    QUndoStack undo;
    // Declared last because it holds pointers to the members above, so it is destroyed before
    // them.
    TextStamping stamping{&doc, &stamps};
    explicit ListNote(const QString &text)
    {
        {
            // The starting text goes in under a scoped direct change, and the stamps are then
            // seeded by hand to its length. The undo stack is attached only afterwards, so the
            // tests count just their own edits.
            TextStamping::DirectChange direct(&stamping);
            doc.setPlainText(text);
        }
        stamps.seed(text.size(), 0.0);
        stamping.setUndoManager(&undo);
        stamping.setTimecodeSource([] { return 4.0; });
    }
    QString text() const { return doc.toPlainText(); }
    int type(int at, const QString &s)
    {
        return stamping.replaceCharactersInRange(at, 0, s, QTextCharFormat());
    }
    // `at` is the index of the character being deleted, so the caret a user would see sits at `at
    // + 1`.
    int backspace(int at) { return stamping.replaceCharactersInRange(at, 1, QString(), QTextCharFormat()); }
};

struct ReturnCase
{
    const char *name;
    QString line;
    QString newLine; // what the new line starts with
};

class ListReturnTest : public testing::TestWithParam<ReturnCase>
{
};

TEST_P(ListReturnTest, ContinuesTheList)
{
    const ReturnCase &c = GetParam();
    // The leading line keeps the tested line from being the first in the text, where markers can
    // be treated differently.
    ListNote n("intro\n" + c.line);
    const int caret = n.type(int(n.text().size()), "\n");
    EXPECT_EQ(n.text(), "intro\n" + c.line + "\n" + c.newLine);
    EXPECT_EQ(caret, int(n.text().size()));
    EXPECT_TRUE(n.stamps.isInStepWith(n.text().size()));
}

// Numbers stop at 2147483647, the largest 32-bit int, instead of overflowing, and Z wraps to A.
// The row names become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lists, ListReturnTest,
    testing::Values(ReturnCase{"Number", "     3. word", "     4. "},
                    ReturnCase{"LetterZWrapsToA", "  Z. word", "  A. "},
                    ReturnCase{"IndentedBullet", "  \u2022 word", "  \u2022 "},
                    ReturnCase{"UnindentedBulletGetsNothing", "\u2022 word", ""},
                    ReturnCase{"NumberZeroIndentedGetsABullet", "     0. word", "     \u2022 "},
                    ReturnCase{"PlainLineGetsNothing", "word", ""},
                    ReturnCase{"HugeNumberSaturates", "  99999999999999999999999. x", "  2147483647. "},
                    ReturnCase{"MaxNumberStaysMax", " 2147483647. x", " 2147483647. "}),
    [](const testing::TestParamInfo<ReturnCase> &row) { return std::string(row.param.name); });

TEST(ListMarkersTest, ReturnIsTwoUndoStepsWithTheNewlineInFront)
{
    ListNote n("x\n     3. word");
    n.type(14, "\n");
    EXPECT_EQ(n.undo.count(), 2);
    n.undo.undo();
    // The first undo takes back only the newline, which leaves the new marker stuck to the old
    // line; the second removes the marker.
    EXPECT_EQ(n.text(), "x\n     3. word     4. ");
    n.undo.undo();
    EXPECT_EQ(n.text(), "x\n     3. word");
    EXPECT_TRUE(n.stamps.isInStepWith(14));
}

TEST(ListMarkersTest, BackspaceAfterMarkerRemovesItWithItsIndentation)
{
    ListNote n("x\n     12. ");
    const int caret = n.backspace(10); // the space after "12."
    EXPECT_EQ(n.text(), "x\n");
    // The five spaces, "12." and the trailing space all go, so the caret lands at 2, right after
    // the newline.
    EXPECT_EQ(caret, 2);
    EXPECT_TRUE(n.stamps.isInStepWith(2));
    n.undo.undo();
    EXPECT_EQ(n.text(), "x\n     12. ");
    EXPECT_TRUE(n.stamps.isInStepWith(11));
}

TEST(ListMarkersTest, BackspaceRuleAppliesOnlyToRealMarkers)
{
    // In the first three cases only the single space is deleted: a small letter is no marker, the
    // first line is exempt, and text stands before the number. The last two are real markers and
    // vanish whole.
    struct Case
    {
        const char *name;
        QString text;
        int at;
        QString after;
    } cases[] = {
        {"SmallLetter", "x\n   a. ", 7, "x\n   a."},
        {"FirstLine", "  \u2022 ", 3, "  \u2022"},
        {"TextBeforeMarker", "x\nab 1. ", 7, "x\nab 1."},
        {"Bullet", "x\n \u2022 ", 4, "x\n"},
        {"Letter", "x\nQ. ", 4, "x\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListNote n(c.text);
        n.backspace(c.at);
        EXPECT_EQ(n.text(), c.after);
        EXPECT_TRUE(n.stamps.isInStepWith(n.text().size()));
    }
}

TEST(ListMarkersTest, NumberButtonStartsAndStopsAList)
{
    ListNote n("plain\nline");
    int caret = n.stamping.startList(ListMarkers::Number, 8, QTextCharFormat());
    EXPECT_EQ(n.text(), "plain\n     1. line");
    // The marker "     1. " is 8 characters long, so a caret at 8 moves to 16; removing it brings
    // the caret back.
    EXPECT_EQ(caret, 16);
    caret = n.stamping.startList(ListMarkers::Number, caret, QTextCharFormat());
    EXPECT_EQ(n.text(), "plain\nline");
    EXPECT_EQ(caret, 8);
    EXPECT_TRUE(n.stamps.isInStepWith(10));
}

TEST(ListMarkersTest, OtherButtonSwapsTheMarker)
{
    ListNote n("plain\n     1. line");
    n.stamping.startList(ListMarkers::Letter, 15, QTextCharFormat());
    EXPECT_EQ(n.text(), "plain\n     A. line");
}

TEST(ListMarkersTest, NumberButtonRejoinsAnOuterList)
{
    // The search upward passes the deeper bullet and finds "1." at the outer indentation, so the
    // new line becomes 2.
    const QString above = "top\n     1. one\n          \u2022 sub\n";
    ListNote n(above + "next");
    n.stamping.startList(ListMarkers::Number, int(above.size()), QTextCharFormat());
    EXPECT_EQ(n.text(), above + "     2. next");

    // The numbered line is the text's first line: the search does not reach it.
    const QString first = "     1. one\n          \u2022 sub\n";
    ListNote m(first + "next");
    m.stamping.startList(ListMarkers::Number, int(first.size()), QTextCharFormat());
    EXPECT_EQ(m.text(), first + "               1. next");
}

TEST(ListMarkersTest, ReadsMarkersAndLineStarts)
{
    const QString text = "ab\n\t 7. x\nB. y";
    StringTextSource src(text);
    EXPECT_EQ(ListMarkers::startOfLineForIndex(src, 0), 0);
    EXPECT_EQ(ListMarkers::startOfLineForIndex(src, 3), 3);
    EXPECT_EQ(ListMarkers::startOfLineForIndex(src, 5), 3);
    int number = -1, letter = -1;
    // The tab counts as five columns and the space as one, giving 6. The letter output stays
    // untouched when a number is found.
    EXPECT_EQ(ListMarkers::tabCountForBulletsIsNumberIsLetter(src, 5, &number, &letter), 6);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(letter, -1);
    number = -1;
    // Index 12 is the space after "B."; a result of 0 means a marker without indentation, while -1
    // means no marker.
    EXPECT_EQ(ListMarkers::tabCountForBulletsIsNumberIsLetter(src, 12, &number, &letter), 0);
    EXPECT_EQ(letter, 'B');
    EXPECT_EQ(ListMarkers::tabCountForBulletsIsNumberIsLetter(src, 1, &number, &letter), -1);
    // A marker at the very end of the text is no marker.
    const QString tail = "x\n3.";
    EXPECT_EQ(ListMarkers::tabCountForBulletsIsNumberIsLetter(StringTextSource(tail), 3, nullptr, nullptr),
              -1);
}

} // namespace
