/*
 * Runs the two-page welcome tour by keyboard and checks that it works without its movies. The
 * modal test queues its key presses first, because runModal blocks until the tour ends.
 */
#include "WelcomeTour.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

TEST(WelcomeTourTest, ReturnPressesNextThenDoneEndsTheModalRun)
{
    WelcomeTour tour;
    EXPECT_EQ(tour.size(), QSize(1200, 700));
    EXPECT_EQ(tour.page(), 1);
    ASSERT_TRUE(tour.defaultButton());
    EXPECT_EQ(tour.defaultButton()->text(), "Next");
    // The button sits 71 points above the bottom edge and 100 from the right.
    EXPECT_EQ(tour.defaultButton()->geometry(), QRect(1008, 600, 92, 29));

    bool sawPageTwo = false;
    QTimer::singleShot(0, &tour, [&] {
        QTest::keyClick(&tour, Qt::Key_Return);
        sawPageTwo = tour.page() == 2 && tour.defaultButton()->text() == "Done";
        QTest::keyClick(&tour, Qt::Key_Enter);
    });
    // Ends the run after five seconds if the keys do not; a timer still active afterwards proves
    // that they did.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, &tour, &WelcomeTour::finishModal);
    failsafe.start(5000);
    tour.runModal(); // returns once "Done" is pressed
    EXPECT_TRUE(failsafe.isActive());
    EXPECT_TRUE(sawPageTwo);
    EXPECT_FALSE(tour.isVisible());
}

TEST(WelcomeTourTest, MissingMoviesLeaveTheTourUsable)
{
    EXPECT_TRUE(WelcomeTour::movieURL("no-such-demo").isEmpty());
    WelcomeTour tour;
    tour.nextModal();
    EXPECT_EQ(tour.page(), 2);
    const QList<QLabel *> labels = tour.findChildren<QLabel *>();
    bool hasSubtitle = false;
    // The tour is never shown here, so isVisible() would be false for every label; isVisibleTo()
    // ignores the hidden window.
    for (const QLabel *label : labels)
        hasSubtitle =
            hasSubtitle || (label->isVisibleTo(&tour) && label->text().startsWith("Click on photos"));
    EXPECT_TRUE(hasSubtitle);
}
