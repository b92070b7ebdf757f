/*
 * Exercises the manager that keeps a note's photos: undo and redo, stacking, clicks, anchors to
 * characters of the text, time shifts, cropping and loading. A fake owner records what the manager
 * asks of it, such as undo entries, seeks and crop requests. The photo list is also the stacking
 * order, from back to front, so many tests compare whole lists of pointers. Photos added through
 * addPhotoForInitialLoading leave no undo step, which lets a test start with empty stacks.
 */
#include "PhotoManager.h"

#include "FakePhotoOwner.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

PhotoRecord record(double x, double y, double timecode = -1)
{
    PhotoRecord r;
    r.filename = QStringLiteral("none.png");
    r.rect = QRectF(x, y, 100, 80);
    r.timecode = timecode;
    return r;
}

struct PhotoManagerTest : ::testing::Test
{
    QTemporaryDir dir;
    FakePhotoOwner owner;
    // Declared after the owner, so it is destroyed first and its owner pointer stays valid to the
    // end.
    PhotoManager manager;
    void SetUp() override
    {
        owner.folder = dir.path();
        manager.setOwner(&owner);
        manager.setLayerHeight(1000);
    }
    // The note's undo and redo: one manager step per registered entry, newest first.
    void noteUndo()
    {
        // A failure here leaves only this helper; the test that called it goes on.
        ASSERT_FALSE(owner.undoList.isEmpty());
        // The entry is taken off before it runs, so each one is used up by a single undo.
        owner.undoList.takeLast()->undo();
    }
    QList<Photo *> three()
    {
        for (int i = 0; i < 3; ++i)
            manager.addPhotoForInitialLoading(record(i * 10, 0));
        return manager.photos();
    }
};

} // namespace

TEST_F(PhotoManagerTest, UndoAndRedoOfAnAdd)
{
    Photo *p = manager.addPhoto(record(10, 20));
    EXPECT_EQ(owner.photoMovedCount, 1);
    ASSERT_EQ(owner.undoList.size(), 1);
    EXPECT_EQ(owner.undoList.first(), &manager);
    // Attached after the add, so that only signals from the undo are counted.
    QSignalSpy stacking(&manager, &PhotoManager::stackingChanged);

    manager.undo();
    EXPECT_TRUE(manager.photos().isEmpty());
    EXPECT_GE(stacking.count(), 1);
    manager.redo();
    // The very same object has to come back: an undone add keeps its photo alive, and p is used
    // again below.
    ASSERT_EQ(manager.photos(), QList<Photo *>{p});
    EXPECT_EQ(p->frame(), QRectF(10, 20, 100, 80));
    EXPECT_EQ(manager.undoDepth(), 1);
    EXPECT_EQ(manager.redoDepth(), 0);
}

TEST_F(PhotoManagerTest, UndoingADeleteRestoresTheMiddlePosition)
{
    const QList<Photo *> abc = three();
    manager.deletePhoto(abc[1]);
    EXPECT_EQ(manager.photos(), (QList<Photo *>{abc[0], abc[2]}));
    // The step has to remember the index, as appending the photo would give a, c, b.
    manager.undo();
    EXPECT_EQ(manager.photos(), abc);
}

TEST_F(PhotoManagerTest, MovesUndoAndRedoOverSeveralSteps)
{
    Photo *p = manager.addPhotoForInitialLoading(record(0, 0));
    const QRectF frames[] = {QRectF(0, 0, 100, 80), QRectF(50, 60, 100, 80), QRectF(70, 90, 120, 100)};
    for (int i = 1; i < 3; ++i) {
        // Must come before setFrame, because the step keeps the frame as it is at the call. The
        // two rounds store frames[0] and frames[1], and the undos below return them in reverse.
        manager.addUndo(p); // the photo's mouse-down
        p->setFrame(frames[i]);
    }
    manager.undo();
    EXPECT_EQ(p->frame(), frames[1]);
    manager.undo();
    EXPECT_EQ(p->frame(), frames[0]);
    manager.redo();
    EXPECT_EQ(p->frame(), frames[1]);
    manager.redo();
    EXPECT_EQ(p->frame(), frames[2]);
    // Redoing puts each step back on the undo stack; only the two moves count, not the initial
    // load.
    EXPECT_EQ(manager.undoDepth(), 2);
    EXPECT_EQ(manager.redoDepth(), 0);
    // Empty stacks do nothing.
    manager.redo();
    EXPECT_EQ(p->frame(), frames[2]);
    // This manager has no owner either, so empty stacks must be handled without one.
    PhotoManager empty;
    empty.undo();
    empty.redo();
    EXPECT_EQ(empty.undoDepth() + empty.redoDepth(), 0);
}

