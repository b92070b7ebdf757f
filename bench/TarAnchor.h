#pragma once
// The anchor of the save benchmarks: GNU tar writing a note's folder into one archive, which is then
// synced, as our saves sync what they write. Runs the installed tar and sync programs.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <benchmark/benchmark.h>

namespace benchanchor {

// One timed run per iteration; the archive is removed at the end.
inline void tarAndSync(benchmark::State &state, const QString &folder, const QString &archive)
{
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    const QString sync = QStandardPaths::findExecutable(QStringLiteral("sync"));
    if (tar.isEmpty() || sync.isEmpty()) {
        state.SkipWithError("tar or sync is not installed");
        return;
    }
    state.SetLabel("GNU tar + sync");
    for (auto _ : state) {
        QProcess tarProcess;
        tarProcess.start(tar,
                         {QStringLiteral("-cf"), archive, QStringLiteral("-C"), folder, QStringLiteral(".")});
        if (!tarProcess.waitForFinished(600000) || tarProcess.exitStatus() != QProcess::NormalExit ||
            tarProcess.exitCode() != 0) {
            state.SkipWithError("tar failed");
            break;
        }
        QProcess syncProcess;
        syncProcess.start(sync, {archive});
        if (!syncProcess.waitForFinished(600000) || syncProcess.exitCode() != 0) {
            state.SkipWithError("sync failed");
            break;
        }
    }
    QFile::remove(archive);
}

} // namespace benchanchor
