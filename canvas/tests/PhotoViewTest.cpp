#include "PhotoView.h"
#include "PhotoBackground.h"
#include "PhotoManager.h"

#include "FakePhotoOwner.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

void mouse(QWidget *w, QEvent::Type type, QPointF p, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

struct PhotoViewTest : ::testing::Test
{
    QTemporaryDir dir;
    FakePhotoOwner owner;
    PhotoManager manager;
    PhotoBackground layer{&manager};
    Photo *photo = nullptr;
    void SetUp() override
    {
        owner.folder = dir.path();
        manager.setOwner(&owner);
        layer.resize(800, 1000);
        PhotoRecord r;
        r.rect = QRectF(100, 100, 200, 100);
        photo = manager.addPhotoForInitialLoading(r);
        manager.setEditing(true);
        layer.show();
    }
    // A drag from `from` by `delta` in screen orientation (y down), in the photo view.
    void drag(QPointF from, QPointF delta)
    {
        PhotoView *v = layer.viewFor(photo);
        ASSERT_NE(v, nullptr);
        mouse(v, QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(v, QEvent::MouseMove, from + delta, Qt::LeftButton);
    }
};

} // namespace

TEST_F(PhotoViewTest, ViewSitsAtThePageFrameBelowTheOffset)
{
    EXPECT_EQ(layer.viewFor(photo)->geometry(), QRect(100, 122, 200, 100));
}

TEST_F(PhotoViewTest, BottomRightResizeKeepsTheTopEdge)
{
    // +30 right and 20 down on screen: 20 up would be -20 in the layer's upward orientation.
    drag(QPointF(190, 90), QPointF(30, 20));
    EXPECT_EQ(photo->frame(), QRectF(100, 100, 230, 120));
    EXPECT_EQ(owner.undoList.size(), 1); // the mouse-down's step
    manager.undo();
    EXPECT_EQ(photo->frame(), QRectF(100, 100, 200, 100));
}

TEST_F(PhotoViewTest, TinyResizesAreRefusedOrRaisedTo48)
{
    drag(QPointF(190, 90), QPointF(-195, 0)); // width 5: ignored
    EXPECT_EQ(photo->frame(), QRectF(100, 100, 200, 100));
    drag(QPointF(190, 90), QPointF(-170, 0)); // width 30: raised to 48
    EXPECT_EQ(photo->frame(), QRectF(100, 100, 48, 100));
}

TEST_F(PhotoViewTest, MoveAndStackingFollowTheList)
{
    drag(QPointF(100, 50), QPointF(15, -5));
    EXPECT_EQ(photo->frame(), QRectF(115, 95, 200, 100));
    PhotoRecord r;
    Photo *second = manager.addPhotoForInitialLoading(r);
    const QObjectList &children = layer.children();
    EXPECT_EQ(children.indexOf(layer.viewFor(second)) > children.indexOf(layer.viewFor(photo)), true);
    manager.deletePhoto(second);
    EXPECT_EQ(layer.viewFor(second), nullptr);
}

namespace {

// A photo layer on a page much taller than the scroll area that shows it, as a note page is.
struct ScrolledLayer
{
    PhotoManager manager; // outlives the layer
    QScrollArea area;
    QWidget *page = new QWidget;
    PhotoBackground *layer = new PhotoBackground(&manager, page);
    ScrolledLayer()
    {
        page->resize(800, 200000);
        layer->resize(page->size());
        area.setWidget(page);
        area.resize(600, 400);
    }
    bool hasView(Photo *p) const { return layer->viewFor(p) != nullptr; }
    // The views as the layer stacks them, bottom first.
    QList<Photo *> stacked() const
    {
        QList<Photo *> out;
        for (QObject *child : layer->children())
            if (auto *v = qobject_cast<PhotoView *>(child); v && v->isVisible())
                out << v->photo();
        return out;
    }
};

PhotoRecord at(double x, double y)
{
    PhotoRecord r;
    r.rect = QRectF(x, y, 100, 80);
    return r;
}

} // namespace

// A note may hold photos by the thousand: the layer holds views only for those in and near what its
// scroll area shows, in the list's order, and makes and drops them as the area scrolls.
TEST(PhotoLayerTest, ViewsFollowWhatTheScrollAreaShows)
{
    ScrolledLayer s;
    QVariantList records;
    for (int i = 0; i < 5000; ++i)
        records << at(50 + (i % 3) * 120, (i / 3) * 100).representation();
    s.manager.load(records);
    s.area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.area));
    const QList<Photo *> &photos = s.manager.photos();
    EXPECT_LE(s.layer->viewCount(), PhotoBackground::kMaxViews);
    EXPECT_LT(s.layer->viewCount(), 100);
    EXPECT_TRUE(s.hasView(photos.first()));
    EXPECT_FALSE(s.hasView(photos.at(3000)));

    s.area.verticalScrollBar()->setValue(100000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(s.hasView(photos.at(3000))) << "photo on screen without a view";
    EXPECT_FALSE(s.hasView(photos.first()));
    EXPECT_LT(s.layer->viewCount(), 100);
    QList<Photo *> inOrder;
    for (Photo *p : photos)
        if (s.hasView(p))
            inOrder << p;
    EXPECT_EQ(s.stacked(), inOrder);

    // A change of the list's order restacks the views with it.
    Photo *moved = photos.at(3001);
    s.manager.moveToBack(moved);
    EXPECT_EQ(s.stacked().first(), moved);
}

// Photos piled in one place get views for the topmost of them only.
TEST(PhotoLayerTest, APileOfPhotosHasViewsForItsTopmost)
{
    ScrolledLayer s;
    QVariantList records;
    for (int i = 0; i < 2 * PhotoBackground::kMaxViews; ++i)
        records << at(100, 100).representation();
    s.manager.load(records);
    s.area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.area));
    EXPECT_EQ(s.layer->viewCount(), PhotoBackground::kMaxViews);
    EXPECT_TRUE(s.hasView(s.manager.photos().last()));
    EXPECT_FALSE(s.hasView(s.manager.photos().first()));
}
