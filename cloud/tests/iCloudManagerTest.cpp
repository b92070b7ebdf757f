/*
 * Exercises iCloudManager against a simulated container in a temporary directory: name mapping,
 * readiness, coordinated file operations, mirror paths and the testing log. The fixture lays out
 * the folders and installs a SimulatedCloudBackend, and TearDown replaces it while the directory
 * still exists. Tests arrange state with plain file calls or through the backend pointer, act
 * through the manager, then look at the disk directly. The current backend, the coordinator's
 * timeout and the log in the user's documents folder are shared beyond a single test, so whatever
 * a test changes there has to be put back.
 */
#include "iCloudManager.h"

#include "CloudBackend.h"
#include "CloudNoteMetadata.h"
#include "CloudTestSupport.h"
#include "FileCoordinator.h"
#include "UbiquitousKeyValueStore.h"
#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// Answers true when the file opened and took the whole of contents. WriteOnly by itself truncates
// an existing file, and the parent folder has to exist already because QFile creates no
// directories.
bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker lets a comparison tell a file that cannot be opened from one that is empty, which
    // gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A container root with its "Documents" folder, a local Documents stand-in beside it, and the
// simulated backend installed for the test.
class iCloudManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath("container/Documents");
        QDir(temp.path()).mkpath("local");
        // canonicalFilePath resolves links, so comparisons with resolved paths hold even where the
        // temporary directory is itself reached through a link. It answers an empty string for a
        // path that does not exist, so the folders have to be made first.
        root = QFileInfo(temp.filePath("container")).canonicalFilePath();
        docs = root + "/Documents";
        local = QFileInfo(temp.filePath("local")).canonicalFilePath();
        auto sim = std::make_unique<SimulatedCloudBackend>(root);
        // Taken before the move below hands over ownership. The pointer does not own the backend
        // and must not be used once a test has installed another one.
        backend = sim.get();
        CloudBackend::setCurrent(std::move(sim));
    }
    void TearDown() override { CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString())); }

    iCloudManager &manager() { return iCloudManager::theManager(); }

    // Deletes the directory and its contents when the fixture is destroyed. Googletest builds a
    // new fixture for each test, so no container files carry over.
    QTemporaryDir temp;
    // root is the container itself and docs the "Documents" folder in it. The tests put
    // "Biology.syllabind" directly under root and "Lectures/Week 1.tonequill" under docs.
    QString root, docs, local;
    SimulatedCloudBackend *backend = nullptr;
};

TEST_F(iCloudManagerTest, ContainerPaths)
{
    EXPECT_TRUE(iCloudManager::iCloudEnabled());
    EXPECT_EQ(iCloudManager::ubiquitousURL(), root);
    // Easily swapped: containerPath is the "Documents" folder, while documentsURL is the container
    // root above it.
    EXPECT_EQ(iCloudManager::containerPath(), docs);
    EXPECT_EQ(manager().documentsURL(), root);
}

TEST_F(iCloudManagerTest, NoteListNamesRoundTrip)
{
    QDir(docs).mkpath("Lectures");
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 1.tonequill", "n"));
    const QString path = docs + "/Lectures/Week 1.tonequill";
    // A NoteListName is the path below "Documents" with ';' between the parts, so "Lectures;Week
    // 1.tonequill" stands for docs + "/Lectures/Week 1.tonequill".
    EXPECT_EQ(iCloudManager::iCloudFullPath("Lectures;Week 1.tonequill"), path);
    EXPECT_EQ(iCloudManager::noteListFileNameFromPath(path), "Lectures;Week 1.tonequill");
    EXPECT_EQ(iCloudManager::noteListFileNameFromURL(QUrl::fromLocalFile(path)), "Lectures;Week 1.tonequill");
    // A full path in the container is taken back to its place.
    EXPECT_EQ(iCloudManager::iCloudFullPath(path), path);
    // Reached through a symbolic link, the item keeps its name.
    ASSERT_TRUE(QFile::link(root, temp.filePath("alias")));
    // As text, alias/Documents lies outside root, so the folder part of the name survives only if
    // the link is resolved before the path is compared with the container.
    EXPECT_EQ(
        iCloudManager::noteListFileNameFromPath(temp.filePath("alias/Documents/Lectures/Week 1.tonequill")),
        "Lectures;Week 1.tonequill");
    // A note's property list names the note; an empty name is the folder itself.
    EXPECT_EQ(iCloudManager::iCloudDirPath("Lectures;Week 1.tonequill;ABC.xml"), path);
    // The suffix of the property list is recognised in upper case too. That last part is dropped,
    // and what remains is the path of the note.
    EXPECT_EQ(iCloudManager::iCloudDirURL("Lectures;Week 1.tonequill;ABC.XML"), QUrl::fromLocalFile(path));
    EXPECT_EQ(iCloudManager::iCloudFullPath(""), docs);
    // The empty part after the trailing ';' adds nothing, so the path ends without a slash.
    EXPECT_EQ(iCloudManager::iCloudFullPath("Lectures;"), docs + "/Lectures");
}

