/*
 * Drives the iCloud browser window and the save panel over a simulated container in a temporary
 * directory, checking both what the columns list and what ends up on disk. The fixture installs a
 * new container and an alert handler for each test; a test then writes files, has the window read
 * them, and acts on the columns by selecting, renaming, pasting, dropping or deleting. List names
 * join path parts with ";" and a folder's name ends in one, so the tests keep moving between that
 * form and real paths under docs. The backend and the alert handler are set through static calls
 * and outlive a test, so TearDown replaces both.
 */
#include "CloudAlert.h"
#include "CloudBackend.h"
#include "CloudNoteMetadata.h"
#include "CloudWindows.h"
#include "Document.h"
#include "iCloudFolderViewController.h"
#include "iCloudManager.h"
#include "iCloudSavePanel.h"
#include "iCloudWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Creates the missing parent folders first, so a test can name a nested note straight away. True
// means that every byte was accepted; the file is closed, and so flushed, when f goes out of scope
// on return.
bool writeFile(const QString &path, const QByteArray &contents = "note")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

// A container with its "Documents" folder installed as the synced folder, a browser over it, and
// alerts answered by the test: every message is kept and answered with `answer`.
class CloudColumnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath("container/Documents");
        // Resolves links in the temporary path, so that paths built from root compare equal to
        // resolved ones. The folder has to exist by now, because canonicalFilePath returns an
        // empty string for a missing path.
        root = QFileInfo(temp.filePath("container")).canonicalFilePath();
        docs = root + "/Documents";
        auto backend = std::make_unique<SimulatedCloudBackend>(root);
        simulated = backend.get();
        CloudBackend::setCurrent(std::move(backend));
        // A message with one button can only be acknowledged, so it gets index 0 whatever answer
        // holds. With more buttons, answer is the index of the one pressed.
        CloudAlert::setHandler([this](const QString &message, const QStringList &buttons) {
            alerts << message;
            return buttons.size() == 1 ? 0 : answer;
        });
    }
    void TearDown() override
    {
        // The handler set in SetUp captures this, so it is replaced before the fixture is
        // destroyed.
        CloudAlert::setHandler({});
        // Done here because temp deletes its directory only when the members are destroyed, which
        // is after TearDown; by then the simulated backend is no longer current.
        CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
    }
    // The browser over what is on disk now.
    std::unique_ptr<iCloudWindowController> browser()
    {
        auto window = std::make_unique<iCloudWindowController>();
        window->reloadFiles();
        return window;
    }

    QTemporaryDir temp;
    QString root, docs;
    SimulatedCloudBackend *simulated = nullptr;
    QStringList alerts;
    // Read when an alert comes up, so a test can change it between two steps. In the browser's
    // questions 1 is Cancel, while in the save panel's question about an existing note 0 is
    // Cancel.
    int answer = 0; // the first button: Delete, Replace
};

// rowsOfFolder keeps the direct children of a folder and strips the folder's own prefix.
// "A;B;y.tonequill" counts as "A;" at the top level, as "B;" inside "A;" and as "y.tonequill"
// inside "A;B;", and names that come down to the same row give one row. "B;" is expected before
// "x.tonequill" although the input has them the other way round.
TEST_F(CloudColumnsTest, RowsOfEachColumnFromTheNameList)
{
    const QStringList all = {"A;", "A;x.tonequill", "b.tonequill", "A;B;", "A;B;y.tonequill"};
    EXPECT_EQ(iCloudWindowController::rowsOfFolder(all, ""), QStringList({"A;", "b.tonequill"}));
    EXPECT_EQ(iCloudWindowController::rowsOfFolder(all, "A;"), QStringList({"B;", "x.tonequill"}));
    EXPECT_EQ(iCloudWindowController::rowsOfFolder(all, "A;B;"), QStringList({"y.tonequill"}));
    // A folder only met through its contents still shows, once.
    EXPECT_EQ(iCloudWindowController::rowsOfFolder({"C;1.tonequill", "C;2.tonequill"}, ""),
              QStringList({"C;"}));
    // "AB;" is not inside "A;".
    EXPECT_EQ(iCloudWindowController::rowsOfFolder({"AB;z.tonequill"}, "A;"), QStringList());
}

