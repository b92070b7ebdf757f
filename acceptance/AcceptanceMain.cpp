// Entry of the acceptance suite: the application object main() makes, started once per process the
// way main() starts it, in a home of its own (or, for a second launch, the one a parent run hands
// over), with the test audio device standing for the microphone and the speakers.
#include "AppTestSupport.h"
#include "AudioQueueTestDevice.h"
#include "AudioSinkRanks.h"
#include "ProcessEnd.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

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
        ASSERT_TRUE(finished.wait(60000));
    }
};

// Each test is one launch of the application (some end with a quit). Asked for everything at
// once, this program runs every test in a process of its own, as ctest does, and reports them.
bool wantsEveryTestApart(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty(AppTest::RootVariable) ||
        qEnvironmentVariableIsSet("TQ_ACCEPTANCE_CHILD"))
        return false;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--gtest_"))
            return false;
    return true;
}

int runEveryTestApart(const char *program)
{
    QStringList names;
    const ::testing::UnitTest &tests = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < tests.total_test_suite_count(); ++s) {
        const ::testing::TestSuite &suite = *tests.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const QString name = QString::fromLatin1(suite.GetTestInfo(t)->name());
            if (!name.startsWith(QLatin1String("DISABLED_")))
                names << QString::fromLatin1(suite.name()) + QLatin1Char('.') + name;
        }
    }
    QStringList failed;
    for (const QString &name : std::as_const(names)) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TQ_ACCEPTANCE_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QString::fromLocal8Bit(program), {QStringLiteral("--gtest_filter=") + name});
        const bool passed = child.waitForStarted() && child.waitForFinished(300000) &&
                            child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        if (!passed)
            failed << name;
    }
    std::printf("\n%lld tests, each in its own launch: %lld failed\n", qlonglong(names.size()),
                qlonglong(failed.size()));
    for (const QString &name : std::as_const(failed))
        std::printf("  FAILED %s\n", qPrintable(name));
    return failed.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Read before the test framework takes its own options out of the command line.
    const bool everyTestApart = wantsEveryTestApart(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (everyTestApart)
        return runEveryTestApart(argv[0]);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    skipSharedAudioServerSinks();
    // Home, settings, per-user data, the temporary folder and the single-instance lock and socket
    // (under the runtime folder) are this process's own, so nothing is shared with a running
    // Tonequill or another test.
    const QString handedOver = qEnvironmentVariable(AppTest::RootVariable);
    const QString root = handedOver.isEmpty() ? AppTest::makePrivateRoot() : handedOver;
    if (root.isEmpty())
        return 2;
    AppTest::privateRoot() = root;
    AppTest::usePrivateFolders(root);

    int result = 0;
    {
        // While it exists every audio queue records from and plays into it: a steady tone stands
        // for the lecturer. A child run on a desktop of a test's own records from and plays into
        // that desktop's sound server instead.
        std::optional<AudioQueueTestDevice> audio;
        if (!qEnvironmentVariableIsSet(AppTest::SoundServerVariable)) {
            audio.emplace();
            audio->setInput(AppTest::toneSamples(1.0), true, 16000, true);
            audio->setOutputRealTime(true);
        }
        AppMain app(argc, argv);
        ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
        result = RUN_ALL_TESTS();
    }
    if (handedOver.isEmpty())
        QDir(root).removeRecursively();
    // The application is gone and its notes are saved; the libraries' teardown is skipped (see
    // ProcessEnd.h), as the real program's main() does.
    endProcess(result);
}
