// The page cache and the PDF paper on a generated book of 500 pages: the first page through the
// page cache, the engine's render of one page, and the main thread's share of one scrolled frame of
// the book as a note's paper. What a reader of a real book waits for in the book pane, and what it
// costs, is measured on the real program by book_pane_bench.
#include "MPDFView.h"
#include "PdfHelperProcess.h"
#include "PdfPageCache.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPages = 500;
constexpr int kDpi = 150; // 612 x 792 points at 150 dpi
const QSize kPixels(612 * kDpi / 72, 792 * kDpi / 72);

const QTemporaryDir &fixtureDir()
{
    static QTemporaryDir dir;
    return dir;
}

const QString &bookPath()
{
    static const QString path = [] {
        const QString p = fixtureDir().filePath(QStringLiteral("book500.pdf"));
        QPdfWriter writer(p);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        painter.setFont(font);
        for (int page = 0; page < kPages; ++page) {
            if (page > 0)
                writer.newPage();
            for (int line = 0; line < 50; ++line)
                painter.drawText(
                    QPointF(54, 60 + line * 13),
                    QStringLiteral("Page %1 line %2: the quick brown fox jumps over the lazy dog")
                        .arg(page + 1)
                        .arg(line + 1));
            painter.drawEllipse(QRectF(300, 700, 80, 40));
        }
        return p;
    }();
    return path;
}

// False when the page did not come within the time limit.
bool waitForPage(PdfPageCache &cache, int page)
{
    QEventLoop loop;
    QObject::connect(&cache, &PdfPageCache::pageReady, &loop, [&](int ready) {
        if (ready == page)
            loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (cache.image(page, kPixels).isNull())
        loop.exec();
    return !cache.image(page, kPixels).isNull();
}

void BM_TimeToFirstPage(benchmark::State &state)
{
    const QString path = bookPath();
    for (auto _ : state) {
        PdfPageCache cache;
        cache.setFile(path);
        waitForPage(cache, 0);
        benchmark::DoNotOptimize(cache.image(0, kPixels));
    }
}
BENCHMARK(BM_TimeToFirstPage)->Unit(benchmark::kMillisecond);

void BM_RenderOnePage(benchmark::State &state)
{
    QPdfDocument document(nullptr);
    document.load(bookPath());
    int page = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(document.render(page, kPixels));
        page = (page + 37) % kPages;
    }
}
BENCHMARK(BM_RenderOnePage)->Unit(benchmark::kMillisecond);

// One frame of a note's PDF paper scrolled through the 500 pages: what the main thread spends
// painting it (the pages themselves are rendered by the cache's helpers), so typing is not held up.
void BM_PaperScrollFrame(benchmark::State &state)
{
    MPDFView paper;
    {
        QEventLoop loop;
        QObject::connect(&paper, &MPDFView::opened, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        paper.setDocumentFile(bookPath());
        loop.exec();
    }
    paper.setScaleFactor(753.0 / 612.0);
    const QRectF last = paper.pageRect(kPages - 1);
    paper.resize(768, int(last.bottom()) + 1);
    QImage frame(768, 1000, QImage::Format_ARGB32_Premultiplied);
    int top = 0;
    for (auto _ : state) {
        paper.render(&frame, QPoint(), QRegion(0, top, 768, 1000));
        top = (top + 997) % int(last.top());
        QCoreApplication::processEvents(); // pages rendered meanwhile arrive as they would on screen
    }
}
BENCHMARK(BM_PaperScrollFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bookPath();
    PdfHelperProcess::prepareSpare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