TEST_F(PhotoManagerTest, Restacking)
{
    const QList<Photo *> abc = three();
    Photo *A = abc[0], *B = abc[1], *C = abc[2];
    // C is already at the front and A at the back, so these two moves change nothing.
    manager.moveForward(C);
    EXPECT_EQ(manager.photos(), (QList<Photo *>{A, B, C}));
    manager.moveBackward(A);
    EXPECT_EQ(manager.photos(), (QList<Photo *>{A, B, C}));
    manager.moveToBack(C);
    EXPECT_EQ(manager.photos(), (QList<Photo *>{C, A, B}));
    // One place only: A changes places with B, its neighbour above.
    manager.moveForward(A);
    EXPECT_EQ(manager.photos(), (QList<Photo *>{C, B, A}));
    manager.moveToFront(C);
    EXPECT_EQ(manager.photos(), (QList<Photo *>{B, A, C}));

    // The menu's form registers an undo step first; undo puts the photo back.
    C->moveToBack();
    // Undo has to return C to index 2, where it was before this call, not to its place at the
    // start of the test.
    EXPECT_EQ(manager.photos(), (QList<Photo *>{C, B, A}));
    noteUndo();
    EXPECT_EQ(manager.photos(), (QList<Photo *>{B, A, C}));
}

TEST_F(PhotoManagerTest, EveryPhotoUnderAClickSeeksTopmostLast)
{
    manager.addPhotoForInitialLoading(record(0, 0, 3.0));
    PhotoRecord withPane = record(20, 20, 5.0);
    UniversalTimecode utc;
    utc.setUrlIndex(1);
    withPane.universalTimecode = utc;
    manager.addPhotoForInitialLoading(withPane);
    manager.addPhotoForInitialLoading(record(500, 500, 9.0));

    // The first photo spans 0 to 100 by 0 to 80 and the second 20 to 120 by 20 to 100, so both
    // contain (30, 30); the third starts at 500. Seeks go out from back to front, leaving the
    // topmost photo's as the last.
    manager.processTouch(QPointF(30, 30));
    ASSERT_EQ(owner.seeks.size(), 2);
    EXPECT_EQ(owner.seeks[0].toDouble(), 3.0);
    // A universal timecode takes precedence over the plain 5.0 and is sent as a map instead of a
    // number.
    EXPECT_EQ(owner.seeks[1].toMap(), utc.representation());
    EXPECT_TRUE(manager.isOverPhoto(QPointF(510, 510)));
    EXPECT_FALSE(manager.isOverPhoto(QPointF(300, 300)));
}

TEST_F(PhotoManagerTest, AnchorsRecordedNearTheEndOnly)
{
    TableAnchorView view;
    Photo *early = manager.addPhotoForInitialLoading(record(0, 100));
    Photo *late = manager.addPhotoForInitialLoading(record(0, 200));
    manager.recordCharacterIndexAndOffsetsIn(view);
    ASSERT_TRUE(early->hasValidStoredLocation());
    // (0, 100 + 60) lies on line 9: its last character is 99; bottom 8 + 10 * 16.
    EXPECT_EQ(early->charIndex(), 99);
    EXPECT_EQ(early->oldY(), 168.0f);

    early->setCharIndex(30);
    // Set by hand to fall within the last 20 characters, so this anchor is looked up again
    // although it is valid.
    late->setCharIndex(85);
    manager.recordCharacterIndexAndOffsetsIn(view);
    EXPECT_EQ(early->charIndex(), 30); // valid and not within the last 20 characters
    EXPECT_EQ(late->charIndex(), 99);

    view.length = 10; // a short text: every anchor again
    early->setCharIndex(3);
    manager.recordCharacterIndexAndOffsetsIn(view);
    // With ten characters there is a single line, and its last character is 9.
    EXPECT_EQ(early->charIndex(), 9);

    // While sizing is disabled, recording leaves photos alone, even one without a valid anchor.
    view.sizingDisabled = true;
    early->setHasValidStoredLocation(false);
    manager.recordCharacterIndexAndOffsetsIn(view);
    EXPECT_FALSE(early->hasValidStoredLocation());
}

TEST_F(PhotoManagerTest, RecordingSortsByAnchor)
{
    TableAnchorView view;
    view.length = 25;
    Photo *low = manager.addPhotoForInitialLoading(record(0, 40));
    Photo *high = manager.addPhotoForInitialLoading(record(0, -100)); // maps to line 0
    manager.recordCharacterIndexAndOffsetsIn(view);
    EXPECT_EQ(manager.photos(), (QList<Photo *>{high, low}));
}

TEST_F(PhotoManagerTest, TextEditsShiftOrInvalidateAnchors)
{
    Photo *before = manager.addPhotoForInitialLoading(record(0, 0));
    Photo *inside = manager.addPhotoForInitialLoading(record(0, 0));
    Photo *after = manager.addPhotoForInitialLoading(record(0, 0));
    // Anchors are set by hand, as the three photos share one frame and would all be given the same
    // character.
    for (auto [p, c] : {std::pair{before, 5}, {inside, 12}, {after, 30}}) {
        p->setCharIndex(c);
        p->setHasValidStoredLocation(true);
    }
    // The arguments are the start, the old length and the new length. Anchors past the range shift
    // by 1 - 5 = -4, so 30 becomes 26; 12 lies in the replaced part and loses its validity.
    manager.textReplacedInRange(10, 5, 1); // 10..14 replaced by one character
    EXPECT_EQ(before->charIndex(), 5);
    EXPECT_TRUE(before->hasValidStoredLocation());
    EXPECT_FALSE(inside->hasValidStoredLocation());
    EXPECT_EQ(after->charIndex(), 26);
    EXPECT_TRUE(after->hasValidStoredLocation());
}