TEST_F(CloudColumnsTest, ListsTheContainerAndOpensFoldersInTheNextColumns)
{
    ASSERT_TRUE(writeFile(docs + "/b.tonequill"));
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 1.tonequill"));
    ASSERT_TRUE(writeFile(docs + "/Lectures/Lab/y.tonequill"));
    ASSERT_TRUE(writeFile(docs + "/Lectures/.hidden.tonequill"));
    ASSERT_TRUE(writeFile(docs + "/Lectures/todo.txt"));
    // A note not downloaded yet shows under its own name; a link loop is not walked.
    ASSERT_TRUE(writeFile(docs + "/.c.tonequill.icloud", ""));
    // Lab/loop leads back to Lectures, which holds Lab again, so a walk that followed links would
    // not end. The link is missing from the expected list altogether.
    ASSERT_TRUE(QFile::link(docs + "/Lectures", docs + "/Lectures/Lab/loop"));

    EXPECT_EQ(iCloudWindowController::loadICloudNoteList(),
              QStringList({"b.tonequill", "c.tonequill", "Lectures;", "Lectures;Lab;",
                           "Lectures;Lab;y.tonequill", "Lectures;Week 1.tonequill"}));

    auto window = browser();
    window->show();
    iCloudFolderViewController *first = window->column(0);
    // A column puts folders before notes, unlike the flat list above, where "Lectures;" comes
    // third.
    EXPECT_EQ(first->files(), QStringList({"Lectures;", "b.tonequill", "c.tonequill"}));
    EXPECT_EQ(first->tbv()->item(0)->text(), "Lectures"); // shown without its ";"
    EXPECT_FALSE(window->isColumnShown(1));

    // Selecting a folder opens the next column on it. That column's folderPath is the full list
    // name, while its files() are relative to it, so "Lectures;Lab;" appears there as "Lab;".
    ASSERT_TRUE(first->selectRow("Lectures;"));
    ASSERT_TRUE(window->isColumnShown(1));
    EXPECT_EQ(window->column(1)->folderPath(), "Lectures;");
    EXPECT_EQ(window->column(1)->files(), QStringList({"Lab;", "Week 1.tonequill"}));
    ASSERT_TRUE(window->column(1)->selectRow("Lab;"));
    EXPECT_EQ(window->column(2)->files(), QStringList({"y.tonequill"}));

    // A note picked in the second column closes the third and shows its information.
    ASSERT_TRUE(window->column(1)->selectRow("Week 1.tonequill"));
    EXPECT_FALSE(window->isColumnShown(2));
    EXPECT_TRUE(window->isFileInfoShown());
    // Back at the top level, everything right of the first column goes.
    ASSERT_TRUE(first->selectRow("b.tonequill"));
    EXPECT_FALSE(window->isColumnShown(1));
}

// Seconds are cut and not rounded, so 59.99 stays 0:59 and 95.7 becomes one minute and 35 seconds.
// Minutes run on past the hour, with 3600 giving 60:00, and a negative length counts as zero.
TEST_F(CloudColumnsTest, DurationText)
{
    const struct Case
    {
        double seconds;
        const char *text;
    } cases[] = {
        {95.7, "Recording Duration: 1:35"},  {0, "Recording Duration: 0:00"},
        {59.99, "Recording Duration: 0:59"}, {3600, "Recording Duration: 60:00"},
        {-4, "Recording Duration: 0:00"},
    };
    for (const Case &c : cases) {
        // The cases share one EXPECT line, so the trace tells which value failed.
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(iCloudWindowController::durationText(c.seconds), c.text);
    }
}

