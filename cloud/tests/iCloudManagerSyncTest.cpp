#include "iCloudManager.h"

#include "CloudBackend.h"
#include "CloudFakes.h"
#include "CloudFileStatus.h"
#include "FileCoordinator.h"
#include "UbiquitousKeyValueStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool writeFile(const QString &path, const QByteArray &contents = "x")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

// A simulated backend that can also report conflicts.
class ConflictingBackend : public SimulatedCloudBackend
{
public:
    using SimulatedCloudBackend::SimulatedCloudBackend;
    bool hasUnresolvedConflicts(const QString &path, bool *ok) const override
    {
        if (ok)
            *ok = true;
        return conflicted.contains(QDir::cleanPath(path));
    }
    QSet<QString> conflicted;
};

// A container with the simulated backend, a clock moved by hand, and a fake subject list.
class iCloudManagerSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath("container/Documents");
        root = QFileInfo(temp.filePath("container")).canonicalFilePath();
        docs = root + "/Documents";
        auto sim = std::make_unique<ConflictingBackend>(root);
        backend = sim.get();
        CloudBackend::setCurrent(std::move(sim));
        auto fake = std::make_unique<FakeCloudTimers>();
        clock = fake.get();
        manager().setTimers(std::move(fake));
        manager().setUpdateTarget(&subjects);
    }
    void TearDown() override
    {
        manager().stopUpdateLoop();
        manager().setUpdateTarget(nullptr);
        drainQueue();
        manager().setTimers(nullptr);
        CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
    }
    // Empties the queue with nobody listening, so no test sees another's leftovers.
    void drainQueue()
    {
        manager().startUpdateLoop(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return manager().queuedUpdates().isEmpty(); }, 60000));
        manager().stopUpdateLoop();
    }
    // Runs the loop until the fake subject list heard `calls` (in any order, among others).
    bool loopDelivers(const QStringList &calls)
    {
        manager().startUpdateLoop(0);
        const bool heard = QTest::qWaitFor(
            [&] {
                const QStringList got = subjects.calls();
                return std::all_of(calls.begin(), calls.end(),
                                   [&](const QString &c) { return got.contains(c); });
            },
            5000);
        // Everything queued is handled before the loop is stopped, so absences can be checked too.
        const bool drained = QTest::qWaitFor([&] { return manager().queuedUpdates().isEmpty(); }, 5000);
        manager().stopUpdateLoop();
        return heard && drained;
    }

    static iCloudManager &manager() { return iCloudManager::theManager(); }
    static UbiquitousKeyValueStore &store() { return UbiquitousKeyValueStore::defaultStore(); }

    QTemporaryDir temp;
    QString root, docs;
    ConflictingBackend *backend = nullptr;
    FakeCloudTimers *clock = nullptr;
    FakeSubjectList subjects;
};