TEST_F(PhotoManagerTest, RewrapMovesByTheChangeOfTheLine)
{
    TableAnchorView wide, narrow;
    narrow.perLine = 5; // twice the lines: character 19 moves from line 1 to line 3
    Photo *p = manager.addPhotoForInitialLoading(record(70, 0));
    // The photo keeps its size of 100 by 80 although 2 is passed as the earlier scale; the 1
    // returned goes with that.
    EXPECT_EQ(manager.rescaleFromToPreviouslyScaledBy(wide, narrow, 2.0f), 1.0f);
    // (70, 60) is line 3 in the wide view: character 39, bottom 72; in the narrow one line 7, 136.
    EXPECT_EQ(p->frame(), QRectF(70, 64, 100, 80));
}

TEST_F(PhotoManagerTest, AudioCutShiftsTimes)
{
    for (double t : {3.0, 5.0, 12.0})
        manager.addPhotoForInitialLoading(record(0, 0, t));
    // Five seconds are cut from the start: 12 becomes 7, while 3 and 5 stop at 0 instead of going
    // negative.
    manager.adjustTimecodeForDeletedAudio(5);
    QList<double> times;
    for (Photo *p : manager.photos())
        times.append(p->timecode());
    EXPECT_EQ(times, (QList<double>{0, 0, 7}));
    // Raised above the limit so that truncating has something to pull back to 10; the photo at 7
    // is below it and stays.
    manager.photos()[0]->setTimecode(12);
    manager.truncateTimecodesAfter(10);
    EXPECT_EQ(manager.photos()[0]->timecode(), 10);
    EXPECT_EQ(manager.photos()[2]->timecode(), 7);
}

TEST_F(PhotoManagerTest, CropRoundTrip)
{
    Photo *a = manager.addPhotoForInitialLoading(record(0, 0));
    Photo *b = manager.addPhotoForInitialLoading(record(0, 0));
    a->editPhoto();
    b->editPhoto(); // ignored while a crop is pending
    EXPECT_EQ(owner.cropRequests, 1);
    // A selection dragged towards the lower left.
    manager.returnCrop(QRectF(0.6, 0.4, -0.5, -0.3));
    // The negative size is turned round: x is 0.6 - 0.5 and y is 0.4 - 0.3, with both sizes
    // positive. The result goes to a, whose request was pending, not to b.
    EXPECT_NEAR(a->crop().x(), 0.1, 1e-9);
    EXPECT_NEAR(a->crop().y(), 0.1, 1e-9);
    EXPECT_NEAR(a->crop().width(), 0.5, 1e-9);
    EXPECT_NEAR(a->crop().height(), 0.3, 1e-9);
    // A crop registers no undo entry with the owner.
    EXPECT_EQ(owner.undoList.size(), 0);

    // Accepted now, since returning the crop ended the pending request.
    b->editPhoto();
    EXPECT_EQ(owner.cropRequests, 2);
    manager.doneCropping(); // cancelled
    // Ending without a returned crop leaves the photo's crop as it was, a null rectangle, and
    // frees the manager for the next request.
    EXPECT_EQ(b->crop(), QRectF());
    a->editPhoto();
    EXPECT_EQ(owner.cropRequests, 3);
}

TEST_F(PhotoManagerTest, LoadSkipsDamagedRecordsAndSetsUpWrapping)
{
    // The second entry is not a map, and the third is one without a file name or frame; both are
    // passed over without stopping the load.
    const QVariantList records{record(0, 0).representation(), QVariant(QStringLiteral("junk")),
                               QVariantMap{{"timecode", "x"}}, record(5, 5).representation()};
    manager.load(records);
    EXPECT_EQ(manager.photos().size(), 2);
    EXPECT_EQ(owner.exclusionSetups, 1);
    EXPECT_EQ(owner.undoList.size(), 0);
    // Skipped records are not kept aside, so writing the photos out again gives just the two good
    // ones.
    EXPECT_EQ(manager.representation().size(), 2);
}

// A note's photos are read all at once: the layer restacks its views and the text finds its way
// around them once for the whole list, not once a photo (which made a note of thousands of photos
// take minutes to open).
TEST_F(PhotoManagerTest, LoadingAListTellsTheLayerOnce)
{
    QVariantList records;
    for (int i = 0; i < 3000; ++i)
        records << record(0, i * 10).representation();
    // Ends the list with an entry that yields no photo, so the single signal can't hang on the
    // last record being good.
    records << QVariant(QStringLiteral("not a record"));
    QSignalSpy stacking(&manager, &PhotoManager::stackingChanged);
    manager.load(records);
    EXPECT_EQ(manager.photos().size(), 3000);
    EXPECT_EQ(stacking.count(), 1);
    EXPECT_EQ(owner.exclusionSetups, 1);
}
