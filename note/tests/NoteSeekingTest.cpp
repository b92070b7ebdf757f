/*
 * Drives NoteSeeking through fake players, panes and a page that only log what they are asked,
 * then checks both directions: stamps turned into seeks, and a playing time turned into the
 * character to highlight. SeekNote wires one note's fakes together, and each test picks the note's
 * kind through setParts before it asks for anything. The later tests compare three answers to the
 * same nearest-character question: a plain scan, an index kept up through edits, and an index
 * built afresh. The scan is the reference, so the index must match it on ties and unstamped units
 * too. Random data comes from fixed seeds, so a failure can be repeated.
 */
#include "NoteSeeking.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "AudioControlsInterface.h"
#include "CharacterStamps.h"
#include "NoteTestSupport.h"
#include "PaneTimeInterface.h"
#include "RecordingControlsInterface.h"
#include "UserDefaults.h"

namespace {

// A seek is logged but does not move time, so a test sets the player's position itself and a
// logged seek never changes what a later read returns.
struct FakeAudio : AudioControlsInterface
{
    double time = 0;
    QList<double> seeks;
    double currentTime() const override { return time; }
    void setCurrentTime(double t) override { seeks.append(t); }
};

// The time is reported only while on is true, so a test may fill in time beforehand and the
// recorder still reads 0 until it is switched on.
struct FakeRecorder : RecordingControlsInterface
{
    bool on = false;
    double time = 0;
    bool recording() const override { return on; }
    double recordTime() const override { return on ? time : 0; }
};

struct FakePane : PaneTimeInterface
{
    double time = -1;
    QList<double> seeks;
    QList<UniversalTimecode> universalSeeks;
    double currentTime() const override { return time; }
    void setCurrentTime(double t) override { seeks.append(t); }
    void setUniversalCurrentTime(const UniversalTimecode &r) override { universalSeeks.append(r); }
    // The record has fixed contents, so a test can tell which fields came from the pane and which
    // were filled in from the audio.
    UniversalTimecode getUniversalTimeCode() const override
    {
        UniversalTimecode r;
        r.setUrlIndex(2);
        r.setTimecode(0.5);
        return r;
    }
};

// Member order matters: dir must exist before defaults takes a path in it, and the stamps and
// fakes are declared before seeking, which is handed pointers to them, so they are destroyed after
// it.
struct SeekNote
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.ini")};
    CharacterStamps stamps;
    FakeAudio audio;
    FakeRecorder recorder;
    FakePane pane, universal;
    FakePage page;
    NoteSeeking seeking{&stamps};
    // Seconds since the user last scrolled, empty until a test sets it. The scroll clock reads it
    // at each call, so a change counts from the next follow update.
    std::optional<double> sinceScroll;
    // What the follow told the page.
    QList<int> highlights;
    QList<float> playTimes;
    SeekNote()
    {
        QObject::connect(&seeking, &NoteSeeking::followedCharacter, [this](int i) { highlights.append(i); });
        QObject::connect(&seeking, &NoteSeeking::followTimeChanged,
                         [this](double t, bool) { playTimes.append(float(t)); });
        seeking.setClock(&audio, &recorder);
        seeking.setUserDefaults(&defaults);
        seeking.setScrollClock([this] { return sinceScroll; });
    }
    // Seeding first sizes the stamps for the whole note; assigning charTimecodes alone would
    // change the length of one column only. In a universal note, universalMode has to be set
    // before this call.
    void setTimes(const QList<double> &times)
    {
        stamps.seed(times.size(), 0);
        stamps.charTimecodes = times;
    }
};

