/*
 * Checks the conversions between page text counted from 1 and a note's time counted from 0, and
 * the reading of a time from a stored variant.
 */
#include "PageCounter.h"

#include "TestFiles.h"

#include <QDateTime>
#include <QString>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

// The time is the leading number less one: "12abc" gives 12 - 1 = 11 and ".5" gives -0.5. An
// exponent is not read, so "1e3" counts as 1.
TEST(PageCounterTest, PageTextReadsItsLeadingNumber)
{
    const struct Case
    {
        const char *text;
        double time;
    } cases[] = {
        {"1", 0},           {"12", 11},
        {"  12", 11},       {"12abc", 11},
        {"+3", 2},          {"7.5", 6.5},
        {".5", -0.5},       {"", -1},
        {"abc", -1},        {"-3", -1},
        {"1e3", 0},         {"7,9", 6},
        {"999999", 999998}, {"99999999999999999999", 999998},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PageCounter::timeForText(QString::fromLatin1(c.text)), c.time);
    }
}

// The time plus one is cut, not rounded: 2.6 + 1 = 3.6 shows 3. NaN shows 0.
TEST(PageCounterTest, TimeShowsAWholePageNeverBelowZeroNorBeyondTheLast)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct Case
    {
        double time;
        const char *text;
    } cases[] = {
        {0, "1"},    {11, "12"},          {2.6, "3"},         {-1, "0"},         {-5, "0"},       {-0.5, "0"},
        {-inf, "0"}, {std::nan(""), "0"}, {999998, "999999"}, {1e300, "999999"}, {inf, "999999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(PageCounter::textForTime(c.time), QLatin1String(c.text));
    }
}

TEST(PageCounterTest, StoredTimeTakesOnlyNumbers)
{
    EXPECT_EQ(PageCounter::storedTime(QVariant(41.0)), 41.0);
    EXPECT_EQ(PageCounter::storedTime(QVariant(qint64(7))), 7.0);
    // Text is refused even when it spells a number, and so is a list that holds one.
    EXPECT_EQ(PageCounter::storedTime(QVariant(QStringLiteral("41"))), std::nullopt);
    EXPECT_EQ(PageCounter::storedTime(QVariant(QVariantList{41.0})), std::nullopt);
    EXPECT_EQ(PageCounter::storedTime(QVariant(QDateTime::currentDateTime())), std::nullopt);
    EXPECT_EQ(PageCounter::storedTime(QVariant()), std::nullopt);
}
