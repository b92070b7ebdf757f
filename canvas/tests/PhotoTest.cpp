#include "Photo.h"
#include "PhotoManager.h"
#include "PhotoPlacement.h"
#include "PhotoRecord.h"

#include "FakePhotoOwner.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A 400 x 200 image whose quadrants have different colours, saved as PNG in the folder.
QString writeImage(const QString &folder, const QString &name, QSize size = QSize(400, 200))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 0));
    const QString path = QDir(folder).filePath(name);
    EXPECT_TRUE(img.save(path, "PNG"));
    return path;
}

PhotoRecord recordFromMap(const QVariantMap &m)
{
    PhotoRecord r;
    EXPECT_TRUE(r.initWithRepresentation(m));
    return r;
}

struct PhotoFixture : ::testing::Test
{
    QTemporaryDir dir;
    FakePhotoOwner owner;
    PhotoManager manager;
    void SetUp() override
    {
        owner.folder = dir.path();
        manager.setOwner(&owner);
        manager.setLayerHeight(1000);
    }
};

} // namespace

TEST(PhotoRecordTest, RoundTripKeepsEveryKey)
{
    UniversalTimecode utc;
    utc.setUrlIndex(2);
    utc.setTimecode(0.5);
    QVariantMap m{{"filename", "A.png"},
                  {"rect", "10.000000,20.000000,100.000000,80.000000"},
                  {"absolutePosition", qint64(1)},
                  {"timecode", 12.5},
                  {"anchorChar", qint64(42)},
                  {"anchorYLoc", 56.0},
                  {"crop", "0.250000,0.250000,0.500000,0.500000"},
                  {"universalTimecode", utc.representation()}};
    const PhotoRecord r = recordFromMap(m);
    EXPECT_TRUE(r.absolutePosition);
    EXPECT_EQ(r.anchorChar, 42);
    EXPECT_EQ(r.representation(), m);
}

