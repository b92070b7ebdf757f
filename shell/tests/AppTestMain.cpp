// Entry of the tests that drive the whole application: the application object main() makes,
// started once per process the way main() starts it, in a home of its own.
#include "AppTestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Starts the application before the first test (not when only the tests are listed) and waits
// for the reopening that follows the launch.
class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        AppMain *app = AppTest::app();
        ASSERT_TRUE(app->start()) << "another instance answered on this program's private socket";
        QSignalSpy finished(app->delegate(), &AppDelegate::launchFinished);
        ASSERT_TRUE(finished.wait(10000));
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Home, settings, per-user data and the single-instance socket (under the temporary folder)
    // are this process's own, so nothing is shared with a running Tonequill or another test.
    const QString root = AppTest::makePrivateRoot();
    if (root.isEmpty())
        return 2;
    AppTest::privateRoot() = root;
    AppTest::usePrivateFolders(root);

    int result = 0;
    {
        AppMain app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
        result = RUN_ALL_TESTS();
    }
    QDir(root).removeRecursively();
    return result;
}
