/*
 * Checks single strokes: how they track their bounds, measure distance, convert to and from
 * records, and paint, along with the comma-separated text reader. Points go in through the origin
 * and `addPoint`, and the bounds grow with them, while a loaded packet takes its bounds from the
 * record. There are two record forms: a full one that keeps fractions, and a brief one packed into
 * two strings that rounds points to whole numbers. Stacking numbers come from the global
 * `NextStrokeZIndex`, so tests that depend on it set it first. The rendering tests paint into an
 * image and sample single pixels.
 */
#include "DrawingPacket.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <gtest/gtest.h>

#include "CSVFields.h"

namespace {

// Needs at least one point: the first becomes the origin and the rest are appended in order.
std::unique_ptr<DrawingPacket> strokeThrough(std::initializer_list<QPointF> points, double time = 1.5)
{
    auto it = points.begin();
    auto packet = DrawingPacket::initWithOriginTimecode(*it, time);
    for (++it; it != points.end(); ++it)
        packet->addPoint(*it);
    return packet;
}

} // namespace

TEST(CSVFieldsTest, PopsFieldsInOrderAndStopsOnEmptyText)
{
    // Popping shortens the passed string, so calls must follow the order of the fields. A null
    // result marks that no field was left.
    QString s = QStringLiteral("12,34");
    EXPECT_EQ(PopCSVField(s), QStringLiteral("12"));
    EXPECT_EQ(s, QStringLiteral("34"));
    EXPECT_EQ(PopCSVField(s), QStringLiteral("34"));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(PopCSVField(s).isNull());
}

TEST(CSVFieldsTest, EmptyFieldReadsAsMinusOneAndReadingGoesOn)
{
    // The text holds four fields: empty, 2.5, empty and 7. The comma after 7 ends that field
    // without opening a fifth, so the last call falls back to its default, whereas an empty field
    // gives -1.
    QString s = QStringLiteral(",2.5,,7,");
    EXPECT_FLOAT_EQ(PopCSVFloat(s, 99), -1.0f);
    EXPECT_FLOAT_EQ(PopCSVFloat(s, 99), 2.5f);
    EXPECT_EQ(PopCSVInt(s, 99), -1);
    EXPECT_EQ(PopCSVInt(s, 99), 7);
    EXPECT_FLOAT_EQ(PopCSVFloat(s, 99), 99.0f); // no field left: the default
    EXPECT_TRUE(s.isEmpty());
}

TEST(CSVFieldsTest, NumbersReadLeadingTextAndQuotedFieldsEnd)
{
    QString s = QStringLiteral("3.5abc,abc,\"a\\\"b,c\",4");
    EXPECT_FLOAT_EQ(PopCSVFloat(s, 0), 3.5f);
    // Text without a leading number reads as 0 and not as the default 9, because the field does
    // exist.
    EXPECT_FLOAT_EQ(PopCSVFloat(s, 9), 0.0f);
    // Inside quotes the backslash keeps the next quote as text, and the comma does not end the
    // field.
    EXPECT_EQ(PopCSVField(s), QStringLiteral("a\"b,c"));
    EXPECT_EQ(PopCSVInt(s, 0), 4);
    QString unterminated = QStringLiteral("\"abc");
    EXPECT_EQ(PopCSVField(unterminated), QStringLiteral("abc"));
    EXPECT_TRUE(unterminated.isEmpty());
}

TEST(DrawingPacketTest, ExtremesGrowBySixUnitSquares)
{
    auto p = DrawingPacket::initWithOriginTimecode(QPointF(100, 200), 0);
    // The square reaches 3 units each way from the point. After (110, 190) the bounds run from 97
    // to 113 and from 187 to 203, 16 units in both directions.
    EXPECT_EQ(p->extremes(), QRectF(97, 197, 6, 6));
    p->addPoint(QPointF(110, 190));
    EXPECT_EQ(p->extremes(), QRectF(97, 187, 16, 16));
    auto nanPoint = DrawingPacket::initWithOriginTimecode(QPointF(qQNaN(), 4), 0);
    EXPECT_EQ(nanPoint->connectedSpots().first().x(), 0.0f);
}

