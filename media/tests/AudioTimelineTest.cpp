#include "AudioTimeline.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>

namespace {

// A sound that keeps its position and counts the calls that would make noise.
struct FakeSound : TimelineSound
{
    float length = 0;
    float position = 0;
    bool running = false;
    int starts = 0; // play() and resume() calls
    bool disposed = false;
    TimelineSoundEvents events;
    void finished() { events.finished(); }
    void failed(const QString &reason) { events.failed(reason); }

    float duration() const override { return length; }
    bool isPlaying() const override { return running; }
    void play() override { running = true, ++starts; }
    void pause() override { running = false; }
    void resume() override { running = true, ++starts; }
    void stop() override { running = false; }
    float currentTime() const override { return position; }
    void setCurrentTime(float s) override { position = s; }
    void disposeOfPlayer() override { disposed = true; }
    void setPlaybackSpeed(float) override {}
    void setAmp(bool) override {}
    void setNoiseReduction(bool) override {}
};

// Lengths by path; a path with no entry cannot be played.
struct Fixture
{
    std::map<QString, float> lengths;
    std::vector<FakeSound *> made;
    AudioTimeline timeline{[this](const QString &path, TimelineSoundEvents events) {
        auto it = lengths.find(path);
        if (it == lengths.end())
            return std::unique_ptr<TimelineSound>();
        auto sound = std::make_unique<FakeSound>();
        sound->length = it->second;
        sound->events = std::move(events);
        made.push_back(sound.get());
        return std::unique_ptr<TimelineSound>(std::move(sound));
    }};
    QStringList paths;

    explicit Fixture(std::initializer_list<std::pair<QString, float>> files)
    {
        for (const auto &[path, length] : files) {
            lengths[path] = length;
            paths << path;
        }
        timeline.loadAudioFiles(&paths);
    }
};

} // namespace

TEST(AudioTimelineTest, SeeksAcrossFilesAndClamps)
{
    Fixture f{{"a.caf", 10}, {"b.caf", 20}};
    EXPECT_FLOAT_EQ(f.timeline.totalDuration(), 30);

    struct Case
    {
        float to;
        int index;
        float offset, inFile;
    };
    const Case cases[] = {
        {25, 1, 10, 15}, {40, 1, 10, 19.5f}, {-3, 0, 0, 0}, {10, 1, 10, 0}, {9.99f, 0, 0, 9.99f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        f.timeline.setCurrentTime(c.to);
        EXPECT_EQ(f.timeline.playerIndex(), c.index);
        EXPECT_FLOAT_EQ(f.timeline.durationOffset(), c.offset);
        EXPECT_FLOAT_EQ(f.made[size_t(c.index)]->position, c.inFile);
        EXPECT_FLOAT_EQ(f.timeline.currentTime(), c.offset + c.inFile);
    }
    // Skips: rwd at 5 s goes to 0; ffwd near the end stops half a second short.
    f.timeline.setCurrentTime(5);
    f.timeline.rwd();
    EXPECT_FLOAT_EQ(f.timeline.currentTime(), 0);
    f.timeline.setCurrentTime(25);
    f.timeline.ffwd();
    EXPECT_FLOAT_EQ(f.timeline.currentTime(), 29.5f);
    f.timeline.rwd3();
    EXPECT_FLOAT_EQ(f.timeline.currentTime(), 26.5f);
}

TEST(AudioTimelineTest, SeekingWhilePausedMakesNoSound)
{
    Fixture f{{"a.caf", 10}, {"b.caf", 20}};
    ASSERT_TRUE(f.timeline.paused());
    f.timeline.setCurrentTime(25);
    f.timeline.setCurrentTime(3);
    for (FakeSound *s : f.made) {
        EXPECT_EQ(s->starts, 0);
        EXPECT_FALSE(s->running);
    }
    EXPECT_FALSE(f.timeline.playing());
    // Playing resumes where the seek left it.
    f.timeline.play();
    EXPECT_TRUE(f.made[0]->running);
    EXPECT_FLOAT_EQ(f.timeline.currentTime(), 3);
    f.timeline.setCurrentTime(15); // while playing the new file sounds and the old one is silent
    EXPECT_TRUE(f.made[1]->running);
    EXPECT_FALSE(f.made[0]->running);
    EXPECT_TRUE(f.made[0]->disposed);
}

TEST(AudioTimelineTest, ChainsFilesAndStopsPausedAtZeroAtTheEnd)
{
    Fixture f{{"a.caf", 10}, {"b.caf", 20}};
    f.timeline.play();
    f.made[0]->position = 10;
    f.made[0]->finished();
    EXPECT_EQ(f.timeline.playerIndex(), 1);
    EXPECT_TRUE(f.made[1]->running);
    EXPECT_FALSE(f.timeline.paused());
    EXPECT_FLOAT_EQ(f.timeline.currentTime(), 10);

    f.made[0]->finished(); // a stale report from a file that is no longer current
    EXPECT_EQ(f.timeline.playerIndex(), 1);

    f.made[1]->finished();
    EXPECT_TRUE(f.timeline.paused());
    EXPECT_EQ(f.timeline.playerIndex(), 0);
    EXPECT_FLOAT_EQ(f.timeline.currentTime(), 0);
    EXPECT_FALSE(f.timeline.playing());
}

TEST(AudioTimelineTest, UnplayableTakeStaysInTheNoteList)
{
    Fixture f{{"a.caf", 10}, {"b.caf", 20}};
    f.paths.insert(1, "broken.caf"); // no sound can be made for it
    f.timeline.loadAudioFiles(&f.paths);
    EXPECT_EQ(f.paths.size(), 3);
    EXPECT_TRUE(f.timeline.isUnplayable(1));
    EXPECT_EQ(f.timeline.unplayablePaths(), QStringList{"broken.caf"});
    EXPECT_FLOAT_EQ(f.timeline.totalDuration(), 30);
    f.timeline.setCurrentTime(12);
    EXPECT_EQ(f.timeline.playerIndex(), 2);
    EXPECT_FLOAT_EQ(f.timeline.currentTime(), 12);

    // A new take appended by the recording bar joins the end.
    f.lengths["c.caf"] = 5;
    f.paths << "c.caf";
    f.timeline.updateAudioFiles();
    EXPECT_FLOAT_EQ(f.timeline.totalDuration(), 35);

    f.timeline.cleanForReuse();
    EXPECT_FLOAT_EQ(f.timeline.totalDuration(), 0);
    EXPECT_FALSE(f.timeline.hasPlayer());
    f.timeline.setCurrentTime(3); // no files: nothing to seek, no crash
    EXPECT_FLOAT_EQ(f.timeline.currentTime(), 0);
}

// A note may list recordings by the thousand, a hostile one by the million, nearly all of them
// missing: the files their folder does not hold are not tried one by one, and they are counted,
// the first few by name.
TEST(AudioTimelineTest, ManyMissingRecordingsAreCountedWithoutTryingEach)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Fixture f{};
    for (int i = 0; i < 5000; ++i)
        f.paths << dir.filePath(QStringLiteral("gone %1.caf").arg(i));
    const QString here = dir.filePath(QStringLiteral("here.caf"));
    QFile file(here);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    f.paths.insert(1, here);
    f.lengths[here] = 10;
    int asked = 0;
    AudioTimeline counted{[&](const QString &path, TimelineSoundEvents events) {
        ++asked;
        auto sound = std::make_unique<FakeSound>();
        sound->length = f.lengths.count(path) ? f.lengths[path] : 0;
        sound->events = std::move(events);
        return f.lengths.count(path) ? std::unique_ptr<TimelineSound>(std::move(sound)) : nullptr;
    }};
    counted.loadAudioFiles(&f.paths);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(counted.unplayableCount(), 5000);
    EXPECT_EQ(counted.unplayablePaths(2), (QStringList{f.paths.at(0), f.paths.at(2)}));
    EXPECT_FLOAT_EQ(counted.totalDuration(), 10);
}

