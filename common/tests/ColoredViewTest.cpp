/*
 * Drives real widgets to check a view that fills itself with a colour, enforces a minimum width,
 * passes commands to an owner and drags its window. Painting is checked by rendering into an image
 * and comparing every pixel. The owner checks go through a recording object that is destroyed
 * while the view still refers to it, so the view has to notice that by itself.
 */
#include "ColoredView.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QImage rendered(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from transparent makes any pixel the view leaves unpainted show up in the
    // comparison. DrawChildren without DrawWindowBackground also keeps Qt from filling the
    // background first, so the colour seen is the view's own work.
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Answers true for an empty image, so the view must be given a size before it is rendered.
bool allPixels(const QImage &image, const QColor &color)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != color)
                return false;
    return true;
}

// Agrees to every menu item, so a false from the view's validateMenuItem means that no owner was
// asked.
class RecordingOwner : public QObject, public ColoredViewOwner
{
public:
    QStringList calls;
    bool edited = false;
    void findPrev(QObject *) override { calls << "findPrev"; }
    void close(QObject *) override { calls << "close"; }
    bool validateMenuItem(QAction *) override { return true; }
    bool isDocumentEdited() const override { return edited; }
};

TEST(ColoredViewTest, FillsWholeBoundsUnlessTransparent)
{
    ColoredView view;
    view.resize(40, 30);
    EXPECT_EQ(view.bgColor(), QColor(Qt::white));
    EXPECT_TRUE(allPixels(rendered(view), Qt::white));

    view.setBgColor(QColor(20, 120, 220));
    EXPECT_TRUE(allPixels(rendered(view), QColor(20, 120, 220)));

    view.setBgColor(Qt::transparent);
    EXPECT_TRUE(allPixels(rendered(view), Qt::transparent));
}

TEST(ColoredViewTest, MinimumWidthRaisesNarrowerFrames)
{
    ColoredView view;
    view.setMinimumWidth(200);
    view.resize(150, 40);
    EXPECT_EQ(view.width(), 200);
    view.setGeometry(5, 5, 120, 40);
    // Only the width is raised, from 120 to 200; the position and the height stay as requested.
    EXPECT_EQ(view.geometry(), QRect(5, 5, 200, 40));
    view.resize(260, 40);
    EXPECT_EQ(view.width(), 260);

    view.setMinimumWidth(0); // none
    view.resize(150, 40);
    EXPECT_EQ(view.width(), 150);
}

TEST(ColoredViewTest, CommandsReachTheOwnerWhileItLives)
{
    ColoredView view;
    auto *child = new QWidget(&view);
    EXPECT_EQ(ColoredView::commandOwnerFor(child), nullptr);
    EXPECT_FALSE(view.validateMenuItem(nullptr));

    auto owner = std::make_unique<RecordingOwner>();
    view.setOwner(owner.get());
    view.setCurrentNote(owner.get());
    ColoredViewOwner *target = ColoredView::commandOwnerFor(child);
    ASSERT_EQ(target, owner.get());
    target->findPrev(nullptr);
    target->close(nullptr);
    EXPECT_EQ(owner->calls, (QStringList{"findPrev", "close"}));
    EXPECT_TRUE(view.validateMenuItem(nullptr));
    EXPECT_FALSE(view.isDocumentEdited());
    owner->edited = true;
    EXPECT_TRUE(view.isDocumentEdited());

    // The view is not told that its owner goes; from here on it must answer as if none had been
    // set.
    owner.reset();
    EXPECT_EQ(view.owner(), nullptr);
    EXPECT_EQ(ColoredView::commandOwnerFor(child), nullptr);
    EXPECT_FALSE(view.isDocumentEdited());
    EXPECT_FALSE(view.validateMenuItem(nullptr));
}

TEST(ColoredViewTest, PressAndDragMovesItsWindow)
{
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto *view = new ColoredView(&window);
    view->setGeometry(0, 0, 300, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Read only once the window is exposed, because the window system may place it elsewhere than
    // at the requested 100, 100.
    const QPoint before = window.pos();

    // From (10, 10) to (30, 40) the pointer travels (20, 30), which is the distance the window
    // must move.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(view, QPoint(30, 40));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(30, 40));
    // The window system may carry out the move later, so the position is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.pos() == before + QPoint(20, 30); }, 60000))
        << window.pos().x() << "," << window.pos().y();
}

} // namespace