TEST_F(CloudColumnsTest, InformationPaneShowsTheStoredSummary)
{
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 1.tonequill"));
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 2.tonequill"));
    CloudNoteMetadata metadata;
    metadata.title = "Cells and tissues";
    metadata.myCreationDate = 600000000;
    metadata.recordDuration = 95.7;
    // The summary goes in under the note's list name, with ";" between folder and note. The note
    // file itself holds just "note", so the pane can only get these values from the stored record.
    ASSERT_TRUE(CloudNoteMetadata::storeWithName(metadata, "Lectures;Week 1.tonequill"));

    auto window = browser();
    ASSERT_TRUE(window->column(0)->selectRow("Lectures;"));
    ASSERT_TRUE(window->column(1)->selectRow("Week 1.tonequill"));
    EXPECT_EQ(window->fileInfoTitle(), "Cells and tissues");
    EXPECT_EQ(window->fileInfoDuration(), "Recording Duration: 1:35");
    // Only the prefix is compared, since the text of a date can vary with locale and time zone.
    EXPECT_TRUE(window->fileInfoCreated().startsWith("Created: "));
    // A note without a summary does not show the previous note's.
    ASSERT_TRUE(window->column(1)->selectRow("Week 2.tonequill"));
    // Without a record the title falls back to the file name, and the duration is empty rather
    // than 0:00.
    EXPECT_EQ(window->fileInfoTitle(), "Week 2.tonequill");
    EXPECT_EQ(window->fileInfoDuration(), "");
}

// Follows a change from the update loop to a window that is already open: the row has to appear
// without the test calling reloadFiles.
TEST_F(CloudColumnsTest, AnOpenBrowserShowsANoteOnceItsSummaryArrives)
{
    CloudWindows windows;
    iCloudWindowController *window = iCloudWindowController::theICloudWindow();
    ASSERT_TRUE(window);
    windows.showBrowser();
    EXPECT_TRUE(window->column(0)->files().isEmpty());

    // Another machine's note and then its summary come in; the update loop looks the summary up.
    ASSERT_TRUE(writeFile(docs + "/Week 3.tonequill"));
    CloudNoteMetadata metadata;
    metadata.title = "Week 3";
    metadata.xmlFileName = "ABC.xml";
    // File and summary are both in place before updateNoteListFor announces the note, so the loop
    // can find the summary when it looks.
    ASSERT_TRUE(CloudNoteMetadata::storeWithName(metadata, "Week 3.tonequill"));
    iCloudManager::theManager().updateNoteListFor(docs + "/Week 3.tonequill");
    // qWaitFor keeps the event loop running while it polls, so that work queued for this thread
    // gets delivered. It returns as soon as the row is there and gives up after 60 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->column(0)->files() == QStringList{"Week 3.tonequill"}; },
                                60000));
    // The test deletes this window itself, while windows still exists and before TearDown changes
    // the backend.
    delete window;
}

