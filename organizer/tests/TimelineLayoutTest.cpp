/*
 * Checks the timeline's layout arithmetic through static functions that take plain numbers and
 * return positions, so no widget is needed. Times are seconds, and heights are measured upward
 * from the bottom, with later dates higher up. The tests cover the placing of item buttons, the
 * least height for a given zoom and time span, the choice of day marks that get a tick or a label,
 * and the fitting of label text to a pixel width. Several expected values tie these together,
 * since the heights passed to one function are ones another must return.
 */
#include "TimelineLayout.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QTimeZone>

#include "StringDrawing.h"

#include <gtest/gtest.h>

namespace {

const double Day = 86400;

// Local midnight of a calendar day, in seconds since 2001 shifted by g as the model keeps it.
double dayStart(QDate date)
{
    // Reading the date as UTC keeps every day exactly 86400 seconds long, with no daylight saving
    // jumps. For 10 January 2024 this gives 1704844800 - 978307200 = 726537600.
    return QDateTime(date, QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - 978307200.0;
}

TEST(TimelineLayoutTest, ButtonsFollowDatesWithoutOverlapping)
{
    struct Case
    {
        const char *name;
        std::vector<double> dates;
        double height;
    };
    const double start = 0, end = 10 * Day;
    // Within each case the dates run from latest to earliest or are equal, matching the downward
    // order of the buttons checked below.
    const Case cases[] = {
        {"all on one date", {5 * Day, 5 * Day, 5 * Day, 5 * Day}, 500},
        {"one item", {0.1 * Day}, 300},
        {"twenty on one day", std::vector<double>(20, 9 * Day), 540},
        {"spread out", {9 * Day, 6 * Day, 3 * Day, 0}, 800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = TimelineLayout::placeList(c.dates, start, end, c.height, 0);
        // The loop indexes both lists with the same i and front() needs an element, so a wrong
        // size has to end the test.
        ASSERT_EQ(placed.size(), c.dates.size());
        EXPECT_LE(placed.front().centre, c.height);
        for (size_t i = 0; i < placed.size(); ++i) {
            // Each button must leave room for those after it. With four items the first stays at
            // or above 4.5 * 24 = 108 and the last at or above 1.5 * 24 = 36. The 1e-9 absorbs
            // rounding.
            EXPECT_GE(placed[i].centre, (c.dates.size() - i + 0.5) * 24 - 1e-9);
            if (i > 0) {
                EXPECT_LE(placed[i].centre, placed[i - 1].centre - 24 + 1e-9);
            }
        }
    }
    // Equal dates stack downward from the date's place, 24 apart.
    const auto same = TimelineLayout::placeList({5 * Day, 5 * Day, 5 * Day}, start, end, 500, 0);
    // Three items need only 3.5 * 24 = 84 below the first centre, and the middle of a 500 high
    // axis is well above that, so the stack is not lifted off its date.
    EXPECT_DOUBLE_EQ(same[0].centre, same[0].dateY);
    EXPECT_DOUBLE_EQ(same[1].centre, same[0].centre - 24);
    EXPECT_DOUBLE_EQ(same[2].centre, same[0].centre - 48);
    // A lone early item is held 36 above the bottom.
    EXPECT_DOUBLE_EQ(TimelineLayout::placeList({0}, start, end, 300, 0)[0].centre, 36);
    // An empty window puts everything at the top of the axis.
    EXPECT_DOUBLE_EQ(TimelineLayout::placeList({0}, 0, 0, 300, 0)[0].dateY, 270);
}

TEST(TimelineLayoutTest, HeightFollowsItemsZoomAndMode)
{
    // In this mode neither the zoom of 4 nor the span of 1000 days stretches the result.
    EXPECT_EQ(TimelineLayout::minHeight(true, 50, 5, 4, 0, 1000 * Day), 500);
    EXPECT_EQ(TimelineLayout::minHeight(false, 20, 0, 0.1, 0, Day), 540);
    // The formula in the next check would give 0.1 * 1520 = 152 here, so the minimum of 300 wins.
    // At zoom 0.2 it gives 304, just enough to take over.
    EXPECT_EQ(TimelineLayout::minHeight(false, 1, 0, 0.1, 0, 100 * Day), 300);
    EXPECT_DOUBLE_EQ(TimelineLayout::minHeight(false, 1, 0, 0.2, 0, 100 * Day), 0.2 * (100 * 14 + 120));
    EXPECT_EQ(TimelineLayout::minHeight(false, 1, 0, 4, 0, 1e9 * Day), TimelineLayout::MaxHeight);
}

TEST(TimelineLayoutTest, DayMarksThinOutWhenZoomedOut)
{
    const double g = 0;
    const double start = dayStart(QDate(2024, 1, 10));
    const double end = start + 100 * Day;

    const auto sparse = TimelineLayout::dayMarks(start, end, 500, 0.1, g);
    // A span of 100 days has 101 marks because both end days are included.
    ASSERT_EQ(sparse.size(), 101u);
    // The loop variable has to stay a reference: the first and last marks are recognised by
    // address, and a copy would never match.
    for (const TimelineDayMark &m : sparse) {
        EXPECT_FALSE(m.tick);
        EXPECT_EQ(m.labelled, m.firstOfMonth && &m != &sparse.front() && &m != &sparse.back());
    }
    EXPECT_TRUE(sparse[22].labelled); // 1 February
    EXPECT_EQ(sparse[22].date, QDate(2024, 2, 1));

    // This height is 304, less room per day than the 500 above, yet every tick returns, so ticks
    // follow the zoom and not the spacing.
    const auto dense = TimelineLayout::dayMarks(start, end, 0.2 * (100 * 14 + 120), 0.2, g);
    for (const TimelineDayMark &m : dense)
        EXPECT_TRUE(m.tick);
}

TEST(TimelineLayoutTest, DayLabelsKeepTheirDistanceAndColourWeekends)
{
    const double g = 0;
    const double start = dayStart(QDate(2024, 3, 4)); // a Monday
    const double end = start + 14 * Day;

    const auto roomy = TimelineLayout::dayMarks(start, end, 14 * 40 + 60, 1, g);
    EXPECT_FALSE(roomy.front().labelled);
    EXPECT_FALSE(roomy.back().labelled);
    // Both ends are skipped because they never carry a label here. Writing i + 1 < size avoids
    // subtracting from an unsigned size.
    for (size_t i = 1; i + 1 < roomy.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(roomy[i].labelled);
        const int weekday = roomy[i].date.dayOfWeek();
        EXPECT_EQ(roomy[i].weekend, weekday == 6 || weekday == 7);
    }
    EXPECT_TRUE(roomy[5].weekend);  // Saturday 9 March
    EXPECT_TRUE(roomy[6].weekend);  // Sunday
    EXPECT_FALSE(roomy[7].weekend); // Monday

    // 10 points a day: every other day would crowd its neighbour and loses its label, not its tick.
    const auto tight = TimelineLayout::dayMarks(start, end, 14 * 10 + 60, 1, g);
    // Starts far below the axis so that the first label passes the distance check whatever its y
    // is.
    double last = -100;
    int labels = 0;
    for (const TimelineDayMark &m : tight) {
        EXPECT_TRUE(m.tick);
        if (m.labelled) {
            // Marks come in rising y. At 10 points a day the next day is too close, while two days
            // give 20, which is more than 14.
            EXPECT_GT(m.y, last + 14);
            last = m.y;
            ++labels;
        }
    }
    EXPECT_GT(labels, 2);
    // Fourteen days make 15 marks, and without the two ends 13 could be labelled, so a smaller
    // count proves that some labels were dropped.
    EXPECT_LT(labels, 13);
}

TEST(TimelineLayoutTest, DayLabelsFitTheirBoxesOnOneLine)
{
    // The start and end labels take 150 pixels at 14, the first of a month 55 at 12.
    QFont font14, font12;
    // Pixel sizes keep the measured widths independent of the screen's resolution, which point
    // sizes would not.
    font14.setPixelSize(14);
    font12.setPixelSize(12);
    const QDate dates[] = {QDate(2026, 9, 30), QDate(2026, 12, 1), QDate(2027, 2, 28)};
    for (const char *name : {"C", "en_US", "en_GB", "de_DE", "fr_FR", "es_ES"}) {
        const QLocale locale(QString::fromLatin1(name));
        for (const QDate &date : dates) {
            SCOPED_TRACE(std::string(name) + " " + date.toString(Qt::ISODate).toStdString());
            const QString longText = TimelineLayout::dayLabelText(date, locale, true, font14, 150);
            EXPECT_LE(sizeWithFont(longText, font14).width(), 150) << longText.toStdString();
            EXPECT_FALSE(longText.contains(locale.dayName(date.dayOfWeek()))) << longText.toStdString();
            // The day number is formatted by the locale too, so the comparison holds for its own
            // digits.
            EXPECT_TRUE(longText.contains(locale.toString(date.day()))) << longText.toStdString();
            const QString shortText = TimelineLayout::dayLabelText(date, locale, false, font12, 55);
            EXPECT_LE(sizeWithFont(shortText, font12).width(), 55) << shortText.toStdString();
            // An empty text would fit any width, so the width check alone would not notice a label
            // that had been shortened to nothing.
            EXPECT_FALSE(shortText.isEmpty());
        }
    }
    // The long label is the locale's long date less its weekday where that fits.
    EXPECT_EQ(TimelineLayout::dayLabelText(QDate(2026, 5, 4), QLocale("en_US"), true, font14, 150),
              "May 4, 2026");
}

} // namespace
