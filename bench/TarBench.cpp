// Saving a note that holds three hours of recordings (about 92 MB of IMA4 at 16 kHz): the first save
// writes everything, a save after changing only the property list must write only what follows the
// recordings. "bytes_written" is what the process handed to write(2) per save.
#include "TarAnchor.h"
#include "TarLibrary.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

// One hour of IMA4 at 16 kHz mono: 34-byte packets of 64 frames.
constexpr qint64 kRecordingBytes = Q_INT64_C(16000) * 3600 / 64 * 34;
constexpr int kRecordings = 3;

// Reads the running total the kernel keeps for this process, so a caller takes it before and after
// a save and subtracts. The total counts bytes passed to write calls, whether or not they have
// reached the disk. Gives -1 if the file cannot be opened or has no such line.
qint64 bytesWrittenByProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

QString uuidName(const char *extension)
{
    // A fresh UUID per call keeps the recordings from overwriting one another in the folder.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1String(extension);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure. The file is closed on return, so its bytes are already in
    // the process's total when a benchmark reads it next.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The text grows only with the digits of the revision: going from 9 to 10 adds one byte.
QByteArray propertyList(int revision)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<plist version=\"1.0\">\n<dict>\n\t<key>revision</key>\n\t<integer>") +
           QByteArray::number(revision) + QByteArrayLiteral("</integer>\n</dict>\n</plist>\n");
}

// A note's working folder under /tmp, removed with the object.
struct NoteFolder
{
    NoteFolder()
    {
        folder = dir.filePath(QStringLiteral("work"));
        // The archive lies beside the packed folder, not in it, so a save never packs its own
        // output.
        archive = dir.filePath(QStringLiteral("bench.tonequill"));
        QDir().mkpath(folder);
        // The fixed seed gives the same bytes on every run, while the generator running on across
        // the loop makes the three recordings differ.
        std::mt19937_64 generator(42);
        QByteArray recording(kRecordingBytes, Qt::Uninitialized);
        for (int r = 0; r < kRecordings; ++r) {
            auto *words = reinterpret_cast<quint64 *>(recording.data());
            // The size divides evenly by 8 (3,825,000 words), so the loop fills the whole
            // uninitialized buffer.
            for (qint64 i = 0; i < kRecordingBytes / 8; ++i)
                words[i] = generator();
            // After one failure the remaining files are not written, and ok stays false.
            ok = ok && writeFile(folder + QLatin1Char('/') + uuidName(".caf"), recording);
        }
        xml = folder + QLatin1Char('/') + uuidName(".xml");
        ok = ok && writeFile(xml, propertyList(0));
        ok = ok && writeFile(folder + QStringLiteral("/TXT.rtf"), QByteArrayLiteral("{\\rtf1\\ansi note}"));
    }

    QTemporaryDir dir{QStringLiteral("/tmp/tar_bench-XXXXXX")};
    QString folder;
    QString archive;
    QString xml;
    // Initialized after dir, which is declared above it, and before the constructor's body, which
    // can only turn it false.
    bool ok = dir.isValid();
};

std::unique_ptr<NoteFolder> g_note;

// The folder is made on first use and shared by all the benchmarks here. If making it failed, each
// caller gets null with its state already marked as skipped.
NoteFolder *note(benchmark::State &state)
{
    if (!g_note)
        g_note = std::make_unique<NoteFolder>();
    if (!g_note->ok)
        state.SkipWithError("could not create the note folder");
    return g_note->ok ? g_note.get() : nullptr;
}

void BM_FirstSave(benchmark::State &state)
{
    NoteFolder *n = note(state);
    if (!n)
        return;
    qint64 written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without an archive to build on, every iteration is a first save.
        QFile::remove(n->archive);
        state.ResumeTiming();
        const qint64 before = bytesWrittenByProcess();
        if (!TarLibrary::tarFolderTo(n->folder, n->archive)) {
            state.SkipWithError("save failed");
            break;
        }
        written += bytesWrittenByProcess() - before;
    }
    state.counters["bytes_written"] = benchmark::Counter(double(written), benchmark::Counter::kAvgIterations);
}

void BM_SaveAfterPropertyListChange(benchmark::State &state)
{
    NoteFolder *n = note(state);
    if (!n)
        return;
    // Untimed, and needed even if another benchmark has saved before: run alone through a filter,
    // this one would otherwise time a full save in its first iteration.
    if (!TarLibrary::tarFolderTo(n->folder, n->archive)) {
        state.SkipWithError("first save failed");
        return;
    }
    int revision = 0;
    qint64 written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Done before the total is read, so these bytes are not charged to the save.
        writeFile(n->xml, propertyList(++revision));
        state.ResumeTiming();
        const qint64 before = bytesWrittenByProcess();
        if (!TarLibrary::tarFolderTo(n->folder, n->archive)) {
            state.SkipWithError("save failed");
            break;
        }
        const qint64 delta = bytesWrittenByProcess() - before;
        written += delta;
        // Writing even one recording again passes this limit, while the property list and the text
        // are far below it.
        if (delta >= kRecordingBytes) {
            state.SkipWithError("the save rewrote the recordings");
            break;
        }
    }
    state.counters["bytes_written"] = benchmark::Counter(double(written), benchmark::Counter::kAvgIterations);
}

// The anchor of both saves: GNU tar writing the same folder, then a sync.
void tarTheFolder(benchmark::State &state)
{
    // The anchor has an archive of its own, since tarAndSync removes the one it is given.
    if (NoteFolder *n = note(state))
        benchanchor::tarAndSync(state, n->folder, n->dir.filePath(QStringLiteral("anchor.tar")));
}
void Anchor_FirstSave(benchmark::State &state)
{
    tarTheFolder(state);
}
void Anchor_SaveAfterPropertyListChange(benchmark::State &state)
{
    tarTheFolder(state);
}

// Each anchor right after what it anchors: tools/bench.sh alternates them round by round.
BENCHMARK(BM_FirstSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Wall time matters here because tar and sync run as child processes, whose work this process's
// CPU time would leave out.
BENCHMARK(Anchor_FirstSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SaveAfterPropertyListChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(Anchor_SaveAfterPropertyListChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Per-member traces would dominate the output.
    QLoggingCategory::setFilterRules(QStringLiteral("tonequill.note.debug=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Deletes the temporary folder before main returns, not during the destruction of static
    // objects.
    g_note.reset();
    return 0;
}
