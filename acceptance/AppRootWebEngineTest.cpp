// The application run as root with the web engine's sandbox left on: the engine would end the
// whole process as it starts, so a web note and an ePub book are refused with an alert that says
// why, and the notes already open stay as they were. The run is a child process of this test
// program with the sandbox switches taken out of its environment; a user who is not root stands
// for root there through the test hook.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "WebEngineStartup.h"
#include "WebRefusal.h"

#include <QProcess>
#include <QScopeGuard>

using namespace AppTest;

namespace {

using AppRootWebEngineTest = AppFixture;

bool saysRootCannotShowWebPages(const QStringList &messages)
{
    for (const QString &message : messages)
        if (message.contains(QStringLiteral("cannot be shown while Tonequill runs as root")))
            return true;
    return false;
}

} // namespace

TEST_F(AppRootWebEngineTest, AsRootAWebNoteAndABookAreRefusedWithAMessageAndOpenNotesStay)
{
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    env.insert(QString::fromLatin1(RootVariable), root);
    env.insert(QStringLiteral("TQ_ACCEPTANCE_CHILD"), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AppRootWebEngineTest.DISABLED_WebNoteAndBookAsRoot"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 180000);
    if (!finished)
        child.kill();
    child.waitForFinished(5000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << "exit code " << child.exitCode() << "\n"
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST_F(AppRootWebEngineTest, DISABLED_WebNoteAndBookAsRoot)
{
    ASSERT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    if (::geteuid() != 0)
        WebEngineStartup::setRunsAsRootForTesting([] { return true; });
    const auto restore = qScopeGuard([] { WebEngineStartup::setRunsAsRootForTesting({}); });
    Alerts alerts;

    // A note with typing in it, open before.
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    acceptance::typeIntoNote(windowOf(note), QStringLiteral("Photosynthesis"));
    ASSERT_NO_FATAL_FAILURE(expectWebNoteAndBookRefused(note, alerts, saysRootCannotShowWebPages));

    // The note keeps its text.
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Photosynthesis")));
}
