/*
 * Drives the audio trim panel with synthetic mouse events and direct setter calls, then checks
 * what it shows, asks and reports. A fresh Panel in each test joins the real, shown view to a
 * recording Owner and a canned confirmation answer, over audio of 75.9 seconds. Results are read
 * from the panel's time texts, the slider's values between 0 and 1000, the questions collected in
 * asked, and the ordered calls in Owner. Events are sent directly to the widgets, so a
 * QApplication must exist before the tests run.
 */
#include "AudioEditingViewController.h"
#include "TrimmingCursor.h"
#include "TrimmingSlider.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Keeps the calls in order, so a test can see that the panel dismisses itself before it asks for
// the shortening.
struct Owner : AudioEditingOwner
{
    QStringList calls;
    // Outside the fractions from 0 to 1 the panel passes, so -1 means no shortening arrived.
    float start = -1, end = -1;
    void dismissAudioPanel() override { calls << "dismiss"; }
    void shortenToStartEnd(float s, float e) override
    {
        calls << "shorten";
        start = s;
        end = e;
    }
};

// Drags a handle by dx points with the left button held.
void drag(TrimmingCursor *cursor, int dx)
{
    const QPointF from(cursor->width() / 2.0, cursor->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, from, cursor->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cursor, &press);
    const QPointF to = from + QPointF(dx, 0);
    // The global point is worked out before the move is delivered, while the handle is still in
    // its old place, so it lies exactly dx from the press.
    QMouseEvent move(QEvent::MouseMove, to, cursor->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(cursor, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, cursor->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(cursor, &release);
}

// owner is declared before panel and so destroyed after it, which keeps the pointer given to
// setOwner valid.
struct Panel
{
    Owner owner;
    AudioEditingViewController panel;
    QStringList asked;
    bool answer = true;
    Panel()
    {
        panel.setOwner(&owner);
        panel.setConfirmation([this](const QString &m) {
            asked << m;
            return answer;
        });
        panel.view()->resize(500, 90);
        panel.view()->show();
        QApplication::processEvents();
        panel.setDuration(75.9f);
    }
};

} // namespace

TEST(TrimPanelTest, OpensOnTheWholeRecording)
{
    Panel p;
    EXPECT_EQ(p.panel.timeInText(), "0:00");
    // 75.9 s is 1 minute and 15.9 s; the label drops the fraction and does not round up to 1:16.
    EXPECT_EQ(p.panel.timeOutText(), "1:15");
    drag(p.panel.doubleTrim()->startSlider(), 100);
    p.panel.setDuration(75.9f); // opening again resets the range
    EXPECT_EQ(p.panel.doubleTrim()->startValue(), 0);
    EXPECT_EQ(p.panel.doubleTrim()->endValue(), 1000);
}

TEST(TrimPanelTest, HandlesPushEachOtherAndStayInside)
{
    Panel p;
    TrimmingSlider *range = p.panel.doubleTrim();
    drag(range->endSlider(), -200);
    drag(range->startSlider(), 300); // past the end handle: carries it along
    EXPECT_EQ(range->startSlider()->x(), range->endSlider()->x());
    EXPECT_EQ(range->startValue(), range->endValue());
    EXPECT_EQ(p.panel.timeInText(), p.panel.timeOutText());

    drag(range->endSlider(), -1000); // past the left edge, and the start handle with it
    EXPECT_EQ(range->endSlider()->x(), 0);
    EXPECT_EQ(range->startSlider()->x(), 0);
    drag(range->startSlider(), 5000); // past the right edge
    // x is a handle's left edge, so its largest value is one handle short of the width.
    EXPECT_EQ(range->startSlider()->x(), range->width() - TrimmingSlider::kHandleSize);
    EXPECT_EQ(range->endValue(), 1000);
}

TEST(TrimPanelTest, ResizingKeepsValues)
{
    Panel p;
    TrimmingSlider *range = p.panel.doubleTrim();
    range->setStartValue(250);
    range->setEndValue(750);
    const int before = range->width();
    p.panel.view()->resize(800, 90);
    QApplication::processEvents();
    // Proves that the resize reached the slider; otherwise the value checks below would pass
    // without testing anything.
    ASSERT_GT(range->width(), before);
    EXPECT_NEAR(range->startValue(), 250, 2);
    EXPECT_NEAR(range->endValue(), 750, 2);
}

TEST(TrimPanelTest, ConfirmationAndResult)
{
    Panel p;
    TrimmingSlider *range = p.panel.doubleTrim();
    p.panel.cut(); // whole range: still asks about the audio after the end
    ASSERT_EQ(p.asked.size(), 1);
    EXPECT_EQ(p.asked[0], "Are you sure you want to delete all the audio after 1:15? This cannot be undone.");
    EXPECT_EQ(p.owner.calls, (QStringList{"dismiss", "shorten"}));
    EXPECT_FLOAT_EQ(p.owner.start, 0.0f);
    // The range arrives as fractions of the recording, not seconds: 1000 of 1000 is 1.0.
    EXPECT_FLOAT_EQ(p.owner.end, 1.0f);

    range->setStartValue(500);
    p.owner.calls.clear();
    p.answer = false; // "Cancel" in the alert changes nothing
    p.panel.cut();
    // Handles sit on whole points, so the labels are read back rather than assumed.
    EXPECT_EQ(p.asked.last(),
              QString("Are you sure you want to delete all the audio before %1? This cannot be undone.")
                  .arg(p.panel.timeInText()));
    // 500 of 1000 on 75.9 s is 37.95 s, so a handle snapped to a whole point may land on either
    // side of 38.
    EXPECT_TRUE(p.panel.timeInText() == "0:37" || p.panel.timeInText() == "0:38");
    EXPECT_TRUE(p.owner.calls.isEmpty());

    range->setEndValue(800);
    p.answer = true;
    p.panel.cut();
    EXPECT_EQ(
        p.asked.last(),
        QString(
            "Are you sure you want to delete all the audio before %1 and after %2? This cannot be undone.")
            .arg(p.panel.timeInText(), p.panel.timeOutText()));
    EXPECT_NEAR(p.owner.start, 0.5f, 0.01f);
    EXPECT_NEAR(p.owner.end, 0.8f, 0.01f);

    p.owner.calls.clear();
    p.panel.cancel(); // the Cancel button only closes
    EXPECT_EQ(p.owner.calls, QStringList{"dismiss"});
}
