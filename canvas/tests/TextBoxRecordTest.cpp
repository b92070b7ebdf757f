/*
 * Checks that a text box record survives storage, and that fonts resolve to something installed.
 * The record tests write a map, read it into a fresh object and then try sparse and mistyped maps.
 * The font tests go from stored names to installed families, then to the defaults and the size
 * held in a single note.
 */
#include "TextBoxRecord.h"

#include <QFontDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "InkFonts.h"
#include "UserDefaults.h"

TEST(TextBoxRecordTest, RoundTripsAndReadsMissingKeysAsZero)
{
    TextBoxRecord record;
    record.nativeRect = QRectF(50, 100, 150, 20);
    record.textString = QStringLiteral("label");
    record.fontName = QStringLiteral("Marker Felt");
    record.fontSize = 12;
    // These fractions are exact in binary, so the colour can be compared for equality after the
    // round trip.
    record.color = InkColor{0.25f, 0.5f, 0.75f, 1};
    record.timecode = 3.5;
    record.charIndex = 9;
    record.oldY = 44.5f;
    TextBoxRecord back;
    ASSERT_TRUE(back.initWithRepresentation(record.representation()));
    EXPECT_EQ(back.nativeRect, record.nativeRect);
    EXPECT_EQ(back.textString, record.textString);
    EXPECT_EQ(back.fontName, record.fontName);
    EXPECT_EQ(back.color, record.color);
    EXPECT_EQ(back.timecode, 3.5);
    EXPECT_EQ(back.charIndex, 9);
    EXPECT_EQ(back.oldY, 44.5f);
    EXPECT_FALSE(back.universalTC.has_value());

    // With only x given, the numbers fall back to 0, but the text stays unset rather than becoming
    // an empty string.
    TextBoxRecord bare;
    ASSERT_TRUE(bare.initWithRepresentation({{QStringLiteral("x"), 4.0}}));
    EXPECT_EQ(bare.nativeRect, QRectF(4, 0, 0, 0));
    EXPECT_FALSE(bare.textString.has_value());
    EXPECT_EQ(bare.timecode, 0);
}

TEST(TextBoxRecordTest, WrongValueKindsAreRefused)
{
    TextBoxRecord record;
    QString error;
    // The message has to name the offending key; the error pointer is optional, as the next call
    // shows.
    EXPECT_FALSE(record.initWithRepresentation({{QStringLiteral("width"), QStringLiteral("wide")}}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("width")));
    EXPECT_FALSE(record.initWithRepresentation({{QStringLiteral("timecode"), QVariantList{1}}}));
}

TEST(InkFontsTest, MissingFamiliesShowAsAnInstalledOneOfTheSameKind)
{
    struct Case
    {
        const char *stored;
        bool monospace;
    } cases[] = {
        {"Avenir Next", false}, {"ArialMT", false}, {"Courier New", true}, {"Helvetica-Bold", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const QString family = InkFonts::installedFamilyFor(QString::fromLatin1(c.stored));
        EXPECT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString();
        EXPECT_EQ(QFontDatabase::isFixedPitch(family), c.monospace);
    }
    EXPECT_EQ(InkFonts::installedFamilyFor(QStringLiteral("DejaVu Serif")), QStringLiteral("DejaVu Serif"));
}

TEST(InkFontsTest, NoteFontFollowsTheDefaultsAndTheNotesOwnSize)
{
    QTemporaryDir dir;
    // A settings file in a fresh temporary directory holds no earlier choice, so the first size
    // read is the base 14.
    UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
    EXPECT_EQ(InkFonts::noteTextFont(false, defaults).pointSizeF(), 14);
    InkFonts::useFontForNewNotes(defaults, QStringLiteral("DejaVu Serif"), 18);
    const QFont chosen = InkFonts::noteTextFont(false, defaults);
    EXPECT_EQ(chosen.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(chosen.pointSizeF(), 18);
    InkFonts::useFontForNewNotes(defaults, QStringLiteral("NoSuchFaceXyz"), 18);
    EXPECT_EQ(InkFonts::noteTextFont(false, defaults).pointSizeF(), 14); // unknown name: base font

    QVariantMap note;
    EXPECT_TRUE(InkFonts::noteFontSize(note, defaults).isEmpty());
    InkFonts::storeNoteFontSize(note, defaults, QStringLiteral("18"));
    // An empty map also reads 18, so the size was stored in the defaults and not just in the note
    // passed in.
    EXPECT_EQ(InkFonts::noteFontSize(QVariantMap(), defaults), QStringLiteral("18"));
    note.insert(QStringLiteral("individual_font_size"), QStringLiteral("24"));
    // The note's own 24 wins over the 18 in the defaults.
    EXPECT_EQ(InkFonts::noteFontSize(note, defaults), QStringLiteral("24"));
}
