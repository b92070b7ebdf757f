/*
 * Drives the ink layer with simulated mouse, tablet and key events and checks what reaches its
 * model, its text boxes, the painted page and the note it reports to. Each test gets a fresh page,
 * layer and fake owner; events go in through the widgets, and results are read from the layer and
 * from the owner's recorded lists. Pointer positions are widget coordinates, while strokes and
 * margin touches are in ink coordinates, 22 lower in y at the default scale. Several tests clear
 * the owner's undo list after placing a box, so that later counts cover just the step under test.
 */
#include "Drawing.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "FakeDrawingOwner.h"
#include "MDTextView.h"
#include "TextForDrawing.h"

namespace {

// A page with the ink layer on top, 768 x 1000, on the offscreen platform.
class DrawingTest : public ::testing::Test
{
protected:
    QWidget page;
    Drawing *drawing = nullptr;
    FakeDrawingOwner owner;

    void SetUp() override
    {
        page.resize(768, 1000);
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        // Red differs from the ink colour, so a pixel read from a grab tells bare paper from ink.
        palette.setColor(QPalette::Window, Qt::red);
        page.setPalette(palette);
        drawing = new Drawing(&page);
        drawing->setGeometry(0, 0, 768, 1000);
        drawing->setCurrentNote(&owner);
        page.show();
    }
    // The owner is declared after the page and so is destroyed before it, while the layer lives
    // until the page deletes its children. Detaching here keeps the layer from holding a pointer
    // to a dead owner.
    void TearDown() override { drawing->setCurrentNote(nullptr); }

