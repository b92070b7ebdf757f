/*
 * Checks that moving, renaming, deleting, exporting and importing keep note files and their
 * summaries in the key-value store in step. A test puts files in a simulated container and
 * summaries in the store, calls the shared manager, then reads both disk and store back. A summary
 * is keyed by the path below Documents with semicolons for slashes, so Documents/Lectures/Week
 * 1.tonequill becomes "Lectures;Week 1.tonequill". The manager and the store outlive a single test
 * and the fixture does not clear the store, so a test has to set the summaries it relies on.
 */
#include "iCloudManager.h"

#include "CloudBackend.h"
#include "CloudFakes.h"
#include "CloudTestSupport.h"
#include "PropertyList.h"
#include "TestFiles.h"
#include "UbiquitousKeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool writeFile(const QString &path, const QByteArray &contents = "x")
{
    // The parent folder must already exist; otherwise the open fails and the answer is false.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker text keeps a file that cannot be opened apart from one that is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The title inside a note file, read back with the system's tar.
QString titleInside(const QString &note, const QString &scratch)
{
    // Emptied first, so an ABC.xml left from an earlier note cannot answer for this one.
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    // QProcess::execute answers a negative number when tar cannot be started or crashes, so those
    // cases end here as well.
    if (QProcess::execute("tar", {"-xf", note, "-C", scratch}) != 0)
        return "<not an archive>";
    const std::optional<QVariantMap> plist = PropertyList::readDictionary(scratch + "/ABC.xml");
    return plist ? plist->value("title").toString() : "<no property list>";
}

// Gives a test a container with an empty Lectures folder, a second folder outside the container,
// and the shared manager wired to a simulated backend and a tar archiver.
class iCloudManagerMovesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath("container/Documents/Lectures");
        QDir(temp.path()).mkpath("outside");
        root = QFileInfo(temp.filePath("container")).canonicalFilePath();
        docs = root + "/Documents";
        outside = QFileInfo(temp.filePath("outside")).canonicalFilePath();
        auto sim = std::make_unique<SimulatedCloudBackend>(root);
        // Borrowed pointer, taken before the move; it is usable only while this backend stays the
        // current one.
        backend = sim.get();
        CloudBackend::setCurrent(std::move(sim));
        // The manager is given the address of a fixture member, so TearDown must detach it before
        // the fixture is destroyed.
        manager().setArchiver(&archiver);
    }
    void TearDown() override
    {
        manager().setArchiver(nullptr);
        CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
    }
    // A note file whose property list has the given title.
    bool makeNoteFile(const QString &path, const QString &title)
    {
        // One work folder per file name, removed before use, so making the same note twice does
        // not pack old contents.
        const QString work = temp.filePath("work-" + QFileInfo(path).fileName());
        QDir(work).removeRecursively();
        return makeNote(work, {{"title", title}}, path);
    }
    static QVariantMap record(const QString &name)
    {
        // Goes through ubiquitousKey, as the manager's keys do, so a long name is found under its
        // hashed key. The tests take an empty map to mean that there is no summary.
        return UbiquitousKeyValueStore::defaultStore().dictionaryForKey(iCloudManager::ubiquitousKey(name));
    }
    static void setRecord(const QString &name, const QVariantMap &value)
    {
        UbiquitousKeyValueStore::defaultStore().setObjectForKey(value, iCloudManager::ubiquitousKey(name));
        UbiquitousKeyValueStore::defaultStore().synchronize();
    }
    static iCloudManager &manager() { return iCloudManager::theManager(); }

    QTemporaryDir temp;
    QString root, docs, outside;
    SimulatedCloudBackend *backend = nullptr;
    SystemTarArchiver archiver;
};

