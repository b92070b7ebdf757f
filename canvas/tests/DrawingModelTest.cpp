/*
 * Drives an ink layer through pen gestures and checks the strokes, undo steps, seeks and records
 * that come out. Gesture tests go through `draw`, which feeds pen-down, drags and pen-up to the
 * current tool, while tests that need exact points and times use `file`, which adds a ready-made
 * stroke. The model reports to a recording owner, whose undo list, scrolls and seeks are read next
 * to the model's own state. The record tests load what one model wrote into another to see what
 * survives.
 */
#include "DrawingModel.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "FakeDrawingOwner.h"

namespace {

// `owner` is declared before `model`, so the model, which is handed a pointer to it, is destroyed
// first.
class DrawingModelTest : public ::testing::Test
{
protected:
    FakeDrawingOwner owner;
    DrawingModel model;
    void SetUp() override { model.setOwner(&owner); }

    // One pen gesture through the given ink points.
    void draw(std::initializer_list<QPointF> points)
    {
        // The list must hold at least one point, since the first is read without a check. Points
        // in the middle become drags, while the last goes to pen-up alone, so two points make a
        // gesture without a drag.
        auto it = points.begin();
        model.penDown(*it);
        QPointF last = *it;
        for (++it; it != points.end(); ++it) {
            last = *it;
            if (std::next(it) != points.end())
                model.penDragged(last);
        }
        model.penUp(last);
    }
    // Ownership of the packet moves into the model through `adoptPacket`. The returned pointer is
    // borrowed and is good only while the model keeps the stroke.
    DrawingPacket *file(std::initializer_list<QPointF> points, double time)
    {
        auto it = points.begin();
        auto packet = DrawingPacket::initWithOriginTimecode(*it, time);
        for (++it; it != points.end(); ++it)
            packet->addPoint(*it);
        DrawingPacket *p = model.adoptPacket(std::move(packet));
        model.addDrawingPacketUsingRedo(p, true);
        return p;
    }
};

} // namespace

TEST_F(DrawingModelTest, FreehandPenUpCompletesPointCountToAMultipleOfThree)
{
    owner.currentTime = 12.5;
    // Drags every 5 units; pen-up adds its own point.
    draw({QPointF(0, 0), QPointF(5, 0), QPointF(10, 0), QPointF(15, 0), QPointF(20, 0), QPointF(25, 0),
          QPointF(30, 0)});
    ASSERT_EQ(model.strokes().size(), 1);
    const DrawingPacket *s = model.strokes().first();
    // 7 points after pen-up's drag step, then two copies of the pen-up point.
    EXPECT_EQ(s->connectedSpots().size(), 9);
    EXPECT_EQ(s->connectedSpots().at(7), DPoint(30, 0));
    EXPECT_EQ(s->connectedSpots().at(8), DPoint(30, 0));
    EXPECT_DOUBLE_EQ(s->timecode(), 12.5);
    EXPECT_TRUE(owner.edited);
    EXPECT_EQ(owner.undoList.size(), 1);
    EXPECT_EQ(model.strokeGroups().size(), 1u);
}

TEST_F(DrawingModelTest, DragsCloserThanTwoUnitsAddNothingAndLongMovesGetFillers)
{
    model.penDown(QPointF(0, 0));
    model.penDragged(QPointF(1, 0));
    // The stroke is in the list while the pen is still down, so it can be checked in mid-gesture.
    EXPECT_EQ(model.strokes().first()->connectedSpots().size(), 1);
    model.penDragged(QPointF(35, 0));
    EXPECT_EQ(model.strokes().first()->connectedSpots().size(), 5); // 0, 10, 20, 30 fillers... and 35
    model.penUp(QPointF(35.5, 0));
    // The stroke held 5 points, so pen-up has to add at least one. The check does not depend on
    // whether the half-unit move counts as a point of its own.
    EXPECT_EQ(model.strokes().first()->connectedSpots().size() % 3, 0);
}

