// The book pane's page rendering, measured as the reader waits for it, on a real book (R-exts.pdf
// from Debian's r-doc-pdf, 236 text-heavy letter pages; rows that need it say so and are skipped
// when it is not installed), read from disk with the book evicted from the page cache before each
// round: opening the book in a shown pane to its painted first page beside pdftoppm's whole process
// for that page, and reading 100 of its pages at 150 dpi through the page cache, counting the
// processor time of every process (this one and its helpers) beside mutool draw's. Each row runs
// beside its anchor in the same round of tools/bench.sh, so ours and the anchor alternate, and says
// the machine's load. Also: the first page through the page cache of a generated book, the engine's
// render of one page, turning to a page read ahead, and the main thread's share of one scrolled
// frame of a 500-page PDF as a note's paper.
#include "MPDFView.h"
#include "PDFPaneView.h"
#include "PdfHelperProcess.h"
#include "PdfPageCache.h"
#include "SimplePDFView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>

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

// The real book: R-exts.pdf of r-doc-pdf, where Debian puts it; empty when it is not installed.
const QString &realBookPath()
{
    static const QString path = [] {
        for (const char *candidate :
             {"/usr/share/R/doc/manual/R-exts.pdf", "/usr/share/doc/r-doc-pdf/manual/R-exts.pdf"})
            if (QFile::exists(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        return QString();
    }();
    return path;
}

// False (the round skipped, saying why) when the real book is not installed.
bool haveRealBook(benchmark::State &state)
{
    if (!realBookPath().isEmpty())
        return true;
    state.SkipWithError("R-exts.pdf is not installed (apt-get install r-doc-pdf)");
    return false;
}

// Drops the file's pages from the page cache (written out first), so that the next reader reads
// it from disk as a reader's book is read when it is first opened.
void evict(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The machine's load over the last minute, as /proc/loadavg gives it (-1 when it cannot be read).
double machineLoad()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double load = file.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? load : -1;
}

// Processor time (user and system, seconds) of this process (RUSAGE_SELF) or of its children that
// have ended and been reaped (RUSAGE_CHILDREN), or of both.
double processorSeconds(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double processorSeconds()
{
    return processorSeconds(RUSAGE_SELF) + processorSeconds(RUSAGE_CHILDREN);
}

void sayLoad(benchmark::State &state, const QString &more = {})
{
    const double load = machineLoad();
    state.counters["load"] = load;
    state.SetLabel(QStringLiteral("load %1%2").arg(load, 0, 'f', 1).arg(more).toStdString());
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

// Reading 100 pages of the real book one after another through a new page cache, as a reader turns
// them at 150 dpi: open the file, then each page as soon as the one before it arrived, the helpers
// reading ahead meanwhile. The time is the processor time of every process the round made: this
// one and each helper it started (the spare the open took and the spare started after it
// included), all ended and reaped at the round's end; the wall time is said beside it.
constexpr int kFirstRead = 60;
constexpr int kPagesRead = 100;
void BM_HundredPagesThroughTheCache(benchmark::State &state)
{
    if (!haveRealBook(state))
        return;
    for (auto _ : state) {
        PdfHelperProcess::endAll();
        PdfHelperProcess::prepareSpare(); // as the application has one ready for the next book
        evict(realBookPath());
        QElapsedTimer wall;
        wall.start();
        const double before = processorSeconds(RUSAGE_SELF);
        const double helpersBefore = processorSeconds(RUSAGE_CHILDREN);
        {
            PdfPageCache cache;
            cache.setByteBudget(0); // nothing kept: every round renders
            cache.setFile(realBookPath());
            for (int page = kFirstRead; page < kFirstRead + kPagesRead; ++page) {
                QEventLoop loop;
                QObject::connect(&cache, &PdfPageCache::pageReady, &loop, [&](int ready) {
                    if (ready == page)
                        loop.quit();
                });
                QTimer::singleShot(30000, &loop, &QEventLoop::quit);
                if (cache.image(page, kPixels).isNull())
                    loop.exec();
                if (cache.image(page, kPixels).isNull()) {
                    state.SkipWithError("a page did not come");
                    return;
                }
            }
        }
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        PdfHelperProcess::endAll(); // every helper of the round reaped: its time counted
        const double self = processorSeconds(RUSAGE_SELF) - before;
        const double helpers = processorSeconds(RUSAGE_CHILDREN) - helpersBefore;
        state.SetIterationTime(self + helpers);
        state.counters["wall_s"] = seconds;
        state.counters["helpers_s"] = helpers;
        sayLoad(state,
                QStringLiteral(", wall %1 s, helpers %2 s").arg(seconds, 0, 'f', 2).arg(helpers, 0, 'f', 2));
    }
}
BENCHMARK(BM_HundredPagesThroughTheCache)->Unit(benchmark::kMillisecond)->UseManualTime();

// An outside renderer of the real book run once per round, a process of its own each time, writing
// its images into a fresh folder, the book evicted from the page cache first; `arguments` makes its
// arguments from that folder. `processor`: the round's time is the process's processor time, else
// its wall time. The anchors below.
void rendererRounds(benchmark::State &state, const char *name, const char *package, bool processor,
                    const std::function<QStringList(const QTemporaryDir &)> &arguments)
{
    if (!haveRealBook(state))
        return;
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (program.isEmpty()) {
        const std::string why = std::string(name) + " is not installed (" + package + ")";
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        QTemporaryDir out;
        evict(realBookPath());
        QElapsedTimer wall;
        wall.start();
        const double before = processorSeconds();
        QProcess p;
        p.start(program, arguments(out));
        p.waitForFinished(300000);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(processor ? processorSeconds() - before : seconds);
        state.counters["wall_s"] = seconds;
        sayLoad(state, QStringLiteral(", %1%2 s")
                           .arg(processor ? QStringLiteral("wall ") : QString())
                           .arg(seconds, 0, 'f', 3));
    }
}

// The anchor: MuPDF's mutool drawing the same pages at the same resolution into image files, its
// processor time.
void Anchor_HundredPagesThroughTheCache(benchmark::State &state)
{
    rendererRounds(state, "mutool", "mupdf-tools", true, [](const QTemporaryDir &out) {
        return QStringList{
            QStringLiteral("draw"), QStringLiteral("-q"),
            QStringLiteral("-r"),   QString::number(kDpi),
            QStringLiteral("-o"),   out.filePath(QStringLiteral("p%d.ppm")),
            realBookPath(),         QStringLiteral("%1-%2").arg(kFirstRead + 1).arg(kFirstRead + kPagesRead)};
    });
}
BENCHMARK(Anchor_HundredPagesThroughTheCache)->Unit(benchmark::kMillisecond)->UseManualTime();

// The real book opened in a shown book pane until its first page is painted: the open in the spare
// helper, the page at the size the pane shows it, the image handed to the pane and drawn. Each round
// opens a fresh copy of the book (a book opened before is shown from what was read then), evicted
// from the page cache, and the spare helper has had time to start and settle, as it has when a
// reader opens a book.
void BM_FirstPageOfABookInThePane(benchmark::State &state)
{
    if (!haveRealBook(state))
        return;
    SimplePDFView pane(nullptr);
    pane.resize(800, 1000);
    pane.show();
    {
        // Shown on the screen before the first book is opened, as a pane is when the reader opens one.
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
    }
    int round = 0;
    for (auto _ : state) {
        const QString copy = fixtureDir().filePath(QStringLiteral("first%1.pdf").arg(round++));
        QFile::remove(copy);
        QFile::copy(realBookPath(), copy);
        evict(copy);
        // The spare helper of the round before has started and readied itself by the time a
        // reader opens another book.
        QEventLoop settle;
        QTimer::singleShot(PdfHelperProcess::kSpareDelayMs + 1000, &settle, &QEventLoop::quit);
        settle.exec();

        QElapsedTimer clock;
        clock.start();
        bool painted = false;
        QEventLoop loop;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        // The page comes to the cache of the pane's new view, which asks the pane to repaint it;
        // painted here at once.
        QMetaObject::Connection ready;
        const auto watch = [&] {
            PdfPageCache *cache = pane.pdfview() ? pane.pdfview()->findChild<PdfPageCache *>() : nullptr;
            if (!cache)
                return;
            ready = QObject::connect(cache, &PdfPageCache::pageReady, &loop, [&](int page) {
                if (page != 0)
                    return;
                pane.pdfview()->widget()->viewport()->repaint();
                painted = true;
                loop.quit();
            });
        };
        const QMetaObject::Connection opened =
            QObject::connect(&pane, &SimplePDFView::bookOpened, &loop, [&](bool ok) {
                if (!ok)
                    loop.quit();
                else
                    watch();
            });
        if (!pane.openFile(copy)) {
            state.SkipWithError("the book did not open");
            return;
        }
        loop.exec();
        QObject::disconnect(ready);
        QObject::disconnect(opened);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        sayLoad(state);
        if (!painted) {
            state.SkipWithError("the first page did not come");
            return;
        }
        QFile::remove(copy);
    }
}
BENCHMARK(BM_FirstPageOfABookInThePane)->Unit(benchmark::kMillisecond)->UseManualTime();

// The anchor: poppler's pdftoppm rendering the first page of the same book at 150 dpi, its whole
// process each round.
void Anchor_FirstPageOfABookInThePane(benchmark::State &state)
{
    rendererRounds(state, "pdftoppm", "poppler-utils", false, [](const QTemporaryDir &out) {
        return QStringList{QStringLiteral("-r"), QString::number(kDpi),
                           QStringLiteral("-f"), QStringLiteral("1"),
                           QStringLiteral("-l"), QStringLiteral("1"),
                           realBookPath(),       out.filePath(QStringLiteral("p"))};
    });
}
BENCHMARK(Anchor_FirstPageOfABookInThePane)->Unit(benchmark::kMillisecond)->UseManualTime();

// Turning to the next page of a book shown in a book pane once its helpers have read that page
// ahead: from the reader's "next page" to the painted page. The goal is one frame (16.7 ms at 60 Hz).
void BM_TurnToAPageReadAhead(benchmark::State &state)
{
    if (!haveRealBook(state))
        return;
    SimplePDFView pane(nullptr);
    pane.resize(800, 1000);
    pane.show();
    const auto wait = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    wait(PdfHelperProcess::kSpareDelayMs + 1000);
    const QString copy = fixtureDir().filePath(QStringLiteral("turn.pdf"));
    QFile::remove(copy);
    QFile::copy(realBookPath(), copy);
    if (!pane.openFile(copy)) {
        state.SkipWithError("the book did not open");
        return;
    }
    const auto cache = [&]() -> PdfPageCache * {
        return pane.pdfview() ? pane.pdfview()->findChild<PdfPageCache *>() : nullptr;
    };
    // The shown page at the size it is drawn, and the same size for the next (the book's pages
    // are all of one size, which read-ahead renders at).
    const auto pixelsOf = [&](int page) {
        const qreal dpr = pane.pdfview()->widget()->viewport()->devicePixelRatioF();
        return (pane.pdfview()->pageRect(page).size() * dpr).toSize();
    };
    const auto ready = [&](int page, const QSize &pixels) {
        PdfPageCache *c = cache();
        return c && !pixels.isEmpty() && !c->anyImage(page).isNull() && !c->isPending(page, pixels);
    };
    QElapsedTimer waited;
    waited.start();
    while (!(cache() && ready(0, pixelsOf(0))) && waited.elapsed() < 30000)
        wait(20);
    int page = 0;
    for (auto _ : state) {
        const QSize pixels = pixelsOf(page);
        // The reader reads the page a moment, meanwhile the next one is read ahead.
        waited.restart();
        while (!ready(page + 1, pixels) && waited.elapsed() < 30000)
            wait(20);
        if (!ready(page + 1, pixels)) {
            state.SkipWithError("the next page was not read ahead");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        pane.forward();
        pane.pdfview()->widget()->viewport()->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        ++page;
        if (pane.pdfview()->currentPage() != page || cache()->image(page, pixelsOf(page)).isNull()) {
            state.SkipWithError("the pane did not paint the next page from what was read ahead");
            return;
        }
        if (page + 2 >= pane.pdfview()->pageCount())
            break;
    }
    QFile::remove(copy);
}
BENCHMARK(BM_TurnToAPageReadAhead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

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
