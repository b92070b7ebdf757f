/*
 * Checks how edits to a list of titled addresses are applied and stored, without an editor window.
 * A UrlListEdit is made on the list as it was shown and applied to the list as it is when the edit
 * is stored, so it has to find its entries again. The model tests then edit through UrlListModel
 * over a note's callback, a subject's file and the global defaults. Several of them change the
 * store behind the model's back, or damage or leave out the file, and check that nothing stored
 * there is lost.
 */
#include "UrlListModel.h"

#include "BookmarkLists.h"
#include "PropertyList.h"
#include "TestFiles.h"
#include "UrlListEdit.h"
#include "UserDefaults.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QVariantMap entry(const QString &title)
{
    return BookmarkLists::entry(title, "https://" + title.toLower() + ".example/");
}

QVariantList entries(const QStringList &titles)
{
    QVariantList list;
    for (const QString &t : titles)
        list << entry(t);
    return list;
}

QStringList titles(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &e : list)
        out << e.toMap().value("title").toString();
    return out;
}

} // namespace

// An edit made on the list the editor showed lands on the same entries of a list that changed
// since (another window or the note wrote the file meanwhile).
TEST(UrlListEditTest, AppliesToTheEntriesItWasMadeOn)
{
    const QVariantList seen = entries({"A", "B", "C"});
    struct Case
    {
        const char *name;
        // Made on `seen`, so its row numbers are rows of A, B, C and not of `now`.
        UrlListEdit edit;
        QStringList now;      // the list when the edit is stored
        QStringList expected; // titles afterwards
        // What applyTo() returns: the row where the changed, moved or added entry ends up, or -1
        // after a removal or when the entry is gone.
        int row;
    } cases[] = {
        {"title, unchanged list",
         UrlListEdit::setField(seen, 1, "title", "B2"),
         {"A", "B", "C"},
         {"A", "B2", "C"},
         1},
        {"title, entry shifted",
         UrlListEdit::setField(seen, 1, "title", "B2"),
         {"X", "A", "B", "C"},
         {"X", "A", "B2", "C"},
         2},
        {"title, entry gone", UrlListEdit::setField(seen, 1, "title", "B2"), {"A", "C"}, {"A", "C"}, -1},
        {"remove, entries added", UrlListEdit::remove(seen, {2, 0}), {"A", "B", "C", "D"}, {"B", "D"}, -1},
        {"remove, one already gone", UrlListEdit::remove(seen, {0, 1}), {"B", "C"}, {"C"}, -1},
        {"move down", UrlListEdit::move(seen, 0, 1), {"A", "B", "C"}, {"B", "A", "C"}, 1},
        {"move past a shorter end", UrlListEdit::move(seen, 0, 2), {"A", "B"}, {"B", "A"}, 1},
        {"add", UrlListEdit::add(entry("N")), {"A"}, {"A", "N"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantList list = entries(c.now);
        // The list is changed in place. In "title, entry shifted" the edit was made on row 1 (B),
        // but X now stands in front, so B is found at row 2 and that row is returned. In "move
        // past a shorter end" the target row 2 no longer exists, so A stops at the last row, 1.
        EXPECT_EQ(c.edit.applyTo(list), c.row);
        EXPECT_EQ(titles(list), c.expected);
    }
    // Duplicates: the one at the shown row, else the nearest.
    const QVariantList twice = entries({"A", "B", "A"});
    EXPECT_EQ(UrlListEdit::locate(twice, 2, entry("A")), 2);
    // Seen from row 2, the A at row 0 is two rows away and the one at row 3 only one, so 3 wins.
    EXPECT_EQ(UrlListEdit::locate(entries({"A", "X", "X", "A"}), 2, entry("A")), 3);
    EXPECT_TRUE(UrlListEdit::setField(seen, 0, "title", "A").isEmpty()) << "same text: nothing to store";
}

TEST(UrlListModelTest, DeletingSeveralRowsKeepsTheOthersInOrder)
{
    QVariantList handedBack;
    UrlListModel model(UrlListStore::note(entries({"R0", "R1", "R2", "R3", "R4"}),
                                          [&](const QVariantList &l) { handedBack = l; }));
    QSignalSpy changed(&model, &UrlListModel::listChanged);
    ASSERT_TRUE(model.removeEntries({1, 3, 4}));
    EXPECT_EQ(titles(model.urlList()), (QStringList{"R0", "R2"}));
    EXPECT_EQ(handedBack, model.urlList());
    // Three rows go in one call, and listeners hear of it once, not once per row.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_FALSE(model.removeEntries({7})) << "only existing rows";
}

TEST(UrlListModelTest, EditingACellChangesOnlyThatKey)
{
    QVariantMap history = entry("Page");
    // History entries carry keys that the table has no column for. Rebuilding an entry from its
    // title and address would lose the time and count, so the whole map is compared below.
    history.insert("lastVisited", 812345678.5);
    history.insert("visitCount", 4);
    UrlListModel model(UrlListStore::note({history, entry("Other")}, {}));
    ASSERT_TRUE(model.setData(model.index(0, UrlListModel::URLColumn), "https://moved.example/"));
    ASSERT_TRUE(model.setData(model.index(0, UrlListModel::TitleColumn), "Moved"));
    QVariantMap expected = history;
    expected.insert("url", "https://moved.example/");
    expected.insert("title", "Moved");
    EXPECT_EQ(model.urlList().at(0).toMap(), expected);
    EXPECT_EQ(model.urlList().at(1), entry("Other"));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "https://moved.example/");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Title");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "URL");
}

TEST(UrlListModelTest, AddAndMove)
{
    UrlListModel model(UrlListStore::note(entries({"A", "B"}), {}));
    EXPECT_EQ(model.addEntry("C", "https://c.example/"), 2);
    // C moves from row 2 to row 1, which gives A, C, B; the result is the row it landed on.
    EXPECT_EQ(model.moveEntry(2, 1), 1);
    // Row 5 is outside a list of three, so the call is refused and the order stays. This differs
    // from a stored edit whose list has shrunk since, which stops at the last row.
    EXPECT_EQ(model.moveEntry(0, 5), -1) << "nowhere to go";
    EXPECT_EQ(titles(model.urlList()), (QStringList{"A", "C", "B"}));
}

// Gives each test its own subject folder in a temporary directory. Only the path of the bookmarks
// file is worked out here; the file does not exist until a test writes it, which the missing-file
// test depends on.
class UrlListModelFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        subject = dir.filePath("Physics.syllabind");
        ASSERT_TRUE(QDir().mkpath(subject));
        file = BookmarkLists::subjectBookmarksPath(subject);
    }
    QTemporaryDir dir;
    QString subject;
    QString file;
};

