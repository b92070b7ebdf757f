// Opening and saving a note of stamped text: 100,000 characters (opening also a million; saving
// also a short note of 100 characters, where the recordings are nearly all of the folder) and three hours of
// recordings (IMA4 at 16 kHz mono is 8,500 bytes a second, in three one-hour takes). Reports the time of each
// and the bytes the process wrote (/proc/self/io "wchar").
#include "MyDocument.h"

#include "CharacterStamps.h"
#include "TarAnchor.h"
#include "TarLibrary.h"

#include "DocumentController.h"
#include "NoteAudio.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr qint64 kBytesPerSecond = 8500;
constexpr int kTakes = 3;
constexpr qint64 kTakeSeconds = 3600;

qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

// One document controller for every note of the run: a note tells the shared one when it closes.
struct Controller
{
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DocumentController> controller;

    Controller()
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        controller = std::make_unique<DocumentController>();
        controller->setUserDefaults(defaults.get());
        controller->registerDocumentType("com.quorvane.tonequill3", {"tonequill"},
                                         [] { return new MyDocument; });
    }
};

Controller &shared()
{
    static Controller c;
    return c;
}

struct Fixture
{
    QTemporaryDir &dir = shared().dir;
    DocumentController *controller = shared().controller.get();
    QString file;

    explicit Fixture(int characters)
    {
        file = dir.filePath(QStringLiteral("Large %1.tonequill").arg(characters));

        auto *note = new MyDocument;
        controller->addDocument(note);
        QString text;
        text.reserve(characters);
        const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
        while (text.size() < characters)
            text += (text.size() % 4000 < words.size()) ? QStringLiteral("\n") : words;
        text.truncate(characters);
        note->textDocument()->setPlainText(text);
        const qsizetype n = note->plainText().size();
        note->stamps().seed(n, 789000000.0);
        for (qsizetype i = 0; i < n; ++i) {
            note->stamps().charTimecodes.set(i, double(i) * 0.1);
            note->stamps().systemTimecodes.set(i, 789000000.0 + double(i) * 0.1);
        }
        QByteArray chunk(1 << 20, '\x5a');
        for (int t = 0; t < kTakes; ++t) {
            const QString take = note->autoSavePath() + '/' +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".caf";
            QFile f(take);
            f.open(QIODevice::WriteOnly);
            for (qint64 left = kBytesPerSecond * kTakeSeconds; left > 0; left -= chunk.size())
                f.write(chunk.constData(), qMin<qint64>(left, chunk.size()));
            note->audio().audioFullPaths().append(take);
        }
        if (!note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs))
            qFatal("fixture note not saved");
        note->close();
        QCoreApplication::processEvents();
    }
};

Fixture &fixture(int characters = 100000)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    std::unique_ptr<Fixture> &f = made[characters];
    if (!f)
        f = std::make_unique<Fixture>(characters);
    return *f;
}

MyDocument *openNote(int characters = 100000)
{
    Fixture &f = fixture(characters);
    return qobject_cast<MyDocument *>(
        f.controller->openDocumentWithContentsOfURLDisplayError(QUrl::fromLocalFile(f.file), true));
}

// An opened note whose recordings are out of its file, as they are long before a user has typed
// the word a save then keeps (they come out behind the shown window, a fraction of a second).
MyDocument *openNoteWithItsRecordingsOut(int characters)
{
    MyDocument *note = openNote(characters);
    if (note && !note->awaitRecordings()) {
        note->close();
        return nullptr;
    }
    return note;
}

void BM_OpenLargeNote(benchmark::State &state)
{
    const int characters = int(state.range(0));
    fixture(characters);
    qint64 written = 0;
    for (auto _ : state) {
        const qint64 before = bytesWritten();
        MyDocument *note = openNote(characters);
        written += bytesWritten() - before;
        state.PauseTiming();
        if (!note)
            state.SkipWithError("open failed");
        else
            note->close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["bytes_written"] = benchmark::Counter(double(written), benchmark::Counter::kAvgIterations);
    state.counters["archive_bytes"] = double(QFileInfo(fixture(characters).file).size());
}

// The second save of an opened note after a one-word edit: what a user waits for on Save. The
// clock runs from the save command until the save has returned with the note saved: durable by
// then (with three hours of recordings kept in place, the save writes only what follows them, into
// the save journal, and syncs it), and reported (the note no longer counts as
// edited). Making the new note file from the journal and the kept recordings (a clone where the
// file system can, its sync, the rename) runs on a worker while the user goes on; until it is done,
// every other reader finds the previous version, whole. Its time from the command, until another
// reader (a sync engine, a backup) finds the new version, is "in_place_ms"; it is over before the
// anchor runs. One save per run, each row's anchor right after it, so that the rounds of
// tools/bench.sh alternate strictly: ours, the anchor, ours, the anchor. The label is the machine's
// load as the save ran.
void BM_SecondSaveAfterOneWordEditWithThreeHoursOfRecordings(benchmark::State &state)
{
    const int characters = int(state.range(0));
    MyDocument *note = openNoteWithItsRecordingsOut(characters);
    if (!note) {
        state.SkipWithError("open failed");
        return;
    }
    qint64 written = 0;
    double inPlaceMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTextCursor cursor(note->textDocument());
        const int at = characters / 2;
        cursor.setPosition(at);
        cursor.insertText(QStringLiteral("word "));
        note->stamps().insertRun(at, 5, 1.0, 789000000.0, 0, MakeEmptyUniversalTimecode());
        note->updateChangeCount(Document::ChangeDone);
        const qint64 before = bytesWritten();
        QElapsedTimer save;
        state.ResumeTiming();
        save.start();
        const bool saved = note->saveDocument() && !note->isDocumentEdited();
        state.PauseTiming();
        if (!saved)
            state.SkipWithError("save failed");
        TarLibrary::waitForPendingSave(note->fileURL().toLocalFile());
        inPlaceMs += double(save.nsecsElapsed()) / 1e6;
        written += bytesWritten() - before;
        state.ResumeTiming();
    }
    state.counters["bytes_written"] = benchmark::Counter(double(written), benchmark::Counter::kAvgIterations);
    state.counters["in_place_ms"] = benchmark::Counter(inPlaceMs, benchmark::Counter::kAvgIterations);
    double load = 0;
    if (::getloadavg(&load, 1) == 1)
        state.SetLabel(QStringLiteral("load %1").arg(load, 0, 'f', 1).toStdString());
    note->close();
    QCoreApplication::processEvents();
}

// The anchor of the save: GNU tar writing the opened note's working folder, then a sync.
void Anchor_SecondSaveAfterOneWordEditWithThreeHoursOfRecordings(benchmark::State &state)
{
    const int characters = int(state.range(0));
    MyDocument *note = openNoteWithItsRecordingsOut(characters);
    if (!note) {
        state.SkipWithError("open failed");
        return;
    }
    benchanchor::tarAndSync(state, note->autoSavePath(),
                            fixture().dir.filePath(QStringLiteral("anchor.tar")));
    note->close();
    QCoreApplication::processEvents();
}

BENCHMARK(BM_OpenLargeNote)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);
// Each row's anchor runs right after it.
BENCHMARK(BM_SecondSaveAfterOneWordEditWithThreeHoursOfRecordings)
    ->ArgName("characters")
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(Anchor_SecondSaveAfterOneWordEditWithThreeHoursOfRecordings)
    ->ArgName("characters")
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_SecondSaveAfterOneWordEditWithThreeHoursOfRecordings)
    ->ArgName("characters")
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(Anchor_SecondSaveAfterOneWordEditWithThreeHoursOfRecordings)
    ->ArgName("characters")
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
