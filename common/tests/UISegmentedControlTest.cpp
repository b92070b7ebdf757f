/*
 * Builds segmented controls from plain coloured icons and checks their segments, tool tips and
 * selection. Selection is driven both through the setter and by clicking the child buttons,
 * because only clicks are expected to emit the change signal.
 */
#include "UISegmentedControl.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

QIcon swatch(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

TEST(UISegmentedControlTest, ThreeImagesTwoToolTips)
{
    UISegmentedControl control({swatch(Qt::red), swatch(Qt::green), swatch(Qt::blue)}, {"Pen", "Eraser"});
    EXPECT_EQ(control.geometry(), QRect(0, 0, 100, 50));
    ASSERT_EQ(control.segmentCount(), 3);
    EXPECT_EQ(control.toolTipForSegment(0), "Pen");
    EXPECT_EQ(control.toolTipForSegment(1), "Eraser");
    // With fewer tool tips than images, the segments left over have an empty tip; surplus tips, as
    // in the control further down, create no segments.
    EXPECT_TRUE(control.toolTipForSegment(2).isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(control.imageForSegment(i).isNull());
    // An index one past the last segment yields a null icon.
    EXPECT_TRUE(control.imageForSegment(3).isNull());
    EXPECT_EQ(control.selectedSegment(), -1);

    UISegmentedControl extra({swatch(Qt::red)}, {"One", "Two", "Three"});
    EXPECT_EQ(extra.segmentCount(), 1);
}

TEST(UISegmentedControlTest, SegmentsAreExclusiveAndClicksAreReported)
{
    UISegmentedControl control({swatch(Qt::red), swatch(Qt::green), swatch(Qt::blue)});
    QSignalSpy spy(&control, &UISegmentedControl::selectedSegmentChanged);
    const auto buttons = control.findChildren<QAbstractButton *>();
    ASSERT_EQ(buttons.size(), 3);

    control.setSelectedSegment(0);
    EXPECT_EQ(control.selectedSegment(), 0);
    // Selecting from code is silent, so the one signal counted after the click comes from the
    // click alone.
    EXPECT_EQ(spy.size(), 0);

    buttons.at(2)->click();
    EXPECT_EQ(control.selectedSegment(), 2);
    EXPECT_FALSE(buttons.at(0)->isChecked());
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);

    // -1 clears the selection, which an exclusive group of buttons does not allow by clicking; the
    // next selection must still work afterwards.
    control.setSelectedSegment(-1);
    EXPECT_EQ(control.selectedSegment(), -1);
    control.setSelectedSegment(1);
    EXPECT_EQ(control.selectedSegment(), 1);
}

} // namespace
