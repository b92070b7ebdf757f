#include "UniversalTimecode.h"

#include <gtest/gtest.h>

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

} // namespace