TEST_F(CloudColumnsTest, NamesThatWouldLeaveTheirPlaceAreRefusedEverywhere)
{
    // Each name would mean something else once it is joined to a path or a list name: "." and ".."
    // are directories, "/" splits a path, ";" splits a list name, and a leading dot hides the file
    // from the listing.
    for (const char *name : {".", "..", "a/b", "a;b", "", ".hidden"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(iCloudWindowController::isAcceptableName(name));
    }
    EXPECT_TRUE(iCloudWindowController::isAcceptableName("Week 2.tonequill"));

    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 1.tonequill"));
    auto window = browser();
    iCloudFolderViewController *first = window->column(0);

    // A new folder named "..".
    first->addFolder();
    // addFolder begins the edit and finishEditing supplies the typed text, so the refusal comes at
    // this second step.
    first->finishEditing("..");
    EXPECT_EQ(alerts.size(), 1);
    // Looks in root and not in docs, because ".." taken from Documents leads there.
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({"Documents"}));
    EXPECT_EQ(first->files(), QStringList({"Lectures;"}));

    // Renaming a folder to "a;b" and a note to "x/y".
    first->contextIsForRow(0);
    // Edits the row that contextIsForRow has just set, so the two calls belong together in this
    // order.
    first->startRename();
    first->finishEditing("a;b");
    ASSERT_TRUE(first->selectRow("Lectures;"));
    iCloudFolderViewController *second = window->column(1);
    second->contextIsForRow(0);
    second->startRename();
    second->finishEditing("x/y");
    // One alert came from the new folder and one from each refused rename, which makes three.
    EXPECT_EQ(alerts.size(), 3);
    EXPECT_TRUE(QFileInfo::exists(docs + "/Lectures/Week 1.tonequill"));
    EXPECT_EQ(iCloudWindowController::loadICloudNoteList(),
              QStringList({"Lectures;", "Lectures;Week 1.tonequill"}));
}

TEST_F(CloudColumnsTest, RenamingKeepsEverythingAndNamesNotesAsNotes)
{
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 1.tonequill", "one"));
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 3.tonequill", "three"));
    ASSERT_TRUE(writeFile(docs + "/Lectures/slides.pdf", "pdf"));
    auto window = browser();
    ASSERT_TRUE(window->column(0)->selectRow("Lectures;"));
    iCloudFolderViewController *second = window->column(1);

    // The row is looked up by name on every call, since a rename can change the order. The name
    // has to be listed, as indexOf gives -1 for one that is not.
    const auto rename = [](iCloudFolderViewController *column, const QString &row, const QString &typed) {
        column->contextIsForRow(int(column->files().indexOf(row)));
        column->startRename();
        column->finishEditing(typed);
    };
    // "Week 2" gains the extension, while "Week 4.TONEQUILL" already has it in another case and
    // stays as typed.
    rename(second, "Week 1.tonequill", "Week 2");
    rename(second, "Week 3.tonequill", "Week 4.TONEQUILL");
    // QDir::Name sorts by case, so the capital "W" comes before "slides.pdf".
    EXPECT_EQ(QDir(docs + "/Lectures").entryList(QDir::Files, QDir::Name),
              QStringList({"Week 2.tonequill", "Week 4.TONEQUILL", "slides.pdf"}));

    // A folder renamed keeps every file in it, notes or not.
    rename(window->column(0), "Lectures;", "Biology");
    // Both sides are checked, the old folder gone and the new one complete, including
    // "slides.pdf", which is not a note.
    EXPECT_FALSE(QFileInfo::exists(docs + "/Lectures"));
    EXPECT_EQ(QDir(docs + "/Biology").entryList(QDir::Files, QDir::Name),
              QStringList({"Week 2.tonequill", "Week 4.TONEQUILL", "slides.pdf"}));

    // Onto an existing name only after Replace.
    ASSERT_TRUE(writeFile(docs + "/Biology/Old.tonequill", "old"));
    // The folder goes by a new name now, so the second column is opened on it again before its
    // rows are used.
    ASSERT_TRUE(window->column(0)->selectRow("Biology;"));
    answer = 1; // Cancel
    // "Old" becomes "Old.tonequill", which is taken, so the user is asked; after Cancel the note
    // has to remain under its former name.
    rename(window->column(1), "Week 2.tonequill", "Old");
    EXPECT_TRUE(QFileInfo::exists(docs + "/Biology/Week 2.tonequill"));
    answer = 0; // Replace
    rename(window->column(1), "Week 2.tonequill", "Old");
    EXPECT_FALSE(QFileInfo::exists(docs + "/Biology/Week 2.tonequill"));
    QFile replaced(docs + "/Biology/Old.tonequill");
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    // "one" was written to "Week 1.tonequill" and went through two note renames and a folder
    // rename, so finding it here shows that the old content was replaced.
    EXPECT_EQ(replaced.readAll(), "one");
}