TEST_F(DrawingModelTest, ShapesBuildTheirPoints)
{
    model.setTool(InkTool::Circle);
    draw({QPointF(0, 0), QPointF(100, 50)});
    const DrawingPacket *ellipse = model.strokes().last();
    // The outline starts and ends at the rightmost point of the 100 by 50 box, whose centre is
    // (50, 25). Its 53 points are not a multiple of three, so the completion done for freehand
    // strokes does not apply here.
    ASSERT_EQ(ellipse->connectedSpots().size(), 53);
    EXPECT_EQ(ellipse->connectedSpots().first(), DPoint(100, 25));
    EXPECT_EQ(ellipse->connectedSpots().last(), DPoint(100, 25));

    model.setTool(InkTool::Square);
    model.setLineWidth(1);
    draw({QPointF(200, 200), QPointF(250, 230)});
    const QList<DPoint> &thin = model.strokes().last()->connectedSpots();
    EXPECT_EQ(thin.last(), DPoint(200, 200));
    EXPECT_EQ(thin.at(thin.size() - 2), DPoint(200, 200)); // fourth corner closes on the start

    // At width 4 the closing corner runs on by half the width, 200 - 4 / 2 = 198, so the wide line
    // reaches the outer edge of the start corner. At width 1 it ends on the start itself.
    model.setLineWidth(4);
    draw({QPointF(200, 300), QPointF(250, 330)});
    const QList<DPoint> &wide = model.strokes().last()->connectedSpots();
    EXPECT_EQ(wide.at(wide.size() - 2), DPoint(198, 300)); // 2 units outside the start corner
}

TEST_F(DrawingModelTest, ArrowsShortAndZeroLength)
{
    model.setTool(InkTool::Arrow);
    model.setLineWidth(2);
    // Shorter than lineWidth + 20: the shaft is half the distance.
    draw({QPointF(0, 0), QPointF(20, 0)});
    const QList<DPoint> &arrow = model.strokes().last()->connectedSpots();
    // The limit is 2 + 20 = 22 and the arrow is 20 long, so the shaft ends at 20 / 2 = 10.
    EXPECT_EQ(arrow.at(1), DPoint(10, 0));
    EXPECT_EQ(arrow.size(), 16);
    // Taken before the zero-length gesture, which must leave no undo step as well as no stroke.
    const int steps = model.undoStepCount();

    draw({QPointF(50, 50), QPointF(50, 50)});
    EXPECT_EQ(model.strokes().size(), 1); // a zero-length arrow draws nothing
    EXPECT_EQ(model.undoStepCount(), steps);
}

TEST_F(DrawingModelTest, EraserSplitsAStrokeAndOneUndoRestoresIt)
{
    draw({QPointF(0, 100), QPointF(100, 100), QPointF(200, 100)});
    DrawingPacket *original = model.strokes().first();
    // A colour other than the default black shows that the pieces take theirs from the erased
    // stroke.
    original->setColor(InkColor{0, 0.5f, 0, 1});
    const int pointsBefore = int(original->connectedSpots().size());

    model.setTool(InkTool::Eraser);
    model.penDown(QPointF(100, 100));
    model.penUp(QPointF(100, 100));
    ASSERT_EQ(model.strokes().size(), 2);
    for (const DrawingPacket *piece : model.strokes()) {
        EXPECT_EQ(piece->color(), original->color());
        EXPECT_EQ(piece->zindex(), original->zindex());
    }
    // The tap at x = 100 removes the points from 81 to 119, and the piece left of the gap comes
    // first in the list.
    EXPECT_LT(model.strokes().at(0)->connectedSpots().last().x(), 81);
    EXPECT_GT(model.strokes().at(1)->connectedSpots().first().x(), 119);
    EXPECT_EQ(owner.undoList.size(), 2);

    owner.undo();
    ASSERT_EQ(model.strokes().size(), 1);
    // Undo puts back the same object and not a copy, so the model must keep an erased stroke alive
    // as long as a step can restore it. Freeing it on erase would leave that step with a dangling
    // pointer.
    EXPECT_EQ(model.strokes().first(), original);
    EXPECT_EQ(original->connectedSpots().size(), pointsBefore);
    owner.redo();
    EXPECT_EQ(model.strokes().size(), 2);
}

