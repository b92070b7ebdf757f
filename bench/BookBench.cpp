// The book pane's page rendering: time to the first page of a book opened in a shown pane beside
// pdftoppm rendering that page, time to the first page through the page cache (start a helper
// process, open the file there, render, hand back), the render of one page at a time, and reading 100
// pages of a text-heavy 236-page book through the cache beside poppler's pdftoppm and MuPDF's mutool
// rendering the same pages at the same resolution when they are installed; and the main thread's share of one scrolled frame
// of a 500-page PDF as a note's paper.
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

#include <functional>
#include <string>

namespace {

constexpr int kPages = 500;
constexpr int kBookPages = 236;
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

// A book as a typesetter makes one: letter pages of dense 10-point serif text, 54 lines of about
// 90 characters in a 6.5 x 9 inch block, with a running head, section headings, italic phrases,
// a displayed formula now and then, a footnote and the page number.
const QString &textBookPath()
{
    static const QString path = [] {
        const QString p = fixtureDir().filePath(QStringLiteral("book236.pdf"));
        static const QStringList words =
            QStringLiteral(
                "the of and to in is that for it as with was on be by this are from at or an which have not "
                "theorem proof function space measure integral continuous bounded sequence converges "
                "therefore consider suppose every there exists such where hence follows lemma section "
                "equation operator linear compact closed subset element vector algebra morphism category "
                "however moreover observe notation particular result argument construction previous")
                .split(QLatin1Char(' '));
        quint32 seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        QPdfWriter writer(p);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont body(QStringLiteral("DejaVu Serif"));
        body.setPixelSize(10);
        QFont italic = body;
        italic.setItalic(true);
        QFont bold = body;
        bold.setBold(true);
        bold.setPixelSize(12);
        QFont small = body;
        small.setPixelSize(8);
        QFont math(QStringLiteral("DejaVu Math TeX Gyre"));
        math.setPixelSize(10);
        const QFontMetricsF metrics(body, &writer);
        const double left = 72, width = 468;
        for (int page = 0; page < kBookPages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.setFont(small);
            painter.drawText(QPointF(left, 54),
                             QStringLiteral("CHAPTER %1. ON BOUNDED OPERATORS").arg(page / 20 + 1));
            double y = 84;
            for (int line = 0; line < 54; ++line, y += 12) {
                if (line % 23 == 5) {
                    painter.setFont(bold);
                    painter.drawText(
                        QPointF(left, y + 2),
                        QStringLiteral("%1.%2 Compactness and the spectrum").arg(page + 1).arg(line));
                    continue;
                }
                if (line % 31 == 17) {
                    painter.setFont(math);
                    painter.drawText(
                        QPointF(left + 120, y),
                        QStringLiteral("\u2225T\u2093 \u2212 T\u2225 \u2264 \u03b5 \u222b\u2080\u00b9 "
                                       "|f(t)|\u00b2 dt  (%1)")
                            .arg(page * 3 + line));
                    continue;
                }
                QString text;
                while (true) {
                    const QString word = words.at(int(next() % quint32(words.size())));
                    if (metrics.horizontalAdvance(text + QLatin1Char(' ') + word) > width)
                        break;
                    if (!text.isEmpty())
                        text += QLatin1Char(' ');
                    text += word;
                }
                painter.setFont(body);
                if (next() % 3 == 0) {
                    // An italic phrase set apart from the rest of the line.
                    const int cut = int(text.indexOf(QLatin1Char(' '), text.size() / 2));
                    const QString head = text.left(cut);
                    painter.drawText(QPointF(left, y), head);
                    painter.setFont(italic);
                    painter.drawText(QPointF(left + metrics.horizontalAdvance(head), y), text.mid(cut));
                } else {
                    painter.drawText(QPointF(left, y), text);
                }
            }
            painter.setFont(small);
            painter.drawLine(QPointF(left, y + 4), QPointF(left + 144, y + 4));
            painter.drawText(
                QPointF(left, y + 14),
                QStringLiteral("\u00b9 See the remark after the proof of the previous theorem."));
            painter.drawText(QPointF(300, 756), QString::number(page + 1));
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

// Reading 100 pages of the text-heavy book one after another through a new page cache, as a reader
// turns them at 150 dpi: open the file, then each page as soon as the one before it arrived. The
// helpers render ahead of the reader meanwhile.
constexpr int kFirstRead = 60;
constexpr int kPagesRead = 100;
void BM_HundredPagesThroughTheCache(benchmark::State &state)
{
    for (auto _ : state) {
        PdfPageCache cache;
        cache.setByteBudget(0); // nothing kept: every round renders
        cache.setFile(textBookPath());
        for (int page = kFirstRead; page < kFirstRead + kPagesRead; ++page)
            if (!waitForPage(cache, page)) {
                state.SkipWithError("a page did not come");
                return;
            }
        state.PauseTiming();
        PdfHelperProcess::prepareSpare(); // as the application has one ready for the next book
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HundredPagesThroughTheCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// An outside renderer run once per round, a process of its own each time, writing its images into
// a fresh folder; `arguments` makes its arguments from that folder. The anchors below.
void rendererRounds(benchmark::State &state, const char *name, const char *package,
                    const std::function<QStringList(const QTemporaryDir &)> &arguments)
{
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (program.isEmpty()) {
        const std::string why = std::string(name) + " is not installed (" + package + ")";
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        QTemporaryDir out;
        QProcess p;
        p.start(program, arguments(out));
        p.waitForFinished(300000);
    }
}

// Poppler's pdftoppm rendering pages firstPage..lastPage (from 1) of the text book at the
// benchmarks' resolution.
void pdftoppmRounds(benchmark::State &state, int firstPage, int lastPage)
{
    rendererRounds(state, "pdftoppm", "poppler-utils", [&](const QTemporaryDir &out) {
        return QStringList{QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-f"),
                           QString::number(firstPage), QStringLiteral("-l"), QString::number(lastPage),
                           textBookPath(), out.filePath(QStringLiteral("p"))};
    });
}

// The anchor: the same pages at the same resolution.
void Anchor_HundredPagesThroughTheCache(benchmark::State &state)
{
    pdftoppmRounds(state, kFirstRead + 1, kFirstRead + kPagesRead);
}
BENCHMARK(Anchor_HundredPagesThroughTheCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// The second anchor: MuPDF's mutool drawing the same pages at the same resolution into image files
// as pdftoppm does.
void AlsoAnchor_HundredPagesThroughTheCache(benchmark::State &state)
{
    rendererRounds(state, "mutool", "mupdf-tools", [](const QTemporaryDir &out) {
        return QStringList{QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QString::number(kDpi),
                           QStringLiteral("-o"), out.filePath(QStringLiteral("p%d.ppm")), textBookPath(),
                           QStringLiteral("%1-%2").arg(kFirstRead + 1).arg(kFirstRead + kPagesRead)};
    });
    state.SetLabel("mutool draw");
}
BENCHMARK(AlsoAnchor_HundredPagesThroughTheCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// A book opened in a shown book pane until its first page is painted: the open in the spare helper,
// the page at the size the pane shows it, the image handed to the pane and drawn. Each round opens
// a fresh copy of the text-heavy book (a book opened before is shown from what was read then), and
// the spare helper has had time to start and settle, as it has when a reader opens a book.
void BM_FirstPageOfABookInThePane(benchmark::State &state)
{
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
        QFile::copy(textBookPath(), copy);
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
        if (!painted) {
            state.SkipWithError("the first page did not come");
            return;
        }
        QFile::remove(copy);
    }
}
BENCHMARK(BM_FirstPageOfABookInThePane)->Unit(benchmark::kMillisecond)->UseManualTime();

// The anchor: poppler's pdftoppm rendering the first page of the same book at 150 dpi, a process
// of its own each round.
void Anchor_FirstPageOfABookInThePane(benchmark::State &state)
{
    pdftoppmRounds(state, 1, 1);
}
BENCHMARK(Anchor_FirstPageOfABookInThePane)->Unit(benchmark::kMillisecond)->UseRealTime();

// Turning to the next page of a book shown in a book pane once its helpers have read that page
// ahead: from the reader's "next page" to the painted page. The goal is one frame (16.7 ms at 60 Hz).
void BM_TurnToAPageReadAhead(benchmark::State &state)
{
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
    QFile::copy(textBookPath(), copy);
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
    textBookPath();
    PdfHelperProcess::prepareSpare();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
