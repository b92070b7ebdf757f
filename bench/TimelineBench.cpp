// Listing a subject of 1,000 notes saved by the application, 5,000 characters each: the first
// listing (no cache of the subject yet) and listing it again (a new timeline over the cache the
// first one left), through the model alone and through the timeline view that the subject pane
// shows.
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

namespace {

constexpr int kNotes = 1000;
constexpr int kCharacters = 5000;

struct Fixture
{
    QTemporaryDir dir;
    QString subject;

    Fixture()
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
        for (int i = 0; i < kNotes; ++i) {
            if (!QFile::copy(saved, subject + QStringLiteral("/Lecture %1.tonequill").arg(i)))
                qFatal("fixture note not copied");
        }
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// state.range(0): 1 lists again over the cache the previous listing left, 0 lists without one.
// state.range(1): 1 through the timeline view, 0 through the model alone.
void BM_TimelineOfAThousandNotes(benchmark::State &state)
{
    const QString subject = fixture().subject;
    const bool again = state.range(0) != 0;
    const bool view = state.range(1) != 0;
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
    if (listed != size_t(kNotes))
        state.SkipWithError("not every note was listed");
    state.counters["notes"] = double(listed);
}

BENCHMARK(BM_TimelineOfAThousandNotes)
    ->ArgNames({"again", "view"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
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