TEST_F(CloudColumnsTest, ANameBeingTypedSurvivesTheFolderChangingMeanwhile)
{
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 1.tonequill", "one"));
    auto window = browser();
    window->show();
    ASSERT_TRUE(window->column(0)->selectRow("Lectures;"));
    iCloudFolderViewController *second = window->column(1);
    second->tbv()->setCurrentRow(0);
    // The key acts on the list's current item, hence setCurrentRow before it. Qt creates the
    // in-place editor inside the view, where findChild reaches it because it searches all
    // descendants.
    QTest::keyClick(second->tbv(), Qt::Key_F2);
    auto *editor = second->tbv()->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    // Another note comes in from elsewhere while the user types: the list is read again.
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 3.tonequill", "three"));
    // The open editor has to survive this reload, as the lines below go on using its pointer, and
    // it has to remain tied to "Week 1.tonequill" although the rows were read again.
    window->reloadFiles();
    // With the old name selected, the typed text replaces it instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, "Earth");
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over from the event loop.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(docs + "/Lectures/Earth.tonequill"); }, 60000));
    // Exactly two files: "Earth" took the place of "Week 1", and the note that came in meanwhile
    // is untouched. As std::string, gtest prints both sides as readable text.
    EXPECT_EQ(QDir(docs + "/Lectures").entryList(QDir::Files, QDir::Name).join(',').toStdString(),
              "Earth.tonequill,Week 3.tonequill");
    EXPECT_EQ(second->files().join(',').toStdString(), "Earth.tonequill,Week 3.tonequill");
}

TEST_F(CloudColumnsTest, NewFoldersStopAtTwoLevels)
{
    auto window = browser();
    iCloudFolderViewController *first = window->column(0);
    first->addFolder();
    first->finishEditing("Lectures");
    // The test does not reload, so this also needs the new folder to be in the column as soon as
    // its name is accepted.
    ASSERT_TRUE(first->selectRow("Lectures;"));
    window->column(1)->addFolder();
    window->column(1)->finishEditing("Lab");
    ASSERT_TRUE(window->column(1)->selectRow("Lab;"));
    EXPECT_TRUE(QFileInfo(docs + "/Lectures/Lab").isDir());
    EXPECT_TRUE(alerts.isEmpty());

    // The third column shows "Lectures;Lab;", so a folder here would be a third level. addFolder
    // refuses at once, without a row to edit, which is why the count stays 0 and no finishEditing
    // follows.
    window->column(2)->addFolder();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().contains("two levels"));
    EXPECT_EQ(window->column(2)->tbv()->count(), 0);

    // An existing name is refused, with a message.
    first->addFolder();
    first->finishEditing("Lectures");
    EXPECT_EQ(alerts.last(), "A folder already exists with that name");
}

TEST_F(CloudColumnsTest, DeletingSeveralNotesAsksOnce)
{
    for (const char *name : {"a.tonequill", "b.tonequill", "c.tonequill", "keep.tonequill"})
        ASSERT_TRUE(writeFile(docs + "/" + name));
    auto window = browser();
    FunctionalTableView *list = window->column(0)->tbv();
    // Rows 0 to 2 are "a", "b" and "c"; "keep.tonequill" is row 3 and stays unselected.
    for (int row = 0; row < 3; ++row)
        list->item(row)->setSelected(true);
    answer = 1; // Cancel
    window->column(0)->deleteSelected();
    EXPECT_EQ(QDir(docs).entryList(QDir::Files).size(), 4);
    answer = 0; // Delete
    // Nothing is selected anew, so the selection has to survive the cancelled attempt.
    window->column(0)->deleteSelected();
    // Two calls gave two questions, not one for each file. It is an ASSERT because last() needs a
    // list that is not empty.
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_TRUE(alerts.last().startsWith("Are you sure you want to delete these files?"));
    EXPECT_EQ(QDir(docs).entryList(QDir::Files), QStringList({"keep.tonequill"}));
    EXPECT_EQ(window->column(0)->files(), QStringList({"keep.tonequill"}));
}

