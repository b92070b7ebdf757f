/*
 * Pins down the pure helpers behind a note's audio files: whether a cut's measured length is
 * acceptable, how timestamps move after a trim, and how import and export names are built. Most
 * tests run a table of inputs through one helper, with SCOPED_TRACE naming the failing row.
 * Nothing here opens an audio file; paths are plain strings, so the expected values alone define
 * the behaviour.
 */
#include "NoteAudioFiles.h"
#include "CharacterStamps.h"

#include <gtest/gtest.h>

using namespace NoteAudioFiles;

TEST(NoteAudioFilesTest, CutAcceptanceBand)
{
    struct Case
    {
        const char *name;
        double expected, measured;
        bool accepted;
    };
    // The tolerance is the larger of 2 s and 0.5 % of the expected length, and the deviation must
    // stay strictly below 2 s: for 50 s, 48.01 passes but 48.0 fails. At 1000 s the band grows to
    // 5 s, so 1004.9 passes.
    const Case cases[] = {
        {"100 s recording halved, 48 s", 50, 48.01, true},
        {"100 s recording halved, 52 s", 50, 51.99, true},
        {"2 s band is strict", 50, 48.0, false},
        {"too short", 50, 47.5, false},
        {"1000 s: 0.5 % band is wider", 1000, 1004.9, true},
        {"1000 s: outside 0.5 %", 1000, 1005.1, false},
        {"empty cut of an empty range", 0, 0.0, true},
        {"nothing written for a real range", 30, 0.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(acceptsCut(c.expected, c.measured), c.accepted);
    }
}

TEST(NoteAudioFilesTest, RetimingTable)
{
    // Trim of a 100 s recording to 25..75 s: offset 25, new length 50.
    struct Case
    {
        double before, after;
    };
    // The offset is subtracted and the result clamped to 0..50: 90 - 25 = 65 becomes 50, and 10 -
    // 25 = -15 becomes 0. The -1 row means "no time" and must survive unclamped, unlike a real 0.
    const Case cases[] = {{30, 5}, {10, 0}, {90, 50}, {25, 0}, {75, 50}, {-1, -1}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_DOUBLE_EQ(retimed(c.before, 25, 50), c.after);
    }
}

TEST(NoteAudioFilesTest, RetimeStampsKeepsNoTimeAndRoundsToFloat)
{
    CharacterStamps stamps;
    stamps.charTimecodes = {30.1, -1.0, 90.0};
    UniversalTimecode withAudio;
    withAudio.audiotimecode = 40.0;
    UniversalTimecode without;
    stamps.universalTCs = {withAudio, without};
    const quint64 before = stamps.generation();
    retimeStamps(stamps, 25.0, 50.0);
    // Exact comparison works only if the result passes through float, because 5.1 has no exact
    // binary form.
    EXPECT_EQ(stamps.charTimecodes[0], double(float(30.1 - 25.0)));
    EXPECT_EQ(stamps.charTimecodes[1], -1.0);
    EXPECT_EQ(stamps.charTimecodes[2], 50.0);
    EXPECT_EQ(stamps.universalTCs[0].audiotimecode, 15.0);
    EXPECT_EQ(stamps.universalTCs[1].audiotimecode, -1.0);
    // The generation must change when times are rewritten in place.
    EXPECT_NE(stamps.generation(), before);
}

TEST(NoteAudioFilesTest, ImportAndExportNames)
{
    // Names over 16 characters keep their first 13 plus the extension.
    EXPECT_EQ(shortenedImportName("Lecture recording 2019.m4a"), "Lecture recor.m4a");
    EXPECT_EQ(shortenedImportName("sixteen_chars.mp"), "sixteen_chars.mp"); // 16 stays whole
    EXPECT_EQ(shortenedImportName("seventeen_chars.m"), "seventeen_cha.m");

    // The 36-character UUID prefix is stripped along with the directory.
    const QString uuid = "0F3C2E9A-1B2C-4D5E-8F90-A1B2C3D4E5F6";
    ASSERT_EQ(uuid.size(), 36);
    EXPECT_EQ(importedExportName("/w/" + uuid + "talk.mp3"), "talk.mp3");

    struct Case
    {
        const char *savePath, *directory, *name;
    };
    const Case proposals[] = {
        {"", "", "Untitled.CAF"},
        {"/home/u/Notes/Bio.tonequill", "/home/u/Notes", "Bio.CAF"},
        {"/home/u/.local/share/com.Quorvane.TonequillMac/TemporaryFiles/A.tonequill", "", "Untitled.CAF"},
    };
    for (const Case &c : proposals) {
        SCOPED_TRACE(c.savePath);
        const ExportProposal p = exportProposal(c.savePath);
        EXPECT_EQ(p.directory, c.directory);
        EXPECT_EQ(p.fileName, c.name);
    }
    EXPECT_EQ(exportNameForType("Bio.CAF", true), "Bio.WAV");
    EXPECT_EQ(exportNameForType("Bio.WAV", false), "Bio.CAF");

    EXPECT_EQ(exportOutputPath("/x/Bio.CAF", false), "/x/Bio.CAF");
    EXPECT_EQ(exportOutputPath("/x/Bio.caf", false), "/x/Bio.caf");
    EXPECT_EQ(exportOutputPath("/x/Bio", false), "/x/Bio.CAF");
    // Only the file name's ending counts, so ".caf" inside a directory name does not stop the
    // extension being added.
    EXPECT_EQ(exportOutputPath("/x/a.caf.d/Bio", false), "/x/a.caf.d/Bio.CAF");
    EXPECT_EQ(exportOutputPath("/x/Bio.WAV", true), "/x/Bio.WAV");
}

TEST(NoteAudioFilesTest, EditableAndImportedAudio)
{
    EXPECT_TRUE(isAudioEditable({}));
    EXPECT_TRUE(isAudioEditable({"/w/A.caf", "/w/B.CAF"}));
    EXPECT_FALSE(isAudioEditable({"/w/A.caf", "/w/B.mp3"}));
    EXPECT_FALSE(hasImportedAudio({"/w/A.caf"}));
    // B.CAF is therefore both editable and imported, since the editable check ignores case.
    EXPECT_TRUE(hasImportedAudio({"/w/A.caf", "/w/B.CAF"})); // exact case marks imported audio
}