TEST(DrawingPacketTest, DistanceUsesNearestPointOrLineAcrossSegment)
{
    auto p = strokeThrough({QPointF(0, 0), QPointF(10, 0)});
    // Beside the segment the distance is taken to the line, which gives 3. Past its end it is
    // taken to the nearest stored point, 20 - 10 = 10.
    EXPECT_FLOAT_EQ(p->distanceFromPoint(QPointF(5, 3)), 3.0f);
    EXPECT_FLOAT_EQ(p->distanceFromPoint(QPointF(20, 0)), 10.0f);
    EXPECT_FLOAT_EQ(p->distanceFromPoint(QPointF(0, 0)), 0.0f);
    DrawingPacket empty;
    // A packet without points reports a very large distance, which loses any comparison with a
    // stroke nearby.
    EXPECT_FLOAT_EQ(empty.distanceFromPoint(QPointF(0, 0)), 1000000.0f);
    EXPECT_EQ(RectAroundPoints(DPoint(10, 10), DPoint(30, 50)), QRectF(-10, -10, 80, 100));
}

TEST(DrawingPacketTest, FullRecordRoundTripsAndRaisesTheStackingCounter)
{
    auto p = strokeThrough({QPointF(1.25, 2.5), QPointF(30.125, 40.75)}, 12.345678);
    p->setLineWidth(3.5f);
    p->setCaligraphy(true);
    p->setColor(InkColor{0.1f, 0.2f, 0.3f, 0.4f});
    p->setZindex(500);
    UniversalTimecode utc;
    utc.setUrlIndex(2);
    utc.setTimecode(0.25);
    p->setUniversalTC(utc);

    // The counter is set to 10 after `p` was made, so 501 can come only from loading index 500.
    // Raising it puts new strokes above loaded ones: the packet made at the end gets 501.
    NextStrokeZIndex = 10;
    auto back = DrawingPacket::initWithRepresentation(p->representation());
    EXPECT_EQ(back->zindex(), 500);
    EXPECT_EQ(NextStrokeZIndex, 501);
    EXPECT_EQ(back->extremes(), p->extremes());
    EXPECT_DOUBLE_EQ(back->timecode(), 12.345678);
    EXPECT_FLOAT_EQ(back->lineWidth(), 3.5f);
    EXPECT_TRUE(back->caligraphy());
    EXPECT_FALSE(back->eraser());
    EXPECT_EQ(back->color(), p->color());
    EXPECT_EQ(back->connectedSpots(), p->connectedSpots());
    ASSERT_TRUE(back->universalTC().has_value());
    EXPECT_EQ(*back->universalTC(), utc);
    EXPECT_EQ(DrawingPacket::initWithOriginTimecode(QPointF(0, 0), 0)->zindex(), 501);
}

TEST(DrawingPacketTest, FullRecordDefaults)
{
    NextStrokeZIndex = 7;
    // With points alone in the record, the index comes from the counter. The bounds stay zero
    // because they are read from the record and not worked out from the points.
    QVariantMap record{{QStringLiteral("points"), QVariantList{1.0, 2.0, 3.0}}};
    auto p = DrawingPacket::initWithRepresentation(record);
    EXPECT_FLOAT_EQ(p->lineWidth(), 2.0f);
    EXPECT_EQ(p->color(), InkColor{});
    EXPECT_EQ(p->zindex(), 7);
    EXPECT_EQ(p->connectedSpots().size(), 1); // odd last number ignored
    EXPECT_EQ(p->extremes(), QRectF(0, 0, 0, 0));
}

