// The FFmpeg libraries load on their first call (cmake/LazyFfmpeg.cmake). Each case starts
// lazy_ffmpeg_probe, so that the first call really is the process's first.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct ProbeRun
{
    int exitCode = -1;
    QString errors;
};

ProbeRun runProbe(const QString &mode)
{
    QProcess probe;
    probe.start(QStringLiteral(TONEQUILL_LAZY_FFMPEG_PROBE), {mode});
    ProbeRun run;
    if (!probe.waitForFinished(120000) || probe.exitStatus() != QProcess::NormalExit) {
        run.errors = QStringLiteral("the probe did not finish: ") + probe.errorString() +
                     QString::fromLocal8Bit(probe.readAllStandardError());
        return run;
    }
    run.exitCode = probe.exitCode();
    run.errors = QString::fromLocal8Bit(probe.readAllStandardError());
    return run;
}

class LazyFfmpegTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if !TONEQUILL_LAZY_FFMPEG
        GTEST_SKIP() << "FFmpeg is linked normally in this build";
#endif
    }
};

TEST_F(LazyFfmpegTest, LibrariesAreMappedOnlyFromTheFirstCall)
{
    const ProbeRun run = runProbe(QStringLiteral("first-call"));
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
}

TEST_F(LazyFfmpegTest, ThreadsMeetingAtTheFirstCallAllGetTheRightAnswers)
{
    // A race shows only sometimes, so the meeting is repeated in a few fresh processes.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const ProbeRun run = runProbe(QStringLiteral("threads"));
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    }
}

} // namespace
