// Launching the application: the work it does before its event loop starts, and so before its
// first window can show (the subject list comes with the reopening timer after that). The figure
// is the one the application measures and logs itself; each launch runs offscreen in a private
// home, which the first launch sets up (folders, first subject) and the measured ones reuse.
// Also: three launches started at once, timed until the two that hand over to the third have
// ended (goal: well under a second, the running one still starting).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

QProcessEnvironment privateEnvironment(const QString &home)
{
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

std::optional<double> launchOnce(const QString &home, QString *why)
{
    QProcessEnvironment environment = privateEnvironment(home);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tonequill.shell.info=true"));
    // Quits through the ordinary Quit path long before the reopening timer.
    environment.insert(QStringLiteral("TONEQUILL_QUIT_AFTER_MS"), QStringLiteral("1"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(TONEQUILL_APP), {});
    if (!app.waitForFinished(60000)) {
        app.kill();
        app.waitForFinished();
        *why = QStringLiteral("the application did not quit");
        return std::nullopt;
    }
    const QString output = QString::fromUtf8(app.readAll());
    static const QRegularExpression line(QStringLiteral("launch work before the event loop: ([0-9.]+) ms"));
    const QRegularExpressionMatch match = line.match(output);
    if (!match.hasMatch()) {
        *why = QStringLiteral("no launch figure in: ") + output.right(400);
        return std::nullopt;
    }
    return match.captured(1).toDouble();
}

void BM_LaunchBeforeFirstWindow(benchmark::State &state)
{
    QTemporaryDir home;
    QString why;
    static std::string message; // the benchmark library keeps the pointer
    if (!launchOnce(home.path(), &why)) {
        message = why.toStdString();
        state.SkipWithError(message.c_str());
        return;
    }
    for (auto _ : state) {
        const std::optional<double> ms = launchOnce(home.path(), &why);
        if (!ms) {
            message = why.toStdString();
            state.SkipWithError(message.c_str());
            break;
        }
        state.SetIterationTime(*ms / 1000.0);
    }
}

BENCHMARK(BM_LaunchBeforeFirstWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Three launches at once in a fresh home: milliseconds until two of them have ended. The one
// left is killed.
std::optional<double> threeLaunchesOnce(QString *why)
{
    QTemporaryDir home;
    const QProcessEnvironment environment = privateEnvironment(home.path());
    std::vector<std::unique_ptr<QProcess>> launches;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i) {
        launches.push_back(std::make_unique<QProcess>());
        launches.back()->setProcessEnvironment(environment);
        launches.back()->start(QStringLiteral(TONEQUILL_APP), QStringList());
    }
    std::optional<double> ms;
    while (!ms && clock.elapsed() < 60000) {
        int ended = 0;
        for (const auto &launch : launches) {
            launch->waitForFinished(1); // notices an end
            ended += launch->state() == QProcess::NotRunning ? 1 : 0;
        }
        if (ended >= 2)
            ms = double(clock.nsecsElapsed()) / 1e6;
    }
    for (const auto &launch : launches) {
        launch->kill();
        launch->waitForFinished();
    }
    if (!ms)
        *why = QStringLiteral("the later launches did not end");
    return ms;
}

void BM_ThreeLaunchesTogetherUntilTwoHaveHandedOver(benchmark::State &state)
{
    QString why;
    static std::string message;
    for (auto _ : state) {
        const std::optional<double> ms = threeLaunchesOnce(&why);
        if (!ms) {
            message = why.toStdString();
            state.SkipWithError(message.c_str());
            break;
        }
        state.SetIterationTime(*ms / 1000.0);
    }
}

BENCHMARK(BM_ThreeLaunchesTogetherUntilTwoHaveHandedOver)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