TEST_F(DrawingModelTest, EraserAlongASegmentRemovesAWholeStroke)
{
    draw({QPointF(0, 0), QPointF(30, 0), QPointF(60, 0)});
    model.setTool(InkTool::Eraser);
    // The eraser jumps from x = -5 to 65 in one drag. The stroke's middle, at 30, is about 35
    // units from either position, so it disappears only because the path between them erases too.
    model.penDown(QPointF(-5, 5));
    model.penDragged(QPointF(65, 5));
    model.penUp(QPointF(65, 5));
    EXPECT_TRUE(model.strokes().isEmpty());
    EXPECT_TRUE(model.strokeGroups().empty());
}

TEST_F(DrawingModelTest, EmptyEraserStepIsReusedWithoutASecondEntry)
{
    model.setTool(InkTool::Eraser);
    model.penDown(QPointF(500, 500));
    model.penUp(QPointF(500, 500));
    // Erasing nothing still leaves an entry with the owner. The next gesture fills that empty
    // step, so the index stays 0 and the owner's list does not grow.
    EXPECT_EQ(owner.undoList.size(), 1);
    model.setTool(InkTool::Pen);
    draw({QPointF(0, 0), QPointF(30, 0)});
    EXPECT_EQ(owner.undoList.size(), 1);
    EXPECT_EQ(model.undoIndex(), 0);
}

TEST_F(DrawingModelTest, KeepsAHundredStepsAndExtraUndosDoNothing)
{
    for (int i = 0; i < 101; ++i)
        draw({QPointF(0, i * 40.0), QPointF(30, i * 40.0)});
    // The index counts from 0, so 99 is the last of 100 steps. The owner's list is not trimmed
    // with the model's and reaches 101, so one of its entries has no step behind it and undoing it
    // must change nothing.
    EXPECT_EQ(model.undoIndex(), 99);
    EXPECT_EQ(model.undoStepCount(), 100);
    EXPECT_EQ(owner.undoList.size(), 101);
    for (int i = 0; i < 101; ++i)
        owner.undo();
    EXPECT_EQ(model.undoIndex(), -1);
    EXPECT_EQ(model.strokes().size(), 1); // the first stroke's step was dropped
    model.undo();
    EXPECT_EQ(model.strokes().size(), 1);
    // Of the 105 calls, 100 bring strokes back and the last five find nothing to redo.
    for (int i = 0; i < 105; ++i)
        model.redo();
    EXPECT_EQ(model.strokes().size(), 101);
    EXPECT_EQ(model.undoIndex(), 99);
}

TEST_F(DrawingModelTest, NewGestureDiscardsRedoAndFreesItsStrokes)
{
    draw({QPointF(0, 0), QPointF(30, 0)});
    draw({QPointF(0, 100), QPointF(30, 100)});
    model.undo();
    draw({QPointF(0, 200), QPointF(30, 200)});
    EXPECT_FALSE(model.canRedo());
    EXPECT_EQ(model.strokes().size(), 2);
    // The undone second stroke cannot be reached once its redo step is gone, so the pool frees it
    // and holds the first and third. A pointer kept to such a stroke would dangle.
    EXPECT_EQ(model.poolSize(), 2u);
}

TEST_F(DrawingModelTest, PulseWindowIsOpenOnBothEnds)
{
    DrawingPacket *at10 = file({QPointF(0, 0)}, 10.0);
    DrawingPacket *at102 = file({QPointF(100, 0)}, 10.2);
    DrawingPacket *at104 = file({QPointF(200, 0)}, 10.4);
    // At play time 10.0 the stroke at 10.2 is taken in, while those at 10.0 and 10.4 stay out. A
    // stroke exactly at the play time is therefore not pulsed.
    model.setPlayTime(10.0f);
    EXPECT_EQ(model.highlighted(), QList<DrawingPacket *>{at102});
    EXPECT_EQ(at102->highlightCount(), 8);
    EXPECT_EQ(at10->highlightCount(), 0);
    EXPECT_EQ(at104->highlightCount(), 0);
    EXPECT_EQ(owner.scrolls.size(), 1);

    // Eight draws use up the pulse, then the stroke leaves the list.
    QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // Each render takes one off the count of 8, and at 0 the stroke drops out. The render after
    // that returns false, as no pulse is left to draw.
    for (int i = 0; i < 8; ++i)
        model.renderInContextInRect(painter, QRectF(0, 0, 400, 100), {});
    EXPECT_TRUE(model.highlighted().isEmpty());
    EXPECT_FALSE(model.renderInContextInRect(painter, QRectF(0, 0, 400, 100), {}));
}