TEST(PhotoRecordTest, MissingKeysTakeDefaultsAndBadTypesAreRefused)
{
    const PhotoRecord r = recordFromMap({{"filename", "A.png"}, {"rect", "1,2,3,4"}});
    EXPECT_FALSE(r.hasAnchor);
    EXPECT_EQ(r.rect, QRectF(1, 2, 10, 10)); // sides raised to 10
    EXPECT_EQ(r.representation().value("crop").toString(), "0.000000,0.000000,0.000000,0.000000");
    EXPECT_FALSE(r.representation().contains("universalTimecode"));

    for (const QVariantMap &bad : {QVariantMap{{"filename", 3}}, QVariantMap{{"timecode", "soon"}},
                                   QVariantMap{{"universalTimecode", "x"}}}) {
        PhotoRecord b;
        QString why;
        EXPECT_FALSE(b.initWithRepresentation(bad, &why));
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(PhotoRecordTest, OnlyPlainNamesInsideTheFolder)
{
    struct Case
    {
        const char *name;
        bool plain;
    } cases[] = {{"A.png", true},        {"..", false},       {".", false}, {"../x.png", false},
                 {"/etc/passwd", false}, {"a\\b.png", false}, {"", false},  {"..hidden.png", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhotoRecord::isPlainFileName(QString::fromUtf8(c.name)), c.plain);
    }
}

TEST_F(PhotoFixture, LoadedRecordWritesBackItsRectAndAnchorState)
{
    writeImage(dir.path(), "A.png");
    Photo *p = manager.addPhotoForInitialLoading(
        recordFromMap({{"filename", "A.png"}, {"rect", "30.000000,40.000000,100.000000,80.000000"}}));
    EXPECT_FALSE(p->originalImage().isNull());
    EXPECT_FALSE(p->hasValidStoredLocation());
    EXPECT_EQ(p->charIndex(), 0);
    // Layer orientation: y up from the bottom, page origin 22 below the top.
    EXPECT_EQ(p->layerFrame(1000), QRectF(30, 1000 - 40 - 80 - 22, 100, 80));
    EXPECT_EQ(Photo::pageFrameFromLayer(p->layerFrame(1000), 1000), p->frame());
    const QVariantMap out = p->representation().representation();
    EXPECT_EQ(out.value("rect").toString(), "30.000000,40.000000,100.000000,80.000000");
    EXPECT_EQ(out.value("anchorChar").toLongLong(), 0);
}

TEST_F(PhotoFixture, FrameRuleRaisesSmallSidesTo48)
{
    Photo *p = manager.addPhotoForInitialLoading(recordFromMap({{"rect", "0,0,20,30"}}));
    EXPECT_EQ(p->frame(), QRectF(0, 0, 48, 48));
    p->setFrame(QRectF(5, 5, 60, 12));
    EXPECT_EQ(p->frame(), QRectF(5, 5, 60, 48));
}

TEST_F(PhotoFixture, CropCutsPixelsCountedFromTheBottom)
{
    EXPECT_EQ(Photo::cropPixelRect(QRectF(0.25, 0.25, 0.5, 0.5), QSize(400, 200)), QRect(100, 50, 200, 100));
    // An asymmetric crop: the lower left quarter (y from the bottom) is the bottom rows.
    EXPECT_EQ(Photo::cropPixelRect(QRectF(0, 0, 0.5, 0.5), QSize(400, 200)), QRect(0, 100, 200, 100));

    writeImage(dir.path(), "A.png");
    Photo *p = manager.addPhotoForInitialLoading(
        recordFromMap({{"filename", "A.png"}, {"rect", "0,0,100,100"}, {"crop", "0,0,0.5,0.5"}}));
    ASSERT_EQ(p->img().size(), QSize(200, 100));
    EXPECT_EQ(p->img().pixel(0, 0), p->originalImage().pixel(0, 100));
    // Always from the uncropped image; zero size shows it whole.
    p->setCrop(QRectF(0.5, 0.5, 0.5, 0.5));
    EXPECT_EQ(p->img().pixel(0, 0), p->originalImage().pixel(200, 0));
    p->setCrop(QRectF(0.2, 0.2, 0, 0.5));
    EXPECT_EQ(p->img().size(), QSize(400, 200));
}

TEST_F(PhotoFixture, MissingOrUnsafeFileKeepsTheRecord)
{
    // The note's folder is dir/note; an image lies next to it, outside.
    ASSERT_TRUE(QDir(dir.path()).mkdir("note"));
    owner.folder = QDir(dir.path()).filePath("note");
    writeImage(dir.path(), "outside.png");
    const QVariantMap m{{"filename", "../outside.png"},
                        {"rect", "1.000000,2.000000,100.000000,80.000000"},
                        {"crop", "0.100000,0.100000,0.500000,0.500000"}};
    Photo *p = manager.addPhotoForInitialLoading(recordFromMap(m));
    EXPECT_TRUE(p->originalImage().isNull()); // never read from outside the folder
    EXPECT_TRUE(p->openableFilePath().isEmpty());
    QString why;
    EXPECT_FALSE(p->exportPhotoTo(QDir(dir.path()).filePath("out.png"), &why));
    const QVariantMap back = p->representation().representation();
    EXPECT_EQ(back.value("filename"), m.value("filename"));
    EXPECT_EQ(back.value("crop"), m.value("crop"));

    Photo *missing = manager.addPhotoForInitialLoading(recordFromMap({{"filename", "gone.png"}}));
    EXPECT_TRUE(missing->img().isNull());
    EXPECT_EQ(missing->representation().filename, "gone.png");
}

// Whether a printed copy may be compressed with loss is taken from the file's contents, not its
// name: a JPEG named .png is still lossy.
TEST_F(PhotoFixture, KnowsWhetherItsFileIsLossless)
{
    struct Case
    {
        const char *name;
        const char *format;
        bool lossless;
    };
    for (const Case &c : {Case{"slide.png", "PNG", true}, Case{"capture.tiff", "TIFF", true},
                          Case{"camera.jpg", "JPEG", false}, Case{"renamed.png", "JPEG", false}}) {
        SCOPED_TRACE(c.name);
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        ASSERT_TRUE(img.save(QDir(dir.path()).filePath(c.name), c.format));
        Photo *p = manager.addPhotoForInitialLoading(recordFromMap({{"filename", c.name}}));
        ASSERT_FALSE(p->img().isNull());
        EXPECT_EQ(p->losslessSource(), c.lossless);
    }
}

TEST_F(PhotoFixture, OpensOnlyImagesAndReportsFailedExport)
{
    writeImage(dir.path(), "A.png");
    QFile script(QDir(dir.path()).filePath("run.desktop"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("[Desktop Entry]\nExec=sh\n");
    script.close();
    Photo *image = manager.addPhotoForInitialLoading(recordFromMap({{"filename", "A.png"}}));
    Photo *other = manager.addPhotoForInitialLoading(recordFromMap({{"filename", "run.desktop"}}));
    EXPECT_EQ(image->openableFilePath(), QDir(dir.path()).filePath("A.png"));
    EXPECT_TRUE(other->openableFilePath().isEmpty());

    const QString target = QDir(dir.path()).filePath("photo.png");
    EXPECT_TRUE(image->exportPhotoTo(target));
    QString why;
    EXPECT_FALSE(image->exportPhotoTo(target, &why)); // already there
    EXPECT_FALSE(why.isEmpty());
}

TEST_F(PhotoFixture, LitWithinOneSecondOfItsTime)
{
    Photo *p = manager.addPhotoForInitialLoading(recordFromMap({{"timecode", 12.0}}));
    Photo *untimed = manager.addPhotoForInitialLoading(recordFromMap({{"timecode", -1.0}}));
    struct Case
    {
        double t;
        bool lit;
    } cases[] = {{12.999, true}, {13.0, false}, {11.5, true}, {0, false}, {-3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        manager.updateTime(c.t);
        EXPECT_EQ(p->highlighted(), c.lit);
        EXPECT_FALSE(untimed->highlighted());
    }
}

TEST(PhotoPlacementTest, NewPhotosFitThePaper)
{
    using namespace PhotoPlacement;
    // Scale factors are single precision, so sizes match to a thousandth.
    const auto expectSize = [](const QSizeF &got, const QSizeF &want) {
        EXPECT_NEAR(got.width(), want.width(), 1e-3);
        EXPECT_NEAR(got.height(), want.height(), 1e-3);
    };
    expectSize(sizeForAddedPhoto(QSizeF(2000, 1000), 100, 700), QSizeF(600, 300));
    // No square limit: a tall picture on wide paper keeps its size.
    expectSize(sizeForAddedPhoto(QSizeF(500, 1000), 0, 5000), QSizeF(500, 1000));
    expectSize(sizeForPaneSnapshot(QSizeF(800, 600), 900), QSizeF(425, 318.75));
    expectSize(sizeForPaneSnapshot(QSizeF(300, 200), 900), QSizeF(300, 200));

    // A dropped picture keeps its size and the drop point while it fits, moves left to stay on
    // the paper, and is scaled only when wider than the paper from x = 50.
    struct Case
    {
        QSizeF image;
        double x;
        QRectF want;
    };
    const Case drops[] = {
        {QSizeF(200, 100), 120, QRectF(120, 30, 200, 100)},
        {QSizeF(200, 100), 500, QRectF(350, 30, 200, 100)},
        {QSizeF(200, 100), 20, QRectF(20, 30, 200, 100)},
        {QSizeF(1000, 500), 300, QRectF(50, 30, 500, 250)},
        {QSizeF(0, 0), 300, QRectF(300, 30, 0, 0)},
    };
    for (const Case &c : drops) {
        SCOPED_TRACE(c.x);
        const QRectF got = rectForDroppedPhoto(c.image, QPointF(c.x, 30), 550);
        EXPECT_NEAR(got.x(), c.want.x(), 1e-3);
        EXPECT_NEAR(got.y(), c.want.y(), 1e-3);
        expectSize(got.size(), c.want.size());
        EXPECT_LE(got.right(), 550 + 1e-3);
    }
}

TEST(PhotoPlacementTest, ShortenedNamesKeepSurrogatePairs)
{
    using PhotoPlacement::shortenedPhotoName;
    EXPECT_EQ(shortenedPhotoName("holiday-pictures-from-the-beach.jpeg"), "holiday-pictures-fro.jpeg");
    EXPECT_EQ(shortenedPhotoName("lecture-slide-04.png"), "lecture-slide-04.png");
    // A pair across the cut at 20 units is kept whole or dropped whole.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const QString name = QString(19, QChar('a')) + face + "-and-more.png";
    const QString shortName = shortenedPhotoName(name);
    EXPECT_EQ(shortName, QString(19, QChar('a')) + ".png");
    for (QChar c : shortName)
        EXPECT_FALSE(c.isSurrogate());
}

TEST(PhotoPlacementTest, ImportWritesOnlyImages)
{
    QTemporaryDir dir;
    QString why;
    EXPECT_TRUE(PhotoPlacement::writePhotoImage(QImage(), 12.5, dir.path(), &why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    const QString src =
        writeImage(QDir(dir.path()).filePath("."), "holiday-pictures-from-the-beach.jpeg.png");
    const QString tiff = PhotoPlacement::writePhotoImage(Photo::decodeImageFile(src), 12.5, dir.path(), &why);
    ASSERT_FALSE(tiff.isEmpty()) << qPrintable(why);
    EXPECT_TRUE(tiff.endsWith("Capture12.500000.tiff"));
    EXPECT_EQ(Photo::decodeImageFile(QDir(dir.path()).filePath(tiff)).size(), QSize(400, 200));

    // A large flat picture is stored compressed and exactly: a raw 2000 x 1500 TIFF is 12 MB.
    QImage flat(2000, 1500, QImage::Format_RGB32);
    flat.fill(QColor(30, 160, 60));
    flat.setPixel(7, 9, qRgb(200, 10, 10));
    const QString big = PhotoPlacement::writePhotoImage(flat, 3.0, dir.path(), &why);
    ASSERT_FALSE(big.isEmpty()) << qPrintable(why);
    EXPECT_LT(QFileInfo(QDir(dir.path()).filePath(big)).size(), 1024 * 1024);
    const QImage back = Photo::decodeImageFile(QDir(dir.path()).filePath(big));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), flat);

    QTemporaryDir note;
    QSize size;
    const QString copied = PhotoPlacement::copyPickedPhoto(src, note.path(), nullptr, &size);
    EXPECT_EQ(copied.size(), 36 + QString("holiday-pictures-fro.png").size());
    EXPECT_EQ(size, QSize(400, 200));
    EXPECT_TRUE(
        PhotoPlacement::copyPickedPhoto(QDir(dir.path()).filePath("none.png"), note.path()).isEmpty());
    // A file that is no image is not copied.
    const QString text = QDir(dir.path()).filePath("notes.png");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plain text");
    file.close();
    EXPECT_TRUE(PhotoPlacement::copyPickedPhoto(text, note.path(), &why).isEmpty());
    EXPECT_EQ(QDir(note.path()).entryList(QDir::Files), QStringList{copied});
}

TEST(PhotoPlacementTest, BlankLinesStopWhenTheTextStopsGrowing)
{
    double height = 100;
    int calls = 0;
    EXPECT_EQ(PhotoPlacement::extendTextBelow(
                  150, [&] { return height; }, [&] { ++calls, height += 16; }),
              4);
    height = 100;
    EXPECT_EQ(PhotoPlacement::extendTextBelow(
                  150, [&] { return height; }, [] {}),
              1); // a text that does not grow cannot loop forever
}
