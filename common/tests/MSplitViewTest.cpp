/*
 * Moves the divider of a shown splitter and reads the pane sizes straight afterwards, without
 * running the event loop.
 */
#include "MSplitView.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(MSplitViewTest, DividerMoveLaysOutAtOnce)
{
    MSplitView split(Qt::Horizontal);
    auto *note = new QWidget;
    auto *pane = new QWidget;
    note->setMinimumWidth(100);
    split.addWidget(note);
    split.addWidget(pane);
    // Without this the divider could be dragged past the minimum and collapse the note to width 0.
    split.setCollapsible(0, false);
    split.resize(600, 300);
    split.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&split));

    split.setPositionOfDividerAtIndex(250, 0);
    // No event processing in between: the panes already have their new sizes.
    EXPECT_EQ(note->width(), 250);
    EXPECT_EQ(pane->x(), 250 + split.handleWidth());
    EXPECT_EQ(pane->width(), 600 - 250 - split.handleWidth());

    EXPECT_EQ(split.minPossiblePositionOfDividerAtIndex(0), 100);
    // 20 lies below the note's minimum width, so the divider stops at 100.
    split.setPositionOfDividerAtIndex(20, 0);
    EXPECT_EQ(note->width(), 100);
    split.setPositionOfDividerAtIndex(300, 5); // no such divider
    EXPECT_EQ(note->width(), 100);
}

} // namespace