TEST_F(DrawingModelTest, ClickToSeekOnStrokes)
{
    DrawingPacket *first = file({QPointF(0, 0), QPointF(10, 0)}, 3.0);
    file({QPointF(0, 10), QPointF(10, 10)}, 7.0);
    // Equal distance (5) from both: the earlier stroke wins; offset -5 seeks to 0, never below.
    EXPECT_TRUE(model.touchesStrokeWithOffsetTestOnly(QPointF(5, 5), -5, false));
    // The earlier stroke has time 3, and 3 - 5 = -2 is raised to 0. The hit also puts that stroke
    // in the highlighted list.
    EXPECT_EQ(owner.seeks, QList<double>{0.0});
    EXPECT_TRUE(model.highlighted().contains(first));

    // A click exactly on a stored point is a hit.
    EXPECT_TRUE(model.touchesStrokeWithOffsetTestOnly(QPointF(10, 10), 0, false));
    EXPECT_EQ(owner.seeks.last(), 7.0);

    // Test-only answers without seeking; far away is no hit.
    owner.seeks.clear();
    EXPECT_TRUE(model.touchesStrokeWithOffsetTestOnly(QPointF(5, 1), 0, true));
    EXPECT_FALSE(model.touchesStrokeWithOffsetTestOnly(QPointF(500, 500), 0, false));
    EXPECT_TRUE(owner.seeks.isEmpty());

    // A stroke that carries a universal timecode seeks through the owner's universal call, even
    // though this model was not put into universal mode.
    UniversalTimecode utc;
    utc.setUrlIndex(3);
    file({QPointF(300, 300), QPointF(310, 300)}, 1)->setUniversalTC(utc);
    EXPECT_TRUE(model.touchesStrokeWithOffsetTestOnly(QPointF(305, 302), 0, false));
    ASSERT_EQ(owner.universalSeeks.size(), 1);
    EXPECT_EQ(owner.universalSeeks.first().urlIndex, 3);
}

TEST_F(DrawingModelTest, TimeShiftsKeepNoTime)
{
    DrawingPacket *a = file({QPointF(0, 0)}, 3);
    DrawingPacket *b = file({QPointF(100, 0)}, 8);
    DrawingPacket *c = file({QPointF(200, 0)}, 11);
    DrawingPacket *none = file({QPointF(300, 0)}, -1);
    // Times move back by 5 and stop at 0: 3 becomes 0, 8 becomes 3 and 11 becomes 6. The value -1
    // means no time and has to be skipped, because clamping would turn it into a real time at the
    // start.
    model.adjustTimecodeForDeletedAudio(5);
    EXPECT_EQ(a->timecode(), 0);
    EXPECT_EQ(b->timecode(), 3);
    EXPECT_EQ(c->timecode(), 6);
    EXPECT_EQ(none->timecode(), -1);
    // Times above 4 are pulled down to 4, so 6 becomes 4, while 3 and -1 stay.
    model.truncateTimecodesAfter(4);
    EXPECT_EQ(c->timecode(), 4);
    EXPECT_EQ(b->timecode(), 3);
    EXPECT_EQ(none->timecode(), -1);
}

