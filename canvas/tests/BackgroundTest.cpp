#include "Background.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "BookTestFiles.h"
#include "LineHeightSource.h"
#include "MPDFView.h"
#include "PdfPageCache.h"

namespace {

// Lines every 22 points from `first` at line 2 (lines 0 and 1 at the margin).
class FakeLines : public LineHeightSource
{
public:
    double first = 100;
    double defaultLineHeight() const override { return 22; }
    double originForLine(int line) override { return line < 2 ? 8 : first + 22.0 * (line - 2); }
};

class BackgroundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        paper.resize(400, 300);
        paper.setLineHeightDelegate(&lines);
    }

    QImage draw()
    {
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        paper.drawRectInContext(QRectF(0, 0, 400, 300), painter);
        return image;
    }
    static bool near(const QColor &c, int r, int g, int b)
    {
        return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40;
    }

    FakeLines lines;
    Background paper;
};

} // namespace

TEST_F(BackgroundTest, RulesLieAtTheLineOriginsLessOffsetAnd27)
{
    struct Case
    {
        double offset;
        int y;
    } cases[] = {{0, 73}, {-44, 117}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        paper.setStyle(Background::Lined);
        paper.setOffset(c.offset);
        const QImage image = draw();
        EXPECT_TRUE(near(image.pixelColor(200, c.y), 153, 153, 255)); // blue at 0.4 over white
        EXPECT_TRUE(near(image.pixelColor(200, c.y + 11), 255, 255, 255));
        EXPECT_TRUE(near(image.pixelColor(200, c.y + 22), 153, 153, 255));
        // Lines 0 and 1 get no rule.
        EXPECT_TRUE(near(image.pixelColor(200, c.y - 22), 255, 255, 255));
        // The double margin line.
        EXPECT_TRUE(near(image.pixelColor(48, 200), 255, 153, 153));
        EXPECT_TRUE(near(image.pixelColor(52, 200), 255, 153, 153));
        EXPECT_TRUE(near(image.pixelColor(50, 200), 255, 255, 255));
    }
}

// Far down a long note, painting a rectangle asks for the lines near it, not for every line
// above it.
TEST_F(BackgroundTest, ARectangleFarDownDrawsItsRulesFromTheLineAboveIt)
{
    class CountingLines : public FakeLines
    {
    public:
        int asked = 0;
        double originForLine(int line) override
        {
            ++asked;
            return FakeLines::originForLine(line);
        }
        int lineAtOrAbove(double y) override { return std::max(0, int(std::ceil((y - first) / 22.0)) + 1); }
    } far;
    paper.setLineHeightDelegate(&far);
    paper.setStyle(Background::Lined);
    paper.setOffset(0);
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.translate(0, -1.0e6);
        paper.drawRectInContext(QRectF(0, 1.0e6, 400, 300), painter);
    }
    EXPECT_LT(far.asked, 40);
    // The rules lie where a walk from the first line puts them: 73 + 22 k, here 1,000,017 first.
    EXPECT_TRUE(near(image.pixelColor(200, 17), 153, 153, 255));
    EXPECT_TRUE(near(image.pixelColor(200, 28), 255, 255, 255));
    EXPECT_TRUE(near(image.pixelColor(200, 39), 153, 153, 255));
    EXPECT_TRUE(near(image.pixelColor(200, 6), 255, 255, 255));
}

// The screen's paper never waits for a thread of the global pool: on a busy machine one may get
// no processor for a while, and the paint, with the key it shows, would wait as long. The pool's
// only thread is held while a tall page is painted, and let go only after the paint returned.
TEST_F(BackgroundTest, PaintingATallPageNeedsNoPoolThread)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    const auto restore = qScopeGuard([&] {
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
    });
    for (const int style : {int(Background::Lined), int(Background::Graph), int(Background::YellowPad)}) {
        SCOPED_TRACE(style);
        paper.setStyle(style);
        QSemaphore holding;
        QSemaphore letGo;
        bool letGoByTheTest = false;
        pool->start([&] {
            holding.release();
            letGoByTheTest = letGo.tryAcquire(1, 60000);
        });
        holding.acquire();
        QImage image(400, 2000, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            paper.drawRectInContext(QRectF(0, 0, 400, 2000), painter);
        }
        letGo.release();
        pool->waitForDone();
        EXPECT_TRUE(letGoByTheTest);
        // Still whole rules, one pixel row or column each.
        if (style == Background::Graph) {
            EXPECT_TRUE(near(image.pixelColor(24, 1900), 153, 153, 255));
            EXPECT_EQ(image.pixelColor(25, 1900), QColor(Qt::white));
        } else {
            EXPECT_TRUE(near(image.pixelColor(48, 1900), 255, 153, 153));
            EXPECT_EQ(image.pixelColor(49, 1900), QColor(Qt::white));
            EXPECT_TRUE(near(image.pixelColor(200, 73 + 22 * 80), 102, 102, 255) ||
                        near(image.pixelColor(200, 73 + 22 * 80), 153, 153, 255));
            EXPECT_EQ(image.pixelColor(200, 74 + 22 * 80), QColor(Qt::white));
        }
    }
}

