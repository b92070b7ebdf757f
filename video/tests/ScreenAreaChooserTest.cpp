/*
 * Drives the overlay that asks for a part of the screen, by sending mouse and key events straight
 * to its widget and comparing the area that comes back through a callback. The fixture puts the
 * question and keeps the latest answer with a count of answers. An answer arrives later than the
 * event that caused it, so the tests run the event loop until the count changes and only then look
 * at the choice. The two table tests at the end show no overlay: they give rectangles to static
 * functions that turn a chosen frame into capture coordinates.
 */
#include "ScreenAreaChooser.h"
#include "ScreenRecordingPreview.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The event is delivered synchronously, so the overlay has handled it when this returns and its
// state can be checked on the next line. `buttons` are those still held after the event, which is
// why a release passes none.
void sendMouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// With `from` equal to `to` the pointer never leaves its place, and the sequence amounts to a
// click.
void drag(QWidget *widget, QPoint from, QPoint to)
{
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

} // namespace

class ScreenAreaChooserTest : public ::testing::Test
{
protected:
    // Returns the first screen's overlay, or null when there is none. The pointer is good only
    // until a choice is made, as the overlay is deleted after that. `completions` is not reset
    // here: a test that asks in a loop sets it to 0 before each round.
    ScreenRecordingPreview *ask()
    {
        chooser.askForScreenSelection([this](const ScreenArea &area) {
            ++completions;
            choice = area;
        });
        const auto previews = chooser.previews();
        EXPECT_EQ(previews.size(), QGuiApplication::screens().size());
        return previews.isEmpty() ? nullptr : previews.first();
    }

    ScreenAreaChooser chooser;
    std::optional<ScreenArea> choice;
    int completions = 0;
};

// The screen shows through the veil, even where windows cannot be faded (no compositor): a red
// window under it is seen as red under grey.
TEST_F(ScreenAreaChooserTest, OverlayCoversItsScreenWithTheScreenShowingThrough)
{
    QWidget red;
    red.setAutoFillBackground(true);
    QPalette palette = red.palette();
    palette.setColor(QPalette::Window, Qt::red);
    red.setPalette(palette);
    const QRect screen = QGuiApplication::screens().first()->geometry();
    // In the overlay's coordinates, which start at the screen's corner, this window covers x 100
    // to 299 and y 100 to 249, so the sample at (150, 150) lies well inside it.
    red.setGeometry(screen.left() + 100, screen.top() + 100, 200, 150);
    red.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&red));
    // Beside it, a black one: where no window is, the screen's picture is whatever the platform
    // leaves there (the offscreen one leaves its memory unset).
    QWidget black;
    black.setAutoFillBackground(true);
    palette.setColor(QPalette::Window, Qt::black);
    black.setPalette(palette);
    black.setGeometry(screen.left() + 100, screen.top() + 350, 200, 100);
    black.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&black));

    ScreenRecordingPreview *preview = ask();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->geometry(), screen);
    EXPECT_TRUE(preview->selectedArea().isEmpty());
    // What the user sees: the overlay's own picture, faded by the window's opacity where it has one.
    const QImage seen = preview->grab().toImage();
    const double opacity = preview->windowOpacity();
    // Gives the colour as it would look over black: at opacity 0.5 a red of 200 counts as 100, at
    // opacity 1 the picture is taken as it is.
    const auto shown = [&](QPoint at) {
        const QColor c = seen.pixelColor(at);
        return QColor::fromRgbF(c.redF() * opacity, c.greenF() * opacity, c.blueF() * opacity);
    };
    const QColor overRed = shown(QPoint(150, 150));
    EXPECT_GT(overRed.red(), overRed.green() + 40) << "the window under the veil cannot be seen";
    const QColor beside = shown(QPoint(150, 400));
    // Over black the veil must look grey, so red and green nearly agree. That also shows that the
    // red measured above came from the window and not from a tinted veil.
    EXPECT_NEAR(beside.red(), beside.green(), 8);
    EXPECT_LT(beside.red(), 120) << "the veil is not translucent";
}