TEST_F(UrlListModelFileTest, SubjectEditorReReadsTheFileBeforeItWrites)
{
    ASSERT_TRUE(PropertyList::writeFile(file, entries({"A", "B"})));
    UrlListModel model(UrlListStore::subject(subject));
    ASSERT_EQ(titles(model.urlList()), (QStringList{"A", "B"}));

    // The note adds a subject bookmark while the editor is open.
    ASSERT_TRUE(BookmarkLists::changeSubjectBookmarks(subject, [](QVariantList &l) { l << entry("N"); }));
    // The model still shows two rows at this point. Writing those back with the new title would
    // drop N, so the edit has to be applied to what the file holds now.
    ASSERT_TRUE(model.setData(model.index(0, 0), "A2"));
    const QStringList expected{"A2", "B", "N"};
    // value_or() turns a failed read into an empty list, so the comparison fails instead of
    // reading an empty optional.
    EXPECT_EQ(titles(PropertyList::readFile(file).value_or(QVariant()).toList()), expected);
    EXPECT_EQ(titles(model.urlList()), expected);
}

TEST_F(UrlListModelFileTest, UnreadableSubjectFileIsReportedAndKept)
{
    // The text breaks off inside a string, so the file exists and has content but cannot be
    // parsed.
    const QByteArray damaged = "<plist><array><dict><key>url</key><string>https://a";
    ASSERT_TRUE(writeBytes(file, damaged));
    UrlListModel model(UrlListStore::subject(subject));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.readError().isEmpty());
    QSignalSpy failed(&model, &UrlListModel::failed);
    // Adding is refused because a write would replace the damaged file with a list of one entry,
    // and whatever could still be recovered from it would be gone. The byte comparison at the end
    // checks this.
    EXPECT_EQ(model.addEntry("New", "https://new.example/"), -1);
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(readBytes(file), damaged);
}

TEST_F(UrlListModelFileTest, MissingSubjectFileIsAnEmptyListThatAddingCreates)
{
    UrlListModel model(UrlListStore::subject(subject));
    EXPECT_EQ(model.rowCount(), 0);
    // A file that is not there counts as an empty list, not as a read error, so adding is allowed
    // and creates it.
    EXPECT_TRUE(model.readError().isEmpty());
    EXPECT_EQ(model.addEntry("New", "https://new.example/"), 0);
    EXPECT_EQ(PropertyList::readFile(file).value_or(QVariant()).toList().size(), 1);
}

TEST_F(UrlListModelFileTest, GlobalListIsStoredInTheDefaults)
{
    UserDefaults defaults(dir.filePath("defaults.ini"));
    defaults.setObjectForKey(entries({"A"}), "bookmarks");
    UrlListModel model(UrlListStore::global(defaults));
    ASSERT_EQ(model.rowCount(), 1);
    // Another window adds to the list; the editor's edit keeps that entry.
    defaults.setObjectForKey(entries({"A", "B"}), "bookmarks");
    // Column 1 is the address. The model was loaded with A alone, so B survives only if the edit
    // is applied to the list now in the defaults.
    ASSERT_TRUE(model.setData(model.index(0, 1), "https://a2.example/"));
    const QVariantList stored = defaults.arrayForKey("bookmarks");
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toMap().value("url").toString(), "https://a2.example/");
}
