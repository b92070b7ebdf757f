#include "ClassListCloudUpdates.h"

#include "ClassList.h"
#include "OrganizerTestSupport.h"
#include "iCloudManager.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

QStringList rowPaths(const ClassList &list)
{
    QStringList paths;
    for (const SubjectRecord &r : list.classes())
        paths << r.path;
    return paths;
}

TEST(ClassListCloudUpdatesTest, ChangesFromTheLoopReachTheListAndItsOpenPane)
{
    OrganizerHome home;
    const QString bio = home.root + "/Bio.syllabind";
    ASSERT_TRUE(QDir().mkpath(bio));
    QFile note(bio + "/Week 1.tonequill");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly) && note.write("x") == 1);
    note.close();
    ClassList list(home.docs, home.defaults.get());
    list.setProjPath(bio);
    ClassListCloudUpdates updates([&] { return &list; });
    iCloudManager &manager = iCloudManager::theManager();
    manager.setUpdateTarget(&updates);
    manager.startUpdateLoop(0);
    manager.stopUpdateLoop(); // the loop knows the subjects there are now

    // Another machine adds a subject and changes and removes notes of the open one.
    ASSERT_TRUE(QDir().mkpath(home.root + "/Chem.syllabind"));
    QSignalSpy reloaded(&list, &ClassList::reloaded);
    QSignalSpy paneReloads(&list, &ClassList::projReloadRequested);
    manager.scheduleUpdateFor(home.root + "/Chem.syllabind");
    manager.scheduleUpdateFor(bio + "/Week 1.tonequill");
    manager.scheduleUpdateFor(bio + "/Week 2.tonequill");
    manager.startUpdateLoop(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reloaded.isEmpty() && paneReloads.size() >= 2; }, 60000));
    manager.stopUpdateLoop();
    manager.setUpdateTarget(nullptr);
    EXPECT_TRUE(rowPaths(list).contains(home.root + "/Chem.syllabind"));
    for (const QList<QVariant> &args : paneReloads)
        EXPECT_EQ(args.at(0).toString(), bio);
}

TEST(ClassListCloudUpdatesTest, TheLoopNeverWaitsForTheMainThread)
{
    OrganizerHome home;
    ClassList list(home.docs, home.defaults.get());
    ClassListCloudUpdates updates([&] { return &list; });
    ASSERT_TRUE(QDir().mkpath(home.root + "/Chem.syllabind"));
    QSignalSpy reloaded(&list, &ClassList::reloaded);

    // The loop's side, while the main thread runs no events (as when it waits for the loop to
    // stop at quit): each call must return at once.
    std::atomic<bool> returned{false};
    std::thread loopSide([&] {
        updates.reload();
        updates.reloadProj();
        updates.updateFor(home.root + "/Chem.syllabind");
        returned = true;
    });
    QDeadlineTimer deadline(5000);
    while (!returned && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    EXPECT_TRUE(returned);
    if (!returned)
        QCoreApplication::processEvents(); // let a waiting loop side go, so the test can end
    loopSide.join();

    // The work itself happens on the main thread afterwards.
    EXPECT_TRUE(reloaded.isEmpty());
    EXPECT_TRUE(reloaded.wait(60000));
    EXPECT_TRUE(rowPaths(list).contains(home.root + "/Chem.syllabind"));
}

} // namespace
