/*
 * Edits a MyDocument with no window or player attached and checks that its text, per-character
 * stamps, undo steps and plain-or-rich state stay consistent. Changes go in through textStamping()
 * or clock(), and the results are read back from textDocument(), stamps() and storage(). Each test
 * builds its own note, so no state passes between them.
 */
#include "MyDocument.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QUndoStack>
#include <QUrl>
#include <gtest/gtest.h>

#include "CharacterStamps.h"
#include "NoteSeeking.h"
#include "NoteStorage.h"
#include "NoteUndoLists.h"
#include "PropertyList.h"
#include "TextStamping.h"
#include "UndoItem.h"

namespace {

// Counts net undos: 0 means the step is in effect, 1 means it is undone, so a redo after an undo
// returns to 0.
struct Step : UndoItem
{
    int undone = 0;
    void undo() override { ++undone; }
    void redo() override { --undone; }
};

TEST(MyDocumentEditingTest, TypedTextAndOwnStepsShareTheDocumentsUndo)
{
    MyDocument note;
    Step stroke;
    // The step is a local of the test, which therefore relies on the note not deleting it.
    note.addUndo(&stroke);
    note.textStamping()->replaceCharactersInRange(0, 0, QStringLiteral("word"), QTextCharFormat());
    EXPECT_TRUE(note.hasEdited());
    EXPECT_TRUE(note.storage().unAutosavedChanges());
    EXPECT_TRUE(note.stamps().isInStepWith(4));
    EXPECT_EQ(note.stamps().charTimecodes, QList<double>(4, -1.0)); // no player: no time

    // Undo takes the newest step first: the typing goes while the stroke's count stays 0, and only
    // the second undo reaches the stroke.
    note.undoManager()->undo();
    EXPECT_EQ(note.textDocument()->toPlainText(), QString());
    EXPECT_EQ(stroke.undone, 0);
    note.undoManager()->undo();
    EXPECT_EQ(stroke.undone, 1);
    note.undoManager()->redo();
    note.undoManager()->redo();
    EXPECT_EQ(stroke.undone, 0);
    EXPECT_EQ(note.textDocument()->toPlainText(), QStringLiteral("word"));

    note.addBlankUndo();
    note.undoManager()->undo(); // the no-op step: nothing changes
    EXPECT_EQ(note.textDocument()->toPlainText(), QStringLiteral("word"));
    // The blank step is the one entry left to redo, because both earlier steps were redone before
    // it was added.
    EXPECT_EQ(note.undoLists()->redoList().size(), 1);
}

TEST(MyDocumentEditingTest, AttributeChangeTurnsAPlainTextNoteIntoRichText)
{
    QTemporaryDir folder;
    // The list holds no rich text, so the note loads as plain. The seven stamps match "abc\ndef",
    // where the newline counts as a character.
    PropertyList::writeFile(folder.filePath("N.xml"),
                            QVariantMap{{"fulltext", "abc\ndef"},
                                        {"charTimecodes", QVariantList{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0}},
                                        {"systemTimecodes", "1,2,3,4,5,6,7"}});
    MyDocument note;
    ASSERT_TRUE(note.storage().loadContentsOfFolder(QUrl::fromLocalFile(folder.path())));
    ASSERT_TRUE(note.storage().wasPlainText());

    // Typing keeps the note plain.
    note.textStamping()->replaceCharactersInRange(7, 0, QStringLiteral("g"), QTextCharFormat());
    EXPECT_TRUE(note.storage().wasPlainText());

    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // Positions 1 to 4 are "bc\nd", so the bold range crosses a paragraph break.
    note.textStamping()->changeAttributesInRange(1, 4, bold);
    EXPECT_FALSE(note.storage().wasPlainText());
    EXPECT_FALSE(note.dict().contains("isPlainText")) << "saved as rich text from now on";
    EXPECT_EQ(note.plainText(), QStringLiteral("abc\ndefg"));
    // Formatting must leave the times alone; mid() leaves out the stamp of the typed "g" at index
    // 7.
    EXPECT_EQ(note.stamps().charTimecodes.mid(0, 7), (QList<double>{1, 2, 3, 4, 5, 6, 7}));
    QTextCursor at(note.textDocument());
    // A cursor reports the format of the character before it, here the "b" at index 1.
    at.setPosition(2);
    EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);

    // Undo takes the bold back; the note stays rich.
    note.undoManager()->undo();
    at.setPosition(2);
    EXPECT_NE(at.charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(note.storage().wasPlainText());
}

TEST(MyDocumentEditingTest, ReStampButtonRestampsASelectionOrExplains)
{
    struct Case
    {
        const char *name;
        bool textMode;
        int length;
        bool restamped;
    };
    const Case cases[] = {
        {"text mode with a selection", true, 2, true},
        {"text mode, empty selection", true, 0, false},
        {"drawing mode with a selection", false, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument note;
        note.textStamping()->replaceCharactersInRange(0, 0, QStringLiteral("abcd"), QTextCharFormat());
        const CharacterStamps before = note.stamps();
        // 5.0 differs from the -1 that a note without a player stamps, so a re-stamped character
        // shows.
        note.stamps().charTimecodes.fill(5.0);
        // Start 1 and length 2 cover indexes 1 and 2, giving 5, -1, -1, 5. An empty result means
        // the stamps were changed; otherwise it is the text to show the user.
        const QString explanation = note.clock(c.textMode, 1, c.length);
        if (c.restamped) {
            EXPECT_TRUE(explanation.isEmpty());
            // No player: the current time is none.
            EXPECT_EQ(note.stamps().charTimecodes, (QList<double>{5, -1, -1, 5}));
        } else {
            EXPECT_EQ(explanation, TextStamping::restampExplanation(TextStamping::RestampKind::Time));
            EXPECT_EQ(note.stamps().charTimecodes, QList<double>(4, 5.0));
        }
        EXPECT_EQ(note.stamps().count(), before.count());
    }
}

TEST(MyDocumentEditingTest, ReStampExplanationsDifferByNoteKind)
{
    using K = TextStamping::RestampKind;
    // None has nothing to explain; the other kinds are matched by one telling word, so their
    // wording can otherwise change.
    EXPECT_TRUE(TextStamping::restampExplanation(K::None).isEmpty());
    EXPECT_TRUE(TextStamping::restampExplanation(K::Website).contains("website"));
    EXPECT_TRUE(TextStamping::restampExplanation(K::Page).contains("location"));
    EXPECT_TRUE(TextStamping::restampExplanation(K::Time).contains("playback slider"));
}

} // namespace