TEST_F(iCloudManagerTest, PlaceholderAndEdgeNames)
{
    QDir(docs).mkpath("Lectures");
    ASSERT_TRUE(writeFile(docs + "/Lectures/.Week 1.tonequill.icloud", ""));
    // The placeholder wraps the real name in a leading dot and a trailing ".icloud". Taking both
    // off gives the note the same name whether or not it has been downloaded.
    EXPECT_EQ(iCloudManager::noteListFileNameFromPath(docs + "/Lectures/.Week 1.tonequill.icloud"),
              "Lectures;Week 1.tonequill");
    // The reverse mapping changes the last component and leaves the folder part as it is.
    EXPECT_EQ(iCloudManager::placeholderPathForPath(docs + "/Lectures/Week 1.tonequill"),
              docs + "/Lectures/.Week 1.tonequill.icloud");
    // The Documents folder itself has no name of its own below it.
    EXPECT_EQ(iCloudManager::noteListFileNameFromPath(docs), "Documents");
    EXPECT_EQ(iCloudManager::noteListFileNameFromPath(docs + "/"), "Documents");
    // Outside the container: the last component, placed directly in "Documents".
    EXPECT_EQ(iCloudManager::noteListFileNameFromPath(local + "/Talk.tonequill"), "Talk.tonequill");
    // Completes the pair with the line above: a name without ';' has no folder part, so the item
    // lands directly in docs and not back in local.
    EXPECT_EQ(iCloudManager::iCloudDirURL("Talk.tonequill"), QUrl::fromLocalFile(docs + "/Talk.tonequill"));
}

TEST_F(iCloudManagerTest, HostileSyncedNamesAreRefused)
{
    // Refused are parts that climb or stand still, hidden names, control characters and full paths
    // that leave the container. For example "..;..;x" would become docs + "/../../x", which lies
    // beside the container and not in it.
    const QString hostile[] = {"..;..;x",         "Lectures;..;..;x", ".;x",
                               ".hidden",         "a;b\x01;c",        docs + "/../../escape",
                               "Lectures/../../x"};
    for (const QString &name : hostile) {
        SCOPED_TRACE(name.toStdString());
        // The three mappings have to agree on an empty answer, not a shortened path, so a caller
        // can recognise a refusal by isEmpty.
        EXPECT_TRUE(iCloudManager::iCloudFullPath(name).isEmpty());
        EXPECT_TRUE(iCloudManager::iCloudDirPath(name).isEmpty());
        EXPECT_TRUE(iCloudManager::iCloudDirURL(name).isEmpty());
    }
    // A synced file whose own name spells the hostile text is still named by it, harmlessly.
    ASSERT_TRUE(writeFile(docs + "/..;..;x", "x"));
    EXPECT_EQ(iCloudManager::noteListFileNameFromPath(docs + "/..;..;x"), "..;..;x");
}