    void drag(QWidget *target, QPoint from, QPoint to)
    {
        QTest::mousePress(target, Qt::LeftButton, {}, from);
        const QPoint mid = (from + to) / 2;
        // A move has no button that caused it, but must report the left one as held to count as
        // part of the drag. From (100, 122) to (200, 122) it lands on (150, 122).
        QMouseEvent move(QEvent::MouseMove, mid, target->mapToGlobal(mid), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        QTest::mouseRelease(target, Qt::LeftButton, {}, to);
    }
    // Leaves the text tool selected, so a test that wants to draw afterwards must switch back.
    // Returns null when the click made no box, which is why callers assert on the result first.
    TextForDrawing *placeBox(QPoint at)
    {
        drawing->setTool(InkTool::Text);
        QTest::mouseClick(drawing, Qt::LeftButton, {}, at);
        return drawing->textDrawings().isEmpty() ? nullptr : drawing->textDrawings().last();
    }
};

} // namespace

TEST_F(DrawingTest, MouseDrawsAStrokeInInkCoordinates)
{
    owner.currentTime = 4.5;
    drag(drawing, QPoint(100, 122), QPoint(200, 122));
    ASSERT_EQ(drawing->model().strokes().size(), 1);
    const DrawingPacket *stroke = drawing->model().strokes().first();
    // The default correction puts the page origin 22 units below the layer's top edge.
    EXPECT_EQ(stroke->connectedSpots().first(), DPoint(100, 100));
    EXPECT_EQ(stroke->connectedSpots().last(), DPoint(200, 100));
    EXPECT_EQ(stroke->timecode(), 4.5);
    // The undo entry is the model itself, not the stroke, and one whole drag adds one entry.
    EXPECT_EQ(owner.undoList, QList<UndoItem *>{&drawing->model()});
}

TEST_F(DrawingTest, TabletEraserEndErasesWithThePenTool)
{
    drag(drawing, QPoint(100, 122), QPoint(300, 122));
    QPointingDevice eraser(QStringLiteral("test stylus"), 42, QInputDevice::DeviceType::Stylus,
                           QPointingDevice::PointerType::Eraser, QInputDevice::Capability::Position, 1, 3);
    // A press and a release at x 200, with no move between them, are enough to cut the stroke that
    // runs from 100 to 300.
    for (QEvent::Type type : {QEvent::TabletPress, QEvent::TabletRelease}) {
        QTabletEvent event(type, &eraser, QPointF(200, 122), drawing->mapToGlobal(QPointF(200, 122)), 1, 0, 0,
                           0, 0, 0, {}, Qt::LeftButton,
                           type == QEvent::TabletPress ? Qt::LeftButton : Qt::NoButton);
        QApplication::sendEvent(drawing, &event);
    }
    EXPECT_EQ(drawing->model().strokes().size(), 2); // cut in two
    // The eraser end acts for its own contact only; the chosen tool stays as it was.
    EXPECT_EQ(drawing->tool(), InkTool::Pen);
}

TEST_F(DrawingTest, UnderAnotherLayerOnlyMarginClicksPassToTheNote)
{
    auto *cover = new QWidget(&page);
    // The cover sits in the corner, clear of both drags, so it is the stacking order and not the
    // covered area that changes the layer's behaviour.
    cover->setGeometry(0, 0, 10, 10);
    cover->show(); // now the topmost child
    drag(drawing, QPoint(30, 122), QPoint(40, 122));
    drag(drawing, QPoint(60, 122), QPoint(70, 122));
    EXPECT_TRUE(drawing->model().strokes().isEmpty());
    ASSERT_EQ(owner.marginTouches.size(), 1);
    // The one touch comes from the first drag and is its release point, (40, 122), moved to ink
    // coordinates: 122 - 22 = 100. The drag starting at x 60 is outside the margin and reports
    // nothing.
    EXPECT_EQ(owner.marginTouches.first(), QPointF(40, 100));
}

TEST_F(DrawingTest, TextToolPlacesOneBoxReachingTheRightEdge)
{
    owner.currentTime = 7;
    TextForDrawing *box = placeBox(QPoint(200, 300));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(drawing->model().strokes().isEmpty());
    EXPECT_EQ(drawing->textDrawings().size(), 1);
    // The box runs from the click to the page's right edge: 768 - 200 = 568.
    EXPECT_EQ(box->width(), 568);
    EXPECT_EQ(box->x(), 200);
    EXPECT_EQ(box->timecode(), 7);
    EXPECT_EQ(owner.fontChanges, 1);
    EXPECT_EQ(owner.colorChanges, 1);
    EXPECT_EQ(owner.undoList, QList<UndoItem *>{box});

    // Undo takes the box off the page, redo puts it back.
    owner.undo();
    EXPECT_TRUE(drawing->textDrawings().isEmpty());
    owner.redo();
    // Pointers are compared, so redo must bring back the same box object and not a copy; undo
    // therefore may not delete it.
    EXPECT_EQ(drawing->textDrawings(), QList<TextForDrawing *>{box});
}

TEST_F(DrawingTest, TypingIsUndoneOneCharacterAtATime)
{
    TextForDrawing *box = placeBox(QPoint(100, 300));
    ASSERT_NE(box, nullptr);
    // Drops the entry made by placing the box, leaving one entry for each key typed.
    owner.undoList.clear();
    QTest::keyClicks(box->text()->editor(), QStringLiteral("ab"));
    EXPECT_EQ(owner.undoList.size(), 2);
    owner.undo();
    EXPECT_EQ(box->plainText(), QStringLiteral("a"));
    owner.redo();
    EXPECT_EQ(box->plainText(), QStringLiteral("ab"));
    EXPECT_EQ(owner.undoList.size(), 2); // undo and redo record nothing of their own
}

TEST_F(DrawingTest, BoxesKeepTheirNativeRectangleAcrossScalesAndStorage)
{
    TextForDrawing *box = placeBox(QPoint(100, 200));
    ASSERT_NE(box, nullptr);
    drawing->setScale(2);
    box->setGeometry(100, 160, 300, 40);
    box->updateNativeRect();
    // The native rectangle is the widget geometry divided by the scale, with y taken at the bottom
    // edge: x 100 / 2 = 50, y (160 + 40) / 2 = 100, size 300 / 2 by 40 / 2.
    EXPECT_EQ(box->nativeRect(), QRectF(50, 100, 150, 20));
    QTest::keyClicks(box->text()->editor(), QStringLiteral("label"));
    box->text()->setFontNamed(QStringLiteral("Avenir Next"), 12);
    // The editor shows the font scaled, 12 * 2 = 24, while the record below keeps the unscaled 12.
    EXPECT_EQ(box->text()->editor()->font().pointSizeF(), 24);

    const QVariantMap record = drawing->representation();
    const QVariantMap stored = record.value(QStringLiteral("textDrawings")).toList().first().toMap();
    EXPECT_EQ(stored.value(QStringLiteral("fontName")).toString(), QStringLiteral("Avenir Next"));
    EXPECT_EQ(stored.value(QStringLiteral("fontSize")).toDouble(), 12);

    Drawing other(&page);
    other.resize(768, 1000);
    // The same scale as the first layer, so that the widget geometry can be compared as well as
    // the native rectangle.
    other.setScale(2);
    ASSERT_TRUE(other.loadRepresentation(record));
    ASSERT_EQ(other.textDrawings().size(), 1);
    const TextForDrawing *back = other.textDrawings().first();
    EXPECT_EQ(back->plainText(), QStringLiteral("label"));
    EXPECT_EQ(back->nativeRect(), box->nativeRect());
    EXPECT_EQ(back->geometry(), box->geometry());
    EXPECT_EQ(back->text()->targetFontName(), QStringLiteral("Avenir Next"));
}

TEST_F(DrawingTest, MovingABoxIsUndoable)
{
    TextForDrawing *box = placeBox(QPoint(100, 300));
    ASSERT_NE(box, nullptr);
    const QRect before = box->geometry();
    owner.undoList.clear();
    // Press on the move handle at the box's bottom left and drag 30 down.
    const QPoint handle(5, box->height() - 5);
    QTest::mousePress(box, Qt::LeftButton, {}, handle);
    // The 30 down is carried by the global position alone. The local point stays on the handle, as
    // it does when a box travels with the pointer.
    QMouseEvent move(QEvent::MouseMove, QPointF(handle), QPointF(box->mapToGlobal(handle) + QPoint(0, 30)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(box, &move);
    QTest::mouseRelease(box, Qt::LeftButton, {}, handle + QPoint(0, 30));
    EXPECT_EQ(box->y(), before.y() + 30);
    ASSERT_EQ(owner.undoList.size(), 1);
    owner.undo();
    EXPECT_EQ(box->geometry(), before);
    // The native y is the box's bottom edge, and QRect::bottom() is y + height - 1, hence the 1
    // added. Undo has to restore this rectangle along with the widget's.
    EXPECT_EQ(box->nativeRect().y(), before.bottom() + 1);
}

TEST_F(DrawingTest, ClickToSeekFallsThroughStrokesToBoxes)
{
    TextForDrawing *box = placeBox(QPoint(100, 300));
    ASSERT_NE(box, nullptr);
    box->setTimecode(12);
    drawing->setTool(InkTool::Pen);
    EXPECT_FALSE(box->editing()); // outside editing mode clicks reach the layer
    // The note hands page points; the box lies in the layer's widget coordinates.
    const QPointF inBox = drawing->model().geometry().viewToInk(QPointF(box->geometry().center()));
    // This variant reports the hit without seeking; the plain call below finds the same box and
    // seeks to its timecode.
    EXPECT_TRUE(drawing->touchesADrawingWithOffsetMiddleClickTestOnly(inBox, 0, false, true));
    EXPECT_TRUE(owner.seeks.isEmpty());
    EXPECT_TRUE(drawing->touchesADrawing(inBox));
    EXPECT_EQ(owner.seeks, QList<double>{12});
    EXPECT_FALSE(drawing->middleTouchesADrawing(QPointF(700, 900)));
}

TEST_F(DrawingTest, EraserStrokesClearInkButNotThePaperBelow)
{
    // A thick black stroke with a stored eraser stroke across it, as older notes hold them.
    auto ink = DrawingPacket::initWithOriginTimecode(QPointF(100, 100), 1);
    ink->addPoint(QPointF(300, 100));
    ink->setLineWidth(20);
    // Holds just its starting point, so it clears a spot around x 200 and leaves the ink at x 150.
    auto eraser = DrawingPacket::initWithOriginTimecode(QPointF(200, 100), 1);
    eraser->setEraser(true);
    DrawingModel &model = drawing->model();
    // The ink goes in before the eraser, since an eraser stroke clears what was drawn ahead of it.
    model.addDrawingPacketUsingRedo(model.adoptPacket(std::move(ink)), true);
    model.addDrawingPacketUsingRedo(model.adoptPacket(std::move(eraser)), true);
    const QImage shot = page.grab().toImage();
    EXPECT_EQ(shot.pixelColor(150, 122), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(200, 122), QColor(Qt::red)); // paper shows through
}

TEST_F(DrawingTest, InkUndoneToNothingLeavesNoTraceOnThePage)
{
    drag(drawing, QPoint(100, 122), QPoint(300, 122));
    ASSERT_EQ(drawing->model().strokes().size(), 1);
    // Shows that the ink was painted at all; without it the red pixel after the undo would prove
    // nothing.
    EXPECT_NE(page.grab().toImage().pixelColor(200, 122), QColor(Qt::red));
    drawing->model().undo();
    ASSERT_TRUE(drawing->model().strokes().isEmpty());
    EXPECT_EQ(page.grab().toImage().pixelColor(200, 122), QColor(Qt::red));
    drawing->model().redo();
    EXPECT_NE(page.grab().toImage().pixelColor(200, 122), QColor(Qt::red));
}

TEST_F(DrawingTest, EditingALoadedBoxUndoesToTheLoadedText)
{
    TextForDrawing *box = placeBox(QPoint(100, 300));
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box->text()->editor(), QStringLiteral("saved"));
    const QVariantMap record = drawing->representation();

    Drawing reopened(&page);
    reopened.resize(768, 1000);
    reopened.setCurrentNote(&owner);
    reopened.setTool(InkTool::Text);
    ASSERT_TRUE(reopened.loadRepresentation(record));
    TextForDrawing *loaded = reopened.textDrawings().first();
    // Both layers report to the same owner, whose list still holds the first box's placement and
    // typing.
    owner.undoList.clear();
    QTest::keyClicks(loaded->text()->editor(), QStringLiteral("!"));
    owner.undo();
    EXPECT_EQ(loaded->plainText(), QStringLiteral("saved"));
    // TearDown detaches only the fixture's own layer, so this one is detached here.
    reopened.setCurrentNote(nullptr);
}

TEST_F(DrawingTest, DamagedBoxRecordsAreSkippedAndReported)
{
    QVariantMap record{{QStringLiteral("textDrawings"),
                        QVariantList{QVariantMap{{QStringLiteral("x"), QStringLiteral("left")}},
                                     QVariantMap{{QStringLiteral("textString"), QStringLiteral("ok")}}}}};
    QString error;
    // False means that something was skipped, not that nothing was loaded: the second record still
    // becomes a box, though it has no position.
    EXPECT_FALSE(drawing->loadRepresentation(record, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_EQ(drawing->textDrawings().size(), 1);
    EXPECT_EQ(drawing->textDrawings().first()->plainText(), QStringLiteral("ok"));
}
