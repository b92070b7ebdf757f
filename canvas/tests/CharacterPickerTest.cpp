/*
 * Checks how the picker fills its rows of symbols, counts their use, edits and renames sets, and
 * keeps its state between instances. The fixture gives every test a fresh defaults file and an
 * owner that records what was inserted. Two tests build a picker in an inner scope and then a
 * second one on the same defaults, so what the second shows must have come through the stored
 * values. The last test drives the picker through its palette widget and watches the owner and the
 * alert handler.
 */
#include "CharacterPicker.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "CharacterPickerPalette.h"
#include "UserDefaults.h"

#include <QListWidget>

namespace {

class FakePickerOwner : public CharacterPickerOwner
{
public:
    QStringList inserted;
    void insertCharacter(const QString &symbol) override { inserted << symbol; }
};

class CharacterPickerTest : public ::testing::Test
{
protected:
    // The directory must be declared before `defaults`, whose initialiser takes its file path from
    // it. Members are destroyed in reverse order, so the directory goes last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    FakePickerOwner owner;
};

} // namespace

TEST_F(CharacterPickerTest, FirstLaunchStartsOnCalculusAndWritesNothing)
{
    CharacterPicker picker(defaults);
    EXPECT_EQ(picker.mapNames().size(), 11);
    EXPECT_EQ(picker.initialRow(), 1);
    EXPECT_FALSE(defaults.contains(QStringLiteral("characterMaps")));
    // "Statistics" has seven cells: D and the lone combining macron are separate.
    const QStringList stats = picker.cellsForRow(3);
    ASSERT_EQ(stats.size(), 7);
    EXPECT_EQ(stats.at(6), QString(QChar(0x0304)));
    QString explain;
    EXPECT_TRUE(picker.cellsForRow(8, &explain).isEmpty()); // Custom1
    EXPECT_FALSE(explain.isEmpty());
    picker.cellsForRow(0, &explain); // Most Used without counts
    EXPECT_TRUE(explain.contains(QStringLiteral("most often")));
}

TEST_F(CharacterPickerTest, MostUsedOrdersByCountAndShowsAtMostForty)
{
    {
        CharacterPicker picker(defaults);
        picker.setOwner(&owner);
        for (int i = 0; i < 3; ++i)
            picker.addChar(QString(QChar(0x222B)));
        picker.addChar(QString(QChar(0x2202)));
        EXPECT_EQ(owner.inserted.size(), 4);
        const QStringList used = picker.cellsForRow(0);
        // U+222B has three uses and U+2202 has one, so it comes first although its code point is
        // higher.
        EXPECT_EQ(used, (QStringList{QString(QChar(0x222B)), QString(QChar(0x2202))}));
        // The loop runs from U+2200 to U+222A and stops just short of U+222B, which leaves that
        // count at 3 for the check further down. Together they make 44 distinct symbols, more than
        // the row may show.
        for (int i = 0; i < 43; ++i)
            picker.addChar(QString(QChar(0x2200 + i)));
        EXPECT_EQ(picker.cellsForRow(0).size(), CharacterPicker::MostUsedLimit);
    }
    // Counts are stored and read back by the next picker, which then starts on "Most Used".
    CharacterPicker again(defaults);
    EXPECT_EQ(again.useCount().value(QString(QChar(0x222B))), 3);
    EXPECT_EQ(again.initialRow(), 0);
}

TEST_F(CharacterPickerTest, EditingReplacesASetForGoodAndSurrogatesMakeTwoCells)
{
    {
        CharacterPicker picker(defaults);
        picker.addToMap(2, QStringLiteral("ab"));             // Algebra
        // U+1D400 takes two UTF-16 units and a cell holds one unit, so this one symbol fills two
        // cells.
        picker.addToMap(9, QString::fromUcs4(U"\U0001D400")); // Custom2, outside the basic plane
        EXPECT_EQ(picker.cellsForRow(9).size(), 2);
    }
    CharacterPicker again(defaults);
    EXPECT_EQ(again.cellsForRow(2), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(CharacterPickerTest, RenamingKeepsSymbolsAndRefusesBadNames)
{
    CharacterPicker picker(defaults);
    picker.addToMap(8, QStringLiteral("xyz"));
    struct Case
    {
        int row;
        QString name;
        bool accepted;
    } cases[] = {
        {8, QString(), false},                 // empty
        {8, QStringLiteral("   "), false},     // blank
        {8, QStringLiteral("Custom2"), false}, // another custom set
        {8, QStringLiteral("Algebra"), false}, // a built-in set
        {2, QStringLiteral("Maths"), false},   // a built-in row
        {8, QStringLiteral("Custom1"), true},  // its own name
        {8, QStringLiteral("Chem"), true},
    };
    // The cases share one picker, so their order matters: refused names must leave row 8 as
    // Custom1 for the own-name case, and "Chem" comes last because it changes that name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(picker.renameRow(c.row, c.name), c.accepted);
    }
    EXPECT_EQ(picker.mapNames().at(8), QStringLiteral("Chem"));
    EXPECT_EQ(picker.charMaps().value(QStringLiteral("Chem")), QStringLiteral("xyz"));
    EXPECT_FALSE(picker.charMaps().contains(QStringLiteral("Custom1")));
    EXPECT_EQ(picker.charMaps().value(QStringLiteral("Algebra")).size(), 32);
}

TEST_F(CharacterPickerTest, PaletteInsertsClickedSymbolsAndRevertsARefusedRename)
{
    CharacterPicker picker(defaults);
    picker.setOwner(&owner);
    CharacterPickerPalette palette(picker);
    QStringList alerts;
    palette.setAlertHandler([&](const QString &m) { alerts << m; });
    EXPECT_EQ(palette.setTable()->currentRow(), 1);
    ASSERT_EQ(palette.symbolGrid()->count(), 14);
    emit palette.symbolGrid()->itemClicked(palette.symbolGrid()->item(3));
    EXPECT_EQ(owner.inserted, QStringList{QString(QChar(0x222B))});

    // Setting the text acts like an edit in the list. Putting the old name back changes the text a
    // second time, and the count of one shows that this raises no further alert.
    palette.setTable()->item(9)->setText(QStringLiteral("Custom3"));
    EXPECT_EQ(palette.setTable()->item(9)->text(), QStringLiteral("Custom2"));
    EXPECT_EQ(alerts.size(), 1);
}
