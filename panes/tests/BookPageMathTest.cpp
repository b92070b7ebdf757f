/*
 * Checks the page arithmetic of BookPageMath against tables of cases: the page a time shows, the
 * page a typed number names and the pages that carry ink overlays. Each test walks its table in
 * one loop, with a trace that names the failing row.
 */
#include "BookPageMath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace BookPageMath;

TEST(BookPageMathTest, TimeShowsAPageClampedAndTruncated)
{
    struct Case
    {
        double time;
        int pages;
        std::optional<int> page;
    };
    // Times 200 and 250 both give the last index of 200 pages, 199. A book without pages gives
    // null even for a good time.
    const Case cases[] = {
        {-3, 200, 0},         {250, 200, 199}, {200, 200, 199},      {3.9, 200, 3},
        {12.000034, 200, 12}, {0, 1, 0},       {5, 0, std::nullopt}, {std::nan(""), 10, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " of " << c.pages);
        EXPECT_EQ(pageForTime(c.time, c.pages), c.page);
    }
}

TEST(BookPageMathTest, TypedPageNumbersAreOneBased)
{
    struct Case
    {
        const char *text;
        std::optional<int> page;
    };
    // "999" is index 998, clamped to 199; "0" would be index -1 and becomes 0.
    const Case cases[] = {
        {"12", 11},   {"12\n", 11},          {" 3 ", 2},         {"0", 0}, {"-4", 0},
        {"999", 199}, {"abc", std::nullopt}, {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pageForFieldText(QString::fromUtf8(c.text), 200), c.page);
    }
}

TEST(BookPageMathTest, OverlaysArePlacedNearTheCurrentPage)
{
    struct Case
    {
        const char *name;
        DisplayMode mode;
        int current;
        int pages;
        bool printing;
        PageWindow window;
    };
    // The end is exclusive: page 25 runs from 25 - 10 = 15 to 25 + 9 + 1 = 35. Near the ends of
    // the book the window is cut, not shifted.
    const Case cases[] = {
        {"continuous middle", SinglePageContinuous, 25, 100, false, {15, 35}},
        {"continuous start", SinglePageContinuous, 3, 100, false, {0, 13}},
        {"continuous end", TwoUpContinuous, 98, 100, false, {88, 100}},
        {"single", SinglePage, 6, 100, false, {6, 7}},
        {"two-up even", TwoUp, 6, 100, false, {6, 8}},
        {"two-up odd", TwoUp, 7, 100, false, {6, 8}},
        {"two-up last of seven", TwoUp, 6, 7, false, {6, 7}},
        {"printing", SinglePage, 6, 7, true, {0, 7}},
        {"no pages", SinglePage, 0, 0, false, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PageWindow w = overlayWindow(c.mode, c.current, c.pages, c.printing);
        EXPECT_EQ(w.first, c.window.first);
        EXPECT_EQ(w.last, c.window.last);
    }
}
