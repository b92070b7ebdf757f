#include "PhotoTextContainer.h"

#include "Photo.h"
#include "PhotoManager.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr double LineHeight = 16;
constexpr int PerLine = 10;

// A photo with an anchor on the line of charIndex, recorded while that line's bottom was at
// its place in a text without insertions (bottom + the page view's margin of 8).
std::unique_ptr<Photo> anchored(const QRectF &frame, int charIndex, bool valid = true)
{
    auto p = std::make_unique<Photo>(nullptr, QString());
    p->setFrame(frame);
    p->setCharIndex(charIndex);
    p->setOldY(float((charIndex / PerLine + 1) * LineHeight + 8));
    p->setHasValidStoredLocation(valid);
    return p;
}

// The text system's pass over a text of `length` characters, PerLine to a line.
void layOut(PhotoTextContainer &c, int length)
{
    c.setTextLength(length);
    QRectF remaining;
    for (int i = 0; i < length; i += PerLine)
        c.lineFragmentRectForProposedRectAtIndexWritingDirectionRemainingRect(
            QRectF(0, (i / PerLine) * LineHeight, 600, LineHeight), i, 0, &remaining);
    c.lineFragmentRectForProposedRectAtIndexWritingDirectionRemainingRect(
        QRectF(0, (length / PerLine) * LineHeight, 600, LineHeight), length, 0, &remaining);
}

} // namespace

TEST(PhotoTextContainerTest, TypingAboveMovesAnchoredPhotoWithItsLine)
{
    auto photo = anchored(QRectF(450, 200, 100, 80), 25);
    auto locked = anchored(QRectF(450, 400, 100, 80), 26);
    locked->setAbsolutePosition(true);
    PhotoTextContainer c(QSizeF(600, 1000));
    c.setPhotos({photo.get(), locked.get()});

    layOut(c, 40);
    EXPECT_EQ(photo->frame().y(), 200); // already at its line

    // One line typed at the start: the anchors shift by its length, and the line moves 16 down.
    photo->setCharIndex(35);
    locked->setCharIndex(36);
    c.prepareForPartialReflowingAtChar(0);
    EXPECT_EQ(c.currentPhotoIndex(), 0);
    layOut(c, 50);
    EXPECT_EQ(photo->frame().y(), 216);
    EXPECT_EQ(photo->oldY(), 72.0f);
    EXPECT_EQ(locked->frame().y(), 400); // a locked photo keeps its place
    layOut(c, 50);
    EXPECT_EQ(photo->frame().y(), 216); // a second pass finds it at its line
}

TEST(PhotoTextContainerTest, DeletedAnchorLeavesPhotoInPlace)
{
    PhotoManager manager;
    PhotoRecord r;
    r.rect = QRectF(450, 200, 100, 80);
    Photo *photo = manager.addPhotoForInitialLoading(r);
    photo->setCharIndex(25);
    photo->setOldY(56);
    photo->setHasValidStoredLocation(true);
    manager.textReplacedInRange(20, 10, 0); // the anchor's line is deleted
    PhotoTextContainer c(QSizeF(600, 1000));
    c.setPhotos(manager.photos());
    c.prepareForPartialReflowingAtChar(20);
    layOut(c, 30);
    EXPECT_EQ(photo->frame().y(), 200);
}

TEST(PhotoTextContainerTest, LinesAreCutAroundPhotos)
{
    struct Case
    {
        const char *name;
        QRectF photo; // page frame
        double lineY;
        QRectF fragment;
        QRectF remaining;
    } cases[] = {
        // Wrapping box (x - 60, y - 3, w + 20, h).
        {"middle splits the line", {300, 0, 100, 80}, 0, {0, 0, 240, 16}, {360, 0, 240, 16}},
        {"too little room on the right", {520, 0, 100, 80}, 0, {0, 0, 460, 16}, {}},
        {"against the left margin", {20, 0, 100, 80}, 0, {80, 0, 515, 16}, {}},
        {"across the whole width", {50, 0, 600, 80}, 0, {0, 0, 595, 16}, {}},
        {"line below the photo", {300, 0, 100, 80}, 80, {0, 80, 595, 16}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        auto photo = anchored(k.photo, 500);
        PhotoTextContainer c(QSizeF(600, 1000));
        c.setPhotos({photo.get()});
        c.setTextLength(1000);
        QRectF remaining;
        const QRectF f = c.lineFragmentRectForProposedRectAtIndexWritingDirectionRemainingRect(
            QRectF(0, k.lineY, 600, 16), 0, 0, &remaining);
        EXPECT_EQ(f, k.fragment);
        EXPECT_EQ(remaining, k.remaining);
        EXPECT_EQ(c.lastRect(), f);
    }
}

TEST(PhotoTextContainerTest, FullLayoutResetsAndTheEndChangesNothing)
{
    auto a = anchored(QRectF(450, 200, 100, 80), 5);
    auto b = anchored(QRectF(450, 300, 100, 80), 15);
    PhotoTextContainer c(QSizeF(600, 1000));
    c.setPhotos({a.get(), b.get()});
    c.setTextLength(30);
    QRectF remaining;
    c.lineFragmentRectForProposedRectAtIndexWritingDirectionRemainingRect(QRectF(0, 0, 600, 16), 0, 0,
                                                                          &remaining);
    EXPECT_EQ(c.currentPhotoIndex(), 0);
    c.lineFragmentRectForProposedRectAtIndexWritingDirectionRemainingRect(QRectF(0, 16, 600, 16), 10, 0,
                                                                          &remaining);
    EXPECT_EQ(c.currentPhotoIndex(), 1);
    const QRectF last = c.lastRect();
    c.lineFragmentRectForProposedRectAtIndexWritingDirectionRemainingRect(QRectF(0, 32, 600, 16), 30, 0,
                                                                          &remaining);
    EXPECT_EQ(c.currentPhotoIndex(), 2);
    EXPECT_EQ(c.lastRect(), last);
    c.lineFragmentRectForProposedRectAtIndexWritingDirectionRemainingRect(QRectF(0, 0, 600, 16), 0, 0,
                                                                          &remaining);
    EXPECT_EQ(c.currentPhotoIndex(), 0);
}
