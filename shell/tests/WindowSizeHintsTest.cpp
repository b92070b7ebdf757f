#include "WindowSizeHints.h"

#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
const QSize kUnbounded(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
} // namespace

TEST(WindowSizeHintsTest, OnlyWaylandWindowsNeedIt)
{
    const struct {
        const char *platform;
        bool needed;
    } cases[] = {{"wayland", true}, {"wayland-egl", true}, {"xcb", false}, {"offscreen", false}};
    for (const auto &c : cases)
        EXPECT_EQ(WindowSizeHints::neededOn(QLatin1String(c.platform)), c.needed) << c.platform;
}

// An alert fits its size to its text, also when the text changes while it is up: the window
// system is never told that size as the largest, and the alert keeps it as its own.
TEST(WindowSizeHintsTest, AnAlertOfFixedSizeTellsTheWindowSystemNoLargestSize)
{
    WindowSizeHints hints;
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("Short."), QMessageBox::Ok, &parent);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.maximumSize(), box.minimumSize()) << "the alert no longer fixes its size";
    EXPECT_EQ(box.windowHandle()->maximumSize(), kUnbounded);

    const QSize before = box.maximumSize();
    box.setText(QStringLiteral("A much longer text than before, which needs a wider alert to be read whole.\n"
                               "And a second line."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.maximumSize() != before; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(box.windowHandle()->maximumSize(), kUnbounded);
    EXPECT_EQ(box.maximumSize(), box.minimumSize());
}