TEST_F(BackgroundTest, GraphPaperDrawsVerticalLinesEveryLineHeight)
{
    paper.setStyle(Background::Graph);
    const QImage image = draw();
    for (int x : {2, 24, 46, 68})
        EXPECT_TRUE(near(image.pixelColor(x, 150), 153, 153, 255)) << x;
    EXPECT_TRUE(near(image.pixelColor(13, 150), 255, 255, 255));
    EXPECT_TRUE(near(image.pixelColor(48, 150), 255, 255, 255)); // no margin line on graph paper
}

TEST_F(BackgroundTest, DarkPaletteGivesCyanRulesExceptOnTheYellowPad)
{
    QPalette dark = paper.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    paper.setPalette(dark);
    paper.setStyle(Background::Lined);
    EXPECT_TRUE(paper.isDark());
    QImage image = draw(); // over white: cyan at 0.4 and white margin
    EXPECT_TRUE(near(image.pixelColor(200, 73), 153, 255, 255));
    paper.setStyle(Background::YellowPad);
    EXPECT_FALSE(paper.isDark());
    image = draw();
    EXPECT_TRUE(near(image.pixelColor(200, 73), 102, 102, 255)); // blue at 0.6
    EXPECT_TRUE(near(image.pixelColor(48, 200), 255, 153, 153));
}

TEST_F(BackgroundTest, YellowPadFillsTheWholePaper)
{
    paper.setStyle(Background::YellowPad);
    const QImage image = paper.grab().toImage();
    EXPECT_EQ(image.pixelColor(300, 5).rgb(), QColor::fromRgbF(1, 1, 0.75).rgb());
    paper.setStyle(Background::Blank);
    const QImage blank = draw();
    EXPECT_EQ(blank.pixelColor(200, 73), QColor(Qt::white));
}

TEST_F(BackgroundTest, PrintedPagesCoverTheHeightFromTheBottomUp)
{
    paper.resize(600, 2000);
    EXPECT_EQ(paper.knowsPageRange(), 3);
    EXPECT_EQ(paper.rectForPage(1), QRectF(0, 1120, 600, 880));
    EXPECT_EQ(paper.rectForPage(3), QRectF(0, 0, 600, 240));
}

TEST_F(BackgroundTest, PDFPaperIsSizedFromItsPagesAndDroppedByAStyle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("paper.pdf"));
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QSizeF(612, 792), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("page one"));
        writer.newPage();
        painter.drawText(100, 100, QStringLiteral("page two"));
    }
    paper.setStyle(Background::Lined);
    QSignalSpy opened(&paper, &Background::pdfOpened);
    paper.setBackgroundImage(path);
    EXPECT_EQ(paper.style(), int(Background::Blank));
    EXPECT_EQ(paper.imageFile(), path);
    ASSERT_TRUE(paper.pdfView());
    EXPECT_DOUBLE_EQ(paper.adjustedHeight(), 0) << "no height until the helper opened it";
    ASSERT_TRUE(opened.wait(60000));
    EXPECT_TRUE(opened.first().first().toBool());
    EXPECT_NEAR(paper.adjustedHeight(), (1584.0 + 28) * 742 / 612, 0.5);
    EXPECT_NEAR(paper.pdfView()->scaleFactor(), 753.0 / 612, 1e-6);
    EXPECT_GE(paper.height(), int(paper.adjustedHeight())); // the paper grew to hold it
    EXPECT_EQ(paper.pdfView()->y(), -4);                    // PDFAdjustment above the top

    paper.setStyle(Background::Lined);
    EXPECT_EQ(paper.pdfView(), nullptr);
    EXPECT_TRUE(paper.imageFile().isEmpty());

    // A damaged file gives a PDF view without pages.
    QFile bad(dir.filePath(QStringLiteral("bad.pdf")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("%PDF-1.4 not really");
    bad.close();
    opened.clear();
    paper.setBackgroundImage(bad.fileName());
    ASSERT_TRUE(paper.pdfView());
    ASSERT_TRUE(opened.wait(60000));
    EXPECT_FALSE(opened.first().first().toBool());
    EXPECT_DOUBLE_EQ(paper.adjustedHeight(), 0);
}

TEST(MPDFViewTest, PagesOnScreenComeFromTheHelpersNotThePaint)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("paper.pdf"));
    ASSERT_TRUE(writeBook(path, 3));
    MPDFView view;
    QSignalSpy opened(&view, &MPDFView::opened);
    view.setDocumentFile(path);
    ASSERT_TRUE(opened.wait(60000));
    ASSERT_TRUE(opened.first().first().toBool());
    view.setScaleFactor(1.0);
    view.resize(612, 3 * 792 + 2 * int(MPDFView::PageGap));
    const QRect line(72, 80, 240, 24); // where page 1's line of text lies
    auto inked = [&](const QImage &shot) {
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = line.left(); x <= line.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 100)
                    return true;
        return false;
    };

    // The first paint renders nothing itself: the page is white and asked for.
    EXPECT_FALSE(inked(view.grab().toImage()));
    EXPECT_TRUE(view.pageCache()->isPending(0, view.pageRect(0).size().toSize()));
    EXPECT_EQ(view.pageRect(1).top(), 792 + MPDFView::PageGap);

    // Once a helper has rendered it, the next paint shows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inked(view.grab().toImage()); }, 60000));
}