TEST_F(DrawingModelTest, UniversalConversion)
{
    DrawingPacket *s = file({QPointF(0, 0)}, 2.25);
    // With the first flag set, the time 2.25 is split: the whole part 2 becomes the index and the
    // remaining 0.25 the position.
    model.convertToUniversalTimecodesFromAudioWithUrlIndex(true, false, 0);
    EXPECT_EQ(s->universalTC()->urlIndex, 2);
    EXPECT_DOUBLE_EQ(s->universalTC()->timecode, 0.25);
    EXPECT_DOUBLE_EQ(s->universalTC()->audiotimecode, -1);
    // With the second flag the full 2.25 goes to the audio time and the index is -1. With neither
    // flag, the given index 4 stands beside the unsplit time. The three calls start from the
    // stroke's plain time and leave it alone, so one conversion can follow another.
    model.convertToUniversalTimecodesFromAudioWithUrlIndex(false, true, 0);
    EXPECT_EQ(s->universalTC()->urlIndex, -1);
    EXPECT_DOUBLE_EQ(s->universalTC()->audiotimecode, 2.25);
    model.convertToUniversalTimecodesFromAudioWithUrlIndex(false, false, 4);
    EXPECT_EQ(s->universalTC()->urlIndex, 4);
    EXPECT_DOUBLE_EQ(s->universalTC()->timecode, 2.25);
}

// A note copied into a universal note takes its ink as a converted record; the layer it came from
// keeps its own times.
TEST_F(DrawingModelTest, UniversalRepresentationConvertsACopyOfTheLayer)
{
    DrawingPacket *s = file({QPointF(0, 0), QPointF(10, 10)}, 2.25);
    file({QPointF(50, 0)}, -1);
    QVariantMap layer = model.representation();
    // The list mixes a box with a time, one without, and a value that is not a map, so conversion
    // has to judge entries one by one and keep their number and order.
    layer.insert("textDrawings", QVariantList{QVariantMap{{"timecode", 7.5}, {"textString", "box"}},
                                              QVariantMap{{"textString", "no time"}}, QVariant("damaged")});

    const QVariantMap web = DrawingModel::universalRepresentation(layer, true, false, 0);
    DrawingModel loaded;
    ASSERT_TRUE(loaded.loadRepresentation(web));
    ASSERT_EQ(loaded.strokes().size(), 2);
    const UniversalTimecode first = *loaded.strokes().at(0)->universalTC();
    EXPECT_EQ(first.urlIndex, 2);
    EXPECT_DOUBLE_EQ(first.timecode, 0.25);
    // The stroke at -1 is split into index -1 and position 0, which keeps it apart from a stroke
    // that belongs to index 0.
    EXPECT_EQ(loaded.strokes().at(1)->universalTC()->urlIndex, -1);
    EXPECT_DOUBLE_EQ(loaded.strokes().at(1)->universalTC()->timecode, 0);
    const QVariantList boxes = web.value("textDrawings").toList();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes.at(0).toMap().value("utc").toMap().value("urlIndex").toInt(), 7);
    EXPECT_EQ(boxes.at(0).toMap().value("textString").toString(), "box");
    EXPECT_EQ(boxes.at(1).toMap().value("utc").toMap().value("urlIndex").toInt(), 0) << "no time reads as 0";
    EXPECT_EQ(boxes.at(2), QVariant("damaged")) << "what is not a box is left as it was";

    const QVariantMap audio = DrawingModel::universalRepresentation(layer, false, true, 0);
    EXPECT_EQ(audio.value("textDrawings").toList().at(0).toMap().value("utc").toMap().value("audiotimecode"),
              7.5);
    EXPECT_EQ(audio.value("ex.wid"), layer.value("ex.wid"));

    EXPECT_FALSE(s->universalTC().has_value()) << "the live layer is not converted";
    EXPECT_FALSE(layer.value("textDrawings").toList().at(0).toMap().contains("utc"));
}

TEST_F(DrawingModelTest, UniversalModeStampsStrokesWithThePanePosition)
{
    model.setUniversalMode(true);
    owner.universal.setUrlIndex(5);
    // The clock is set so that the -1 below proves it was not used: in universal mode the stroke
    // takes its place from the owner's universal position.
    owner.currentTime = 9;
    draw({QPointF(0, 0), QPointF(30, 0)});
    const DrawingPacket *s = model.strokes().first();
    ASSERT_TRUE(s->universalTC().has_value());
    EXPECT_EQ(s->universalTC()->urlIndex, 5);
    EXPECT_EQ(s->timecode(), -1);
}

