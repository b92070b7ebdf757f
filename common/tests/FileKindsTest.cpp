/*
 * Table and value checks for three kinds of text parsing: file extensions sorted into kinds, a
 * system version read as one float, and octal number fields of a given length. The extension table
 * gives the answer of all five predicates for each row, so a wrong extra match fails as well as a
 * missing one.
 */
#include "FileKinds.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *extension;
    bool audio, audioOrCaf, video, note, pdf;
};

TEST(FileKindsTest, ExtensionsByKind)
{
    // "caf" counts as audio only for IsAudioOrCafFile, and case makes no difference.
    const Case cases[] = {
        {"caf", false, true, false, false, false},
        {"CAF", false, true, false, false, false},
        {"aiff", true, true, false, false, false},
        {"M4A", true, true, false, false, false},
        {"MOV", false, false, true, false, false},
        {"mp4", false, false, true, false, false},
        {"txt", false, false, false, false, false},
        {"", false, false, false, false, false},
        {"tonequill", false, false, false, true, false},
        {"reelquist", false, false, false, true, false},
        {"linkery", false, false, false, true, false},
        {"wharlow", false, false, false, true, false},
        {"omfld", false, false, false, true, false},
        {"folianne", false, false, false, true, false},
        {"syllabind", false, false, false, false, false},
        {"PDF", false, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension);
        const QString ext = QString::fromLatin1(c.extension);
        EXPECT_EQ(IsAudioFile(ext), c.audio);
        EXPECT_EQ(IsAudioOrCafFile(ext), c.audioOrCaf);
        EXPECT_EQ(IsVideoFile(ext), c.video);
        EXPECT_EQ(IsNoteFile(ext), c.note);
        EXPECT_EQ(IsPDFFile(ext), c.pdf);
    }
}

TEST(FileKindsTest, VersionNumberFromText)
{
    // The second number counts as hundredths and the third as thousandths: 10.9.5 gives 10 + 0.09
    // + 0.005 = 10.095, and 10.15.7 gives 10.157.
    EXPECT_FLOAT_EQ(OSVersionNumberFromText("Version 10.14 (Build 18A391)"), 10.14f);
    EXPECT_FLOAT_EQ(OSVersionNumberFromText("Version 10.15.7 (Build 19H2)"), 10.157f);
    EXPECT_FLOAT_EQ(OSVersionNumberFromText("Version 10.9.5"), 10.095f);
    EXPECT_FLOAT_EQ(OSVersionNumberFromText("11.2.3"), 11.023f);
    EXPECT_FLOAT_EQ(OSVersionNumberFromText("12.0"), 12.0f);
    EXPECT_FLOAT_EQ(OSVersionNumber(), 10.15f);
    EXPECT_FLOAT_EQ(OSVersionNumber(), 10.15f);
}

TEST(FileKindsTest, OctalFieldParsing)
{
    // Octal 1750 is 512 + 448 + 40 = 1000; the length 12 takes in the literal's closing NUL.
    EXPECT_EQ(ParseOctalField("00000001750", 12), 1000);
    EXPECT_EQ(ParseOctalField(" 17 ", 4), 15);
    // The literal is split so that the compiler does not read \077 as one escape. Digits after the
    // NUL are ignored, leaving 777, which is 511.
    EXPECT_EQ(ParseOctalField("777\0" "77", 6), 511);
    EXPECT_EQ(ParseOctalField("\0" "17", 3), 0);
    EXPECT_EQ(ParseOctalField("17", 0), 0);
    // The length cuts the field to "17", which is 8 + 7 = 15.
    EXPECT_EQ(ParseOctalField("1777", 2), 15);
}

} // namespace
