// Export of a video note's takes as one movie: two 720p takes of five minutes each (ten minutes in
// all) joined and re-encoded by VideoExporter, beside the ffmpeg command doing the same re-encode
// (concatenation, H.264 at the same rate factor and preset, AAC stereo at 44.1 kHz and 128 kbit/s).
// TONEQUILL_BENCH_VIDEO_SECONDS sets the length of each take for a quicker run.
#include "VideoExporter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// An unset or non-integer variable leaves ok false, and zero or a negative number fails the second
// test, so each of these gives 300 seconds. A value of 20 makes two takes of 20 seconds, hence an
// export of 40.
int takeSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TONEQUILL_BENCH_VIDEO_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 300;
}

// Searches PATH on each call. The result is empty when there is no such executable, which takes()
// turns into an empty list.
QString ffmpeg()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Created on first use and removed with its contents when the process ends normally. The takes and
// both output movies go here, so the paths in takes() stay valid for the whole run.
QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Two takes of moving test pictures with a tone, made once by the ffmpeg command; empty without it.
const QStringList &takes()
{
    // The lambda runs on the first call and its result is kept, even an empty one: a failed
    // preparation is not tried again.
    static const QStringList list = [] {
        QStringList made;
        if (ffmpeg().isEmpty())
            return made;
        for (const char *name : {"take1.mov", "take2.mov"}) {
            const QString path = folder().filePath(QString::fromLatin1(name));
            QProcess p;
            // Both lavfi sources are endless, so -t is what ends a take; at 30 frames a second the
            // default 300 seconds come to 9,000 frames.
            p.start(ffmpeg(), {QStringLiteral("-v"),
                               QStringLiteral("error"),
                               QStringLiteral("-y"),
                               QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=1280x720:rate=30"),
                               QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:sample_rate=48000"),
                               QStringLiteral("-t"),
                               QString::number(takeSeconds()),
                               QStringLiteral("-c:v"),
                               QStringLiteral("libx264"),
                               QStringLiteral("-preset"),
                               QStringLiteral("ultrafast"),
                               QStringLiteral("-c:a"),
                               QStringLiteral("aac"),
                               path});
            // The -1 lifts QProcess's default limit of 30 seconds, which a long encode can exceed.
            // One failed take drops the whole list, so callers get two paths or none, and the
            // anchor can index 0 and 1 after a check for empty.
            if (!p.waitForFinished(-1) || p.exitCode() != 0)
                return QStringList();
            made.append(path);
        }
        return made;
    }();
    return list;
}

void BM_ExportTenMinutesOf720p(benchmark::State &state)
{
    // This check stands before the timed loop, so making the takes would not count towards the
    // export's time.
    if (takes().isEmpty()) {
        state.SkipWithError("the ffmpeg command is needed to make the takes");
        return;
    }
    for (auto _ : state) {
        VideoExporter exporter(takes(), folder().filePath(QStringLiteral("export.mov")));
        QEventLoop loop;
        bool ok = false;
        // The loop is the context object of the connection. It is declared after the exporter and
        // so destroyed before it, which cuts the connection before the exporter's destructor runs.
        QObject::connect(&exporter, &VideoExporter::finished, &loop, [&](bool done) {
            ok = done;
            loop.quit();
        });
        exporter.start();
        loop.exec();
        // Without this a failed export would be reported as a very fast one.
        if (!ok) {
            state.SkipWithError("the export failed");
            return;
        }
    }
}
// The benchmark library times CPU use of the calling thread by default, which misses work done on
// other threads or in child processes; real time covers the whole wait. The fixed count stops the
// library from choosing its own number of repeats.
BENCHMARK(BM_ExportTenMinutesOf720p)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The anchor: the ffmpeg command joining and re-encoding the same takes with the same settings.
void Anchor_ExportTenMinutesOf720p(benchmark::State &state)
{
    if (takes().isEmpty()) {
        state.SkipWithError("the ffmpeg command is needed to make the takes");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        // The concat filter wants its inputs segment by segment, video before audio: n=2 takes,
        // each with v=1 and a=1 stream, joined into [v] and [a], which -map then selects. Starting
        // the process is part of the measured time.
        p.start(ffmpeg(), {QStringLiteral("-v"),
                           QStringLiteral("error"),
                           QStringLiteral("-y"),
                           QStringLiteral("-i"),
                           takes()[0],
                           QStringLiteral("-i"),
                           takes()[1],
                           QStringLiteral("-filter_complex"),
                           QStringLiteral("[0:v][0:a][1:v][1:a]concat=n=2:v=1:a=1[v][a]"),
                           QStringLiteral("-map"),
                           QStringLiteral("[v]"),
                           QStringLiteral("-map"),
                           QStringLiteral("[a]"),
                           QStringLiteral("-c:v"),
                           QStringLiteral("libx264"),
                           QStringLiteral("-preset"),
                           QStringLiteral("medium"),
                           QStringLiteral("-crf"),
                           QStringLiteral("20"),
                           QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p"),
                           QStringLiteral("-c:a"),
                           QStringLiteral("aac"),
                           QStringLiteral("-b:a"),
                           QStringLiteral("128k"),
                           QStringLiteral("-ar"),
                           QStringLiteral("44100"),
                           QStringLiteral("-ac"),
                           QStringLiteral("2"),
                           QStringLiteral("-movflags"),
                           QStringLiteral("+faststart"),
                           folder().filePath(QStringLiteral("anchor.mov"))});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("the ffmpeg command failed");
            return;
        }
    }
}
// The encoding happens in a child process, so this process's CPU time would show next to nothing.
// The units and count match those of the export above, so the two rows compare directly.
BENCHMARK(Anchor_ExportTenMinutesOf720p)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // QEventLoop and QProcess need an application object, so it comes before takes() and the
    // benchmarks.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Makes the takes ahead of the first benchmark. The result is not looked at here: each
    // benchmark checks for an empty list and reports it as skipped.
    takes();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
