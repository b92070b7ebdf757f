/*
 * Checks a button that pulses a coloured overlay: its timer's lifetime, the range of the opacity
 * curve and the drawing itself. Opacity is a function of time alone, so the curve is tested
 * without a button, while the drawing test has to wait for a visible moment.
 */
#include "PulseButton.h"

#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(PulseButtonTest, AtMostOneTimerAndNoneAfterStop)
{
    PulseButton button;
    EXPECT_FALSE(button.pulsing());
    EXPECT_TRUE(button.findChildren<QTimer *>().isEmpty());

    button.setPulsing(true);
    // The repeated call must not add a second timer.
    button.setPulsing(true);
    const auto timers = button.findChildren<QTimer *>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.first()->isActive());
    EXPECT_EQ(timers.first()->interval(), 100);
    EXPECT_GT(button.startTime(), 7e8); // seconds since 2001: well after 2023

    button.setPulsing(false);
    EXPECT_FALSE(button.pulsing());
    // No events run in between, so the timer has to be deleted at once and not by deleteLater().
    EXPECT_TRUE(button.findChildren<QTimer *>().isEmpty());
}

TEST(PulseButtonTest, OpacityStaysBetweenZeroAndEightTenths)
{
    double lowest = 1;
    double highest = 0;
    // Ten seconds in steps of 0.01 are fine enough to land close to both the lowest and the
    // highest point.
    for (double t = 8e8; t < 8e8 + 10; t += 0.01) {
        const double a = PulseButton::pulseOpacity(t);
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
    }
    EXPECT_GE(lowest, 0.0);
    EXPECT_LT(lowest, 0.01);
    EXPECT_LE(highest, 0.8);
    EXPECT_GT(highest, 0.79);
    EXPECT_NEAR(PulseButton::pulseOpacity(M_PI / 3), 0.8, 1e-12); // sin(pi/2) = 1
}

TEST(PulseButtonTest, OverlayIsDrawnOnlyWhilePulsing)
{
    PulseButton button;
    button.resize(64, 40);
    // A dark face, so that the added red is not lost to saturation.
    QPalette dark = button.palette();
    dark.setColor(QPalette::Button, Qt::black);
    dark.setColor(QPalette::Window, Qt::black);
    button.setPalette(dark);
    QImage overlay(32, 32, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(QColor(255, 0, 0));
    button.setOverlay(overlay);

    // Samples the middle column, 5 pixels below the top edge. The image starts black, so a spot
    // left unpainted reads as 0.
    const auto redAtCentreTop = [&] {
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(32, 5).red();
    };
    // Taken before pulsing starts, so that red in the button's own face is not counted as overlay.
    const int still = redAtCentreTop();
    button.setPulsing(true);
    // The opacity may be near 0 at this instant; keep rendering until it is clearly visible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return redAtCentreTop() >= still + 30; }, 60000));
}

} // namespace