TEST(DrawingPacketTest, BriefRecordRoundTripsRedWithoutRaisingTheCounter)
{
    auto p = strokeThrough({QPointF(10.4, 20.6), QPointF(30, 40)}, 3.25);
    p->setColor(InkColor{1, 0, 0, 1});
    p->setZindex(500);
    const QVariantMap brief = p->briefRepresentation();
    EXPECT_TRUE(brief.value(QStringLiteral("metaStr"))
                    .toString()
                    .endsWith(QStringLiteral("1.000,0.000,0.000,1.000,")));
    EXPECT_EQ(brief.value(QStringLiteral("ptsStr")).toString(), QStringLiteral("10,21,30,40,"));

    NextStrokeZIndex = 10;
    auto back = DrawingPacket::initWithRepresentation(brief); // "metaStr" selects the brief reader
    EXPECT_EQ(back->zindex(), 500);
    // Reading moves the counter by one, from 10 to 11. Unlike in the full form, the stored 500
    // does not raise it.
    EXPECT_EQ(NextStrokeZIndex, 11);
    EXPECT_EQ(back->color(), (InkColor{1, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(back->timecode(), 3.25);
    EXPECT_EQ(back->connectedSpots(), (QList<DPoint>{DPoint(10, 21), DPoint(30, 40)}));
}

TEST(DrawingPacketTest, BriefPointTexts)
{
    // Coordinates are taken in pairs, and an x without a y is dropped, so "10,20,30" gives one
    // point. An x of -10000 ends the list. Empty fields read as -1: three commas make three fields
    // and one point, four commas make two points.
    struct Case
    {
        const char *pts;
        QList<DPoint> expected;
    } cases[] = {
        {"10,20,30", {DPoint(10, 20)}},
        {"10,20,-10000,5", {DPoint(10, 20)}},
        {"", {}},
        {",,,", {DPoint(-1, -1)}},
        {",,,,", {DPoint(-1, -1), DPoint(-1, -1)}},
        {"1,2,3,4,", {DPoint(1, 2), DPoint(3, 4)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pts);
        QVariantMap record{{QStringLiteral("metaStr"), QStringLiteral("0,0,6,6,1.0,0,2.00,3,")},
                           {QStringLiteral("ptsStr"), QString::fromLatin1(c.pts)}};
        auto p = DrawingPacket::initWithBriefRepresentation(record);
        EXPECT_EQ(p->connectedSpots(), c.expected);
        EXPECT_EQ(p->color(), InkColor{}); // missing colour fields: black, alpha 1
    }
}

TEST(DrawingPacketTest, BriefRecordWritesNumbersInTheCLocaleUnderADecimalCommaLocale)
{
    // A decimal comma would split 1.5 into two fields on reading, so both the Qt and the C library
    // locale are changed here. If the system lacks the named locale, `setlocale` changes nothing
    // and the Qt half alone is exercised.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    auto p = strokeThrough({QPointF(1, 2)}, 1.5);
    const QString meta = p->briefRepresentation().value(QStringLiteral("metaStr")).toString();
    // Both locales are put back before the check, so that later tests do not inherit the German
    // settings.
    QLocale::setDefault(saved);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_TRUE(meta.contains(QStringLiteral("1.500000,0,2.00,"))) << meta.toStdString();
}

TEST(DrawingPacketTest, TransformAndCopyWithoutSpots)
{
    auto p = strokeThrough({QPointF(60, 10), QPointF(70, 20)}, 4);
    // Both marks are set to show what is carried over: the moved packet drops both, while the copy
    // without spots drops the eraser mark and keeps the pulse count.
    p->setEraser(true);
    p->setHighlightCount(3);
    auto moved = p->transformBy(QRectF(0, 5, 1, 1));
    EXPECT_EQ(moved->connectedSpots(), (QList<DPoint>{DPoint(60, 15), DPoint(70, 25)}));
    EXPECT_EQ(moved->zindex(), p->zindex());
    EXPECT_FALSE(moved->eraser());
    EXPECT_EQ(moved->highlightCount(), 0);
    auto copy = p->copyWithoutSpots();
    EXPECT_TRUE(copy->connectedSpots().isEmpty());
    EXPECT_EQ(copy->extremes(), DrawingPacket::emptyExtremes());
    EXPECT_FALSE(copy->eraser());
    EXPECT_EQ(copy->highlightCount(), 3);
    // With no points to move the result is null, so a caller has to check it before use.
    EXPECT_EQ(DrawingPacket().transformBy(QRectF(0, 1, 1, 1)), nullptr);
}

// Rendering: draws into a transparent image and checks the pixels that matter.
class StrokeRenderingTest : public ::testing::Test
{
protected:
    QImage image{200, 200, QImage::Format_ARGB32_Premultiplied};
    void SetUp() override
    {
        // A new QImage holds undefined pixels, so it must be filled before any are compared. The
        // smoothing flag is global and is therefore reset both before and after a test.
        image.fill(Qt::transparent);
        SmoothingDisabled = false;
    }
    void TearDown() override { SmoothingDisabled = false; }
    QColor at(int x, int y) const { return image.pixelColor(x, y); }
};

TEST_F(StrokeRenderingTest, PulseDrawsBlueAndCountsDown)
{
    auto p = strokeThrough({QPointF(20, 50), QPointF(180, 50)});
    p->setLineWidth(3);
    p->setHighlightCount(4);
    QPainter painter(&image);
    p->strokeOffset(painter, 0);
    painter.end();
    // Drawing changes the packet: a pulsing stroke loses one from its count per draw, here from 4
    // to 3.
    EXPECT_EQ(p->highlightCount(), 3);
    EXPECT_EQ(at(100, 50), QColor(0, 0, 255));
    EXPECT_EQ(at(100, 52).alpha(), 255); // 5 wide at n = 4
}

TEST_F(StrokeRenderingTest, DarkAppearanceSwapsBlackUnlessStandardColoursOrPrinting)
{
    struct Case
    {
        const char *name;
        InkColor ink;
        StrokeColorMode mode;
        QColor expected;
    } cases[] = {
        {"dark lined paper", InkColor{0, 0, 0, 0.5f}, {false, false, true}, QColor(255, 255, 255)},
        {"dark yellow pad", InkColor{0, 0, 0, 1}, {true, false, true}, QColor(0, 0, 0)},
        {"printing white", InkColor{1, 1, 1, 1}, {false, true, true}, QColor(0, 0, 0)},
        {"light white", InkColor{1, 1, 1, 1}, {false, false, false}, QColor(0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        image.fill(Qt::transparent);
        auto p = strokeThrough({QPointF(20, 50), QPointF(180, 50)});
        p->setLineWidth(4);
        p->setColor(c.ink);
        QPainter painter(&image);
        p->strokeOffsetStandardColorsForceLight(painter, 0, c.mode);
        painter.end();
        EXPECT_EQ(at(100, 50), c.expected);
    }
}

TEST_F(StrokeRenderingTest, EraserClearsOnlyItsSquares)
{
    image.fill(Qt::red);
    DrawingPacket eraser;
    // The one point clears a square reaching about 15 units each way, so 86 and 114 are clear and
    // 116 is not. Alpha 0 shows that pixels are removed and not painted over.
    eraser.addPoint(QPointF(100, 50));
    eraser.setEraser(true);
    QPainter painter(&image);
    eraser.strokeOffset(painter, 0);
    painter.end();
    EXPECT_EQ(at(86, 36).alpha(), 0);
    EXPECT_EQ(at(114, 64).alpha(), 0);
    EXPECT_EQ(at(116, 50), QColor(Qt::red));
    EXPECT_EQ(at(100, 66), QColor(Qt::red));
}

TEST_F(StrokeRenderingTest, CalligraphyNibIsWideGoingDownAndNarrowGoingRight)
{
    auto down = strokeThrough({QPointF(50, 20), QPointF(50, 180)});
    down->setCaligraphy(true);
    down->setLineWidth(4); // nib 8.4 wide going down, 3.6 going right
    auto right = strokeThrough({QPointF(100, 100), QPointF(190, 100)});
    right->setCaligraphy(true);
    right->setLineWidth(4);
    QPainter painter(&image);
    down->strokeOffset(painter, 0);
    right->strokeOffset(painter, 0);
    painter.end();
    // Going down, half of 8.4 reaches x = 54.2, so 53 is covered. Going right, half of 3.6 reaches
    // y = 101.8, so 104 stays empty; the wide nib would have touched it.
    EXPECT_GT(at(53, 100).alpha(), 200);
    EXPECT_GT(at(150, 100).alpha(), 200);
    EXPECT_EQ(at(150, 104).alpha(), 0);
}

TEST_F(StrokeRenderingTest, OffsetShiftsStrokesUp)
{
    auto p = strokeThrough({QPointF(20, 150), QPointF(180, 150)});
    p->setLineWidth(4);
    QPainter painter(&image);
    p->strokeOffset(painter, 100);
    painter.end();
    // The offset is subtracted from y, 150 - 100 = 50, and the row at 150 stays blank.
    EXPECT_EQ(at(100, 50).alpha(), 255);
    EXPECT_EQ(at(100, 150).alpha(), 0);
}
