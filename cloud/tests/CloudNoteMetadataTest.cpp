/*
 * Checks the summaries kept of notes: how they are read from a note's property list, which key
 * they are stored under, and what the key-value store then holds. Notes are built as working
 * folders and as tar archives, and some are cut short or lack a usable property list, to see that
 * they are refused. Saved records are read back through a second store object on the container's
 * file, so the tests see what reached the disk.
 */
#include "CloudNoteMetadata.h"

#include "CloudBackend.h"
#include "CloudTestSupport.h"
#include "UbiquitousKeyValueStore.h"
#include "iCloudManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A container of its own per test, so the shared key-value store starts empty.
class CloudNoteMetadataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath("container/Documents");
        root = QFileInfo(temp.filePath("container")).canonicalFilePath();
        CloudBackend::setCurrent(std::make_unique<SimulatedCloudBackend>(root));
    }
    void TearDown() override { CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString())); }

    QVariantMap stored(const QString &key) const
    {
        // A fresh reader: what the file holds, as another machine would see it.
        return UbiquitousKeyValueStore(root + "/.UbiquitousKeyValueStore.plist").dictionaryForKey(key);
    }

    QTemporaryDir temp;
    QString root;
    // recordDuration goes in as an integer and is expected back as the double 61.0.
    const QVariantMap properties{{"title", "Week 1"},
                                 {"myCreationDate", 800000000.5},
                                 {"recordDuration", qint64(61)},
                                 {"location", "Room 4"},
                                 {"text", "not part of the summary"}};
};

TEST_F(CloudNoteMetadataTest, SummaryOfAWorkingFolderAndOfANoteFile)
{
    const QString folder = temp.filePath("work.tonequill");
    const QString archive = temp.filePath("Week 1.tonequill");
    ASSERT_TRUE(makeNote(folder, properties, archive));
    // A hidden property list in the working folder is not the note's.
    ASSERT_TRUE(PropertyList::writeFile(folder + "/.AAA.xml", QVariantMap{{"title", "hidden"}}));

    for (const QString &path : {folder, archive}) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<CloudNoteMetadata> meta = CloudNoteMetadata::loadEssentialMetadataFromNote(path);
        ASSERT_TRUE(meta);
        // xmlFileName is not among the properties; it comes from the name of the property list
        // that was found.
        EXPECT_EQ(meta->representation(), (QVariantMap{{"title", "Week 1"},
                                                       {"myCreationDate", 800000000.5},
                                                       {"recordDuration", 61.0},
                                                       {"location", "Room 4"},
                                                       {"xmlFileName", "ABC.xml"}}));
    }
    CloudNoteMetadata back;
    ASSERT_TRUE(
        back.initWithRepresentation(CloudNoteMetadata::extractEssentialMeta(properties).representation()));
    EXPECT_EQ(back.location, "Room 4");
    // A title of the wrong type makes the whole representation fail, not just that field.
    EXPECT_FALSE(back.initWithRepresentation({{"title", 3}}));
}

TEST_F(CloudNoteMetadataTest, NotesWithoutAReadableSummaryGiveNone)
{
    const QString good = temp.filePath("good.tonequill");
    ASSERT_TRUE(makeNote(temp.filePath("goodwork"), properties, good));
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray tar = in.readAll();

    const QString noXml = temp.filePath("noxml.tonequill");
    // Packs the recording alone, which gives a sound archive without a property list.
    ASSERT_TRUE(QProcess::execute("tar", {"--format=ustar", "-cf", noXml, "-C", temp.filePath("goodwork"),
                                          "take.caf"}) == 0);
    const QString arrayWork = temp.filePath("arraywork");
    QDir().mkpath(arrayWork);
    // The name is right and the file can be read, but its top level is an array.
    ASSERT_TRUE(PropertyList::writeFile(arrayWork + "/ABC.xml", QVariantList{1}));
    QDir().mkpath(temp.filePath("emptywork"));

    struct Case
    {
        const char *name;
        QByteArray contents; // written to a note file; empty: use `path` as it is
        QString path;
    };
    QByteArray cutSize = tar;
    cutSize.truncate(512 + 600); // the recording's header promises more than is there
    // A tar member is a 512-byte header and then its data, filled up to full blocks of 512.
    // Cutting at 1112 leaves 600 bytes after the first header. Cutting at 2058 keeps the
    // recording's 1536 bytes, the next header and 10 bytes of the property list.
    const Case cases[] = {
        {"empty file", QByteArray(), temp.filePath("empty.tonequill")},
        {"cut in the recording", cutSize, {}},
        {"cut in the property list", tar.left(1536 + 512 + 10), {}},
        {"no property list member", QByteArray(), noXml},
        {"property list is not a dictionary", QByteArray(), arrayWork},
        {"working folder without one", QByteArray(), temp.filePath("emptywork")},
        {"missing", QByteArray(), temp.filePath("missing.tonequill")},
    };
    // Opening for writing creates the file, and the temporary QFile closes it at once with nothing
    // in it.
    QFile(temp.filePath("empty.tonequill")).open(QIODevice::WriteOnly);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = c.path;
        // Cases with contents share one file name, so Truncate clears what the previous case
        // wrote. out is closed at the end of this block, which puts the bytes on disk before the
        // note is read.
        if (path.isEmpty()) {
            path = temp.filePath("bad.tonequill");
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(c.contents);
        }
        EXPECT_FALSE(CloudNoteMetadata::loadEssentialMetadataFromNote(path));
        EXPECT_FALSE(CloudNoteMetadata::saveXMLMetaWithName(path, "bad.tonequill"));
    }
    // Checked after all cases, as each tried to save under this one name; a failed save must leave
    // no record.
    EXPECT_TRUE(stored("bad.tonequill").isEmpty());
}

