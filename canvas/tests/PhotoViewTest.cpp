#include "PhotoView.h"
#include "PhotoBackground.h"
#include "PhotoManager.h"

#include "FakePhotoOwner.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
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
