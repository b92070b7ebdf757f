// Other machines' changes to the shared folder reach the running application's subject list from
// the container's update loop, and quitting ends that loop's thread.
#include "AppTestSupport.h"
#include "CloudBackend.h"
#include "iCloudManager.h"

#include <QTemporaryDir>

using namespace AppTest;

namespace {

using AppCloudLoopTest = AppFixture;

bool listed(const QString &path)
{
    for (const SubjectRecord &record : ClassList::theClassList().classes())
        if (record.path == path)
            return true;
    return false;
}

} // namespace

TEST_F(AppCloudLoopTest, ASubjectFromAnotherMachineIsListedAndQuittingStopsTheLoop)
{
    iCloudManager &manager = iCloudManager::theManager();
    ASSERT_TRUE(manager.isUpdateLoopRunning()) << "the launch starts the loop";

    QTemporaryDir container;
    ASSERT_TRUE(container.isValid());
    const QString root = QFileInfo(container.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root).mkpath("Documents"));
    CloudBackend::setCurrent(std::make_unique<SimulatedCloudBackend>(root));

    // The sync tool brings a subject made on another machine.
    const QString chemistry = root + "/Chemistry.syllabind";
    ASSERT_TRUE(QDir().mkpath(chemistry));
    manager.scheduleUpdateFor(chemistry);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed(chemistry); }, 60000));

    ASSERT_TRUE(clickMenuItem(subjectList().window(), QStringLiteral("terminate:")));
    EXPECT_FALSE(manager.isUpdateLoopRunning());
    CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
}