TEST_F(ScreenAreaChooserTest, DragChoosesTheSameRectangleWhicheverWayItGoes)
{
    // Each pair of corners spans x 100 to 300 and y 50 to 200. The expected size is the plain
    // distance, 200 by 150, not the 201 by 151 that QRect's constructor from two corner points
    // would give.
    struct Case
    {
        const char *name;
        QPoint from, to;
    } cases[] = {
        {"down and right", {100, 50}, {300, 200}},
        {"up and left", {300, 200}, {100, 50}},
        {"down and left", {300, 50}, {100, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        completions = 0;
        ScreenRecordingPreview *preview = ask();
        ASSERT_TRUE(preview);
        sendMouse(preview, QEvent::MouseButtonPress, c.from, Qt::LeftButton);
        sendMouse(preview, QEvent::MouseMove, c.to, Qt::LeftButton);
        // Drawn live while the mouse moves.
        EXPECT_EQ(preview->selectedArea(), QRect(100, 50, 200, 150));
        sendMouse(preview, QEvent::MouseButtonRelease, c.to, Qt::NoButton);

        // The veil goes at once; the choice is told once it is off the screen.
        EXPECT_FALSE(chooser.isAsking());
        // An assertion, because the lines below dereference `choice`, which is empty until the
        // first answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 60000));
        const QRect screen = QGuiApplication::screens().first()->geometry();
        EXPECT_EQ(choice->screenIndex, 0);
        EXPECT_EQ(choice->frame, QRect(100, 50, 200, 150));
        // `frame` is relative to its screen, while `area` is the same rectangle moved by the
        // screen's position on the desktop.
        EXPECT_EQ(choice->area, QRect(100, 50, 200, 150).translated(screen.topLeft()));
        EXPECT_FALSE(chooser.isAsking());
    }
}

TEST_F(ScreenAreaChooserTest, ClickOrKeyChoosesTheWholeScreenAndClosesTheOverlays)
{
    const QRect screen = QGuiApplication::screens().first()->geometry();
    for (const bool useKey : {false, true}) {
        SCOPED_TRACE(useKey ? "key" : "click");
        completions = 0;
        // A QPointer turns null when the overlay is deleted, which is how the end of the test sees
        // that it is really gone and not just hidden.
        QPointer<ScreenRecordingPreview> preview = ask();
        ASSERT_TRUE(preview);
        if (useKey) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(preview, &key);
        } else {
            drag(preview, {120, 80}, {120, 80});
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 60000));
        // An empty frame stands for the whole screen; `area` still carries the full rectangle.
        EXPECT_TRUE(choice->frame.isEmpty());
        EXPECT_EQ(choice->area, screen);
        EXPECT_TRUE(QTest::qWaitFor([&] { return preview.isNull(); }, 60000));
    }
}

TEST_F(ScreenAreaChooserTest, AskingAgainDropsTheEarlierQuestion)
{
    int earlier = 0;
    chooser.askForScreenSelection([&earlier](const ScreenArea &) { ++earlier; });
    ScreenRecordingPreview *preview = ask();
    ASSERT_TRUE(preview);
    drag(preview, {10, 10}, {60, 40});
    // Waiting for the second answer comes first: answers arrive late, so a count of 0 for the
    // earlier question would prove nothing before this.
    EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 60000));
    EXPECT_EQ(earlier, 0);
}

// The frame is scaled by the ratio and then moved by the screen's origin, which is not scaled
// itself: at ratio 2, 10,20 300x200 becomes 20,40 600x400, while the screen at x 2560 stays at
// 2560. An empty frame gives the whole screen, and a frame over the edge is cut: 700 + 300 passes
// 800, so 100 remain.
TEST(ScreenAreaChooserRootAreaTest, ScalesWithinTheScreenFromItsNativeOrigin)
{
    struct Case
    {
        const char *name;
        QRect screen;
        qreal ratio;
        QRect frame;
        QRect area;
    } cases[] = {
        {"whole screen", {0, 0, 1024, 768}, 1, {}, {0, 0, 1024, 768}},
        {"second screen", {1920, 0, 1280, 1024}, 1, {10, 20, 300, 200}, {1930, 20, 300, 200}},
        {"high density", {0, 0, 1280, 800}, 2, {10, 20, 300, 200}, {20, 40, 600, 400}},
        {"high density whole", {2560, 0, 1280, 800}, 2, {}, {2560, 0, 2560, 1600}},
        {"past the edge", {0, 0, 800, 600}, 1, {700, 500, 300, 300}, {700, 500, 100, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenAreaChooser::rootArea(c.screen, c.ratio, c.frame), c.area);
    }
}

// A monitor the desktop shared: the area in the monitor's own coordinates, its picture's pixels
// whatever the screen's size in the overlay.
TEST(ScreenAreaChooserRootAreaTest, AreaOfASharedMonitorIsInItsPicturesPixels)
{
    // The scale follows from the two sizes: 2560 / 1280 = 2 turns 10,20 into 20,40. The monitor's
    // origin is added afterwards, 1280 + 10 = 1290. Unlike `rootArea`, an empty frame stays empty
    // here.
    struct Case
    {
        const char *name;
        QRect screen;
        QRect monitor;
        QRect frame;
        QRect area;
    } cases[] = {
        {"whole monitor", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {}, {}},
        {"same pixels", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {10, 20, 300, 200}, {10, 20, 300, 200}},
        {"picture twice the screen",
         {0, 0, 1280, 800},
         {0, 0, 2560, 1600},
         {10, 20, 300, 200},
         {20, 40, 600, 400}},
        {"second monitor",
         {1280, 0, 800, 600},
         {1280, 0, 800, 600},
         {10, 20, 300, 200},
         {1290, 20, 300, 200}},
        {"past the edge", {0, 0, 800, 600}, {0, 0, 800, 600}, {700, 500, 300, 300}, {700, 500, 100, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenAreaChooser::monitorArea(c.screen, c.monitor, c.frame), c.area);
    }
}
