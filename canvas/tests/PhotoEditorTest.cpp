/*
 * Tests the image view's drag selection and scaling on their own, then the photo editor around it
 * as a user would work it: finish, cancel or zoom. Mouse events are sent straight to the view, and
 * an owner that only counts its calls shows how the editor answered. Selections and crops are
 * fractions of the image, not pixels.
 */
#include "PhotoEditor.h"
#include "MIKImageView.h"
#include "PhotoEditorOwner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Counters rather than flags, so that a second answer for the same crop would show.
struct Owner : PhotoEditorOwner
{
    int done = 0, cancelled = 0;
    void doneEditingPhoto() override { ++done; }
    void cancelEditingPhoto() override { ++cancelled; }
};

// sendEvent delivers before it returns, so the selection can be read straight after the call, and
// the event may live on the stack.
void mouse(QWidget *w, QEvent::Type type, QPointF p, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

struct PhotoEditorTest : ::testing::Test
{
    // Declared first and so destroyed last: the window and its panel go before the owner whose
    // address they were given.
    Owner owner;
    // Must stay above the window member, whose initializer calls it.
    PhotoEditor *editor = new PhotoEditor;
    std::unique_ptr<QDialog> window{editor->window()}; // deletes the panel with it
    void SetUp() override
    {
        editor->setOwner(&owner);
        QImage img(400, 200, QImage::Format_RGB32);
        img.fill(Qt::gray);
        editor->setPhoto(img);
        window->show();
    }
};

} // namespace

TEST(MIKImageViewTest, DragGivesFractionsMeasuredFromTheBottom)
{
    MIKImageView view;
    QImage img(100, 100, QImage::Format_RGB32);
    view.setImage(img);
    view.resize(100, 100);
    // The fractions below rely on this: with the image filling the view, one pixel is one
    // hundredth.
    ASSERT_EQ(view.imageFrame(), QRectF(0, 0, 100, 100));
    // (10, 10) to (60, 40) measured up from the bottom edge are (10, 90) to (60, 60) on screen.
    mouse(&view, QEvent::MouseButtonPress, QPointF(10, 90), Qt::LeftButton);
    mouse(&view, QEvent::MouseMove, QPointF(60, 60), Qt::LeftButton);
    QRectF s = view.selectionRect();
    // x is 10 / 100 and y is (100 - 90) / 100, as y is flipped; the size is 50 / 100 by 30 / 100.
    EXPECT_NEAR(s.x(), 0.1, 1e-6);
    EXPECT_NEAR(s.y(), 0.1, 1e-6);
    EXPECT_NEAR(s.width(), 0.5, 1e-6);
    EXPECT_NEAR(s.height(), 0.3, 1e-6);
    // Dragged back towards the lower left: a negative size.
    mouse(&view, QEvent::MouseButtonPress, QPointF(60, 60), Qt::LeftButton);
    mouse(&view, QEvent::MouseMove, QPointF(10, 90), Qt::LeftButton);
    s = view.selectionRect();
    // The origin stays where the drag began and the size carries the direction, so whoever uses
    // the rectangle has to normalize it.
    EXPECT_NEAR(s.x(), 0.6, 1e-6);
    EXPECT_NEAR(s.width(), -0.5, 1e-6);
    EXPECT_NEAR(s.height(), -0.3, 1e-6);
}

// The first size is the box, the second the image, and the smaller ratio wins: min(800 / 400, 600
// / 200) is 2, giving 800 by 400; min(800 / 200, 600 / 400) is 1.5, giving 300 by 600.
TEST(MIKImageViewTest, AspectFit)
{
    EXPECT_EQ(MIKImageView::sizeByScalingProportionallyToSizeFromSize(QSizeF(800, 600), QSizeF(400, 200)),
              QSizeF(800, 400));
    EXPECT_EQ(MIKImageView::sizeByScalingProportionallyToSizeFromSize(QSizeF(800, 600), QSizeF(200, 400)),
              QSizeF(300, 600));
}

TEST_F(PhotoEditorTest, DoneWithoutTouchingReturnsThePreselectedCrop)
{
    editor->setCrop(QRectF(0.25, 0.25, 0.5, 0.5));
    editor->doneButton()->click();
    EXPECT_EQ(owner.done, 1);
    EXPECT_EQ(editor->crop(), QRectF(0.25, 0.25, 0.5, 0.5));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(owner.cancelled, 0);
}

TEST_F(PhotoEditorTest, ClosingByTheTitleBarCancels)
{
    window->close(); // what the window manager's close button does
    EXPECT_EQ(owner.cancelled, 1);
    EXPECT_EQ(owner.done, 0);
    editor->cancelButton()->click(); // answered once per crop
    EXPECT_EQ(owner.cancelled, 1);
}

TEST_F(PhotoEditorTest, ZoomInAndOutComesBack)
{
    MIKImageView *view = editor->imgView();
    // Taken before any zooming, as the width the view must fill at every level.
    const int clipWidth = view->enclosing()->contentsRect().width();
    EXPECT_FALSE(editor->zoomOutButton()->isEnabled());
    editor->zoomIn();
    EXPECT_EQ(view->zoomLevel(), 1);
    EXPECT_TRUE(editor->zoomOutButton()->isEnabled());
    EXPECT_GT(view->width(), clipWidth);
    editor->zoomOut();
    EXPECT_EQ(view->zoomLevel(), 0);
    EXPECT_FALSE(editor->zoomOutButton()->isEnabled());
    EXPECT_GE(view->width(), clipWidth);
    // Called directly, since the disabled button would swallow a click; the method has to keep the
    // lower limit itself.
    editor->zoomOut(); // never narrower than the clip view
    EXPECT_GE(view->width(), clipWidth);
    EXPECT_EQ(view->enclosing()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}