TEST_F(CloudNoteMetadataTest, KeysOfNoteListNames)
{
    struct Case
    {
        QString name;
        QString key;
    };
    // 9 characters for "Lectures;", 45 for the filling and 10 for ".tonequill" make 64, the
    // longest name used as its own key. One more "z" makes 65, which is hashed.
    const QString name64 = "Lectures;" + QString(45, 'z') + ".tonequill";
    const QString name65 = "Lectures;" + QString(46, 'z') + ".tonequill";
    // A property list name at the end is dropped, whatever the case of its extension, before the
    // key is chosen. That is why name65 gives the same hash with and without ";ABC.xml".
    const Case cases[] = {
        {"Lectures;Week 1.tonequill", "Lectures;Week 1.tonequill"},
        {"Lectures;Week 1.tonequill;ABC.xml", "Lectures;Week 1.tonequill"},
        {"Lectures;Week 1.tonequill;ABC.XML", "Lectures;Week 1.tonequill"},
        {name64, name64},
        // Pinned: another machine computes the same key from the same name.
        {name65, "hash://-269695284"},
        {name65 + ";ABC.xml", "hash://-269695284"},
        {"a", "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(iCloudManager::ubiquitousKey(c.name), c.key);
    }
    // Bytes, not characters, decide.
    EXPECT_TRUE(iCloudManager::needsHashedUbiquitousKey(QString(33, QChar(0xe9))));
    // U+00E9 takes two bytes in UTF-8, so 33 of them make 66 and need a hash, while 32 make
    // exactly 64 and do not.
    EXPECT_FALSE(iCloudManager::needsHashedUbiquitousKey(QString(32, QChar(0xe9))));
}

// A name cannot be worked out from its hash, so a record under a hashed key carries the full name
// in hash_key. Under a plain key the key is the name already, and the field is left out.
TEST_F(CloudNoteMetadataTest, StoredRecordCarriesTheNameOnlyUnderAHashedKey)
{
    const QString name64 = "Lectures;" + QString(45, 'z') + ".tonequill";
    const QString name65 = "Lectures;" + QString(46, 'z') + ".tonequill";
    ASSERT_TRUE(CloudNoteMetadata::saveXMLMetaDictionaryWithName(properties, name64));
    ASSERT_TRUE(CloudNoteMetadata::saveXMLMetaDictionaryWithName(properties, name65));
    EXPECT_EQ(stored(name64).value("title"), "Week 1");
    EXPECT_FALSE(stored(name64).contains("hash_key"));
    EXPECT_EQ(stored("hash://-269695284").value("hash_key"), name65);

    // Saving again replaces the record.
    QVariantMap renamed = properties;
    renamed["title"] = "Week 1 (revised)";
    // Taking a field away tells replacing from merging: a merge would keep the old "location" in
    // the stored record.
    renamed.remove("location");
    ASSERT_TRUE(CloudNoteMetadata::saveXMLMetaDictionaryWithName(renamed, name64));
    EXPECT_EQ(stored(name64).value("title"), "Week 1 (revised)");
    EXPECT_FALSE(stored(name64).contains("location"));
}

} // namespace
