#include "FirstPaint.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

// Held work waits for a window to paint, then runs in the order it was given; later work runs at
// once.
TEST(FirstPaintTest, WorkWaitsForTheFirstWindowToPaintAndKeepsItsOrder)
{
    FirstPaint first;
    std::vector<int> ran;
    first.runAfter([&] { ran.push_back(1); });
    first.runAfter([&] { ran.push_back(2); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran.empty());

    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 60000));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(first.hasPassed());

    first.runAfter([&] { ran.push_back(3); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, 60000));
}

// A launch that paints nothing (no window, or a platform that never draws) still runs the work.
TEST(FirstPaintTest, WorkRunsWhenNothingPaints)
{
    FirstPaint first;
    bool ran = false;
    first.runAfter([&] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 60000));
}
