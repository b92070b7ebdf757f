// Listing a subject of 1,000 or 10,000 notes saved by the application, 5,000 characters each: the
// first listing (no cache of the subject yet, every note read) and listing it again as a relaunch
// does (a new timeline that reads the cache the first one left from its file), through the model
// alone and, for 1,000 notes, through the timeline view that the subject pane shows. No anchor:
// the figures alone.
#include "CharacterStamps.h"
#include "MyDocument.h"
#include "TimelineScanCache.h"
#include "TimelineView.h"
#include "TimelineViewModel.h"

#include "DocumentController.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextDocument>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

constexpr int kCharacters = 5000;

struct Fixture
{
    QTemporaryDir dir;
    QString subject;

    explicit Fixture(int notes)
    {
        UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
        DocumentController controller;
        controller.setUserDefaults(&defaults);
        controller.registerDocumentType("com.quorvane.tonequill3", {"tonequill"},
                                        [] { return new MyDocument; });
        const QString saved = dir.filePath(QStringLiteral("Lecture.tonequill"));
        auto *note = new MyDocument;
        controller.addDocument(note);
        QString text;
        const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
        while (text.size() < kCharacters)
            text += (text.size() % 1000 < words.size()) ? QStringLiteral("\n") : words;
        text.truncate(kCharacters);
        note->textDocument()->setPlainText(text);
        const qsizetype n = note->plainText().size();
        note->stamps().seed(n, 789000000.0);
        for (qsizetype i = 0; i < n; ++i) {
            note->stamps().charTimecodes.set(i, double(i) * 0.1);
            note->stamps().systemTimecodes.set(i, 789000000.0 + double(i) * 0.1);
        }
        if (!note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(saved), {}, Document::SaveAs))
            qFatal("fixture note not saved");
        note->close();
        QCoreApplication::processEvents();

        subject = dir.filePath(QStringLiteral("Documents/Biology.syllabind"));
        QDir().mkpath(subject);
        for (int i = 0; i < notes; ++i) {
            if (!QFile::copy(saved, subject + QStringLiteral("/Lecture %1.tonequill").arg(i)))
                qFatal("fixture note not copied");
        }
    }
};

Fixture &fixture(int notes)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    std::unique_ptr<Fixture> &f = made[notes];
    if (!f)
        f = std::make_unique<Fixture>(notes);
    return *f;
}

// state.range(0): notes in the subject. state.range(1): 1 lists again over the cache the previous
// listing left, 0 lists without one. state.range(2): 1 through the timeline view, 0 through the
// model alone.
void BM_ListSubjectOfSavedNotes(benchmark::State &state)
{
    const int notes = int(state.range(0));
    const QString subject = fixture(notes).subject;
    const bool again = state.range(1) != 0;
    const bool view = state.range(2) != 0;
    const QString cache = TimelineScanCache::cacheFileFor(subject);
    {
        TimelineViewModel warm(subject); // leaves the cache file
        warm.update();
    }
    size_t listed = 0;
    for (auto _ : state) {
        if (!again) {
            state.PauseTiming();
            QFile::remove(cache);
            state.ResumeTiming();
        }
        if (view) {
            TimelineView timeline(QRect(0, 30, 500, 550), subject);
            listed = timeline.model().documents().size();
        } else {
            TimelineViewModel model(subject);
            model.update();
            listed = model.documents().size();
        }
    }
    if (listed != size_t(notes))
        state.SkipWithError("not every note was listed");
    state.counters["notes"] = double(listed);
}

BENCHMARK(BM_ListSubjectOfSavedNotes)
    ->ArgNames({"notes", "again", "view"})
    ->Args({1000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({1000, 0, 1})
    ->Args({1000, 1, 1})
    ->Args({10000, 0, 0})
    ->Args({10000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tonequill.*.debug=false\ntonequill.*.info=false"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