TEST_F(iCloudManagerSyncTest, StatusRules)
{
    const QString here = docs + "/Here.tonequill";
    const QString away = docs + "/Away.tonequill";
    const QString fetching = docs + "/Fetching.tonequill";
    const QString unreadable = docs + "/Unreadable.tonequill";
    const QString conflicted = docs + "/Conflicted.tonequill";
    ASSERT_TRUE(writeFile(here) && writeFile(unreadable) && writeFile(conflicted));
    ASSERT_TRUE(backend->addPlaceholder(away) && backend->addPlaceholder(fetching));
    backend->startDownloadingUbiquitousItem(fetching);
    backend->setDownloaded(CloudBackend::placeholderPathForItem(fetching), false);
    backend->setUnreadable(unreadable, true);
    backend->conflicted.insert(conflicted);

    const struct
    {
        QString name;
        int status;
    } cases[] = {
        {"Here.tonequill", ICLOUD_SYCNED},
        // Present only as its placeholder: it answers for the placeholder.
        {"Away.tonequill", ICLOUD_DOWNLOAD_NEEDED},
        {"Unreadable.tonequill", ICLOUD_SYCNED}, // a failed lookup lets the caller go on
        {"Conflicted.tonequill", ICLOUD_CONFLICT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(manager().loadStatusForFile(c.name), c.status);
        EXPECT_EQ(manager().loadStatusForURL(docs + "/" + c.name), c.status);
    }
    EXPECT_EQ(manager().loadStatusForFile("../../etc;passwd"), ICLOUD_SYCNED);

    CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
    EXPECT_EQ(manager().loadStatusForFile("Here.tonequill"), ICLOUD_DISABLED);
    EXPECT_EQ(manager().loadStatusForNote("Here.tonequill"), ICLOUD_DISABLED);
    EXPECT_FALSE(iCloudManager::downloadFileIfNotAvailable(here));
}

TEST_F(iCloudManagerSyncTest, ADownloadIsAskedForAndPolledUntilTheNoteArrives)
{
    const QString note = docs + "/Week 1.tonequill";
    ASSERT_TRUE(backend->addPlaceholder(note));

    EXPECT_FALSE(iCloudManager::downloadFileIfNotAvailable(note));
    EXPECT_EQ(backend->downloadRequests(), QStringList{note});
    ASSERT_EQ(clock->pending(), std::vector<double>{4.0});
    // Asking again while it is polled starts no second poller.
    manager().startUpdatingDownloadStatusFor(note);
    EXPECT_EQ(clock->pending().size(), 1u);

    clock->advance(8.0);
    EXPECT_EQ(manager().storedStatusFor("Week 1.tonequill"), ICLOUD_DOWNLOAD_NEEDED);
    ASSERT_TRUE(backend->finishDownload(note, "tar"));
    clock->advance(4.0);
    EXPECT_EQ(manager().storedStatusFor("Week 1.tonequill"), ICLOUD_SYCNED);
    EXPECT_TRUE(clock->pending().empty()) << "polling stops once the note is here";
    EXPECT_TRUE(iCloudManager::downloadFileIfNotAvailable(note));
}

TEST_F(iCloudManagerSyncTest, ANoteNotYetAnnouncedIsAskedForAgainEveryTwoSeconds)
{
    const QString note = docs + "/Later.tonequill";
    // Nothing there, not even a placeholder: the caller goes on and the manager keeps asking.
    EXPECT_TRUE(iCloudManager::downloadFileIfNotAvailable(note));
    manager().startTryingToDownload("Later.tonequill");
    ASSERT_EQ(clock->pending(), std::vector<double>{2.0});
    clock->advance(6.0);
    ASSERT_EQ(clock->pending().size(), 1u);

    ASSERT_TRUE(writeFile(note));
    clock->advance(2.0);
    EXPECT_TRUE(clock->pending().empty());
    EXPECT_EQ(manager().storedStatusFor("Later.tonequill"), ICLOUD_SYCNED);

    // One that never comes is given up after five minutes.
    manager().startTryingToDownload("Never.tonequill");
    clock->advance(298.0);
    EXPECT_EQ(clock->pending().size(), 1u);
    clock->advance(2.0);
    EXPECT_TRUE(clock->pending().empty());
}

TEST_F(iCloudManagerSyncTest, QueueHoldsEachPathOnceAndDropsTheContainerItself)
{
    const QString note = docs + "/Week 1.tonequill";
    ASSERT_TRUE(writeFile(note));
    EXPECT_TRUE(manager().scheduleUpdateFor(note));
    EXPECT_FALSE(manager().scheduleUpdateFor(note));
    EXPECT_FALSE(manager().scheduleUpdateFor(docs));
    EXPECT_FALSE(manager().scheduleUpdateFor(root));
    EXPECT_FALSE(manager().scheduleUpdateFor(QString()));
    // Hidden files are temporary files of the sync tool or of a save; placeholders are items.
    EXPECT_FALSE(manager().scheduleUpdateFor(docs + "/.syncthing.Week 1.tonequill.tmp"));
    EXPECT_TRUE(manager().scheduleUpdateFor(docs + "/.Week 2.tonequill.icloud"));
    EXPECT_EQ(manager().queuedUpdates(), QStringList({note, docs + "/.Week 2.tonequill.icloud"}));

    ASSERT_TRUE(loopDelivers({"updateFor " + note}));
    EXPECT_EQ(subjects.calls().count("updateFor " + note), 1);
}

TEST_F(iCloudManagerSyncTest, LoopRoutesEachKindOfChangeToTheSubjectList)
{
    const QString note = docs + "/Here.tonequill";
    const QString arriving = docs + "/Arriving.tonequill"; // only its placeholder so far
    const QString gone = docs + "/Gone.tonequill";
    const QString known = root + "/Biology.syllabind";
    const QString fresh = root + "/Chemistry.syllabind";
    const QString removed = root + "/History.syllabind";
    // Only the changes scheduled here reach the loop: the folder watch would tell of the files
    // this test writes at a time it does not control (on a busy machine, after the loop had
    // already listed Chemistry, making a second notice that rightly only updates it).
    FileCoordinator::removeFilePresenter(&manager());
    const auto watchAgain = qScopeGuard([] { FileCoordinator::addFilePresenter(&manager()); });
    ASSERT_TRUE(writeFile(note) && QDir().mkpath(known));
    ASSERT_TRUE(backend->addPlaceholder(arriving));
    // The loop learns which subjects exist when it starts; Chemistry arrives after.
    manager().startUpdateLoop(0);
    manager().stopUpdateLoop();
    ASSERT_TRUE(QDir().mkpath(fresh) && writeFile(fresh + "/a.memo"));

    for (const QString &path : {note, arriving, gone, known, fresh, removed})
        manager().scheduleUpdateFor(path);
    ASSERT_TRUE(loopDelivers({"updateFor " + note, "reloadProj", "updateFor " + known, "reload"}));
    const QStringList calls = subjects.calls();
    EXPECT_FALSE(calls.contains("updateFor " + arriving)) << "not downloaded yet: not reported";
    EXPECT_FALSE(calls.contains("updateFor " + fresh)) << "a new subject is listed, not updated";
    EXPECT_EQ(calls.count("reload"), 2) << calls.join(", ").toStdString(); // Chemistry came, History went
    EXPECT_EQ(calls.count("reloadProj"), 1);

    // Once downloaded, the arrival reaches the list under its own name.
    ASSERT_TRUE(backend->finishDownload(arriving, "tar"));
    manager().scheduleUpdateFor(CloudBackend::placeholderPathForItem(arriving));
    EXPECT_TRUE(loopDelivers({"updateFor " + arriving}));
}

TEST_F(iCloudManagerSyncTest, StoppingTheLoopEndsItsThreadAtOnce)
{
    manager().startUpdateLoop(3000);
    EXPECT_TRUE(manager().isUpdateLoopRunning());
    QElapsedTimer timer;
    timer.start();
    manager().stopUpdateLoop();
    EXPECT_FALSE(manager().isUpdateLoopRunning());
    // The first pause is three seconds; a stop does not sit it out.
    EXPECT_LT(timer.elapsed(), 2500);
}

TEST_F(iCloudManagerSyncTest, MissingSummaryIsLookedForAfterFifteenThenThreeHundredSeconds)
{
    const QString note = docs + "/Week 1.tonequill";
    ASSERT_TRUE(writeFile(note));
    manager().updateNoteListFor(note);
    EXPECT_EQ(clock->pending(), std::vector<double>{15.0});
    EXPECT_EQ(manager().updateCountFor(note), 1);
    clock->advance(15.0);
    EXPECT_EQ(manager().queuedUpdates(), QStringList{note});

    manager().updateNoteListFor(note);
    EXPECT_EQ(clock->pending(), std::vector<double>{300.0});
    clock->advance(300.0);
    manager().updateNoteListFor(note);
    EXPECT_EQ(clock->pending(), std::vector<double>{300.0});
    EXPECT_EQ(manager().updateCountFor(note), 3);

    // The summary arrives: the count starts again and nothing more waits.
    clock->advance(300.0);
    store().setObjectForKey(QVariantMap{{"title", "Week 1"}, {"xmlFileName", "ABC.xml"}}, "Week 1.tonequill");
    manager().updateNoteListFor(note);
    EXPECT_EQ(manager().updateCountFor(note), 0);
    EXPECT_TRUE(clock->pending().empty());

    // Only notes are looked up.
    ASSERT_TRUE(writeFile(docs + "/a.txt"));
    manager().updateNoteListFor(docs + "/a.txt");
    EXPECT_TRUE(clock->pending().empty());
}

TEST_F(iCloudManagerSyncTest, StoreChangesFromAnotherMachineQueueTheirNotes)
{
    const QString name65 = "Lectures;" + QString(46, 'z') + ".tonequill";
    QDir(docs).mkpath("Lectures");
    ASSERT_TRUE(writeFile(docs + "/Lectures/Week 1.tonequill"));
    ASSERT_TRUE(store().synchronize());

    // Another machine's copy of the store replaces the file: one summary changed, one under a
    // hashed key appeared, one removed key, and a key that names no note.
    UbiquitousKeyValueStore other(store().filePath());
    other.setObjectForKey(QVariantMap{{"title", "Week 1"}}, "Lectures;Week 1.tonequill");
    other.setObjectForKey(QVariantMap{{"title", "Long"}, {"hash_key", name65}},
                          iCloudManager::ubiquitousKey(name65));
    other.setObjectForKey(QVariantMap{{"title", "x"}}, "Settings");
    ASSERT_TRUE(other.synchronize());
    manager().presentedSubitemDidChangeAtPath(store().filePath());
    EXPECT_EQ(manager().queuedUpdates(),
              QStringList({docs + "/Lectures/Week 1.tonequill",
                           docs + "/Lectures/" + QString(46, 'z') + ".tonequill"}));
    EXPECT_TRUE(clock->pending().empty()) << "values that are there need no second look";
    drainQueue();

    // The summary goes away: the note is looked at now and once more 15 s later.
    other.removeObjectForKey("Lectures;Week 1.tonequill");
    ASSERT_TRUE(other.synchronize());
    manager().presentedSubitemDidChangeAtPath(store().filePath());
    EXPECT_EQ(manager().queuedUpdates(), QStringList{docs + "/Lectures/Week 1.tonequill"});
    EXPECT_EQ(clock->pending(), std::vector<double>{15.0});
    drainQueue();
    clock->advance(15.0);
    EXPECT_EQ(manager().queuedUpdates(), QStringList{docs + "/Lectures/Week 1.tonequill"});
}

TEST_F(iCloudManagerSyncTest, StartUpDropsValuesThatAreNotNoteSummaries)
{
    store().setObjectForKey(QString("old text"), "Text.tonequill");
    store().setObjectForKey(QVariantMap{{"RTFData", QByteArray("{\\rtf1}")}}, "Rich.tonequill");
    store().setObjectForKey(QVariantMap{{"title", "Kept"}}, "Kept.tonequill");
    ASSERT_TRUE(store().synchronize());
    manager().cleanKeyValueStore();
    EXPECT_FALSE(store().objectForKey("Text.tonequill").isValid());
    EXPECT_FALSE(store().objectForKey("Rich.tonequill").isValid());
    EXPECT_EQ(store().dictionaryForKey("Kept.tonequill").value("title"), "Kept");
}

} // namespace
