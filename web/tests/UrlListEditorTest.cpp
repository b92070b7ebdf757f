/*
 * Drives the list editor through its own buttons, table and label, and checks both what the user
 * sees and what reaches the store. Each editor is built on a UrlListStore: a note's list with a
 * callback for writes, the global list in UserDefaults, or the bookmarks file of a subject folder.
 * Edits go through the model that urlList() returns, and the results are read from that model, the
 * callback or the defaults. The last tests cover the windows around an editor: one that is kept
 * and shown again for each subject folder, and a sheet that is deleted after it ends.
 */
#include "UrlListEditor.h"

#include "BookmarkLists.h"
#include "PropertyList.h"
#include "UrlListModel.h"
#include "UserDefaults.h"

#include <QDialog>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Titles run from R0 to R4, so the number in a title is the row the entry started on and shows
// where it went after an edit.
QVariantList fiveEntries()
{
    QVariantList list;
    for (int i = 0; i < 5; ++i)
        list << BookmarkLists::entry(QString("R%1").arg(i), QString("https://r%1.example/").arg(i));
    return list;
}

// Makes exactly these rows the selection. The old selection is cleared first because each select()
// call only adds to it, and whole rows are selected because selectedRows() leaves out rows with
// just some cells selected.
void selectRows(UrlListEditor &editor, const QList<int> &rows)
{
    QItemSelectionModel *selection = editor.table()->selectionModel();
    selection->clearSelection();
    for (const int row : rows)
        selection->select(editor.urlList()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

TEST(UrlListEditorTest, DeleteFollowsTheSelectionAndRemovesTheSelectedRows)
{
    UrlListEditor editor(UrlListStore::note(fiveEntries(), {}));
    EXPECT_FALSE(editor.deleteButton()->isEnabled());
    selectRows(editor, {1, 3, 4});
    EXPECT_TRUE(editor.deleteButton()->isEnabled());
    EXPECT_FALSE(editor.moveUpButton()->isEnabled()) << "moves take one row";

    // R0 and R2 remain, so R2 moves up to row 1. The gap in the selection matters: if rows were
    // taken out one by one from the top, removing row 1 would shift the other two to rows 2 and 3.
    editor.deleteButton()->click();
    ASSERT_EQ(editor.urlList()->rowCount(), 2);
    EXPECT_EQ(editor.urlList()->urlList().at(1).toMap().value("title"), "R2");
    EXPECT_FALSE(editor.deleteButton()->isEnabled());
    EXPECT_TRUE(editor.table()->selectionModel()->selectedRows().isEmpty());
}

TEST(UrlListEditorTest, MoveButtonsCarryTheSelectedRow)
{
    UrlListEditor editor(UrlListStore::note(fiveEntries(), {}));
    selectRows(editor, {0});
    EXPECT_FALSE(editor.moveUpButton()->isEnabled());
    ASSERT_TRUE(editor.moveDownButton()->isEnabled());
    editor.moveDownButton()->click();
    // The second click shows that the selection went along with R0. Had it stayed on row 0, this
    // click would move R1 down and put R0 back on top.
    editor.moveDownButton()->click();
    EXPECT_EQ(editor.urlList()->urlList().at(2).toMap().value("title"), "R0");
    const QModelIndexList selected = editor.table()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 2);
}

// A bookmark opens as a typed address does: one to a script or a local file would be stored and
// never open, so the editor does not take it, and says why on its own line.
TEST(UrlListEditorTest, AnAddressThatWouldNeverOpenIsRefusedWithAWordWhy)
{
    QVariantList stored;
    int writes = 0;
    UrlListEditor editor(UrlListStore::note(fiveEntries(), [&](const QVariantList &list) {
        stored = list;
        ++writes;
    }));
    // The checks on the label need a shown editor, since isVisible() is false for a widget whose
    // window is hidden.
    editor.show();
    const QModelIndex url = editor.urlList()->index(1, UrlListModel::URLColumn);
    for (const char *text : {"javascript:document.location='http://127.0.0.1/x'", "file:///etc/passwd"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(editor.urlList()->setData(url, QString::fromUtf8(text)));
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(editor.urlList()->data(url).toString(), "https://r1.example/");
        EXPECT_TRUE(editor.problemLabel()->isVisible());
        EXPECT_FALSE(editor.problemLabel()->text().isEmpty());
    }
    // A web address is taken, and the line goes.
    EXPECT_TRUE(editor.urlList()->setData(url, "https://new.example/"));
    // The accepted address is the first write to reach the note; the refused ones never called it.
    ASSERT_EQ(writes, 1);
    EXPECT_EQ(stored.at(1).toMap().value("url"), "https://new.example/");
    EXPECT_FALSE(editor.problemLabel()->isVisible());
}

TEST(UrlListEditorTest, GlobalEditorHasNoDoneAndStoresWhatIsAdded)
{
    QTemporaryDir dir;
    // The defaults live in a file in the temporary folder, so the test does not touch the user's
    // own bookmarks.
    UserDefaults defaults(dir.filePath("defaults.ini"));
    int told = 0;
    UrlListEditor::setListChangedHook([&](UrlListStore::Kind kind) {
        EXPECT_EQ(kind, UrlListStore::Kind::Global);
        ++told;
    });
    UrlListEditor editor(UrlListStore::global(defaults));
    editor.setEditingBookmarks();
    editor.show();
    EXPECT_TRUE(editor.editingBookmarks());
    EXPECT_FALSE(editor.doneButton()->isVisible());

    editor.addButton()->click();
    const QVariantList stored = defaults.arrayForKey("bookmarks");
    ASSERT_EQ(stored.size(), 1);
    // A table creates a line edit for a cell while it is being edited, so finding one shows that
    // adding also opened the new row for typing.
    auto *cell = editor.table()->findChild<QLineEdit *>();
    ASSERT_NE(cell, nullptr) << "the new title is being edited";
    EXPECT_EQ(cell->text(), stored.first().toMap().value("title").toString());
    // Waiting lets the hook be called either during the click or later from the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return told == 1; }));
    // The hook is set on the class, not on this editor, and refers to the local counter, so it is
    // cleared before the counter goes.
    UrlListEditor::setListChangedHook({});
}

TEST(UrlListEditorTest, OneWindowPerSubjectFolder)
{
    QTemporaryDir dir;
    const QString bio = dir.filePath("Biology.syllabind");
    const QString geo = dir.filePath("Geology.syllabind");
    ASSERT_TRUE(QDir().mkpath(bio));
    ASSERT_TRUE(QDir().mkpath(geo));
    ASSERT_TRUE(
        PropertyList::writeFile(BookmarkLists::subjectBookmarksPath(bio),
                                QVariantList{BookmarkLists::entry("Cells", "https://cells.example/")}));

    UrlListEditor *first = UrlListEditor::showEditorFor(bio);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(first->urlList()->rowCount(), 1);
    EXPECT_EQ(first->classPath(), QDir(bio).absolutePath());

    first->doneButton()->click();
    EXPECT_FALSE(first->window()->isVisible()) << "Done puts the window away";
    // A trailing slash still names the same folder. Done only hid the window, so the same editor
    // comes back and the pointer from the first call is still good.
    EXPECT_EQ(UrlListEditor::showEditorFor(bio + "/"), first);
    EXPECT_TRUE(first->window()->isVisible());

    UrlListEditor *second = UrlListEditor::showEditorFor(geo);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(second->window(), first->window());
    EXPECT_EQ(second->urlList()->rowCount(), 0) << "no bookmarks.xml: an empty table";
    // The windows are hidden and not deleted, because showEditorFor() hands out the same editor
    // again for its folder.
    first->window()->hide();
    second->window()->hide();
}

TEST(UrlListEditorTest, DoneEndsTheSheetOnTheNoteWindow)
{
    QWidget noteWindow;
    noteWindow.show();
    QVariantList stored;
    bool ended = false;
    // A QPointer becomes null when the editor is deleted, which lets the end of the test see the
    // sheet go without touching a dead object.
    QPointer<UrlListEditor> editor = UrlListEditor::presentSheet(
        &noteWindow, UrlListStore::note(fiveEntries(), [&](const QVariantList &l) { stored = l; }), "History",
        [&] { ended = true; });
    ASSERT_TRUE(editor);
    auto *sheet = qobject_cast<QDialog *>(editor->window());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), &noteWindow);
    EXPECT_TRUE(sheet->isVisible());

    selectRows(*editor, {0});
    editor->deleteButton()->click();
    // The note gets the shortened list as soon as the row is deleted, before Done is pressed.
    EXPECT_EQ(stored.size(), 4);
    editor->doneButton()->click();
    // The end callback has run by the time click() returns, whereas the deletion may need the
    // event loop and is waited for.
    EXPECT_TRUE(ended);
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); })) << "the sheet goes when it ends";
}
