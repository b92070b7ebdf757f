/*
 * Exercises a key-value store that holds changes in memory until synchronize() merges them with a
 * property list file. Except in the last test, stores are built directly on one path in a
 * temporary home, write in turn, and are checked through another store, the raw bytes or the
 * didChangeExternally signal. The last test uses defaultStore(), whose file follows the
 * process-wide CloudBackend.
 */
#include "UbiquitousKeyValueStore.h"

#include "CloudBackend.h"
#include "PropertyList.h"
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSize>
#include <gtest/gtest.h>

namespace {

class UbiquitousKeyValueStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        path = temp.filePath("store.plist");
    }
    // The current backend outlives a test, and this runs even after a failed ASSERT, so a
    // simulated container never leaks into the next test.
    void TearDown() override
    {
        CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
    }

    // Opens the file anew on each call, so it shows what is on disk now; a file that cannot be
    // opened gives an empty array.
    QByteArray fileBytes() const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // An empty home for each test, so the store's per-user folder starts empty.
    TemporaryHome temp;
    QString path;
};

// Two stores over one file stand for two machines (or processes) sharing it.
TEST_F(UbiquitousKeyValueStoreTest, ChangesTravelThroughTheFileAndAreReportedAsExternal)
{
    UbiquitousKeyValueStore a(path), b(path);
    const QVariantMap note{{"title", "Week 1"}, {"recordDuration", 61.5}};
    ASSERT_TRUE(a.setObjectForKey(note, "Lectures;Week 1.tonequill"));
    EXPECT_FALSE(QFile::exists(path)); // nothing written before synchronize
    ASSERT_TRUE(a.synchronize());

    // b was built before the file existed and has not synchronized, so the read itself has to load
    // the file.
    EXPECT_EQ(b.dictionaryForKey("Lectures;Week 1.tonequill"), note);
    ASSERT_TRUE(b.setObjectForKey(QVariantMap{{"title", "Other"}}, "Other.tonequill"));
    ASSERT_TRUE(b.synchronize());

    // Attached only now, so the count covers just the synchronize calls from here on.
    QSignalSpy changed(&a, &UbiquitousKeyValueStore::didChangeExternally);
    ASSERT_TRUE(a.synchronize());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toStringList(), QStringList{"Other.tonequill"});
    EXPECT_EQ(a.dictionaryForKey("Other.tonequill").value("title"), "Other");

    // A removal travels too; our own changes are never reported back to us.
    a.removeObjectForKey("Lectures;Week 1.tonequill");
    ASSERT_TRUE(a.synchronize());
    EXPECT_EQ(changed.count(), 1);
    QSignalSpy changedB(&b, &UbiquitousKeyValueStore::didChangeExternally);
    ASSERT_TRUE(b.synchronize());
    ASSERT_EQ(changedB.count(), 1);
    EXPECT_EQ(changedB.at(0).at(0).toStringList(), QStringList{"Lectures;Week 1.tonequill"});
    EXPECT_FALSE(b.objectForKey("Lectures;Week 1.tonequill").isValid());
    EXPECT_TRUE(b.dictionaryRepresentation().contains("Other.tonequill"));
}

TEST_F(UbiquitousKeyValueStoreTest, OurPendingValueWinsOverTheFileForItsKeyOnly)
{
    UbiquitousKeyValueStore a(path), b(path);
    ASSERT_TRUE(a.setObjectForKey("from a", "k"));
    ASSERT_TRUE(a.setObjectForKey("kept", "other"));
    ASSERT_TRUE(a.synchronize());
    ASSERT_TRUE(b.setObjectForKey("from b", "k"));
    ASSERT_TRUE(a.setObjectForKey("a again", "k"));
    // The file held k = "from a" and other = "kept"; this turns k into "from b" and must keep
    // "other", which b never set. a's pending "a again" then replaces "from b".
    ASSERT_TRUE(b.synchronize());
    ASSERT_TRUE(a.synchronize()); // the later writer of "k" wins
    UbiquitousKeyValueStore reader(path);
    EXPECT_EQ(reader.objectForKey("k").toString(), "a again");
    EXPECT_EQ(reader.objectForKey("other").toString(), "kept");
}

TEST_F(UbiquitousKeyValueStoreTest, DamagedFileIsNeverOverwritten)
{
    struct Case
    {
        const char *name;
        QByteArray contents;
    };
    // The array root is a complete property list, but it has no keys to merge into. The truncated
    // case keeps the first 60 bytes of a valid one.
    const Case cases[] = {
        {"not xml", "\x00\x01garbage"},
        {"truncated", PropertyList::toXml(QVariantMap{{"k", 1}}).left(60)},
        {"array root", PropertyList::toXml(QVariantList{1, 2})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.contents);
        f.close();
        UbiquitousKeyValueStore store(path);
        ASSERT_TRUE(store.setObjectForKey("v", "k"));
        EXPECT_FALSE(store.synchronize());
        EXPECT_EQ(fileBytes(), c.contents);
        EXPECT_EQ(store.objectForKey("k").toString(), "v"); // still answered from memory
    }
}

TEST_F(UbiquitousKeyValueStoreTest, ValueWithoutPropertyListFormIsRefused)
{
    UbiquitousKeyValueStore store(path);
    // QSize has no property list form, so the value is refused when set and cannot make a later
    // synchronize fail.
    EXPECT_FALSE(store.setObjectForKey(QVariant::fromValue(QSize(1, 2)), "k"));
    EXPECT_FALSE(store.objectForKey("k").isValid());
    ASSERT_TRUE(store.setObjectForKey(1, "n"));
    EXPECT_TRUE(store.synchronize());
}

TEST_F(UbiquitousKeyValueStoreTest, DefaultStoreLiesInTheContainerOrTheSupportFolder)
{
    QDir(temp.path()).mkpath("container");
    // canonicalFilePath() gives an empty string for a path that does not exist, so the folder is
    // made first.
    const QString root = QFileInfo(temp.filePath("container")).canonicalFilePath();
    CloudBackend::setCurrent(std::make_unique<SimulatedCloudBackend>(root));
    UbiquitousKeyValueStore &store = UbiquitousKeyValueStore::defaultStore();
    EXPECT_EQ(store.filePath(), root + "/.UbiquitousKeyValueStore.plist");
    ASSERT_TRUE(store.setObjectForKey("v", "k"));
    ASSERT_TRUE(store.synchronize());
    EXPECT_TRUE(QFile::exists(root + "/.UbiquitousKeyValueStore.plist"));

    // Syncing off: the per-user folder, and nothing of the container's store shows.
    CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
    // Asked for again because the choice of file follows the backend current at the call.
    UbiquitousKeyValueStore &local = UbiquitousKeyValueStore::defaultStore();
    EXPECT_EQ(local.filePath(),
              temp.filePath("data") + "/com.Quorvane.TonequillMac/UbiquitousKeyValueStore.plist");
    EXPECT_FALSE(local.objectForKey("k").isValid());
}

} // namespace
