// Converting a 30-chapter ePub book to one PDF: unpacking, the pages printed by the web engine a
// few at a time, and the join, measured from the start call to the owner hearing of completion.
#include "EpubConverter.h"
#include "EpubTestBook.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kChapters = 30;

struct Owner : EPubConverterDelegate
{
    void conversionComplete(const QString &) override { ok = done = true; }
    void conversionFailed(const QString &) override { done = true; }
    bool done = false;
    bool ok = false;
};

void BM_ConvertThirtyChapters(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.epub");
    if (!epubtest::writeFile(book, epubtest::storedZip(epubtest::manyChapterBook(kChapters, 60)))) {
        state.SkipWithError("cannot write the book");
        return;
    }
    for (auto _ : state) {
        Owner owner;
        auto *converter = new EpubConverter;
        if (!converter->convertEpub(book, dir.filePath("epub_tmp"), dir.filePath("out.pdf"), &owner)) {
            state.SkipWithError("the book was refused");
            return;
        }
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (owner.done)
                loop.quit();
        });
        poll.start(5);
        loop.exec();
        if (!owner.ok) {
            state.SkipWithError("the conversion failed");
            return;
        }
    }
}
BENCHMARK(BM_ConvertThirtyChapters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