TEST_F(DrawingModelTest, RecordRoundTripsAtTheBriefFormThreshold)
{
    // The two counts sit on either side of the switch: at 10000 groups the brief key is absent, at
    // 10001 it is present.
    for (int count : {10000, 10001}) {
        SCOPED_TRACE(count);
        DrawingModel source;
        for (int i = 0; i < count; ++i) {
            // Points 30 units apart on a grid of 100 columns keep every stroke in a group of its
            // own, so the group count equals the stroke count. Whole-number coordinates matter
            // too, since the brief form rounds points and the loaded ones are compared exactly.
            auto p = DrawingPacket::initWithOriginTimecode(QPointF((i % 100) * 30.0, (i / 100) * 30.0), i);
            source.addDrawingPacketUsingRedo(source.adoptPacket(std::move(p)), true);
        }
        ASSERT_EQ(source.strokeGroups().size(), std::size_t(count));
        const QVariantMap record = source.representation();
        EXPECT_EQ(record.contains(QStringLiteral("briefStrokeGroups")), count > 10000);
        if (count > 10000) {
            EXPECT_FALSE(record.value(QStringLiteral("strokeGroups")).toList().isEmpty());
        }

        DrawingModel loaded;
        ASSERT_TRUE(loaded.loadRepresentation(record));
        ASSERT_EQ(loaded.strokes().size(), count);
        EXPECT_EQ(loaded.strokes().last()->connectedSpots(), source.strokes().last()->connectedSpots());
        EXPECT_EQ(loaded.strokes().last()->timecode(), count - 1);
    }
}

TEST_F(DrawingModelTest, LoadingAddsToExistingStrokesAndSkipsDamagedGroups)
{
    draw({QPointF(0, 0), QPointF(30, 0)});
    DrawingModel other;
    auto p = DrawingPacket::initWithOriginTimecode(QPointF(500, 500), 1);
    other.addDrawingPacketUsingRedo(other.adoptPacket(std::move(p)), true);
    QVariantMap record = other.representation();
    QVariantList groups = record.value(QStringLiteral("strokeGroups")).toList();
    // The record now has one good group followed by a string. Loading adds the good group, 1 + 1 =
    // 2 strokes, and still returns false, so a failed load can have changed the model.
    groups.append(QStringLiteral("garbage"));
    record.insert(QStringLiteral("strokeGroups"), groups);

    QString error;
    EXPECT_FALSE(model.loadRepresentation(record, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(model.strokes().size(), 2);

    // Here there is no list to walk, so nothing is added and the count stays 2.
    record.insert(QStringLiteral("strokeGroups"), QStringLiteral("not an array"));
    EXPECT_FALSE(model.loadRepresentation(record, &error));
    EXPECT_EQ(model.strokes().size(), 2);
}

TEST_F(DrawingModelTest, CleanupEmptiesEverything)
{
    draw({QPointF(0, 0), QPointF(30, 0)});
    model.cleanupForReuse();
    EXPECT_TRUE(model.strokes().isEmpty());
    EXPECT_EQ(model.undoIndex(), -1);
    EXPECT_EQ(model.extremes(), QRectF(-1, -1, 0, 0));
    EXPECT_EQ(model.playTime(), -10);
    model.undo(); // a stale note entry does nothing
    EXPECT_TRUE(model.strokes().isEmpty());
}

TEST(DrawingModeTest, BlankLinesStopAtTheTargetOrWhenTheTextStopsGrowing)
{
    double lowest = 18;
    // From 18 in steps of 21, 45 lines reach 963 and 46 reach 984, the first value not below 976.
    EXPECT_EQ(DrawingModel::addBlankLinesUntil(
                  976, [&] { return lowest; }, [&] { lowest += 21; }),
              46);
    EXPECT_GE(lowest, 976);
    // The measured height stays at 10, so the loop gives up after one added line. Without that
    // stop it would not end.
    EXPECT_EQ(DrawingModel::addBlankLinesUntil(
                  976, [] { return 10.0; }, [] {}),
              1);
}
