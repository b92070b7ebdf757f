/*
 * Checks reading and changing bookmark lists kept in two places: a bookmarks.xml in a subject
 * folder and the "bookmarks" entry of the user defaults. Changes are passed as callbacks that edit
 * the list currently stored, and the tests compare the list handed back with what the store then
 * holds. Where the stored value cannot be used as a list, the change has to fail with an error
 * text and leave that value as it was. The fixture gives every test its own temporary folder with
 * an empty subject in it.
 */
#include "BookmarkLists.h"

#include "CloudBackend.h"
#include "PropertyList.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Status = BookmarkLists::Status;

QVariantMap entry(const char *title, const char *url)
{
    return BookmarkLists::entry(QString::fromUtf8(title), QString::fromUtf8(url));
}

class BookmarkListsTest : public ::testing::Test
{
protected:
    // Creates the subject folder but no bookmarks file, so a test starts from the missing state. A
    // failed assertion here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        subject = dir.filePath("Biology.syllabind");
        ASSERT_TRUE(QDir().mkpath(subject));
        file = BookmarkLists::subjectBookmarksPath(subject);
    }

    QTemporaryDir dir;
    QString subject;
    QString file;
};

} // namespace

TEST_F(BookmarkListsTest, ReadsTheSubjectFileByWhatItHolds)
{
    // A well-formed property list with a dictionary at its root counts as Unreadable, just like
    // cut-off XML: the root has to be an array.
    struct Case
    {
        const char *name;
        QByteArray bytes; // empty: no file
        Status status;
        int entries;
    } cases[] = {
        {"missing", {}, Status::Missing, 0},
        {"array", PropertyList::toXml(QVariantList{entry("A", "https://a.example/")}), Status::Read, 1},
        {"dictionary root", PropertyList::toXml(QVariantMap{{"title", "A"}}), Status::Unreadable, 0},
        {"truncated", "<?xml version=\"1.0\"?><plist><array><dict>", Status::Unreadable, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so a case without bytes must not find an earlier case's
        // file. For the first case there is nothing to remove, and the result is ignored.
        QFile::remove(file);
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(writeBytes(file, c.bytes));
        }
        const BookmarkLists::Result r = BookmarkLists::readSubjectBookmarks(subject);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.list.size(), c.entries);
        // Error text and usability must agree: the text is empty exactly when the result is
        // usable.
        EXPECT_EQ(r.errorText.isEmpty(), r.usable());
    }
}

TEST_F(BookmarkListsTest, ChangeCreatesTheFileAndKeepsWhatOthersAddedMeanwhile)
{
    QVariantList written;
    ASSERT_TRUE(BookmarkLists::changeSubjectBookmarks(
        subject, [](QVariantList &l) { l << entry("A", "https://a.example/"); }, &written));
    EXPECT_EQ(written.size(), 1);

    // Someone else writes the file between two changes made from an older copy of the list: the
    // change is applied to what the file holds now.
    QVariantMap extra = entry("B", "https://b.example/");
    // A key that entry() was not given, to show that a change carries unfamiliar keys through.
    extra.insert("visited", 3);
    // The file now holds A and B while the last returned list holds only A. Appending C must give
    // A, B, C; working from the older list would give A, C and lose B.
    ASSERT_TRUE(PropertyList::writeFile(file, QVariantList{written.first(), extra}));
    ASSERT_TRUE(BookmarkLists::changeSubjectBookmarks(
        subject, [](QVariantList &l) { l << entry("C", "https://c.example/"); }, &written));
    const QVariantList expected{entry("A", "https://a.example/"), extra, entry("C", "https://c.example/")};
    EXPECT_EQ(written, expected);
    // A failed read becomes an empty list here, which fails the comparison instead of
    // dereferencing an empty optional.
    EXPECT_EQ(PropertyList::readFile(file).value_or(QVariant()).toList(), expected);
    // Written whole through a temporary file: nothing is left beside it.
    EXPECT_EQ(QDir(subject).entryList(QDir::Files | QDir::Hidden), QStringList{"bookmarks.xml"});
}

TEST_F(BookmarkListsTest, AnUnreadableFileIsKeptAndReported)
{
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist><array><dict><key>title";
    ASSERT_TRUE(writeBytes(file, damaged));
    // Shows whether the callback ran: it must not be offered a list when the file could not be
    // read.
    bool changed = false;
    QString error;
    EXPECT_FALSE(BookmarkLists::changeSubjectBookmarks(
        subject,
        [&](QVariantList &l) {
            changed = true;
            l << entry("A", "https://a.example/");
        },
        nullptr, &error));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    EXPECT_EQ(readBytes(file), damaged);
}

TEST_F(BookmarkListsTest, AFileNotYetDownloadedIsNeitherReadNorReplaced)
{
    // A temporary folder may be reached through a link, so the backend's root and the subject path
    // are both built from this one resolved spelling. It is the folder SetUp made.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    auto sim = std::make_unique<SimulatedCloudBackend>(root);
    // Kept because ownership moves to setCurrent, while the placeholder is still to be added.
    SimulatedCloudBackend *backend = sim.get();
    CloudBackend::setCurrent(std::move(sim));
    const QString cloudSubject = root + "/Biology.syllabind";
    ASSERT_TRUE(backend->addPlaceholder(BookmarkLists::subjectBookmarksPath(cloudSubject)));

    EXPECT_EQ(BookmarkLists::readSubjectBookmarks(cloudSubject).status, Status::NotReady);
    QString error;
    EXPECT_FALSE(BookmarkLists::changeSubjectBookmarks(
        cloudSubject, [](QVariantList &l) { l << entry("A", "https://a.example/"); }, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(BookmarkLists::subjectBookmarksPath(cloudSubject)));
    // The current backend is static state that outlasts this test, so a local one is put in place
    // for whatever runs next.
    CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
}

TEST_F(BookmarkListsTest, GlobalListLivesInTheBookmarksDefault)
{
    // The store is a file in the test's own folder, so it starts without the key and the first
    // read gives Missing.
    UserDefaults defaults(dir.filePath("defaults.ini"));
    EXPECT_EQ(BookmarkLists::readGlobalBookmarks(defaults).status, Status::Missing);
    QVariantList written;
    ASSERT_TRUE(BookmarkLists::changeGlobalBookmarks(
        defaults, [](QVariantList &l) { l << entry("A", "https://a.example/"); }, &written));
    EXPECT_EQ(defaults.arrayForKey("bookmarks"), written);

    // A value of another type is somebody else's: it stays.
    defaults.setObjectForKey(QString("not a list"), "bookmarks");
    QString error;
    EXPECT_FALSE(BookmarkLists::changeGlobalBookmarks(
        defaults, [](QVariantList &l) { l << entry("B", "https://b.example/"); }, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(defaults.objectForKey("bookmarks").toString(), "not a list");
}
