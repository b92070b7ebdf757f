// The application on a Wayland desktop of its own (a headless compositor started here), on Qt's
// Wayland platform rather than through the X11 compatibility server.
#include "AppTestSupport.h"
#include "WaylandSession.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// Runs one test of this suite in a process of its own on the session's Wayland platform. The
// platform is named without a fallback, so a child that could not use it does not start at all.
struct ChildRun
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

ChildRun runOnWayland(const WaylandSession &session, const QString &test)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QString::fromLatin1(AppTest::RootVariable));
    for (const QString &entry : session.clientEnvironment()) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(eq), entry.mid(eq + 1));
    }
    environment.insert(QStringLiteral("TQ_ACCEPTANCE_CHILD"), QStringLiteral("1"));
    // The child makes its private folders under this one; its sockets' paths must stay short.
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ChildRun run;
    run.finished = child.waitForStarted(20000) &&
                   QTest::qWaitFor([&child] { return child.state() == QProcess::NotRunning; }, 240000);
    if (!run.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromLocal8Bit(child.readAll());
    return run;
}

} // namespace

TEST(AppWaylandTest, MainRoadRunsOnTheWaylandPlatform)
{
    WaylandSession session;
    if (!session.start())
        GTEST_SKIP() << "no Wayland session on this machine: " << session.error().toStdString();

    const ChildRun run =
        runOnWayland(session, QStringLiteral("MainRoadTest.FirstNoteRecordedSavedReopenedAndRestored"));
    EXPECT_TRUE(run.finished) << "the main road did not end on Wayland";
    EXPECT_EQ(run.exitCode, 0) << run.output.right(6000).toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test")))
        << run.output.right(3000).toStdString();
}
