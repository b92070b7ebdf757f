/*
 * Checks how a StrokeGroup accepts, drops and stores strokes, and what happens to its anchor on
 * the way. The fixture's pool keeps the strokes made by strokeAt, while the groups work with the
 * raw pointers it hands out. Reading a record back takes the same pool.
 */
#include "StrokeGroup.h"

#include <gtest/gtest.h>

#include "DrawingPacket.h"

namespace {

class StrokeGroupTest : public ::testing::Test
{
protected:
    PacketPool pool;
    // A short horizontal stroke whose extremes start at x (one point at x + 3).
    DrawingPacket *strokeAt(double x, double y)
    {
        pool.push_back(DrawingPacket::initWithOriginTimecode(QPointF(x + 3, y), 1));
        return pool.back().get();
    }
};

} // namespace

TEST_F(StrokeGroupTest, JoinsWithinTenUnitsOnly)
{
    StrokeGroup group(strokeAt(0, 50)); // bounds (0, 47, 6, 6)
    // The group's right edge is at 6, so these two strokes start 9 and 11 units from it, one on
    // each side of the limit.
    EXPECT_TRUE(group.shouldBeIn(strokeAt(6 + 9, 50)));
    EXPECT_FALSE(group.shouldBeIn(strokeAt(6 + 11, 50)));
}

TEST_F(StrokeGroupTest, RemovingKeepsAnchorUnlessStrokeFoundAndLastRemovalKeepsBounds)
{
    DrawingPacket *a = strokeAt(0, 50);
    StrokeGroup group(a);
    group.setHasValidStoredLocation(true);
    EXPECT_FALSE(group.removeStroke(strokeAt(100, 100)));
    EXPECT_TRUE(group.hasValidStoredLocation());
    DrawingPacket *b = strokeAt(20, 50);
    group.addStroke(b);
    EXPECT_FALSE(group.hasValidStoredLocation());
    EXPECT_EQ(group.bounds(), QRectF(0, 47, 26, 6));
    EXPECT_TRUE(group.removeStroke(a));
    EXPECT_EQ(group.bounds(), QRectF(20, 47, 6, 6));
    // Removing a shrank the bounds to those of b; removing the last stroke leaves them as they
    // were.
    EXPECT_TRUE(group.removeStroke(b));
    EXPECT_EQ(group.bounds(), QRectF(20, 47, 6, 6));
}

TEST_F(StrokeGroupTest, RecordRoundTripsAnchorAndMixedForms)
{
    StrokeGroup group(strokeAt(0, 50));
    group.addStroke(strokeAt(8, 50));
    group.setCharIndex(42);
    group.setOldY(123.5f);
    // Written with a stale anchor, read back valid.
    QVariantList record = group.representation();
    // One record now mixes both stroke forms, and must still give the same bounds.
    record[1] = group.strokes().at(1)->briefRepresentation();
    auto back = StrokeGroup::initWithRepresentation(record, pool);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->strokes().size(), 2);
    EXPECT_EQ(back->charIndex(), 42);
    EXPECT_FLOAT_EQ(back->oldY(), 123.5f);
    EXPECT_TRUE(back->hasValidStoredLocation());
    EXPECT_EQ(back->bounds(), group.bounds());

    QVariantMap first = record.first().toMap();
    // Validity on reading hangs on this key in the first entry: without it the strokes load but
    // the flag is false.
    first.remove(QStringLiteral("anchorChar"));
    record[0] = first;
    auto noAnchor = StrokeGroup::initWithRepresentation(record, pool);
    ASSERT_TRUE(noAnchor);
    EXPECT_FALSE(noAnchor->hasValidStoredLocation());
}

TEST_F(StrokeGroupTest, DamagedRecordsAreRefused)
{
    EXPECT_FALSE(StrokeGroup::initWithRepresentation({}, pool));
    EXPECT_FALSE(StrokeGroup::initWithRepresentation({QStringLiteral("not a stroke")}, pool));
}