TEST_F(iCloudManagerTest, ContainerTestIsAPrefixOfTheResolvedRoot)
{
    // "containerx" begins with the same text as "container" but is its sibling, so a match has to
    // end at a path separator.
    QDir(temp.path()).mkpath("containerx");
    // root is absolute, so this makes local + "/copy/.../container": the container's path appears
    // in the middle of another path, where it must not count.
    QDir(local).mkpath("copy" + root);
    ASSERT_TRUE(QFile::link(root, local + "/link"));
    struct Case
    {
        QString path;
        bool inside;
    };
    // Paths are judged after resolving, and they need not exist: "not yet made" is inside, and the
    // link under local leads inside. root + "/../local/x" starts with the text of root but ends up
    // outside.
    const Case cases[] = {
        {root, true},
        {root + "/Biology.syllabind", true},
        {docs + "/not yet made", true},
        {local + "/link/Biology.syllabind", true},
        {temp.filePath("containerx/a"), false},
        {local + "/copy" + root + "/Biology.syllabind", false},
        {root + "/../local/x", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(iCloudManager::isICloudPath(c.path), c.inside);
    }
    // With syncing off, what lay in the container is a plain local path.
    CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
    EXPECT_FALSE(iCloudManager::iCloudEnabled());
    EXPECT_FALSE(iCloudManager::isICloudPath(root + "/Biology.syllabind"));
    EXPECT_TRUE(iCloudManager::containerPath().isEmpty());
    EXPECT_TRUE(iCloudManager::iCloudDirURL("Lectures;Week 1.tonequill").isEmpty());
    // With no container the path counts as outside, so the last component alone is kept and the
    // "Lectures;" part is gone.
    EXPECT_EQ(iCloudManager::noteListFileNameFromPath(docs + "/Lectures/Week 1.tonequill"),
              "Week 1.tonequill");
}

TEST_F(iCloudManagerTest, Readiness)
{
    QDir(root).mkpath("Empty.syllabind");
    QDir(root).mkpath("Biology.syllabind");
    ASSERT_TRUE(writeFile(root + "/Biology.syllabind/a.memo", "m"));
    // An empty folder has nothing to wait for and is ready.
    EXPECT_TRUE(manager().isItemReady(root + "/Empty.syllabind"));
    EXPECT_TRUE(manager().isItemReady(root + "/Biology.syllabind"));
    EXPECT_TRUE(manager().isItemReady(root + "/Biology.syllabind/a.memo"));
    // Inside the container a missing item is not ready. The local path below is answered true
    // although nothing exists there, so a true answer is no proof of existence.
    EXPECT_FALSE(manager().isItemReady(root + "/Missing.syllabind"));
    EXPECT_TRUE(manager().isItemReady(local + "/missing but local"));

    // A child that exists only as its placeholder keeps the folder from being ready.
    ASSERT_TRUE(backend->addPlaceholder(root + "/Biology.syllabind/Talk.tonequill"));
    EXPECT_FALSE(manager().isItemReady(root + "/Biology.syllabind"));
    EXPECT_FALSE(manager().isItemReady(root + "/Biology.syllabind/Talk.tonequill"));
    // Stores "tar" as the contents of the item, after which nothing in the folder is pending and
    // the folder is ready again.
    ASSERT_TRUE(backend->finishDownload(root + "/Biology.syllabind/Talk.tonequill", "tar"));
    EXPECT_TRUE(manager().isItemReady(root + "/Biology.syllabind"));

    // A file that is present but cannot be read counts as not ready too, and its folder takes on
    // that state.
    backend->setUnreadable(root + "/Biology.syllabind/a.memo", true);
    EXPECT_FALSE(manager().isItemReady(root + "/Biology.syllabind/a.memo"));
    EXPECT_FALSE(manager().isItemReady(root + "/Biology.syllabind"));
}

TEST_F(iCloudManagerTest, ReadAndWriteBlocks)
{
    QDir(docs).mkpath("Lectures");
    const QString note = docs + "/Lectures/Week 1.tonequill";
    ASSERT_TRUE(backend->addPlaceholder(note));
    bool ran = false;
    // The assignment both records the call and returns true. A false answer with ran still false
    // therefore shows that the block was skipped, not that it ran and failed.
    EXPECT_FALSE(manager().coordinateReadBlockOfURL([&](const QString &) { return ran = true; }, note));
    EXPECT_FALSE(ran);

    // Writing does not wait for a download: the block runs although the note exists only as a
    // placeholder.
    EXPECT_TRUE(
        manager().coordinateWriteBlockOfURL([](const QString &p) { return writeFile(p, "v1"); }, note));
    // Reading, unlike writing, is refused for an item that is not downloaded, so the state is set
    // explicitly before the read below.
    backend->setDownloaded(note, true);
    QByteArray seen;
    EXPECT_TRUE(manager().coordinateReadBlockOfURL(
        [&](const QString &p) {
            seen = readFile(p);
            return true;
        },
        note));
    EXPECT_EQ(seen, "v1");
    // A block that fails makes the operation fail, inside and outside the container.
    EXPECT_FALSE(manager().coordinateWriteBlockOfURL([](const QString &) { return false; }, note));
    EXPECT_FALSE(manager().coordinateReadBlockOfURL([](const QString &) { return false; }, local + "/x"));
}

TEST_F(iCloudManagerTest, RefusedCoordinationAnswersNo)
{
    const QString note = docs + "/Busy.tonequill";
    ASSERT_TRUE(writeFile(note, "n"));
    const int oldTimeout = FileCoordinator::timeoutMs();
    // The refused calls below may each wait up to this limit, so a short one keeps the test quick.
    // The setting is static, which is why the old value is restored at the end.
    FileCoordinator::setTimeoutMs(100);
    // Shared between two threads, hence atomic: held tells the test that the writer is inside its
    // block, and release lets that block end.
    std::atomic<bool> held{false}, release{false};
    // QThread::create does not start the thread, and the caller owns the result, hence the start
    // and delete below. The block spins until released, which keeps the write claim on note for as
    // long as the checks need it.
    QThread *writer = QThread::create([&] {
        FileCoordinator().coordinateWriting(note, FileCoordinator::WritingForReplacing, [&](const QString &) {
            held = true;
            while (!release)
                QThread::msleep(1);
        });
    });
    writer->start();
    // Without this wait the calls below could reach the note before the writer and be granted.
    while (!held)
        QThread::msleep(1);
    bool ran = false;
    // EXPECT and not ASSERT while the writer runs: a fatal failure would return at once, with
    // release still false and the thread using these locals by reference.
    EXPECT_FALSE(manager().coordinateReadBlockOfURL([&](const QString &) { return ran = true; }, note));
    EXPECT_FALSE(manager().coordinateWriteBlockOfURL([&](const QString &) { return ran = true; }, note));
    EXPECT_FALSE(manager().removeItemAtPath(note));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(QFile::exists(note));
    // Has to come before wait, which would otherwise block for good on a writer that is still
    // spinning.
    release = true;
    writer->wait();
    delete writer;
    FileCoordinator::setTimeoutMs(oldTimeout);
}

TEST_F(iCloudManagerTest, CopySemantics)
{
    ASSERT_TRUE(writeFile(local + "/a.memo", "A"));
    ASSERT_TRUE(writeFile(local + "/b.memo", "B"));
    // Local to local: an existing destination is left alone and the copy answers NO.
    EXPECT_FALSE(manager().coordinateCopyOfSourceDestination(local + "/a.memo", local + "/b.memo"));
    EXPECT_EQ(readFile(local + "/b.memo"), "B");
    // Into the container: the same refusal is reported, not hidden.
    ASSERT_TRUE(writeFile(docs + "/b.memo", "B2"));
    EXPECT_FALSE(manager().coordinateCopyOfSourceDestination(local + "/a.memo", docs + "/b.memo"));
    EXPECT_EQ(readFile(docs + "/b.memo"), "B2");
    // The same source that was just refused goes through under a new name, so it was the existing
    // destination that stopped it.
    EXPECT_TRUE(manager().coordinateCopyOfSourceDestination(local + "/a.memo", docs + "/a.memo"));
    EXPECT_EQ(readFile(docs + "/a.memo"), "A");

    // Folders are copied with everything inside, hidden files included.
    QDir(local).mkpath("S.syllabind/x.assignment");
    ASSERT_TRUE(writeFile(local + "/S.syllabind/x.assignment/metadata.xml", "M"));
    ASSERT_TRUE(writeFile(local + "/S.syllabind/.hidden", "H"));
    // The tree has a nested folder and a dot file. QDir listings leave hidden entries out unless
    // asked for them, so a copy built on the default filter would lose the second one.
    EXPECT_TRUE(manager().coordinateCopyOfSourceDestination(local + "/S.syllabind", root + "/S.syllabind"));
    EXPECT_EQ(readFile(root + "/S.syllabind/x.assignment/metadata.xml"), "M");
    EXPECT_EQ(readFile(root + "/S.syllabind/.hidden"), "H");

    // A source in the container that is not downloaded is not copied.
    backend->setDownloaded(docs + "/a.memo", false);
    // Marking an item as not downloaded leaves its contents on disk, as the emergency copy test
    // relies on. It is the state that refuses this copy, not a missing file.
    EXPECT_FALSE(manager().coordinateCopyOfSourceDestination(docs + "/a.memo", local + "/c.memo"));
    EXPECT_FALSE(QFile::exists(local + "/c.memo"));
    // A missing local source fails as well, even though isItemReady answers true for such a path.
    EXPECT_FALSE(manager().coordinateCopyOfSourceDestination(local + "/none", local + "/d.memo"));
}

TEST_F(iCloudManagerTest, MovesBetweenPlaces)
{
    QDir(local).mkpath("Biology.syllabind");
    ASSERT_TRUE(writeFile(local + "/Biology.syllabind/a.memo", "A"));
    // Local to container, inside the container, back out.
    EXPECT_TRUE(
        manager().coordinateMovingFolderFromTo(local + "/Biology.syllabind", root + "/Biology.syllabind"));
    EXPECT_TRUE(manager().coordinateMovingFolderFromTo(root + "/Biology.syllabind", root + "/Bio.syllabind"));
    EXPECT_TRUE(manager().coordinateMovingFolderFromTo(root + "/Bio.syllabind", local + "/Bio.syllabind"));
    // The contents have now been through three moves: into the container, to a new name there, and
    // out again.
    EXPECT_EQ(readFile(local + "/Bio.syllabind/a.memo"), "A");
    EXPECT_FALSE(QFileInfo::exists(root + "/Bio.syllabind"));

    // An existing destination refuses the move and both stay as they were.
    QDir(root).mkpath("Bio.syllabind");
    EXPECT_FALSE(manager().coordinateMovingFolderFromTo(local + "/Bio.syllabind", root + "/Bio.syllabind"));
    EXPECT_TRUE(QFileInfo::exists(local + "/Bio.syllabind/a.memo"));
    EXPECT_FALSE(manager().coordinateMovingFolderFromTo(local + "/Nothing", local + "/Else"));
    // The folder is still at its local place because the move above was refused. This one can
    // succeed because "Chem.syllabind" is a new name.
    EXPECT_TRUE(
        manager().coordinateMoveOfSourceDestination(local + "/Bio.syllabind", root + "/Chem.syllabind"));
    // Takes a whole folder in spite of the "File" in its name.
    EXPECT_TRUE(manager().corrdinateCopyingFileFromTo(root + "/Chem.syllabind", local + "/Chem.syllabind"));
    EXPECT_EQ(readFile(local + "/Chem.syllabind/a.memo"), "A");
}

TEST_F(iCloudManagerTest, RemoveAndCreateFolder)
{
    // Neither level exists yet, so one call has to create "New.syllabind" as well as the folder in
    // it.
    EXPECT_TRUE(manager().coordinateCreatingFolder(root + "/New.syllabind/deep"));
    EXPECT_TRUE(QFileInfo(root + "/New.syllabind/deep").isDir());
    // The folder still holds "deep", so removal has to take the contents along. Repeating it below
    // answers false: a missing item is a failure, not a success with nothing to do.
    EXPECT_TRUE(manager().removeItemAtPath(root + "/New.syllabind"));
    EXPECT_FALSE(QFileInfo::exists(root + "/New.syllabind"));
    EXPECT_FALSE(manager().removeItemAtPath(root + "/New.syllabind"));

    // Removing a link to a folder removes the link, never what it points to.
    QDir(local).mkpath("Keep.syllabind");
    ASSERT_TRUE(writeFile(local + "/Keep.syllabind/a.memo", "A"));
    ASSERT_TRUE(QFile::link(local + "/Keep.syllabind", local + "/Link.syllabind"));
    EXPECT_TRUE(manager().removeItemAtPath(local + "/Link.syllabind"));
    EXPECT_EQ(readFile(local + "/Keep.syllabind/a.memo"), "A");
}

TEST_F(iCloudManagerTest, EmergencyCopyTakesTheNoteSummaryIntoTheContainer)
{
    const QVariantMap properties{{"title", "Week 1"}, {"myCreationDate", 1.0}, {"recordDuration", 2.0}};
    const QString note = local + "/Week 1.tonequill";
    ASSERT_TRUE(makeNote(local + "/work", properties, note));
    QDir(docs).mkpath("Lectures");
    const QString target = docs + "/Lectures/Week 1.tonequill";
    // Makes a new store object for each lookup, so the answer does not come from one created
    // before the copy.
    auto summary = [&](const QString &key) {
        return UbiquitousKeyValueStore(root + "/.UbiquitousKeyValueStore.plist").dictionaryForKey(key);
    };

    EXPECT_TRUE(manager().coordinateEmergencyCopyOfSourceDestination(note, target));
    EXPECT_EQ(readFile(target), readFile(note));
    // The key is the NoteListName of the target, folder included. xmlFileName is not among the
    // properties given to makeNote, so the summary holds more than a copy of them.
    EXPECT_EQ(summary("Lectures;Week 1.tonequill").value("xmlFileName"), "ABC.xml");
    EXPECT_EQ(summary("Lectures;Week 1.tonequill").value("title"), "Week 1");

    // No readiness test: a copy out of the container goes ahead for an item marked not
    // downloaded, and a local destination stores no summary.
    backend->setDownloaded(target, false);
    EXPECT_TRUE(manager().coordinateEmergencyCopyOfSourceDestination(target, local + "/Back.tonequill"));
    EXPECT_EQ(readFile(local + "/Back.tonequill"), readFile(note));
    // A path outside the container is named by its last component, so "Back.tonequill" is the key
    // under which a stray summary would turn up.
    EXPECT_TRUE(summary("Back.tonequill").isEmpty());

    // Plain copy between local files; an existing destination is refused.
    EXPECT_TRUE(manager().coordinateEmergencyCopyOfSourceDestination(note, local + "/Copy.tonequill"));
    EXPECT_FALSE(manager().coordinateEmergencyCopyOfSourceDestination(note, local + "/Copy.tonequill"));
}

TEST_F(iCloudManagerTest, FailedEmergencyCopyAnswersNoAndLeavesTheDestinationAlone)
{
    const QString note = local + "/Week 1.tonequill";
    ASSERT_TRUE(makeNote(local + "/work", {{"title", "Mine"}}, note));
    ASSERT_TRUE(writeFile(local + "/outside.txt", "keep"));
    // Someone else's note already has the name, with its own summary.
    ASSERT_TRUE(makeNote(local + "/other", {{"title", "Theirs"}}, docs + "/Taken.tonequill"));
    // Gives the existing note a stored summary, so the end of the test can show that a refused
    // copy did not replace it with "Mine".
    ASSERT_TRUE(CloudNoteMetadata::saveXMLMetaWithName(docs + "/Taken.tonequill", "Taken.tonequill"));
    ASSERT_TRUE(QFile::link(local + "/outside.txt", docs + "/Link.tonequill"));
    // QFile::exists answers false for a link whose target is missing. A copy relying on that test
    // alone would take the name as free and create the file outside the container.
    ASSERT_TRUE(QFile::link(local + "/not there yet", docs + "/Dangling.tonequill"));

    struct Case
    {
        const char *name;
        QString source;
        QString destination;
    };
    // The rows cover an occupied name, links that lead out of the container, a missing source, and
    // docs + "/..", which is the container root and names no file.
    const Case cases[] = {
        {"destination taken", note, docs + "/Taken.tonequill"},
        {"link to a file outside", note, docs + "/Link.tonequill"},
        {"dangling link to outside", note, docs + "/Dangling.tonequill"},
        {"missing source", local + "/Missing.tonequill", docs + "/New.tonequill"},
        {"no file name", note, docs + "/.."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(manager().coordinateEmergencyCopyOfSourceDestination(c.source, c.destination));
    }
    EXPECT_EQ(readFile(local + "/outside.txt"), "keep");
    // Looks at the target of the dangling link, which would exist now if the copy had written
    // through it.
    EXPECT_FALSE(QFileInfo::exists(local + "/not there yet"));
    EXPECT_FALSE(QFileInfo::exists(docs + "/New.tonequill"));
    UbiquitousKeyValueStore store(root + "/.UbiquitousKeyValueStore.plist");
    EXPECT_EQ(store.dictionaryForKey("Taken.tonequill").value("title"), "Theirs");
    // The copy from the missing source has to leave no summary behind either, or the store would
    // describe a note that does not exist.
    EXPECT_TRUE(store.dictionaryForKey("New.tonequill").isEmpty());
}

TEST_F(iCloudManagerTest, LocalMirrorPaths)
{
    // This is the real documents folder of the process, not the local folder of the fixture. The
    // test compares path strings and creates nothing there.
    const QString mirror = UserFolders::documentsFolder();
    ASSERT_FALSE(mirror.isEmpty());
    const QString note = docs + "/Lectures/Week 1.tonequill";
    struct Case
    {
        const char *name;
        QString cache, cacheDir; // of a path in the container
        QString full, dir;       // of a NoteListName
    };
    const Case cases[] = {
        {"note", iCloudManager::iCloudCachePath(note), iCloudManager::iCloudCacheDirPath(note),
         iCloudManager::fullLocalPath("Lectures;Week 1.tonequill"),
         iCloudManager::localDirPath("Lectures;Week 1.tonequill")},
        {"property list of the note", iCloudManager::iCloudCachePath(note + "/ABC.xml"),
         iCloudManager::iCloudCacheDirPath(note + "/ABC.XML"),
         iCloudManager::fullLocalPath("Lectures;Week 1.tonequill;ABC.xml"),
         iCloudManager::localDirPath("Lectures;Week 1.tonequill;ABC.Xml")},
    };
    // The mirror is flat: the ';' stays, and the whole NoteListName is one entry in the folder.
    // iCloudFullPath, in contrast, turns the same name into a folder and a file.
    EXPECT_EQ(cases[0].cache, mirror + "/Lectures;Week 1.tonequill");
    EXPECT_EQ(cases[0].cacheDir, mirror + "/Lectures;Week 1.tonequill");
    EXPECT_EQ(cases[0].full, mirror + "/Lectures;Week 1.tonequill");
    EXPECT_EQ(cases[0].dir, mirror + "/Lectures;Week 1.tonequill");
    EXPECT_EQ(cases[1].cache, mirror + "/Lectures;Week 1.tonequill;ABC.xml");
    // The Dir variants drop the property list and answer the note that holds it, whatever the case
    // of the suffix, while the plain variants keep it as part of the entry's name.
    EXPECT_EQ(cases[1].cacheDir, mirror + "/Lectures;Week 1.tonequill");
    EXPECT_EQ(cases[1].full, mirror + "/Lectures;Week 1.tonequill;ABC.xml");
    EXPECT_EQ(cases[1].dir, mirror + "/Lectures;Week 1.tonequill");
    EXPECT_EQ(iCloudManager::iCloudCacheDirURL(note + "/ABC.xml"),
              QUrl::fromLocalFile(mirror + "/Lectures;Week 1.tonequill"));
    // With no note in front of the property list, what remains is the mirror folder itself.
    EXPECT_EQ(iCloudManager::localDirURL("ABC.xml"), QUrl::fromLocalFile(mirror));
    // Outside the container an item is named by its last component.
    EXPECT_EQ(iCloudManager::iCloudCacheURL(local + "/Talk.tonequill"),
              QUrl::fromLocalFile(mirror + "/Talk.tonequill"));

    // A name that would not stay one entry in the mirror maps to nothing.
    for (const QString &name : {QString(".."), QString("../x.tonequill"), QString("a/b"), QString("."),
                                QString(), QString("../../ABC.xml")}) {
        // A slash or a dot name would break the one-entry rule: mirror + "/../x.tonequill" lies
        // beside the mirror, and "." is the mirror itself.
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(iCloudManager::fullLocalPath(name).isEmpty());
        EXPECT_TRUE(iCloudManager::localDirPath(name).isEmpty());
        EXPECT_TRUE(iCloudManager::localDirURL(name).isEmpty());
    }
    // The root directory has no last component, so there is nothing to name the entry after.
    EXPECT_TRUE(iCloudManager::iCloudCachePath("/").isEmpty());
    EXPECT_TRUE(iCloudManager::iCloudCacheDirPath("").isEmpty());
}

TEST_F(iCloudManagerTest, TestingLog)
{
    // Lies outside the temporary directory, so the test removes it at the start and again at the
    // end.
    const QString log = UserFolders::documentsFolder() + "/.iCloudTestingLog.txt";
    QFile::remove(log);
    // A log that cannot be read is reported as this text and not as an empty string, so a caller
    // cannot use isEmpty to detect it.
    EXPECT_EQ(iCloudManager::fileMovementLog(), "Unable to read log file");

    ASSERT_TRUE(iCloudManager::writeTestingLog("moved a;b"));
    // The line break becomes a space, which keeps one entry to a line and lets the log be split on
    // '\n' below.
    ASSERT_TRUE(iCloudManager::writeTestingLog("two\nlines"));
    const QString text = iCloudManager::fileMovementLog();
    // Date, time and milliseconds come first; capture 1 is the message after them.
    const QRegularExpression line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$)");
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    // Fatal on purpose, since lines[0] and lines[1] would be out of range if entries were missing.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(line.match(lines[0]).captured(1), "moved a;b");
    EXPECT_EQ(line.match(lines[1]).captured(1), "two lines");

    // Long logs: the last 20000 characters (not bytes) once longer than 20001.
    struct Case
    {
        qsizetype characters;
        qsizetype expected;
    };
    // At 20001 characters the text comes back whole. At 20002 it is cut to 20000, which drops the
    // first two characters, the 'S' among them.
    for (const Case c : {Case{20001, 20001}, Case{20002, 20000}, Case{70000, 20000}}) {
        SCOPED_TRACE(c.characters);
        // U+00E9 takes two bytes in UTF-8, so 20001 characters make 1 + 2 * 20000 = 40001 bytes
        // and a limit counted in bytes would cut too early. The one-byte 'S' puts these characters
        // at odd offsets, so reading from an even offset would begin in the middle of one.
        QString body(c.characters - 1, QChar(0xe9));
        body.prepend('S');
        QFile out(log);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(body.toUtf8());
        // Flushes the buffered bytes, so the read below sees the whole body.
        out.close();
        const QString tail = iCloudManager::fileMovementLog();
        EXPECT_EQ(tail.size(), c.expected);
        EXPECT_EQ(tail, body.right(c.expected));
    }

    // Not through a link planted in its place.
    QFile::remove(log);
    // The target does not exist, so opening the log for writing through the link would create it,
    // which the check below would notice.
    ASSERT_TRUE(QFile::link(local + "/elsewhere.txt", log));
    EXPECT_FALSE(iCloudManager::writeTestingLog("x"));
    EXPECT_FALSE(QFileInfo::exists(local + "/elsewhere.txt"));
    // Removes the link and not its target. Left behind, it would outlast the temporary directory
    // and stand in the way of later log writes.
    QFile::remove(log);
}

} // namespace
