/*
 * Measures and paints text, then checks the results by comparison instead of exact pixel sizes, so
 * the tests do not depend on the metrics of one font. Sizes are compared between shorter, longer
 * and multi-line strings, and with and without a shared paragraph style; painting is checked by
 * scanning an image for ink. The shared style persists between calls, so the measuring tests clear
 * it before they take their first size.
 */
#include "StringDrawing.h"
#include "SharedParagraphStyle.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QFont testFont()
{
    QFont font;
    font.setPixelSize(20);
    return font;
}

TEST(StringDrawingTest, SizeGrowsWithTextAndLines)
{
    SharedParagraphStyle::clear();
    const QSizeF one = sizeWithFont("00:00", testFont());
    const QSizeF longer = sizeWithFont("00:00:00", testFont());
    const QSizeF twoLines = sizeWithFont("00:00\n00:00", testFont());
    EXPECT_GT(one.width(), 0);
    EXPECT_GT(one.height(), 0);
    EXPECT_GT(longer.width(), one.width());
    EXPECT_DOUBLE_EQ(longer.height(), one.height()); // one line, however long
    EXPECT_NEAR(twoLines.width(), one.width(), 0.5);
    // The factor 1.5 proves a second line was counted without requiring exactly double the height.
    EXPECT_GT(twoLines.height(), 1.5 * one.height());
    EXPECT_EQ(sizeWithFont("", testFont()).width(), 0);
}

TEST(StringDrawingTest, SharedParagraphStyleTakesPartInMeasuring)
{
    SharedParagraphStyle::clear();
    const QSizeF plain = sizeWithFont("a\nb\nc", testFont());
    QTextBlockFormat spaced;
    spaced.setTopMargin(10);
    SharedParagraphStyle::setStyle(spaced);
    const QSizeF withStyle = sizeWithFont("a\nb\nc", testFont());
    SharedParagraphStyle::clear();
    // Each of the three paragraphs has a top margin of 10, so growth of more than 15 needs at
    // least two of the margins to count; one alone would give 10.
    EXPECT_GT(withStyle.height(), plain.height() + 15);
}

TEST(StringDrawingTest, DrawsInsideTheRectInTheGivenColour)
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        drawInRectWithFontColor(painter, "WWWW WWWW WWWW WWWW", QRectF(10, 10, 60, 40), testFont(), Qt::red);
        drawInRectWithFont(painter, "M", QRectF(150, 10, 40, 40), testFont());
    }
    bool sawRed = false;
    bool sawBlack = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == Qt::white)
                continue;
            const bool inRed = x >= 10 && x < 70 && y >= 10 && y < 50;
            const bool inBlack = x >= 150 && x < 190 && y >= 10 && y < 50;
            ASSERT_TRUE(inRed || inBlack) << "ink outside the rects at " << x << "," << y;
            // Glyph edges blend into the white background, so one clearly red pixel is enough and
            // paler ones are ignored.
            if (inRed && c.red() > 200 && c.green() < 60)
                sawRed = true;
            if (inBlack && c.red() < 60 && c.green() < 60 && c.blue() < 60)
                sawBlack = true;
        }
    }
    EXPECT_TRUE(sawRed);
    EXPECT_TRUE(sawBlack);
}

} // namespace