// The taken name gets "#2" before its extension and the next one "#3". The returned path is the
// one really used, so a caller must go on with that and not with the path it asked for.
TEST_F(iCloudManagerMovesTest, MoveToATakenNameIsNumberedAndTakesTheSummaryAlong)
{
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 1.tonequill", "taken"));
    for (const QString n : {"A", "B"})
        ASSERT_TRUE(writeFile(docs + "/" + n + ".tonequill", n.toUtf8()));
    setRecord("A.tonequill", {{"xmlFileName", "ABC.xml"}, {"recordDuration", 12.0}});
    // Has a title but no xmlFileName, the reverse of A, so the two moved summaries can be told
    // apart below.
    setRecord("B.tonequill", {{"title", "Bee"}});

    EXPECT_EQ(manager().coordinateMovingTo(docs + "/A.tonequill", docs + "/Lectures/Week 1.tonequill"),
              docs + "/Lectures/Week 1#2.tonequill");
    EXPECT_EQ(manager().coordinateMovingTo(docs + "/B.tonequill", docs + "/Lectures/Week 1.tonequill"),
              docs + "/Lectures/Week 1#3.tonequill");
    EXPECT_EQ(readFile(docs + "/Lectures/Week 1.tonequill"), "taken");
    EXPECT_EQ(readFile(docs + "/Lectures/Week 1#2.tonequill"), "A");

    EXPECT_TRUE(record("A.tonequill").isEmpty());
    // A summary without a title is named after the file, extension included.
    EXPECT_EQ(record("Lectures;Week 1#2.tonequill").value("title"), "Week 1#2.tonequill");
    EXPECT_EQ(record("Lectures;Week 1#2.tonequill").value("recordDuration"), 12.0);
    EXPECT_EQ(record("Lectures;Week 1#3.tonequill").value("title"), "Bee");
    // Without its property list's name the summary is incomplete: its next miss waits long.
    EXPECT_EQ(manager().updateCountFor(docs + "/Lectures/Week 1#2.tonequill"), 0);
    // B came without xmlFileName and so starts with a count of 1, while A, which had it, stays at
    // 0.
    EXPECT_EQ(manager().updateCountFor(docs + "/Lectures/Week 1#3.tonequill"), 1);
}

TEST_F(iCloudManagerMovesTest, MovesOfPlaceholdersLongNamesAndFailures)
{
    // Not downloaded: the placeholder moves, and the summary with it.
    const QString away = docs + "/Away.tonequill";
    ASSERT_TRUE(backend->addPlaceholder(away));
    setRecord("Away.tonequill", {{"title", "Away"}, {"xmlFileName", "A.xml"}});
    EXPECT_EQ(manager().coordinateMovingTo(away, docs + "/Lectures/Away.tonequill"),
              docs + "/Lectures/Away.tonequill");
    // The placeholder keeps its own naming, a leading dot and an ".icloud" ending, while the
    // returned path and the summary's key use the note's plain name.
    EXPECT_TRUE(QFileInfo::exists(docs + "/Lectures/.Away.tonequill.icloud"));
    EXPECT_EQ(record("Lectures;Away.tonequill").value("title"), "Away");

    // A name over 64 bytes is keyed by its hash and carries itself.
    const QString longName = QString(60, 'z') + ".tonequill";
    // The name has 60 + 10 = 70 bytes, and "Lectures;" brings the key to 79, past the limit of 64.
    // "Short.tonequill" stays under it, so this move goes from a plain key to a hashed one.
    ASSERT_TRUE(writeFile(docs + "/Short.tonequill"));
    setRecord("Short.tonequill", {{"title", "Short"}, {"xmlFileName", "S.xml"}});
    ASSERT_EQ(manager().coordinateMovingTo(docs + "/Short.tonequill", docs + "/Lectures/" + longName),
              docs + "/Lectures/" + longName);
    const QString key = iCloudManager::ubiquitousKey("Lectures;" + longName);
    ASSERT_TRUE(key.startsWith("hash://"));
    // The key itself no longer shows the name, so the summary has to carry it in "hash_key".
    EXPECT_EQ(UbiquitousKeyValueStore::defaultStore().dictionaryForKey(key).value("hash_key"),
              "Lectures;" + longName);

    // A move that fails answers the source and leaves the summary where it was.
    setRecord("Missing.tonequill", {{"title", "Missing"}});
    EXPECT_EQ(manager().coordinateMovingTo(docs + "/Missing.tonequill", docs + "/Lectures/M.tonequill"),
              docs + "/Missing.tonequill");
    EXPECT_EQ(record("Missing.tonequill").value("title"), "Missing");
}