TEST_F(CloudColumnsTest, PastesAndDropsImportCopyAndMove)
{
    // A folder from elsewhere, with a ";" in its name and a note and a stray file inside.
    const QString outside = temp.filePath("outside/Term;1");
    ASSERT_TRUE(writeFile(outside + "/n.tonequill", "n"));
    ASSERT_TRUE(writeFile(outside + "/readme.txt", "r"));
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 1.tonequill", "w1"));
    // An empty hidden file brings Lab into being without a note in it. writeFile still reports
    // success, as 0 bytes written equals the size of the contents.
    ASSERT_TRUE(writeFile(docs + "/Lab/.keep", ""));
    ASSERT_TRUE(writeFile(docs + "/Lectures Old/x.tonequill", "x"));
    auto window = browser();
    iCloudFolderViewController *first = window->column(0);

    // With true the items are copied; the call with false near the end of this test moves them.
    first->pasteContents({outside}, true);
    // ";" separates the parts of a list name, so "Term;1" arrives as "Term_1".
    EXPECT_TRUE(QFileInfo::exists(docs + "/Term_1/n.tonequill"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/n.tonequill")); // imported, not taken

    // A note of the container dropped on a folder row moves; pasted, it is copied.
    window->reloadFiles();
    ASSERT_TRUE(first->selectRow("Lectures;"));
    const QString note = docs + "/Lectures/Week 1.tonequill";
    // The second argument is a row of this column, and the note goes into the folder on that row.
    EXPECT_TRUE(first->acceptDrop({note}, int(first->files().indexOf("Lab;"))));
    EXPECT_TRUE(QFileInfo::exists(docs + "/Lab/Week 1.tonequill"));
    EXPECT_FALSE(QFileInfo::exists(note));
    // The paste goes to the folder the column shows, here the top level, and not into the selected
    // "Lectures;" row.
    first->pasteContents({docs + "/Lab/Week 1.tonequill"}, true);
    EXPECT_TRUE(QFileInfo::exists(docs + "/Week 1.tonequill"));
    EXPECT_TRUE(QFileInfo::exists(docs + "/Lab/Week 1.tonequill"));

    // A folder onto itself or into its own sub-folder is refused; a sibling with the same
    // beginning moves.
    alerts.clear();
    // Lectures already lies at the top level, so source and destination are the same folder.
    first->pasteContents({docs + "/Lectures"}, true);
    EXPECT_EQ(alerts.value(0), "A folder cannot be replaced by an item it contains.");
    ASSERT_TRUE(QDir().mkpath(docs + "/Lectures/Sub"));
    // Sub was made directly on disk, so the list is read again before its row is looked up.
    window->reloadFiles();
    ASSERT_TRUE(first->selectRow("Lectures;"));
    // The destination would be Lectures/Sub/Lectures, inside the very folder being moved.
    window->column(1)->acceptDrop({docs + "/Lectures"}, int(window->column(1)->files().indexOf("Sub;")));
    EXPECT_EQ(alerts.value(1), "A folder cannot be moved into itself");
    EXPECT_TRUE(QFileInfo(docs + "/Lectures").isDir());
    // "Lectures Old" begins with the text "Lectures", so comparing paths without the separator
    // would take it for the target folder or something inside it. No further alert may come.
    window->column(1)->pasteContents({docs + "/Lectures Old"}, false);
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(docs + "/Lectures/Lectures Old/x.tonequill"));
    EXPECT_FALSE(QFileInfo::exists(docs + "/Lectures Old"));
}

TEST_F(CloudColumnsTest, CopiedRowsGoOnTheClipboardAsFiles)
{
    ASSERT_TRUE(writeFile(docs + "/a.tonequill"));
    auto window = browser();
    ASSERT_TRUE(window->column(0)->selectRow("a.tonequill"));
    window->column(0)->copySelectedRows();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    // The clipboard carries the real path on disk, not the list name, so other programs can paste
    // the file.
    EXPECT_EQ(data->urls().first().toLocalFile(), docs + "/a.tonequill");
}

// A document that writes a fixed text, so the panel's choice of place can be read back.
class TextDocument : public Document
{
public:
    // Neither the type nor the error pointer matters here. "saved" is unlike the "old" already on
    // disk, so a file's content tells whether this document was written to it.
    QByteArray dataOfTypeError(const QString &, QString *) override { return "saved"; }
};

TEST_F(CloudColumnsTest, SavePanelSavesIntoThePickedFolderUnderANoteName)
{
    ASSERT_TRUE(QDir().mkpath(docs + "/Lectures"));
    ASSERT_TRUE(writeFile(docs + "/Lectures/Taken.tonequill", "old"));
    TextDocument note;
    // Returns a QPointer, which turns null when the panel is destroyed, so a test can tell a panel
    // that is gone from one that was kept.
    const auto panelFor = [&note](const QString &name) {
        auto *panel = new iCloudSavePanel;
        panel->reloadFiles();
        panel->setOwner(&note);
        panel->setFileName(name);
        panel->show();
        return QPointer<iCloudSavePanel>(panel);
    };
    // A file that cannot be opened gives a marker text, so it is not mistaken for an empty one.
    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };

    // Nothing picked: the top level, ".tonequill" added.
    QPointer<iCloudSavePanel> panel = panelFor("Week 1");
    panel->executeSave();
    EXPECT_EQ(read(docs + "/Week 1.tonequill"), "saved");
    // The panel may be destroyed only once the event loop runs again, so its end is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&panel] { return panel.isNull(); }, 60000));

    // The folder picked in the first column, the name's own case kept.
    panel = panelFor("Week 2.TONEQUILL");
    // Notes show but cannot be picked: only folders are places to save into.
    const QList<QListWidgetItem *> noteRows =
        panel->column(0)->tbv()->findItems("Week 1.tonequill", Qt::MatchExactly);
    ASSERT_EQ(noteRows.size(), 1);
    EXPECT_FALSE(noteRows.first()->flags() & Qt::ItemIsSelectable);
    ASSERT_TRUE(panel->column(0)->selectRow("Lectures;"));
    // Tells the panel which column is in use; executeSave then takes the folder selected in that
    // column as the destination.
    panel->columnBecameFirstResponder(panel->column(0));
    panel->executeSave();
    EXPECT_EQ(read(docs + "/Lectures/Week 2.TONEQUILL"), "saved");

    // An existing note: Cancel keeps the panel and the old file.
    panel = panelFor("Taken");
    ASSERT_TRUE(panel->column(0)->selectRow("Lectures;"));
    panel->columnBecameFirstResponder(panel->column(0));
    answer = 0; // Cancel is the first button here
    // The extension is added before the check for an existing file, so "Taken" meets
    // "Taken.tonequill".
    panel->executeSave();
    EXPECT_EQ(read(docs + "/Lectures/Taken.tonequill"), "old");
    // An ASSERT, because the lines below go through the pointer.
    ASSERT_FALSE(panel.isNull());
    EXPECT_TRUE(panel->isVisible());
    // The field keeps the name as typed, without the extension.
    EXPECT_EQ(panel->fileName(), "Taken");

    // A refused name saves nothing and keeps the panel.
    alerts.clear();
    panel->setFileName("../Escape");
    panel->executeSave();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(root + "/Escape.tonequill"));
    EXPECT_TRUE(panel->isVisible());
    // Neither the cancelled nor the refused save closed this panel, so the test closes it while
    // note, its owner, still exists.
    panel->close();
}

} // namespace