TEST(NoteSeekingTest, AudioSeekSubtractsOffsetNeverBelowZero)
{
    struct Case
    {
        const char *name;
        std::optional<double> offset;
        double stamp;
        float clickOffset;
        double expected;
    } cases[] = {
        {"OffsetLargerThanTime", 3.0, 2.0, 0, 0.0f},
        {"NoOffset", std::nullopt, 42.5, 0, 42.5f},
        {"OffsetApplied", 1.5, 42.5, 0, 41.0f},
        {"HeldWordJumpsBack", std::nullopt, 30.0, -10, 20.0f},
        {"UnstampedSeeksToZero", std::nullopt, -1.0, 0, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SeekNote n;
        // Without an offset the key is left unset rather than written as 0, so those cases cover
        // defaults that have no such entry.
        if (c.offset)
            n.defaults.setDoubleForKey(*c.offset, "seekOffset");
        n.setTimes({c.stamp});
        n.seeking.setParts({.audioMode = true});
        EXPECT_TRUE(n.seeking.loadTimeForCharacterWithOffset(0, c.clickOffset));
        EXPECT_EQ(n.audio.seeks, QList<double>{c.expected});
    }
}

// A book stamp holds the page in its whole part and the audio seconds, divided by a million, in
// its fraction: 7.0000125 is page 7 at 12.5 s. The pane receives the full value, and a stamp with
// no fraction leaves the audio where it is.
TEST(NoteSeekingTest, BookNoteSplitsPageAndAudioTime)
{
    SeekNote n;
    n.defaults.setDoubleForKey(3.0, "seekOffset"); // not applied to book time codes
    n.seeking.setParts({.bookPane = &n.pane, .audioMode = true});
    n.seeking.setTimecodeChecked(7.0000125);
    EXPECT_EQ(n.pane.seeks, QList<double>{7.0000125});
    ASSERT_EQ(n.audio.seeks.size(), 1);
    EXPECT_NEAR(n.audio.seeks[0], 12.5f, 1e-3);
    n.seeking.setTimecodeChecked(7.0);
    EXPECT_EQ(n.pane.seeks.size(), 2);
    EXPECT_EQ(n.audio.seeks.size(), 1); // page only
}

// Making a stamp is the reverse of the split above: 12 + 34 / 1000000 gives 12.000034. A running
// take wins over the player, so 5.5 s gives 12.0000055 although the player stands at 34. A time of
// 1000000 s would add a whole 1 and name page 13, so it is left out.
TEST(NoteSeekingTest, BookNoteInAudioModeStampsThePageWithTheRecordingTimeBehindIt)
{
    struct Case
    {
        const char *name;
        bool audioMode;
        double player;
        std::optional<double> recording;
        double stamp;
    } cases[] = {
        {"player at 34 s", true, 34, std::nullopt, 12.000034},
        {"player at the start: the page alone", true, 0, std::nullopt, 12},
        {"a take running", true, 34, 5.5, 12.0000055},
        {"no audio mode", false, 34, std::nullopt, 12},
        {"a recording time too long to fit", true, 1000000, std::nullopt, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SeekNote n;
        n.pane.time = 12;
        n.audio.time = c.player;
        n.recorder.on = c.recording.has_value();
        n.recorder.time = c.recording.value_or(0);
        n.seeking.setParts({.bookPane = &n.pane, .audioMode = c.audioMode});
        const double stamp = n.seeking.timecode();
        // An error of 1e-12 in the stamp is 1e-6 s of audio, the same tolerance as the seek check
        // below. A looser bound here would hide errors that matter once the fraction is scaled up.
        EXPECT_NEAR(stamp, c.stamp, 1e-12);
        // A click on what was typed turns back to the page and, in audio mode, the recording.
        n.seeking.setTimecodeChecked(stamp);
        // The pane is sent the stamp with its fraction, hence the trunc. If no seek came, value(0)
        // yields 0 and the check fails without reading past the list.
        EXPECT_EQ(std::trunc(n.pane.seeks.value(0)), 12);
        if (c.audioMode && stamp != 12) {
            ASSERT_EQ(n.audio.seeks.size(), 1);
            EXPECT_NEAR(n.audio.seeks[0], c.recording.value_or(c.player), 1e-6);
        } else {
            EXPECT_TRUE(n.audio.seeks.isEmpty());
        }
    }
}

// The same call ends in different places: a page counter takes the number as it is, even in audio
// mode, while a video pane has seekOffset subtracted, so 1 - 2 is held at 0.
TEST(NoteSeekingTest, KindDecidesWhereTheSeekGoes)
{
    SeekNote n;
    n.defaults.setDoubleForKey(2.0, "seekOffset");
    n.seeking.setParts({.pageCounter = &n.pane, .audioMode = true});
    n.seeking.setTimecodeChecked(4.0);
    EXPECT_EQ(n.pane.seeks, QList<double>{4.0}); // page counter: value unchanged
    EXPECT_TRUE(n.audio.seeks.isEmpty());

    SeekNote v;
    v.defaults.setDoubleForKey(2.0, "seekOffset");
    v.seeking.setParts({.videoPane = &v.pane});
    v.seeking.setTimecodeChecked(1.0);
    EXPECT_EQ(v.pane.seeks, QList<double>{0.0});

    SeekNote u; // a universal note only seeks through universal records
    u.seeking.setParts({.universalPane = &u.universal});
    u.seeking.setTimecode(5.0);
    EXPECT_TRUE(u.universal.seeks.isEmpty());
    EXPECT_TRUE(u.audio.seeks.isEmpty());
}

TEST(NoteSeekingTest, UniversalClickMovesPaneAndAudioUnlessRecording)
{
    SeekNote n;
    n.defaults.setDoubleForKey(1.0, "seekOffset");
    // Set before the times, since the universal column may be shorter than the note outside this
    // mode and the updates below need entries 0 and 1.
    n.stamps.universalMode = true;
    n.setTimes({5.0, 6.0});
    n.stamps.universalTCs.update(0, [](UniversalTimecode &u) { u.setAudiotimecode(10.0); });
    n.stamps.universalTCs.update(1, [](UniversalTimecode &u) { u.setAudiotimecode(-1.0); });
    n.seeking.setParts({.universalPane = &n.universal});
    // The audio goes to 10 - 1 = 9. Had the held word's -10 been applied, the result would have
    // fallen below zero and been held at 0.
    EXPECT_TRUE(n.seeking.loadTimeForCharacterWithOffset(0, -10));
    EXPECT_EQ(n.audio.seeks, QList<double>{9.0}); // the offset of a held word is not used
    EXPECT_EQ(n.universal.universalSeeks.size(), 1);
    // This record's audio time is -1, so the audio gets no seek, yet the pane still receives the
    // record.
    n.seeking.loadTimeForCharacterWithOffset(1, 0);
    EXPECT_EQ(n.audio.seeks.size(), 1);
    EXPECT_EQ(n.universal.universalSeeks.size(), 2);
    n.recorder.on = true;
    n.seeking.loadTimeForCharacterWithOffset(0, 0);
    EXPECT_EQ(n.audio.seeks.size(), 1);
    EXPECT_FALSE(n.seeking.loadTimeForCharacterWithOffset(2, 0)); // outside the stamps
}

// The player's time counts only once it is past 0; at 0 the answer is -1, the mark of an unstamped
// character. The recorder then wins with 8.0 while the player still holds 3.5. The universal
// record keeps the pane's urlIndex and takes its audio time from the recorder.
TEST(NoteSeekingTest, CurrentTimeReadsRecorderThenPlayer)
{
    SeekNote n;
    n.seeking.setParts({.universalPane = &n.universal});
    EXPECT_EQ(n.seeking.timecode(), -1.0); // player at 0
    n.audio.time = 3.5f;
    EXPECT_EQ(n.seeking.timecode(), 3.5);
    n.recorder.on = true;
    n.recorder.time = 8.0f;
    EXPECT_EQ(n.seeking.timecode(), 8.0);
    const UniversalTimecode u = n.seeking.currentUniversalTime();
    EXPECT_EQ(u.urlIndex, 2);
    EXPECT_EQ(u.audiotimecode, 8.0);
}

// A time more than two seconds away gives -1, as 22.5 does for 20. Units marked -1 are skipped
// even when the time asked for is itself -1. Among equals the lowest index wins: 4 and 6 are both
// one second from 5, so the answer is 0.
TEST(NoteSeekingTest, NearestCharacterWithinTwoSecondsEarlierWinsTies)
{
    struct Case
    {
        const char *name;
        QList<double> times;
        double t;
        int expected;
    } cases[] = {
        {"Tie", {10.0, 10.0}, 10.5, 0},
        {"TooFar", {22.5}, 20.0, -1},
        {"SkipsUnstamped", {-1.0, 3.0}, -1.0, -1},
        {"Nearest", {1.0, 4.0, 5.5, 9.0}, 5.0, 2},
        {"EqualDistanceEarlierWins", {4.0, 6.0}, 5.0, 0},
        {"Empty", {}, 1.0, -1},
        {"OneTimeThroughout", {3.0, 3.0, 3.0}, 4.5, 0},
        {"OneTimeTooFar", {3.0, 3.0}, 9.0, -1},
        {"NoTimes", {-1.0, -1.0, -1.0}, -1.0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteSeeking::nearestCharacter(c.times, c.t), c.expected);
        // Stamps stored as one value (text opened without stamps) answer alike, with and
        // without the follow's index.
        const StampColumn<double> compact = StampColumn<double>::compacted(c.times);
        EXPECT_EQ(NoteSeeking::nearestCharacter(compact, c.t), c.expected);
        SeekNote n;
        n.stamps.seed(compact.size(), 0);
        n.stamps.charTimecodes = compact;
        EXPECT_EQ(n.seeking.nearestCharacterIndexed(c.t, false), c.expected);
    }
}

TEST(NoteSeekingTest, IndexedSearchAgreesWithTheScanAndFollowsEdits)
{
    SeekNote n;
    QList<double> times;
    uint32_t x = 12345;
    for (int i = 0; i < 2000; ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The low
        // bits of such a generator repeat quickly, which is why the values below use x >> 8.
        x = x * 1664525u + 1013904223u;
        times.append((x >> 8) % 7 == 0 ? -1.0 : double((x >> 8) % 4000) / 8.0); // repeats and gaps
    }
    n.setTimes(times);
    // The stamps run from 0 to 499.875, so the sweep starts and ends more than two seconds outside
    // them and covers the -1 answers at both ends. It also passes close to -1, where an unstamped
    // unit could be matched by mistake.
    for (double t = -3.0; t < 505.0; t += 0.37) {
        ASSERT_EQ(n.seeking.nearestCharacterIndexed(t, false),
                  NoteSeeking::nearestCharacter(n.stamps.charTimecodes, t))
            << t;
    }
    // Every remaining character moves down by 1000, so an index still holding the old positions
    // would give a wrong answer here.
    n.stamps.remove(0, 1000); // the index follows the arrays
    EXPECT_EQ(n.seeking.nearestCharacterIndexed(250.0, false),
              NoteSeeking::nearestCharacter(n.stamps.charTimecodes, 250.0));
}

// The plain scan over whichever times the follow reads.
int scannedNearest(const CharacterStamps &stamps, double t, bool universal)
{
    if (!universal)
        return NoteSeeking::nearestCharacter(stamps.charTimecodes, t);
    QList<double> times;
    for (const UniversalTimecode &u : stamps.universalTCs)
        times.append(u.audiotimecode);
    return NoteSeeking::nearestCharacter(times.constData(), times.size(), t);
}

// Edits of every kind, many of them between two ticks or none, runs longer than a block, and the
// note going in and out of universal mode: after each round the index kept up to date by the
// edits answers as the scan and as an index read whole.
TEST(NoteSeekingTest, FollowIndexKeptUpByEditsAnswersAsARebuild)
{
    // The generator's output is fixed by the standard, and below() uses a plain remainder because
    // the library's distributions may differ between platforms. below() needs a positive argument:
    // 0 would divide by zero, so callers add 1 or check the count first.
    std::mt19937 rng(1214);
    const auto below = [&](int n) { return int(rng() % unsigned(n)); };
    // Times on a 1/8 s grid, so that ties are common, and some units without a time.
    const auto randomTime = [&] { return below(8) == 0 ? -1.0 : below(3200) / 8.0; };
    const auto universalAt = [](double t) {
        UniversalTimecode u = MakeEmptyUniversalTimecode();
        u.setAudiotimecode(t);
        return u;
    };
    // Character and universal times are drawn separately, so an answer taken from the wrong column
    // is likely to differ from the scan.
    const auto randomSlice = [&](int length) {
        QList<double> times, system;
        QList<int> flags;
        QList<UniversalTimecode> universal;
        for (int i = 0; i < length; ++i) {
            times.append(randomTime());
            system.append(0);
            flags.append(0);
            universal.append(universalAt(randomTime()));
        }
        return StampSlice{times, system, flags, universal};
    };

    SeekNote n;
    n.stamps.universalMode = true;
    n.stamps.replace(0, 0, randomSlice(9000));
    bool universal = false;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int edits = below(4) == 0 ? 0 : 1 + below(4);
        for (int e = 0; e < edits; ++e) {
            // The position may equal count, which is the end of the note; tail is then 0 and the
            // removals and replacements below are cut to nothing by std::min.
            const int count = int(n.stamps.count());
            const int at = below(count + 1);
            const int tail = count - at;
            const double t = randomTime();
            // Past 40000 units only the first three cases are drawn, which leaves out the pastes
            // of up to 5000 units. Below that, 7 and 8 both reach the default, so a keystroke is
            // twice as likely as any other single case.
            switch (below(count > 40000 ? 3 : 9)) {
            case 0: // removal, often across blocks
                n.stamps.remove(at, std::min(tail, below(4) == 0 ? below(6000) : 1 + below(3)));
                break;
            case 1: // undo of a change: stamps of all kinds come back
                n.stamps.replace(at, std::min(tail, below(50)), randomSlice(below(300)));
                break;
            case 2: // a restamp, written in place
                if (tail > 0) {
                    const int length = std::min(tail, 1 + below(500));
                    // The range is named to the stamps before the loop, because set writes to one
                    // column directly and does not go through the stamps' own edit methods.
                    n.stamps.touch(at, length);
                    for (int i = at; i < at + length; ++i) {
                        n.stamps.charTimecodes.set(i, t);
                        if (i < n.stamps.universalTCs.size()) // short while out of universal mode
                            n.stamps.universalTCs.set(i, universalAt(t));
                    }
                }
                break;
            case 3: // a paste, over a selection or not
                n.stamps.replaceWithRun(at, std::min(tail, below(20)), 1 + below(5000), t, 0, 0,
                                        universalAt(t));
                break;
            case 4: // typing, more than the stamps' log keeps
                if (below(20) == 0) {
                    // Each insert makes the note one longer, so at + i remains a valid position
                    // even when at was the end.
                    for (int i = 0; i < 600; ++i)
                        n.stamps.insertRun(at + i, 1, randomTime(), 0, 0, universalAt(randomTime()));
                }
                break;
            case 5: // out of universal mode and back in
                // Only the way back in needs a repair: the universal column may have fallen behind
                // the note's length in the meantime.
                n.stamps.universalMode = !n.stamps.universalMode;
                if (n.stamps.universalMode)
                    n.stamps.repairToLength(n.stamps.count(), 0);
                break;
            case 6: // text without stamps of its own
                if (below(30) == 0)
                    n.stamps.seed(count, 0);
                break;
            default: // a keystroke
                n.stamps.insertRun(at, 1, t, 0, 0, universalAt(t));
                break;
            }
        }
        // The flag can turn true only in universal mode, but it may stay true after an edit has
        // left that mode. The queries below therefore take their count from the column they ask
        // about, which may be shorter than the note.
        if (below(10) == 0)
            universal = n.stamps.universalMode && !universal;
        NoteSeeking rebuilt(&n.stamps);
        for (int q = 0; q < 25; ++q) {
            // Around the time of some unit (ties), or anywhere.
            const qsizetype count = universal ? n.stamps.universalTCs.size() : n.stamps.count();
            double t = below(400) - 3.0 + below(16) / 16.0;
            // The steps are half of the 1/8 s grid, so many queries fall exactly between two
            // times: 10.0625 is as far from 10 as from 10.125, and the lower index must win. These
            // fractions are exact in binary, so the ties are real ones.
            if (count > 0 && q % 2 == 0) {
                const qsizetype i = below(int(count));
                t = (universal ? n.stamps.universalTCs.at(i).audiotimecode : n.stamps.charTimecodes.at(i)) +
                    (below(5) - 2) * 0.0625;
            }
            const int expected = scannedNearest(n.stamps, t, universal);
            // Checking both indexes against the scan separates the causes: if only the first
            // fails, its updating went wrong; if the fresh one fails too, the search itself did.
            ASSERT_EQ(n.seeking.nearestCharacterIndexed(t, universal), expected) << t << universal;
            ASSERT_EQ(rebuilt.nearestCharacterIndexed(t, universal), expected) << t << universal;
        }
    }
}

// A long note's index is sorted in slices once the follow starts, not when it starts: ticks
// before the slices are done answer from the unsorted stamps, as the sorted index does later.
TEST(NoteSeekingTest, FollowIndexSortedInSlicesAnswersAlikeMeanwhile)
{
    SeekNote n;
    // The product is taken in 64 bits because 299999 * 7919 exceeds a 32-bit int. Times repeat
    // every 100000 units, so most probes meet several characters with the same time, far apart in
    // the note.
    QList<double> times;
    for (int i = 0; i < 300000; ++i)
        times.append(i % 7 == 0 ? -1.0 : double((qint64(i) * 7919) % 100000) / 8.0);
    n.setTimes(times);
    n.seeking.setParts({.page = &n.page, .audioMode = true});
    n.seeking.startFollowTimer();
    EXPECT_FALSE(n.seeking.followIndexSorted()) << "started, nothing sorted yet";
    // The probes include times out of reach on both sides (-5 and 12600, the last stamp being at
    // most 12499.875) and 7.0625, halfway between two grid times.
    const double probes[] = {-5.0, 0.0, 3.125, 6249.0, 12499.875, 12600.0, 7.0625};
    for (const double t : probes) {
        SCOPED_TRACE(t);
        EXPECT_EQ(n.seeking.nearestCharacterIndexed(t, false),
                  NoteSeeking::nearestCharacter(times.constData(), times.size(), t));
    }
    EXPECT_FALSE(n.seeking.followIndexSorted()) << "a tick sorts only a little";
    // Waiting runs the event loop, which gives the slices their turn; the code above never
    // returned to it. The wait gives up after 60 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return n.seeking.followIndexSorted(); }, 60000));
    for (const double t : probes) {
        SCOPED_TRACE(t);
        EXPECT_EQ(n.seeking.nearestCharacterIndexed(t, false),
                  NoteSeeking::nearestCharacter(times.constData(), times.size(), t));
    }
    n.seeking.stopFollowTimer();
}

// Four updates send four play times but only two highlights: 5.2 finds character 1 twice and
// reports it once, 8.5 finds character 2, and 30 finds none. The scroll is held back one second
// after the user's own and allowed after six.
TEST(NoteSeekingTest, FollowHighlightsOnceAndLeavesUserScrollAlone)
{
    SeekNote n;
    n.setTimes({1.0, 5.0, 9.0});
    n.seeking.setParts({.page = &n.page, .audioMode = true});
    n.audio.time = 5.2f;
    n.sinceScroll = 1.0; // the user just scrolled
    n.seeking.updateTextSelection();
    n.seeking.updateTextSelection();
    EXPECT_EQ(n.highlights, QList<int>{1});
    EXPECT_TRUE(n.page.scrolls.isEmpty());
    n.sinceScroll = 6.0;
    n.audio.time = 8.5f;
    n.seeking.updateTextSelection();
    EXPECT_EQ(n.highlights, (QList<int>{1, 2}));
    // The page places character 2 at (2, 100) in a frame 1000 high. The rectangle is measured from
    // the other edge, so its y is 1000 - 100 - 22 = 878.
    EXPECT_EQ(n.page.scrolls, QList<QRectF>{QRectF(2, 1000 - 100 - 22, 22, 22)});
    n.audio.time = 30.0f; // nothing within 2 s: the last highlight stays
    n.seeking.updateTextSelection();
    EXPECT_EQ(n.highlights.size(), 2);
    EXPECT_EQ(n.playTimes.size(), 4);
}

// The time matches the stamp exactly, so the missing highlight can only come from the text mode;
// the play time is still sent on.
TEST(NoteSeekingTest, FollowInTextModeOnlyDrivesInkAndPhotos)
{
    SeekNote n;
    n.setTimes({5.0});
    n.seeking.setParts({.page = &n.page, .audioMode = true});
    n.seeking.setState(NoteMode::Text);
    n.audio.time = 5.0f;
    n.seeking.updateTextSelection();
    EXPECT_TRUE(n.highlights.isEmpty());
    EXPECT_EQ(n.playTimes, QList<float>{5.0f});
}

TEST(NoteSeekingTest, MarginTouchSeeksExceptWhileRecordingOrInTextMode)
{
    SeekNote n;
    EXPECT_TRUE(n.seeking.marginTouchSeeks());
    n.recorder.on = true;
    EXPECT_FALSE(n.seeking.marginTouchSeeks());
    // The recorder is switched off again so that the last check depends on the text mode alone.
    n.recorder.on = false;
    n.seeking.setState(NoteMode::Text);
    EXPECT_FALSE(n.seeking.marginTouchSeeks());
}

} // namespace