// A file that opened but whose player fails, before or during playback: playback stops there,
// paused, the file keeps its place and length, and every later start of it is refused and counted.
TEST(AudioTimelineTest, AFailedPlayerStopsPlaybackAndIsNeverStarted)
{
    Fixture f{{"a.wav", 10}, {"b.m4a", 20}, {"c.caf", 5}};
    f.timeline.setCurrentTime(12);
    f.timeline.play();
    ASSERT_TRUE(f.made[1]->running);
    f.made[1]->failed(QStringLiteral("Internal data stream error."));
    f.made[1]->failed(QStringLiteral("GStreamer encountered a general stream error.")); // a later echo
    EXPECT_TRUE(f.timeline.paused());
    EXPECT_FALSE(f.timeline.playing());
    EXPECT_FALSE(f.made[1]->running);
    const QList<AudioTimeline::PlaybackFailure> expected = {{"b.m4a", "Internal data stream error."}};
    EXPECT_EQ(f.timeline.playbackFailures(), expected);
    EXPECT_TRUE(f.timeline.unplayablePaths().isEmpty());
    EXPECT_FLOAT_EQ(f.timeline.totalDuration(), 35); // later recordings keep their times

    // Each way of starting it again is refused, and counted so that a view says it again.
    const int starts = f.made[1]->starts;
    int reports = f.timeline.failureReports();
    const std::function<void()> attempts[] = {
        [&] { f.timeline.play(); },
        [&] { f.timeline.setCurrentTime(1), f.timeline.play(), f.timeline.setCurrentTime(15); },
        [&] { f.timeline.setCurrentTime(5), f.timeline.play(), f.made[0]->finished(); },
    };
    for (size_t k = 0; k < std::size(attempts); ++k) {
        SCOPED_TRACE(k);
        attempts[k]();
        EXPECT_EQ(f.made[1]->starts, starts);
        EXPECT_TRUE(f.timeline.paused());
        EXPECT_EQ(f.timeline.playerIndex(), 1);
        EXPECT_GT(f.timeline.failureReports(), reports);
        reports = f.timeline.failureReports();
    }

    // The other files still play; a failure of a file that is not current leaves playback alone.
    f.timeline.setCurrentTime(31);
    f.timeline.play();
    EXPECT_TRUE(f.made[2]->running);
    f.made[0]->failed(QString());
    EXPECT_TRUE(f.made[2]->running);
    EXPECT_FALSE(f.timeline.paused());
    EXPECT_EQ(f.timeline.playbackFailures().size(), 2);
    EXPECT_FALSE(f.timeline.playbackFailures().first().reason.isEmpty());

    // Reloading the list forgets the failures with the players.
    f.timeline.loadAudioFiles(&f.paths);
    EXPECT_TRUE(f.timeline.playbackFailures().isEmpty());
}