TEST_F(iCloudManagerMovesTest, UnusableNamesAreRefused)
{
    const QString note = docs + "/Week 1.tonequill";
    ASSERT_TRUE(writeFile(note));
    // A semicolon is refused because it separates folders in a summary's key: "a;b.tonequill"
    // would share its key with b.tonequill in a folder a.
    for (const QString &name :
         QStringList{".", "..", "a;b.tonequill", "", ".hidden.tonequill", "tab\tname"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(iCloudManager::isUsableItemName(name));
        // The two calls refuse differently: this one answers the unchanged source path, the
        // renaming one answers false.
        EXPECT_EQ(manager().coordinateMovingTo(note, docs + "/Lectures/" + name), note);
        EXPECT_FALSE(manager().coordinateMovingWithNameChangeTo(note, docs + "/Lectures/" + name));
    }
    // Checked only here, because in a destination path the slash would simply name a folder a with
    // an item b in it.
    EXPECT_FALSE(iCloudManager::isUsableItemName("a/b"));
    EXPECT_TRUE(iCloudManager::isUsableItemName("Week 2.tonequill"));
    EXPECT_TRUE(QFileInfo::exists(note));
    // Hidden entries are included, so a leftover of the ".hidden.tonequill" attempt would show up.
    EXPECT_EQ(QDir(docs + "/Lectures").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

TEST_F(iCloudManagerMovesTest, RenameRetitlesTheNoteAndItsSummary)
{
    ASSERT_TRUE(makeNoteFile(docs + "/One.tonequill", "One"));
    ASSERT_TRUE(makeNoteFile(docs + "/Two.tonequill", "Two"));
    setRecord("One.tonequill", {{"title", "One"}, {"xmlFileName", "ABC.xml"}});

    ASSERT_TRUE(manager().coordinateMovingWithNameChangeTo(docs + "/One.tonequill",
                                                           docs + "/Lectures/Uno.tonequill"));
    EXPECT_FALSE(QFileInfo::exists(docs + "/One.tonequill"));
    // The title inside the note drops the extension, while the summary's title on the next line
    // keeps it.
    EXPECT_EQ(titleInside(docs + "/Lectures/Uno.tonequill", temp.filePath("scratch")), "Uno");
    EXPECT_EQ(record("Lectures;Uno.tonequill").value("title"), "Uno.tonequill");
    EXPECT_TRUE(record("One.tonequill").isEmpty());

    // A second rename unpacks into an emptied folder: nothing of the first note comes along.
    ASSERT_TRUE(manager().coordinateMovingWithNameChangeTo(docs + "/Two.tonequill", docs + "/Dos.tonequill"));
    const QString scratch = temp.filePath("scratch");
    EXPECT_EQ(titleInside(docs + "/Dos.tonequill", scratch), "Dos");
    // QDir sorts by name unless told otherwise, so the expected order is fixed; a file carried
    // over from another note would make the list longer.
    EXPECT_EQ(QDir(scratch).entryList(QDir::Files), QStringList({"ABC.xml", "take.caf"}));
    // No half-made file is left beside the notes.
    EXPECT_EQ(QDir(docs).entryList(QDir::Files | QDir::Hidden), QStringList{"Dos.tonequill"});

    // A file that is not an archive is only moved, untouched.
    ASSERT_TRUE(writeFile(docs + "/Odd.tonequill", "not tar"));
    ASSERT_TRUE(
        manager().coordinateMovingWithNameChangeTo(docs + "/Odd.tonequill", docs + "/Even.tonequill"));
    // Retitling is impossible here, yet the rename still answers true and the bytes stay as they
    // were.
    EXPECT_EQ(readFile(docs + "/Even.tonequill"), "not tar");
}

// A folder's rename must carry along notes, other files and subfolders, and rewrite the key of the
// note inside it.
TEST_F(iCloudManagerMovesTest, RenamingOrMovingAFolderKeepsEverythingInIt)
{
    const QString folder = docs + "/Lectures";
    ASSERT_TRUE(makeNoteFile(folder + "/Week 1.tonequill", "Week 1"));
    ASSERT_TRUE(writeFile(folder + "/slides.pdf", "pdf"));
    ASSERT_TRUE(QDir().mkpath(folder + "/Old") && writeFile(folder + "/Old/notes.txt", "txt"));
    setRecord("Lectures;Week 1.tonequill", {{"title", "Week 1"}, {"xmlFileName", "ABC.xml"}});

    ASSERT_TRUE(manager().coordinateMovingWithNameChangeTo(folder, docs + "/Talks"));
    EXPECT_EQ(readFile(docs + "/Talks/slides.pdf"), "pdf");
    EXPECT_EQ(readFile(docs + "/Talks/Old/notes.txt"), "txt");
    // Only the folder changed its name, so the note keeps its title both in the archive and in its
    // summary.
    EXPECT_EQ(titleInside(docs + "/Talks/Week 1.tonequill", temp.filePath("scratch")), "Week 1");
    EXPECT_EQ(record("Talks;Week 1.tonequill").value("title"), "Week 1");
    EXPECT_TRUE(record("Lectures;Week 1.tonequill").isEmpty());

    ASSERT_TRUE(QDir().mkpath(docs + "/Archive"));
    EXPECT_EQ(manager().coordinateMovingTo(docs + "/Talks", docs + "/Archive/Talks"),
              docs + "/Archive/Talks");
    EXPECT_EQ(readFile(docs + "/Archive/Talks/Old/notes.txt"), "txt");
    // The key follows the full path through both steps: "Lectures;Week 1.tonequill", then
    // "Talks;Week 1.tonequill", then this one.
    EXPECT_EQ(record("Archive;Talks;Week 1.tonequill").value("title"), "Week 1");
}

TEST_F(iCloudManagerMovesTest, DeletionRemovesTheSummaryEvenWhenTheFileIsGone)
{
    ASSERT_TRUE(writeFile(docs + "/Here.tonequill"));
    setRecord("Here.tonequill", {{"title", "Here"}});
    // Only the summary exists; no file of this name is written, so deleting it must clear the
    // store without finding a file.
    setRecord("Gone.tonequill", {{"title", "Gone"}});
    ASSERT_TRUE(writeFile(docs + "/Lectures/In.tonequill"));
    setRecord("Lectures;In.tonequill", {{"title", "In"}});

    EXPECT_TRUE(manager().deleteNote(docs + "/Here.tonequill"));
    EXPECT_FALSE(QFileInfo::exists(docs + "/Here.tonequill"));
    EXPECT_TRUE(manager().deleteNote(docs + "/Gone.tonequill"));
    // Deleting a folder also has to remove the summary of the note inside it, which is checked in
    // the loop below.
    EXPECT_TRUE(manager().deleteNote(docs + "/Lectures"));
    EXPECT_FALSE(QFileInfo::exists(docs + "/Lectures"));
    for (const QString name : {"Here.tonequill", "Gone.tonequill", "Lectures;In.tonequill"})
        EXPECT_TRUE(record(name).isEmpty()) << name.toStdString();
}

TEST_F(iCloudManagerMovesTest, ExportsReplaceTheDestinationOnlyWhenComplete)
{
    // The length is given because the first byte is zero and would otherwise end the string: 2
    // bytes plus the 10 of "note bytes" make 12.
    const QByteArray bytes("\x00\x01note bytes", 12);
    ASSERT_TRUE(writeFile(docs + "/Week 1.tonequill", bytes));
    const QString copy = outside + "/Week 1.tonequill";
    ASSERT_TRUE(writeFile(copy, "older copy"));
    // The file itself, byte for byte, over the older copy.
    ASSERT_TRUE(manager().exportFolderTo(docs + "/Week 1.tonequill", copy));
    EXPECT_EQ(readFile(copy), bytes);

    // A failed export leaves what was there.
    EXPECT_FALSE(manager().exportFolderTo(docs + "/Missing.tonequill", copy));
    EXPECT_EQ(readFile(copy), bytes);

    // A subject becomes one archive with everything below it.
    const QString subject = root + "/Biology.syllabind";
    // Despite its name, "a.file" is a folder, so the archive must contain something from a deeper
    // level.
    ASSERT_TRUE(QDir().mkpath(subject + "/a.file") && writeFile(subject + "/a.file/metadata.xml", "m"));
    const QString archive = outside + "/Biology.classarchive";
    ASSERT_TRUE(writeFile(archive, "old"));
    ASSERT_TRUE(manager().corrdinateTarringFolderTo(subject, archive));
    QProcess list;
    list.start("tar", {"-tf", archive});
    ASSERT_TRUE(list.waitForFinished());
    EXPECT_TRUE(list.readAllStandardOutput().contains("a.file/metadata.xml"));

    // Without an archiver the packing has to fail, which shows that the existing archive survives
    // a failure.
    manager().setArchiver(nullptr);
    const QByteArray before = readFile(archive);
    EXPECT_FALSE(manager().corrdinateTarringFolderTo(subject, archive));
    EXPECT_EQ(readFile(archive), before);
    // The two are the copied note and the archive; hidden files are counted too, so a temporary
    // file would make it three.
    EXPECT_EQ(QDir(outside).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no partial file left";
}

TEST_F(iCloudManagerMovesTest, NotesBroughtInAreCopiedOrPackedWithASummary)
{
    // A note file from elsewhere, copied over a note already there.
    const QString file = outside + "/Rocks.tonequill";
    ASSERT_TRUE(makeNoteFile(file, "Rocks"));
    const QString target = docs + "/Lectures/Rocks.tonequill";
    ASSERT_TRUE(writeFile(target, "older"));
    // No summary is set beforehand: the title and the property list's name checked below have to
    // come out of the imported note itself.
    ASSERT_TRUE(manager().coordinatedTAROverwriteFromTo(file, target));
    EXPECT_EQ(readFile(target), readFile(file));
    EXPECT_EQ(record("Lectures;Rocks.tonequill").value("title").toString(), "Rocks");
    EXPECT_EQ(record("Lectures;Rocks.tonequill").value("xmlFileName").toString(), "ABC.xml");

    // A note's working folder is packed into one note file.
    const QString folder = outside + "/Soil.tonequill";
    // Without an archive path makeNote only fills the folder, so the source is a directory
    // although its name ends like a note file.
    ASSERT_TRUE(makeNote(folder, {{"title", "Soil"}}));
    const QString packed = docs + "/Soil.tonequill";
    ASSERT_TRUE(manager().coordinatedTAROverwriteFromTo(folder, packed));
    EXPECT_EQ(titleInside(packed, temp.filePath("scratch")), "Soil");
    EXPECT_EQ(record("Soil.tonequill").value("title").toString(), "Soil");

    // Nothing happens for a destination that is not a note, or a source that is not there.
    EXPECT_FALSE(manager().coordinatedTAROverwriteFromTo(file, docs + "/Rocks.txt"));
    EXPECT_FALSE(QFileInfo::exists(docs + "/Rocks.txt"));
    EXPECT_FALSE(manager().coordinatedTAROverwriteFromTo(outside + "/gone.tonequill", target));
    // The import from a missing source must leave the earlier target complete.
    EXPECT_EQ(readFile(target), readFile(file));
}

TEST_F(iCloudManagerMovesTest, NoteListWalksFoldersOnceAndListsNotesAndPlaceholders)
{
    const QString a = docs + "/Lectures";
    // The second file is a placeholder lying directly on disk, written by its own name and not
    // through the backend.
    ASSERT_TRUE(writeFile(a + "/B.tonequill") && writeFile(a + "/.C.tonequill.icloud", ""));
    ASSERT_TRUE(writeFile(docs + "/D.txt"));
    ASSERT_TRUE(QDir().mkpath(docs + "/E.tonequill")); // an unpacked working folder
    // A link back up would walk for ever.
    ASSERT_TRUE(QFile::link(docs, a + "/Loop"));
    setRecord("Lectures;B.tonequill", {{"title", "B"}, {"xmlFileName", "B.xml"}});

    QStringList names;
    QList<QVariantMap> dictionaries;
    ASSERT_TRUE(manager().loadICloudNoteListDictionary(names, dictionaries));
    // A folder is listed with a trailing semicolon and a placeholder under its file name. D.txt,
    // the folder E.tonequill and the link are left out.
    EXPECT_EQ(names, QStringList({"Lectures;", "Lectures;.C.tonequill.icloud", "Lectures;B.tonequill"}));
    // The second list holds a single empty map, not one entry per name.
    EXPECT_EQ(dictionaries, QList<QVariantMap>{QVariantMap()});
    EXPECT_EQ(manager().updateCountFor(a + "/B.tonequill"), 0);

    CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
    QStringList untouched{"x"};
    // With this backend the listing answers false and must leave the caller's names as they were.
    EXPECT_FALSE(manager().loadICloudNoteListDictionary(untouched, dictionaries));
    EXPECT_EQ(untouched, QStringList{"x"});
}

} // namespace
