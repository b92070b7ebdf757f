// The leak check of the sanitizer runs (tools/sanitize.sh): a leak made by our own code fails the run
// whatever tools/lsan-suppressions.txt names, and a leak inside a module that was unloaded before the
// check is named by that module, so that a suppression naming it matches. Each case runs one child
// test of this program in a process of its own, with the sanitizers' settings of the run, the
// suppression file plus the case's own lines, and the library that keeps modules loaded preloaded.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

// Holds each block for a moment, so the compiler keeps the allocation; cleared at once.
void *volatile held = nullptr;

struct PlantedRecord
{
    char text[96];
    double time;
};

__attribute__((noinline)) void leakFromOurCode()
{
    held = new PlantedRecord{};
    held = nullptr;
}

__attribute__((noinline)) void leakFromOurSlot()
{
    held = new PlantedRecord{};
    held = nullptr;
}

// Loads the leaking module, lets it leak once and unloads it, as a system library's plugin is
// handled around its one-time setup.
bool leakInsideAnUnloadedModule()
{
    void *module = dlopen(TQ_LEAKING_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return false;
    auto leak = reinterpret_cast<void (*)()>(dlsym(module, "tqLeakInsideTheModule"));
    if (leak)
        leak();
    dlclose(module);
    return leak != nullptr;
}

struct ChildRun
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Runs `test` of this program in a child whose suppression file is ours followed by `extraLines`.
ChildRun runChild(const QString &test, const QByteArray &extraLines)
{
    static QTemporaryDir folder;
    const QString suppressions = folder.filePath(QStringLiteral("suppressions-%1.txt").arg(test));
    QFile ours(QStringLiteral(TQ_LEAK_SUPPRESSIONS));
    QFile combined(suppressions);
    if (!ours.open(QIODevice::ReadOnly) || !combined.open(QIODevice::WriteOnly))
        return {};
    combined.write(ours.readAll() + "\n" + extraLines);
    combined.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       QStringLiteral("suppressions=%1:print_suppressions=0").arg(suppressions));
    const QString keep = QStringLiteral(TQ_KEEP_MODULES_LOADED);
    const QString preload = environment.value(QStringLiteral("LD_PRELOAD"));
    if (!preload.split(QRegularExpression(QStringLiteral("[ :]")), Qt::SkipEmptyParts).contains(keep))
        environment.insert(QStringLiteral("LD_PRELOAD"),
                           preload.isEmpty() ? keep : preload + QLatin1Char(':') + keep);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LeakCheckTest.DISABLED_") + test,
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ChildRun run;
    run.finished = child.waitForStarted(20000) &&
                   QTest::qWaitFor([&child] { return child.state() == QProcess::NotRunning; }, 120000);
    if (!run.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromLocal8Bit(child.readAll());
    return run;
}

constexpr const char *kLeakReport = "ERROR: LeakSanitizer: detected memory leaks";

} // namespace

// The leaking module, suppressed by its name, and the run passes: its leak carries the module's name
// although the module was unloaded before the check.
TEST(LeakCheckTest, LeakInsideAnUnloadedModuleIsSuppressedByTheModulesName)
{
    const ChildRun run = runChild(QStringLiteral("UnloadedModuleLeaks"), "leak:libtq_leaking_module.so\n");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QLatin1String(kLeakReport))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

// Not suppressed, the same leak fails the run, and its report names the function inside the module
// (an unloaded module's frames have no name at all).
TEST(LeakCheckTest, LeakInsideAnUnloadedModuleIsReportedWithItsName)
{
    const ChildRun run = runChild(QStringLiteral("UnloadedModuleLeaks"), {});
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String(kLeakReport))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("in tqLeakInsideTheModule"))) << run.output.toStdString();
}

// Leaks of our own, made directly and in a slot the event loop calls, fail the run under every
// suppression of the file, while the module's leak beside them is suppressed by name.
TEST(LeakCheckTest, LeaksOfOurOwnFailTheRun)
{
    const ChildRun run = runChild(QStringLiteral("OurCodeLeaks"), "leak:libtq_leaking_module.so\n");
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String(kLeakReport))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("leakFromOurCode"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("leakFromOurSlot"))) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QLatin1String("tqLeakInsideTheModule"))) << run.output.toStdString();
}

// The children: each passes as a test; the leak check at the end of the process gives the verdict.
TEST(LeakCheckTest, DISABLED_UnloadedModuleLeaks)
{
    ASSERT_TRUE(leakInsideAnUnloadedModule()) << dlerror();
}

TEST(LeakCheckTest, DISABLED_OurCodeLeaks)
{
    ASSERT_TRUE(leakInsideAnUnloadedModule()) << dlerror();
    leakFromOurCode();
    bool called = false;
    QTimer::singleShot(0, qApp, [&called] {
        leakFromOurSlot();
        called = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&called] { return called; }));
}
