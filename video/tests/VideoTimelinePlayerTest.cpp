/*
 * Tests how several takes play as one timeline, and how a resize fits the video. The player gets a
 * FakePlayerBackend, so the tests themselves say when a take has loaded, shows a frame or ends,
 * and read back which source, position and play state the player asked for. After a change of take
 * finishLoading is due again, since the new position reaches the backend only then.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "VideoFakes.h"
#include "VideoSegmentTimeline.h"
#include "VideoTimelinePlayer.h"
#include "VideoWindowLayout.h"

namespace {

struct Player
{
    Player()
    {
        auto fake = std::make_unique<FakePlayerBackend>();
        // The player takes ownership of the backend; the raw pointer kept here stays good only
        // while the player lives.
        backend = fake.get();
        player = std::make_unique<VideoTimelinePlayer>(std::move(fake));
    }
    FakePlayerBackend *backend = nullptr;
    std::unique_ptr<VideoTimelinePlayer> player;
};

VideoSegmentTimeline threeTakes()
{
    // The takes start at 0, 10 and 15 and end at 35, which the expected offsets below rest on.
    VideoSegmentTimeline t;
    t.append(QUrl("file:///takes/a.mov"), 10);
    t.append(QUrl("file:///takes/b.mov"), 5);
    t.append(QUrl("file:///takes/c.mov"), 20);
    return t;
}

} // namespace

TEST(VideoSegmentTimelineTest, LocatesTimesAcrossSegments)
{
    const VideoSegmentTimeline t = threeTakes();
    // A time on a boundary belongs to the later take: 10 is take 1 at 0, and 14 is 14 - 10 = 4
    // into it. Times outside are clamped, -1 to the start and 99 to the end of the last take, 20.
    struct Case
    {
        double time;
        int index;
        double offset;
    } cases[] = {{-1, 0, 0}, {0, 0, 0},  {9.5, 0, 9.5}, {10, 1, 0},
                 {14, 1, 4}, {15, 2, 0}, {34, 2, 19},   {99, 2, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.time);
        const VideoSegmentTimeline::Place place = t.locate(c.time);
        EXPECT_EQ(place.index, c.index);
        EXPECT_DOUBLE_EQ(place.offset, c.offset);
    }
    EXPECT_DOUBLE_EQ(t.duration(), 35);
    EXPECT_DOUBLE_EQ(t.startOf(2), 15);
    // An empty timeline has no place to give, hence index -1.
    EXPECT_EQ(VideoSegmentTimeline().locate(3).index, -1);
}

TEST(VideoTimelinePlayerTest, SeekAcrossSegmentsLoadsThatTakeAtItsOffset)
{
    Player p;
    p.player->setTimeline(threeTakes());
    EXPECT_EQ(p.backend->source, QUrl("file:///takes/a.mov"));
    p.backend->finishLoading(10);
    p.backend->showFrame();
    ASSERT_TRUE(p.player->isReady());

    // 17 falls in the third take, which starts at 15, so the backend is sent to 2 once that take
    // has loaded.
    p.player->setCurrentTime(17);
    EXPECT_EQ(p.backend->source, QUrl("file:///takes/c.mov"));
    EXPECT_DOUBLE_EQ(p.player->currentTime(), 17) << "the time holds while the take loads";
    p.backend->finishLoading(20);
    EXPECT_DOUBLE_EQ(p.backend->positionSeconds, 2);
    EXPECT_DOUBLE_EQ(p.player->currentTime(), 17);

    // Within the same take only the position moves.
    const int loads = p.backend->sourcesSet;
    p.player->setCurrentTime(30);
    EXPECT_EQ(p.backend->sourcesSet, loads);
    EXPECT_DOUBLE_EQ(p.backend->positionSeconds, 15);

    // Back to the first take.
    p.player->setCurrentTime(3);
    EXPECT_EQ(p.backend->source, QUrl("file:///takes/a.mov"));
    p.backend->finishLoading(10);
    EXPECT_DOUBLE_EQ(p.player->currentTime(), 3);
}

TEST(VideoTimelinePlayerTest, PlayingRunsOnIntoTheNextTakeAndStopsAfterTheLast)
{
    Player p;
    VideoSegmentTimeline two;
    two.append(QUrl("file:///a.mov"), 2);
    two.append(QUrl("file:///b.mov"), 3);
    p.player->setTimeline(two);
    p.backend->finishLoading(2);
    p.backend->showFrame();
    p.player->play();
    EXPECT_TRUE(p.backend->playing);
    p.backend->reachEnd();
    EXPECT_EQ(p.backend->source, QUrl("file:///b.mov"));
    p.backend->finishLoading(3);
    EXPECT_TRUE(p.backend->playing) << "the next take plays on";
    // Made after the change of take, so it counts only the end of the last one.
    QSignalSpy finished(p.player.get(), &VideoTimelinePlayer::finished);
    p.backend->reachEnd();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(p.player->isPlaying());
}

TEST(VideoTimelinePlayerTest, DelayedSeekIsAppliedWhenTheFirstTakeCanBeShown)
{
    // Whichever comes first: the first frame, or the take opening.
    for (const bool frameFirst : {true, false}) {
        SCOPED_TRACE(frameFirst ? "first frame" : "take open");
        Player p;
        p.player->setTimeline(threeTakes());
        p.player->setCurrentTime(12);
        EXPECT_DOUBLE_EQ(p.player->delayedSeek(), 12);
        EXPECT_EQ(p.backend->source, QUrl("file:///takes/a.mov"))
            << "nothing moves before the player is ready";
        p.player->setCurrentTime(14); // the last request wins

        QSignalSpy ready(p.player.get(), &VideoTimelinePlayer::readyForDisplay);
        if (frameFirst)
            p.backend->showFrame(QSize(320, 240));
        else
            p.backend->finishLoading(10);
        EXPECT_EQ(ready.count(), 1);
        // 14 lies in the second take, so becoming ready loads b.mov at once and resets the held
        // time to -1.
        EXPECT_DOUBLE_EQ(p.player->delayedSeek(), -1);
        EXPECT_EQ(p.backend->source, QUrl("file:///takes/b.mov"));
        p.backend->finishLoading(5);
        EXPECT_DOUBLE_EQ(p.player->currentTime(), 14);
        p.backend->showFrame(QSize(320, 240));
        EXPECT_EQ(p.player->videoSize(), QSize(320, 240));
        // The second take's first frame must not announce readiness again.
        EXPECT_EQ(ready.count(), 1);
    }
}

TEST(VideoTimelinePlayerTest, SoundAloneIsReadyWhenLoadedAndLearnsAnUnknownLength)
{
    Player p;
    VideoSegmentTimeline link;
    // Length 0 stands for unknown; the 60 reported on loading replaces it, and the held seek to 4
    // is then applied.
    link.append(QUrl("https://example.org/talk.m4a"), 0);
    p.player->setTimeline(link);
    p.player->setCurrentTime(4);
    p.backend->finishLoading(60, false);
    EXPECT_TRUE(p.player->isReady());
    EXPECT_FALSE(p.player->hasVideo());
    EXPECT_DOUBLE_EQ(p.player->duration(), 60);
    EXPECT_DOUBLE_EQ(p.backend->positionSeconds, 4);
}

TEST(VideoWindowLayoutTest, KeepsTheVideosProportionsAndRoomForTheControls)
{
    struct Case
    {
        // Expected heights leave 79 for the controls: width 300 is raised to 400, and 400 * 480 /
        // 640 + 79 = 379. At height 400 the video gets 321, and 321 * 640 / 480 = 428.
        QSizeF proposed, video, expected;
    } cases[] = {
        {{300, 600}, {640, 480}, {400, 379}},
        {{800, 400}, {640, 480}, {428, 400}},
        {{100, 100}, {0, 0}, {400, 330}}, // no video: only the minimum
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proposed.width());
        const QSizeF size = VideoWindowLayout::windowWillResizeToSize(c.proposed, c.video);
        EXPECT_DOUBLE_EQ(size.width(), c.expected.width());
        EXPECT_DOUBLE_EQ(size.height(), c.expected.height());
    }
}
