#include "UniversalTimecode.h"

#include <gtest/gtest.h>

#include <functional>

#include "CharacterStamps.h"

namespace {

TEST(UniversalTimecodeTest, RoundTripKeepsPresentKeysOnly)
{
    const QVariantMap paneRecord{{"urlIndex", qint64(3)},
                                 {"timecode", 0.999},
                                 {"embeddedVideoTimecode", 0.0},
                                 {"audiotimecode", 12.5},
                                 {"pageHeight", 2000.0}};
    const QVariantMap blankTab{{"urlIndex", qint64(-1)}};
    for (const QVariantMap &map : {paneRecord, blankTab, QVariantMap()}) {
        UniversalTimecode r;
        ASSERT_TRUE(r.initWithRepresentation(map));
        EXPECT_EQ(r.representation(), map);
    }
    const QVariantMap empty = MakeEmptyUniversalTimecode().representation();
    EXPECT_EQ(empty, (QVariantMap{{"urlIndex", qint64(-1)}, {"timecode", -1.0}, {"audiotimecode", -1.0}}));
}

TEST(UniversalTimecodeTest, WrongValueTypeIsRejected)
{
    UniversalTimecode r;
    r.setUrlIndex(4);
    EXPECT_FALSE(r.initWithRepresentation({{"audiotimecode", QString("soon")}}));
    EXPECT_EQ(r, UniversalTimecode());
}

TEST(CharacterStampsTest, SpliceAndRepairKeepArraysInStep)
{
    CharacterStamps s;
    s.universalMode = true;
    s.seed(4, 10.0);
    StampSlice with;
    with.charTimecodes = {1, 2, 3};
    with.systemTimecodes = {4, 5, 6};
    with.highlighting = {0, 0, 0x200};
    s.replace(1, 2, with); // no universal entries given: empty records go in
    EXPECT_EQ(s.charTimecodes, (QList<double>{-1, 1, 2, 3, -1}));
    EXPECT_TRUE(s.isInStepWith(5));
    EXPECT_EQ(s.universalTCs.at(2), MakeEmptyUniversalTimecode());

    s.highlighting.removeLast();
    s.charTimecodes.append(9);
    EXPECT_TRUE(s.repairToLength(5, 20.0));
    EXPECT_TRUE(s.isInStepWith(5));
    EXPECT_EQ(s.charTimecodes.last(), -1);
    EXPECT_EQ(s.highlighting.last(), 0);
    EXPECT_FALSE(s.repairToLength(5, 20.0));
    EXPECT_TRUE(s.repairToLength(2, 20.0));
    EXPECT_TRUE(s.isInStepWith(2));
}

// A long text whose arrays are out of step (a note that came without stamps, or with arrays cut
// short or run long) is repaired in one pass per array, whatever form each array has: arrays of
// one value stay one value when the fill is that value, and plain arrays, shared with an undo
// record or not, keep their entries and get the fill after them. Millions of units: a repair that
// grew or copied the arrays once per missing entry would not finish.
TEST(CharacterStampsTest, RepairOfALongTextKeepsWhatItHasAndFillsTheRest)
{
    constexpr qsizetype kText = 3'000'000;
    constexpr double kNow = 800000000.0;
    struct Case
    {
        const char *name;
        std::function<void(CharacterStamps &)> make;
        bool uniformAfter; // the time column still one value
    };
    auto dense = [](qsizetype n) {
        QList<double> times(n);
        for (qsizetype i = 0; i < n; ++i)
            times[i] = double(i) * 0.5;
        return StampColumn<double>(times);
    };
    StampSlice undoRecord; // holds a share of the arrays, as an undo step does
    const Case cases[] = {
        {"no stamps at all", [](CharacterStamps &) {}, true},
        {"one value, a tenth of the text", [](CharacterStamps &s) { s.seed(kText / 10, kNow); }, true},
        {"one value, past the text", [](CharacterStamps &s) { s.seed(kText + 12345, kNow); }, true},
        {"plain arrays, half the text",
         [&](CharacterStamps &s) {
             s.seed(kText / 2, kNow);
             s.charTimecodes = dense(kText / 2);
         },
         false},
        {"plain arrays shared with an undo record",
         [&](CharacterStamps &s) {
             s.seed(kText / 2, kNow);
             s.charTimecodes = dense(kText / 2);
             undoRecord = s.slice(0, kText / 2);
         },
         false},
        {"plain arrays past the text",
         [&](CharacterStamps &s) {
             s.seed(kText + 7, kNow);
             s.charTimecodes = dense(kText + 7);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CharacterStamps s;
        s.universalMode = true;
        c.make(s);
        const qsizetype had = s.count();
        const double lastKept = had > 0 ? s.charTimecodes.at(std::min(had, kText) - 1) : -1.0;
        ASSERT_TRUE(s.repairToLength(kText, kNow));
        ASSERT_TRUE(s.isInStepWith(kText));
        EXPECT_EQ(s.charTimecodes.isUniform(), c.uniformAfter);
        EXPECT_TRUE(s.highlighting.isUniform());
        EXPECT_TRUE(s.systemTimecodes.isUniform());
        EXPECT_TRUE(s.universalTCs.isUniform());
        if (had > 0) {
            EXPECT_EQ(s.charTimecodes.at(std::min(had, kText) - 1), lastKept)
                << "an entry the text has changed";
        }
        EXPECT_EQ(s.charTimecodes.last(), had >= kText ? lastKept : -1.0);
        EXPECT_EQ(s.systemTimecodes.last(), kNow);
        EXPECT_EQ(s.highlighting.last(), 0);
        EXPECT_EQ(s.universalTCs.last(), MakeEmptyUniversalTimecode());
        EXPECT_FALSE(s.repairToLength(kText, kNow));
    }
    EXPECT_EQ(undoRecord.count(), kText / 2) << "the undo record lost its entries";
    EXPECT_EQ(undoRecord.charTimecodes.last(), double(kText / 2 - 1) * 0.5);
}

// The splice of the arrays takes one of three paths (in place within the capacity, a rebuild when
// growing past it, a rebuild when the arrays share their data with an undo record); each must give
// what a plain vector splice gives, in all four arrays, and leave a sharing slice untouched.
TEST(CharacterStampsTest, SpliceMatchesAPlainSpliceOnEveryPath)
{
    enum Start
    {
        Slack,
        Exact,
        Shared
    };
    struct Op
    {
        const char *name;
        qsizetype location, length, count;
    };
    const Op ops[] = {{"grow", 1, 1, 3},      {"shrink", 1, 3, 1},      {"growPastCapacity", 2, 2, 40},
                      {"removeAll", 0, 6, 0}, {"appendAtEnd", 6, 0, 2}, {"sameLength", 3, 2, 2}};
    auto universal = [](double audio) {
        UniversalTimecode u = MakeEmptyUniversalTimecode();
        u.setAudiotimecode(audio);
        return u;
    };
    for (const Start start : {Slack, Exact, Shared}) {
        for (const Op &op : ops) {
            for (const bool run : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << "start " << int(start) << ", " << op.name << (run ? ", run" : ", slice"));
                CharacterStamps s;
                s.universalMode = true;
                if (start == Slack) {
                    s.charTimecodes.reserve(100);
                    s.systemTimecodes.reserve(100);
                    s.highlighting.reserve(100);
                    s.universalTCs.reserve(100);
                    s.insertRun(0, 6, 0, 0, 0, MakeEmptyUniversalTimecode());
                } else {
                    s.seed(6, 0);
                }
                std::vector<double> expected;
                for (int i = 0; i < 6; ++i) {
                    s.charTimecodes.set(i, i);
                    s.systemTimecodes.set(i, 10 + i);
                    s.highlighting.set(i, i);
                    s.universalTCs.set(i, universal(i));
                    expected.push_back(i);
                }
                const StampSlice before = s.slice(0, 6);
                const StampSlice sharing = start == Shared ? before : StampSlice();

                std::vector<double> inserted;
                StampSlice with;
                for (qsizetype k = 0; k < op.count; ++k) {
                    const double v = run ? 50 : 100 + k;
                    inserted.push_back(v);
                    with.charTimecodes.append(v);
                    with.systemTimecodes.append(10 + v);
                    with.highlighting.append(int(v));
                    with.universalTCs.append(universal(v));
                }
                if (run)
                    s.replaceWithRun(op.location, op.length, op.count, 50, 60, 50, universal(50));
                else
                    s.replace(op.location, op.length, with);
                expected.erase(expected.begin() + op.location, expected.begin() + op.location + op.length);
                expected.insert(expected.begin() + op.location, inserted.begin(), inserted.end());

                ASSERT_TRUE(s.isInStepWith(qsizetype(expected.size())));
                for (size_t k = 0; k < expected.size(); ++k) {
                    EXPECT_EQ(s.charTimecodes[k], expected[k]) << "unit " << k;
                    EXPECT_EQ(s.systemTimecodes[k], 10 + expected[k]) << "unit " << k;
                    EXPECT_EQ(s.highlighting[k], int(expected[k])) << "unit " << k;
                    EXPECT_EQ(s.universalTCs[k].audiotimecode, expected[k]) << "unit " << k;
                }
                if (start == Shared) {
                    EXPECT_EQ(sharing, before);
                }
            }
        }
    }
}

} // namespace
