#include "MyDocument.h"

#include <QTemporaryDir>
#include <QTextDocument>
#include <QUndoStack>
#include <gtest/gtest.h>

#include "NoteSeeking.h"
#include "NoteUndoLists.h"
#include "TextStamping.h"

namespace {

// Keeps the working folders of the notes made here out of the real per-user folder.
void ensureTemporaryDataHome()
{
    static QTemporaryDir dir;
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME"))
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
}

struct Step : UndoItem
{
    int undone = 0;
    void undo() override { ++undone; }
    void redo() override { --undone; }
};

TEST(MyDocumentEditingTest, TypedTextAndOwnStepsShareTheDocumentsUndo)
{
    ensureTemporaryDataHome();
    MyDocument note;
    Step stroke;
    note.addUndo(&stroke);
    note.textStamping()->replaceCharactersInRange(0, 0, QStringLiteral("word"), QTextCharFormat());
    EXPECT_TRUE(note.hasEdited());
    EXPECT_TRUE(note.unAutosavedChanges());
    EXPECT_TRUE(note.stamps().isInStepWith(4));
    EXPECT_EQ(note.stamps().charTimecodes, QList<double>(4, -1.0)); // no player: no time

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
    EXPECT_EQ(note.undoLists()->redoList().size(), 1);
}

} // namespace
