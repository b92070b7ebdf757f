/*
 * Checks the arithmetic that sizes a note window and places its parts, using plain numbers and no
 * widgets. The rule tests run tables of cases through one function, while the container tests fill
 * a ContainerInput, pass it to layOutContainer and compare the frames that come back. Those frames
 * count y upwards from the bottom, so the header band has the largest y, and toWidget flips them
 * into widget coordinates. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "NoteWindowLayout.h"

namespace L = NoteWindowLayout;

TEST(NoteWindowLayoutTest, WindowWidthRules)
{
    struct Case
    {
        const char *name;
        int proposed;
        // Wrapping wins over both minimums and ignores the proposed width: 300 and 1200 both give
        // 783, even side by side, where 765 would otherwise be the floor.
        bool wrap;
        bool sideBySide;
        int width;
    } cases[] = {
        {"narrowed below the minimum", 400, false, false, 605},
        {"minimum itself", 605, false, false, 605},
        {"wide enough", 900, false, false, 900},
        {"side by side keeps 765", 700, false, true, 765},
        {"side by side wide", 1200, false, true, 1200},
        {"wrapping to the page", 1200, true, false, 783},
        {"wrapping while narrow", 300, true, false, 783},
        {"wrapping side by side", 300, true, true, 783},
    };
    for (const Case &c : cases) {
        // Puts the row's name into failure messages, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        const QSize answer = L::windowWillResizeToSize(QSize(c.proposed, 640), c.wrap, c.sideBySide);
        EXPECT_EQ(answer.width(), c.width);
        // The width rules must pass the proposed height through untouched.
        EXPECT_EQ(answer.height(), 640);
    }
}

// The expected heights add up: 42 as the base, 44 more for audio bars and 35 more below a width of
// 600, so narrow audio bars give 42 + 44 + 35 = 121. Exactly 600 still counts as wide. Hiding the
// bars cancels the 44, and the page counter replaces the whole sum with a flat 79.
TEST(NoteWindowLayoutTest, HeaderBandHeights)
{
    struct Case
    {
        const char *name;
        double width;
        bool audio, hideBars, pageCounter;
        int height;
    } cases[] = {
        {"no bars", 700, false, false, false, 42},
        {"no bars, narrow", 599, false, false, false, 77},
        {"audio bars", 700, true, false, false, 86},
        {"audio bars, narrow", 500, true, false, false, 121},
        {"audio bars at exactly 600", 600, true, false, false, 86},
        {"text only", 700, true, true, false, 42},
        {"text only, narrow", 500, true, true, false, 77},
        {"page counter", 700, true, false, true, 79},
        {"page counter, narrow", 500, false, false, true, 79},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(L::headerSize(c.width, c.audio, c.hideBars, c.pageCounter), c.height);
    }
}

// The position is the pane's extent, and the page gets the rest of the length. Side by side the
// pane keeps 440 and the page 500, so 700 of 1000 is pulled back to 500; stacked, the minimums are
// 320 and 200. A position of 0 is exempt, as it means a collapsed pane.
TEST(NoteWindowLayoutTest, DividerDragsAreConstrained)
{
    struct Case
    {
        const char *name;
        bool sideBySide;
        double length;
        // The page collapses at the far edge only when there are two subviews; with one, 990 is
        // clamped to 500 like any other drag.
        int subviews;
        // The 20-point margin is strict: 985 leaves 15 and snaps to 1000, while 980 leaves exactly
        // 20 and falls back to the page's minimum.
        double proposed;
        double answer;
        bool pageCollapsed;
    } cases[] = {
        {"pane narrower than 440", true, 1000, 2, 300, 440, false},
        {"pane collapsed stays at 0", true, 1000, 2, 0, 0, false},
        {"page keeps 500", true, 1000, 2, 700, 500, false},
        {"room for both", true, 1200, 2, 600, 600, false},
        {"within 20 of the right edge", true, 1000, 2, 985, 1000, true},
        {"just outside the margin", true, 1000, 2, 980, 500, false},
        {"edge with one subview only", true, 1000, 1, 990, 500, false},
        {"stacked pane below 320", false, 800, 2, 100, 320, false},
        {"stacked pane collapsed", false, 800, 2, 0, 0, false},
        {"stacked page keeps 200", false, 800, 2, 700, 600, false},
        {"stacked bottom edge", false, 800, 2, 790, 800, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const L::SplitAnswer a = L::constrainSplitPosition(c.sideBySide, c.length, c.subviews, c.proposed);
        EXPECT_DOUBLE_EQ(a.position, c.answer);
        EXPECT_EQ(a.pageCollapsed, c.pageCollapsed);
    }
}

TEST(NoteWindowLayoutTest, ArrangementSwitchCarriesThePageShare)
{
    EXPECT_EQ(L::widthForSideBySide(900, false), 1090);
    // The flag keeps the width at 900, which is otherwise widened to 1090.
    EXPECT_EQ(L::widthForSideBySide(900, true), 900);
    EXPECT_EQ(L::widthForSideBySide(1200, false), 1200);
    // Stacked with the page 60 % of the window's height: the pane gets 40 % of the width.
    EXPECT_DOUBLE_EQ(L::dividerForSideBySide(420, 700, 1090), 0.4 * 1090);
    // Side by side with the page 75 % of the width: the pane gets a quarter of the height.
    EXPECT_DOUBLE_EQ(L::dividerForStacked(750, 1000, 800), 200);
    // A new pane's divider goes at three quarters of the length: 0.75 * 1090 = 817.5.
    EXPECT_DOUBLE_EQ(L::dividerForNewPane(1090), 817.5);
}

// The caret goes just past the first line feed after the last written character. In the second row
// the text ends at 8, so the caret lands on 9, although the string runs to 11. Without a line feed
// there it stays at the end of the text. The 28 empty lines of a new note are a special case that
// gives 0, whereas three empty lines give 1.
TEST(NoteWindowLayoutTest, CaretAfterLoading)
{
    struct Case
    {
        const char *name;
        QString text;
        int caret;
    } cases[] = {
        {"new note's 28 empty lines", QString(28, QLatin1Char('\n')), 0},
        {"line after the written text", QStringLiteral("abc\n\nxyz\n\n\n"), 9},
        {"exactly two line feeds after", QStringLiteral("abc\n\n"), 4},
        {"one line feed after", QStringLiteral("abc\n"), 4},
        {"nothing after", QStringLiteral("abc"), 3},
        {"empty text", QString(), 0},
        {"a few empty lines only", QStringLiteral("\n\n\n"), 1},
        {"one line feed only", QStringLiteral("\n"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int caret = L::caretAfterLoading(c.text);
        EXPECT_EQ(caret, c.caret);
        EXPECT_GE(caret, 0);
        // A caret beyond the text's length would not be a valid cursor position.
        EXPECT_LE(caret, c.text.size());
    }
}

TEST(NoteWindowLayoutTest, ContainerFramesOfAWideAudioNote)
{
    L::ContainerInput in;
    in.width = 768;
    in.height = 700;
    in.playText = QRectF(0, 22, 768, 800);
    const L::ContainerFrames f = L::layOutContainer(in);
    EXPECT_EQ(f.headerSize, 86);
    EXPECT_TRUE(f.playTextResized);
    // The page is 15 narrower than the container: 768 - 15 = 753. The incoming 768 therefore had
    // to change, which playTextResized reports.
    EXPECT_EQ(f.playText.width(), 753);
    EXPECT_EQ(f.sv, QRectF(0, 0, 768, 700 - 86));
    EXPECT_EQ(f.audio, QRectF(0, 700 - 86, 768, 86));
    EXPECT_EQ(f.bg.height(), f.playText.height() + 22);
    EXPECT_EQ(f.text, QRectF(53, 16, 753 - 56, f.playText.height()));
    // One control row in the band, 7 points above its bottom.
    EXPECT_EQ(f.paperType, QRectF(6, 614 + 7, 195, 30));
    // The left group is spaced 3 apart: 6 + 195 + 3 = 204, then 204 + 41 + 3 = 248.
    EXPECT_EQ(f.clock, QRectF(204, 621, 41, 30));
    EXPECT_EQ(f.symbolInserter, QRectF(248, 621, 41, 30));
    EXPECT_EQ(f.playModes, QRectF(768 - 195, 621, 190, 30));
    EXPECT_EQ(f.bulletPoint, QRectF(768 - 195 - 119, 621, 114, 30));
    // The page always reaches 22 below the visible part of the scroll view.
    EXPECT_EQ(f.textMinimumHeight, 614 + 22);
    // Zero means no growth is needed, since the page's 800 already exceeds 636.
    EXPECT_EQ(f.pageMinimumHeight, 0);
}

TEST(NoteWindowLayoutTest, NarrowPageTakesASecondControlRow)
{
    L::ContainerInput in;
    in.width = 580;
    in.height = 700;
    in.playText = QRectF(0, 22, 565, 300);
    const L::ContainerFrames f = L::layOutContainer(in);
    EXPECT_EQ(f.headerSize, 121);
    // The incoming 565 is already 580 - 15, so the width needs no change.
    EXPECT_FALSE(f.playTextResized);
    const double audioY = 700 - 121;
    // With y counting upwards, the left group moves to the upper row at 621, while the tool modes
    // and bullet control stay in the lower row at 585.
    EXPECT_EQ(f.paperType.y(), audioY + 7 + 35);
    EXPECT_EQ(f.symbolInserter.y(), audioY + 42);
    EXPECT_EQ(f.playModes.y(), audioY + 6);
    EXPECT_EQ(f.bulletPoint.y(), audioY + 6);
    // A short page grows to the scroll view's height plus 22.
    EXPECT_EQ(f.pageMinimumHeight, 700 - 121 + 22);
    EXPECT_EQ(f.playText.height(), 700 - 121 + 22);
}

TEST(NoteWindowLayoutTest, PageCounterAndFindRow)
{
    L::ContainerInput in;
    in.width = 700;
    in.height = 600;
    in.playText = QRectF(0, 22, 685, 2000);
    in.showPageCounter = true;
    in.showingFind = true;
    const L::ContainerFrames f = L::layOutContainer(in);
    EXPECT_EQ(f.headerSize, 79);
    // The 40-point counter lies in the 79-point band, 4 points below its top.
    EXPECT_EQ(f.pageCounter, QRectF(0, 600 - 44, 700, 40));
    // QRectF::bottom() is y plus height, which is the upper edge in these coordinates: 556 + 40 =
    // 596.
    EXPECT_EQ(f.pageCounter.bottom(), 600 - 4);
    // The find row takes 24 from the page: 600 - 79 - 24 = 497.
    EXPECT_EQ(f.sv.height(), 600 - 79 - 24);
    EXPECT_EQ(f.search, QRectF(4, 600 - 79 - 20, 700 - 100, 24));
    EXPECT_EQ(f.findNext, QRectF(600, 600 - 79 - 21, 96, 24));

    // Without the counter the band is the bars' again and nothing is left for the counter.
    in.showPageCounter = false;
    in.showingFind = false;
    const L::ContainerFrames g = L::layOutContainer(in);
    EXPECT_EQ(g.headerSize, 86);
    EXPECT_TRUE(g.pageCounter.isEmpty());
    EXPECT_EQ(g.sv.height() + g.audio.height(), 600);
}

// The bars' notices take their band from the page: under the header, above the find row, and the
// page shorter by as much.
TEST(NoteWindowLayoutTest, NoticesTakeTheirRoomFromThePage)
{
    L::ContainerInput in;
    in.width = 700;
    in.height = 600;
    in.playText = QRectF(0, 22, 685, 2000);
    in.showingFind = true;
    in.noticeHeight = 90;
    const L::ContainerFrames f = L::layOutContainer(in);
    EXPECT_EQ(f.notices, QRectF(0, 600 - 86 - 90, 700, 90));
    EXPECT_EQ(f.sv.height(), 600 - 86 - 90 - 24);
    // The find row's upper edge laps 4 points over the notices: 404 + 24 = 428, against a notice
    // band starting at 424.
    EXPECT_EQ(f.search.top() + 24, f.notices.top() + 4);
    EXPECT_LE(f.sv.bottom(), f.search.top() + 4);

    in.noticeHeight = 0;
    EXPECT_TRUE(L::layOutContainer(in).notices.isEmpty());
}

TEST(NoteWindowLayoutTest, LentToolModesAreNotPlaced)
{
    L::ContainerInput in;
    in.width = 800;
    in.height = 600;
    in.playText = QRectF(0, 22, 785, 900);
    in.playModesLent = true;
    const L::ContainerFrames f = L::layOutContainer(in);
    EXPECT_TRUE(f.playModes.isEmpty());
    // The bullet control keeps its place at 486, as if the lent tool modes still filled their slot
    // at 605.
    EXPECT_EQ(f.bulletPoint.x(), 800 - 195 - 119);
}

TEST(NoteWindowLayoutTest, StoredFramesFlipAtTheWidgetEdge)
{
    // The flipped y is the height minus the frame's upper edge: 700 - (614 + 86) = 0 for the band,
    // and 700 - 614 = 86 for the page below it.
    EXPECT_EQ(L::toWidget(QRectF(0, 614, 768, 86), 700), QRect(0, 0, 768, 86));
    EXPECT_EQ(L::toWidget(QRectF(0, 0, 768, 614), 700), QRect(0, 86, 768, 614));
}
