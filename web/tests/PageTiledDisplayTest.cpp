// The page tiles: a grey view with a row of titled snapshots.
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include "PageDisplay.h"
#include "PageTiledDisplay.h"

namespace {

// A 40 by 30 image of one colour as PNG bytes. The size differs from a tile's 100 by 100 image
// area, so a tile cannot pass by taking over the size of its snapshot.
QByteArray pngOf(const QColor &color)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

QVariantMap page(const QString &title, const QByteArray &snapshot = {})
{
    QVariantMap d{{"title", title}, {"url", "https://" + title + ".test/"}};
    // Without a second argument the array is null and the key is left out, which is how a page
    // without a snapshot is described.
    if (!snapshot.isNull())
        d.insert("snapshot", snapshot);
    return d;
}

TEST(PageTiledDisplayTest, AnEmptyListLeavesAGreyViewAndEachCallReplacesTheTiles)
{
    QObject owner;
    PageTiledDisplay view(&owner);
    EXPECT_EQ(view.size(), QSize(600, 600));
    view.updateDisplays({});
    EXPECT_TRUE(view.displays().isEmpty());
    EXPECT_TRUE(view.findChildren<PageDisplay *>().isEmpty());
    // Grabbing draws the view without showing it. The second point, 5 from the left and 595 down,
    // lies where a first tile would stand.
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(300, 300), QColor(Qt::lightGray));
    EXPECT_EQ(shot.pixelColor(5, 595), QColor(Qt::lightGray));

    view.updateDisplays({page("one", pngOf(Qt::red)), page("two"), page("three")});
    ASSERT_EQ(view.displays().size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Tiles are 100 wide and 150 high, so in a view 600 high they start at 600 - 150 = 450,
        // and the third one starts at 200.
        EXPECT_EQ(view.displays().at(i)->geometry(), QRect(100 * i, 450, 100, 150))
            << "along the bottom edge";
        EXPECT_EQ(view.displays().at(i)->owner(), &owner);
    }
    view.setOwner(nullptr);
    view.updateDisplays({page("four")});
    ASSERT_EQ(view.displays().size(), 1);
    // The three earlier tiles must no longer be children as soon as the call returns.
    EXPECT_EQ(view.findChildren<PageDisplay *>(Qt::FindDirectChildrenOnly).size(), 1) << "earlier tiles gone";
    EXPECT_EQ(view.displays().first()->pageTitle()->text(), "four");
    EXPECT_EQ(view.displays().first()->owner(), &owner) << "the owner given at creation";
}

// A tile is 100 by 150: the image takes the upper 100 and the title the lower 50. The title keeps
// its place when there is no image.
TEST(PageTiledDisplayTest, ATileShowsItsSnapshotOverItsTitle)
{
    const struct Case
    {
        const char *name;
        QVariantMap description;
        bool image;
    } cases[] = {
        {"with a snapshot", page("Alpha", pngOf(Qt::blue)), true},
        {"without a snapshot", page("Alpha"), false},
        {"a snapshot that is no image", page("Alpha", QByteArray("not an image")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageDisplay tile(c.description, nullptr);
        EXPECT_EQ(tile.geometry(), QRect(0, 0, 100, 150));
        ASSERT_TRUE(tile.pageTitle());
        EXPECT_EQ(tile.pageTitle()->text(), "Alpha");
        EXPECT_EQ(tile.pageTitle()->geometry(), QRect(0, 100, 100, 50)) << "the title under the snapshot";
        EXPECT_EQ(tile.url(), QUrl("https://Alpha.test/"));
        // Bytes that cannot be read as an image count as no snapshot, so the image label is left
        // out and the title is the one label remaining.
        EXPECT_EQ(tile.pageImage() != nullptr, c.image);
        if (c.image) {
            EXPECT_EQ(tile.pageImage()->geometry(), QRect(0, 0, 100, 100));
        }
        EXPECT_EQ(tile.findChildren<QLabel *>().size(), c.image ? 2 : 1);
    }
}

} // namespace
