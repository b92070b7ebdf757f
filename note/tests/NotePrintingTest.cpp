// Printing a note from its window: the sheets the print path cuts, and what reaches the PDF file
// (text as text, time labels, photos at their resolution, ink, PDF paper), with the print panel and
// the export's save panel answering as a user would.
#include "NotePrinting.h"
#include "NotePrintOperation.h"
#include "NoteStorage.h"
#include "PrintView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>

#include "Background.h"
#include "BookTestFiles.h"
#include "CharacterStamps.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "DrawingPacket.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MDTextView.h"
#include "NotePage.h"
#include "NotePrintJob.h"
#include "NoteTestSupport.h"
#include "Photo.h"
#include "PhotoManager.h"
#include "PrintingCopy.h"
#include "RichTextView.h"
#include "SpellCheckedTextView.h"
#include "TextForDrawing.h"

namespace {

// Every boundary (but the content's bottom) is a line start, and no sheet is taller than a page
// plus the line that may straddle the mark.
void expectBreaksOnLines(const QList<double> &offsets, const QList<double> &lineTops, double height,
                         double maxSheet)
{
    ASSERT_GE(offsets.size(), 2);
    EXPECT_EQ(offsets.first(), PrintView::TopInset);
    EXPECT_GE(offsets.last(), height);
    for (qsizetype i = 1; i + 1 < offsets.size(); ++i) {
        EXPECT_TRUE(lineTops.contains(offsets.at(i))) << "break " << offsets.at(i);
        EXPECT_GT(offsets.at(i), offsets.at(i - 1));
        EXPECT_LE(offsets.at(i) - offsets.at(i - 1), maxSheet);
    }
}

// A note in its real window, printed through the window's Print and Export commands (the
// invokables the shell's menu router calls), the panels answering in place of the user.
struct PrintedNote
{
    QTemporaryDir dir;
    KVQNote note;
    std::unique_ptr<KVQNoteWindow> window;
    QStringList alerts;
    int sheetsOffered = -1;

    PrintedNote()
    {
        window = std::make_unique<KVQNoteWindow>(&note);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setAlertHandler([this](const QString &message) { alerts << message; });
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    NotePage *page() const { return window->page(); }

    // File > Print…, the panel sending the sheets (or the range from..to) to a PDF file.
    void print(const QString &path, int from = 0, int to = 0)
    {
        window->setPrintPanel([this, path, from, to](QPrinter *printer, int sheets) {
            sheetsOffered = sheets;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(path);
            if (from > 0) {
                printer->setPrintRange(QPrinter::PageRange);
                printer->setFromTo(from, to);
            }
            return true;
        });
        run([this] { window->printDocument(); });
    }
    void exportAs(const QString &answer)
    {
        window->setPdfSavePanel([answer](QWidget *) { return answer; });
        run([this] { window->exportAsPDF(); });
    }
    // Two pages of paper, magenta then cyan, written to `path` and made the page's paper; true
    // once the page shows it.
    bool usePaper(const QString &path)
    {
        {
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QPageSize::Letter));
            QPainter painter(&writer);
            const QRect all(0, 0, writer.width(), writer.height());
            painter.fillRect(all, QColor(200, 0, 200));
            writer.newPage();
            painter.fillRect(all, QColor(0, 200, 200));
        }
        QSignalSpy used(page(), &NotePage::backgroundFileUsed);
        return page()->setBackgroundFileFromPath(path) && used.wait(15000) && used.first().first().toBool();
    }
    // Runs a print or export command and waits for the job it started (if any) to end.
    void run(const std::function<void()> &command)
    {
        QSignalSpy ended(window.get(), &KVQNoteWindow::printJobFinished);
        command();
        if (window->printJob()) {
            EXPECT_TRUE(ended.wait(60000));
        }
    }
    // Paper units of the page (layer coordinates, y down) to points on the printed sheet.
    static QPointF onSheet(const QPointF &paper, double sheetTop = PrintView::TopInset)
    {
        return QPointF(NotePrintOperation::ContentMargin + paper.x() * NotePrintOperation::ContentScale,
                       NotePrintOperation::ContentMargin +
                           (paper.y() - sheetTop) * NotePrintOperation::ContentScale);
    }
};

QStringList pageTexts(const QString &path)
{
    QPdfDocument document;
    EXPECT_EQ(document.load(path), QPdfDocument::Error::None) << path.toStdString();
    QStringList texts;
    for (int p = 0; p < document.pageCount(); ++p)
        texts << document.getAllText(p).text();
    return texts;
}

// A page rendered at two pixels per point, on white paper.
QImage renderedPage(const QString &path, int page)
{
    QPdfDocument document;
    EXPECT_EQ(document.load(path), QPdfDocument::Error::None);
    const QImage drawn = document.render(page, (document.pagePointSize(page) * 2).toSize());
    QImage sheet(drawn.size(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter(&sheet).drawImage(0, 0, drawn);
    return sheet;
}

QColor colourAt(const QImage &rendered, const QPointF &points)
{
    return rendered.pixelColor((points * 2).toPoint());
}

bool near(const QColor &c, const QColor &want)
{
    return std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
               std::abs(c.blue() - want.blue()) <
           40;
}

// The pixel sizes of the images the PDF file holds (its object dictionaries are plain text).
QList<QSize> imageSizes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QString raw = QString::fromLatin1(file.readAll());
    QList<QSize> sizes;
    static const QRegularExpression image(
        QStringLiteral("/Subtype\\s*/Image\\s*/Width\\s+(\\d+)\\s*/Height\\s+(\\d+)"));
    for (auto it = image.globalMatch(raw); it.hasNext();) {
        const auto m = it.next();
        sizes << QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return sizes;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

TEST(NotePrintingTest, SheetBreaksFallOnTheLineStartNearestEachPageMark)
{
    // Lines 30 units apart from 22: the first mark (6 + 1034 = 1040) lies between 1012 and 1042,
    // nearer 1042; the next (1042 + 1034 = 2076) between 2062 and 2092, nearer 2062.
    QList<double> tops;
    for (int n = 0; n < 200; ++n)
        tops << 22 + 30.0 * n;
    const auto lineTop = [&](int n) { return n < tops.size() ? tops.at(n) : tops.last() + 30.0 * (n - 199); };
    const QList<double> offsets = PrintView::computeOffsets(3000, lineTop);
    // Three sheets; the first begins TopInset below the top, 2994 above the page's bottom edge.
    ASSERT_EQ(offsets.size(), 4);
    EXPECT_EQ(3000 - offsets.at(0), 2994);
    EXPECT_EQ(offsets.at(1), 1042);
    EXPECT_EQ(offsets.at(2), 2062);
    EXPECT_EQ(offsets.at(3), 3000);
    expectBreaksOnLines(offsets, tops, 3000, PrintView::PageHeight + 30);
}

TEST(NotePrintingTest, UnevenLinesNeverCutAndTallLinesFallBackToTheFixedStep)
{
    // Mixed heights (a photo-sized line among text lines).
    QList<double> uneven{0};
    const double steps[] = {18, 22, 40, 300, 18, 18, 90};
    for (int n = 1; n < 400; ++n)
        uneven << uneven.last() + steps[n % 7];
    const double height = uneven.last();
    const auto fromList = [&](int n) { return n < uneven.size() ? uneven.at(n) : height + n; };
    expectBreaksOnLines(PrintView::computeOffsets(height, fromList), uneven, height,
                        PrintView::PageHeight + PrintView::MaxOverrun);

    // One line taller than two sheets: no line start to break on, so the cut is the fixed step.
    const auto tall = [](int n) { return n == 0 ? 0.0 : 2500.0 + n; };
    const QList<double> offsets = PrintView::computeOffsets(2600, tall);
    ASSERT_GE(offsets.size(), 3);
    EXPECT_EQ(offsets.at(1), PrintView::TopInset + PrintView::PageHeight);

    // Rows of two pieces (text on both sides of a photo) start at the same place: the walk goes
    // on past them to the row nearest the mark.
    const auto pieces = [](int n) { return 30.0 + 22.0 * (n / 2); };
    EXPECT_EQ(PrintView::computeOffsets(2000, pieces).at(1), 1042);

    // A source that stops advancing ends the walk instead of looping.
    const QList<double> stuck = PrintView::computeOffsets(5000, [](int) { return 10.0; });
    EXPECT_EQ(stuck.last(), 5000);
}

TEST(NotePrintingTest, TextAndTimeLabelsAreTextOnSheetsThatEndWithTheLastLine)
{
    PrintedNote n;
    // 120 lines, then far more than a sheet of blank lines below them.
    QString typed;
    for (int i = 0; i < 120; ++i)
        typed += QStringLiteral("Printed line %1\n").arg(i);
    n.page()->text()->minsertText(typed + QString(80, QChar('\n')));
    // Line i was begun at 1:00 + i seconds of the recording.
    const QString text = n.note.plainText();
    for (int i = 0, at = 0; i < 120; ++i, at = int(text.indexOf(QChar('\n'), at)) + 1)
        n.note.stamps().charTimecodes.set(at, 60 + i);

    const QString pdf = n.dir.filePath("printed.pdf");
    n.print(pdf);
    EXPECT_EQ(n.alerts, QStringList());
    const QStringList pages = pageTexts(pdf);
    ASSERT_GT(pages.size(), 1);
    EXPECT_EQ(pages.size(), n.sheetsOffered);

    // Each line once, in order, and every sheet holds lines: none is left for the blank lines.
    static const QRegularExpression printedLine(QStringLiteral("Printed line (\\d+)\\b"));
    QList<int> seen;
    for (int p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(p);
        int onThisSheet = 0;
        for (auto it = printedLine.globalMatch(pages.at(p)); it.hasNext(); ++onThisSheet)
            seen << it.next().captured(1).toInt();
        EXPECT_GT(onThisSheet, 0);
    }
    QList<int> all(120);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(seen, all);
    // The time labels print as text too, each once.
    const QString everything = pages.join(QChar('\n'));
    for (int i : {0, 59, 119})
        EXPECT_EQ(
            everything.count(
                QStringLiteral("%1:%2").arg(1 + i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'))),
            1)
            << i;

    // The panel's page range prints those sheets only.
    const QString second = n.dir.filePath("second.pdf");
    n.print(second, 2, 2);
    EXPECT_EQ(pageTexts(second), QStringList{pages.at(1)});
}

TEST(NotePrintingTest, PhotoIsPrintedFromItsImageAtFullResolution)
{
    PrintedNote n;
    n.page()->text()->minsertText(QStringLiteral("Tide tables\n"));
    // Red left half, blue right half, many more pixels than the printed frame needs.
    QImage image(1200, 900, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, 600, 900, Qt::red);
    const QString file = n.dir.filePath("tides.png");
    ASSERT_TRUE(image.save(file));
    ASSERT_TRUE(n.page()->addPhotoFromFileAt(file, QPointF(120, 200)));
    ASSERT_EQ(n.page()->pm()->photos().size(), 1);
    const QRectF frame = n.page()->pm()->photos().first()->frame().translated(0, Photo::PageOffset);

    const QString pdf = n.dir.filePath("photo.pdf");
    n.print(pdf);
    EXPECT_EQ(n.alerts, QStringList());
    EXPECT_TRUE(imageSizes(pdf).contains(QSize(1200, 900))) << imageSizes(pdf).size();
    const QImage sheet = renderedPage(pdf, 0);
    const QPointF left(frame.left() + frame.width() / 4, frame.center().y());
    const QPointF right(frame.right() - frame.width() / 4, frame.center().y());
    const QColor red = colourAt(sheet, PrintedNote::onSheet(left));
    const QColor blue = colourAt(sheet, PrintedNote::onSheet(right));
    EXPECT_TRUE(near(red, Qt::red)) << red.name().toStdString();
    EXPECT_TRUE(near(blue, Qt::blue)) << blue.name().toStdString();
}

TEST(NotePrintingTest, InkPrintsAsDrawnAndWhatAnEraserClearedStaysClear)
{
    PrintedNote n;
    n.page()->text()->minsertText(QStringLiteral("Sketch of the harbour\n"));
    DrawingModel &ink = n.page()->drawing()->model();
    const InkGeometry geometry = ink.geometry();
    const double y = 300;
    auto line = [&](double from, double to, bool eraser, float width) {
        auto stroke = DrawingPacket::initWithOriginTimecode(geometry.viewToInk(QPointF(from, y)), 2.0);
        for (double x = from + 5; x <= to; x += 5)
            stroke->addPoint(geometry.viewToInk(QPointF(x, y)));
        stroke->setLineWidth(width);
        stroke->setColor(InkColor{0, 0.5f, 0, 1});
        stroke->setEraser(eraser);
        ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(stroke)), true);
    };
    line(150, 450, false, 8);
    // An eraser stroke as older notes store them, over the middle of the line.
    line(300, 300, true, 8);

    const QString pdf = n.dir.filePath("ink.pdf");
    n.print(pdf);
    EXPECT_EQ(n.alerts, QStringList());
    const QImage sheet = renderedPage(pdf, 0);
    for (double x : {180.0, 420.0}) {
        const QColor c = colourAt(sheet, PrintedNote::onSheet(QPointF(x, y)));
        EXPECT_TRUE(near(c, QColor(0, 128, 0))) << x << " " << c.name().toStdString();
    }
    // The paper shows there (white, or a rule of the lined paper), not the ink.
    const QColor erased = colourAt(sheet, PrintedNote::onSheet(QPointF(300, y)));
    EXPECT_GT(erased.red(), 120) << erased.name().toStdString();
}

TEST(NotePrintingTest, PdfPaperIsPrintedToItsLastPage)
{
    PrintedNote n;
    ASSERT_TRUE(n.usePaper(n.dir.filePath("slides.pdf")));
    n.page()->text()->minsertText(QStringLiteral("Slide notes\n"));

    const QString pdf = n.dir.filePath("paper.pdf");
    n.print(pdf);
    EXPECT_EQ(n.alerts, QStringList());
    const int sheets = int(pageTexts(pdf).size());
    ASSERT_GE(sheets, 2);
    // Right of the text on the first sheet; somewhere down the middle of the last one.
    const QColor first = colourAt(renderedPage(pdf, 0), PrintedNote::onSheet(QPointF(700, 350)));
    EXPECT_TRUE(near(first, QColor(200, 0, 200))) << first.name().toStdString();
    const QImage last = renderedPage(pdf, sheets - 1);
    bool cyan = false;
    for (int y = 0; y < last.height() && !cyan; y += 10)
        cyan = near(last.pixelColor(last.width() / 2, y), QColor(0, 200, 200));
    EXPECT_TRUE(cyan);
}

TEST(NotePrintingTest, TheNoteTakesTypingWhileItsPaperIsHeldUpAndClosingItLeavesNoFile)
{
    PrintedNote n;
    ASSERT_TRUE(n.usePaper(n.dir.filePath("handout.pdf")));
    n.page()->text()->minsertText(QStringLiteral("Handout remarks\n"));
    // The paper in the note's folder turns into one the PDF engine spins on: the printing copy
    // reads it again, and its helper holds the job for seconds.
    ASSERT_TRUE(writeCyclicPageTreeBook(n.page()->bg()->imageFile()));
    const QString temporary = n.note.storage().tmpDirectory();
    const QStringList before = entriesOf(temporary);

    const QString pdf = n.dir.filePath("held.pdf");
    n.window->setPrintPanel([pdf](QPrinter *printer, int) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    });
    n.window->printDocument();
    const QPointer<NotePrintJob> job = n.window->printJob();
    ASSERT_TRUE(job);

    // The command returned at once; the note takes typing, and the progress window that comes
    // leaves the note free (it is not modal).
    QTest::keyClicks(n.page()->text(), QStringLiteral("typed meanwhile"));
    EXPECT_TRUE(n.note.plainText().contains(QStringLiteral("typed meanwhile")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return job && job->progress() && job->progress()->isVisible(); }, 60000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(job->isRunning());
    EXPECT_FALSE(QFileInfo::exists(pdf));

    // The note's window goes mid-job: the job ends with it, writing nothing and leaving no copy.
    n.window.reset();
    EXPECT_FALSE(job);
    EXPECT_EQ(QDir(n.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"handout.pdf"});
    EXPECT_EQ(entriesOf(temporary), before);
}

TEST(NotePrintingTest, PrintAndExportLeaveNoWorkingFolderAndReportFailures)
{
    PrintedNote n;
    n.page()->text()->minsertText(QStringLiteral("Harbour notes\n"));
    const QString temporary = n.note.storage().tmpDirectory();
    const QStringList before = entriesOf(temporary);
    ASSERT_TRUE(before.contains(QFileInfo(n.note.autoSavePath()).fileName()));

    n.print(n.dir.filePath("printed.pdf"));
    EXPECT_EQ(entriesOf(temporary), before);

    // Export: ".pdf" added to the name the panel gives; the text is in the file.
    n.exportAs(n.dir.filePath("exported"));
    const QStringList exported = pageTexts(n.dir.filePath("exported.pdf"));
    ASSERT_EQ(exported.size(), 1);
    EXPECT_TRUE(exported.first().contains(QStringLiteral("Harbour notes")));
    EXPECT_EQ(entriesOf(temporary), before);
    EXPECT_EQ(n.alerts, QStringList());

    // Cancelled: nothing written, nothing said.
    n.exportAs(QString());
    n.window->setPrintPanel([](QPrinter *, int) { return false; });
    n.window->printDocument();
    EXPECT_EQ(n.window->printJob(), nullptr);
    EXPECT_EQ(n.alerts, QStringList());

    // A folder that cannot be written to: the user is told, and no file appears.
    n.print(n.dir.filePath("missing/printed.pdf"));
    n.exportAs(n.dir.filePath("missing/exported.pdf"));
    ASSERT_EQ(n.alerts.size(), 2);
    EXPECT_TRUE(n.alerts.at(0).contains(QStringLiteral("could not be printed")));
    EXPECT_TRUE(n.alerts.at(1).contains(QStringLiteral("could not be exported")));
    EXPECT_FALSE(QFileInfo::exists(n.dir.filePath("missing")));
    EXPECT_EQ(QDir(n.dir.path()).entryList({"*.pdf"}, QDir::Files),
              (QStringList{"exported.pdf", "printed.pdf"}));
    EXPECT_EQ(entriesOf(temporary), before);
}

TEST(NotePrintingTest, InkStaysWithItsLineWhenThePrintWrapsTheTextDifferently)
{
    // The window's page is narrower than the printed one: the lines beside a photo wrap in two
    // on screen and fewer of them do on paper, so the lines below move up in print.
    PrintedNote n;
    ASSERT_LT(n.page()->pageWidth(), 700);
    QString typed;
    for (int i = 1; i <= 45; ++i)
        typed += QStringLiteral("Observation %1: tide, gulls and boats\n").arg(i);
    n.page()->text()->minsertText(typed);
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString file = n.dir.filePath("boats.png");
    ASSERT_TRUE(image.save(file));
    RichTextView *pageText = n.page()->playText();
    const QString text = n.note.plainText();
    const double photoTop = pageText->locationForCharacter(int(text.indexOf("Observation 26"))).y() + 22;
    ASSERT_TRUE(n.page()->addPhotoFromFileAt(file, QPointF(200, photoTop)));

    // A stroke right of the words of line 36, within the line.
    const int line36 = int(text.indexOf(QStringLiteral("Observation 36")));
    const double top = pageText->locationForCharacter(line36).y() + NotePage::PageTop;
    const double bottom = pageText->locationForBottomOfCharacter(line36).y() + NotePage::PageTop;
    DrawingModel &ink = n.page()->drawing()->model();
    const InkGeometry geometry = ink.geometry();
    auto stroke = DrawingPacket::initWithOriginTimecode(geometry.viewToInk(QPointF(480, top + 4)), 2.0);
    stroke->addPoint(geometry.viewToInk(QPointF(480, bottom - 4)));
    stroke->setLineWidth(6);
    ink.addDrawingPacketUsingRedo(ink.adoptPacket(std::move(stroke)), true);

    const QString pdf = n.dir.filePath("wrapped.pdf");
    n.print(pdf);
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    int page = -1;
    qsizetype at = -1;
    for (int p = 0; p < document.pageCount() && at < 0; ++p) {
        at = document.getAllText(p).text().indexOf(QStringLiteral("Observation 36"));
        page = p;
    }
    ASSERT_GE(at, 0);
    const QList<QPolygonF> words = document.getSelectionAtIndex(page, int(at), 14).bounds();
    ASSERT_FALSE(words.isEmpty());
    const QRectF line = words.first().boundingRect();
    // Where the ink is on that sheet, down the column it was drawn in.
    const QImage sheet = renderedPage(pdf, page);
    const int x = int(PrintedNote::onSheet(QPointF(480, 0)).x() * 2);
    QList<int> inked;
    for (int y = 0; y < sheet.height(); ++y) {
        const QColor c = sheet.pixelColor(x, y);
        if (std::max({c.red(), c.green(), c.blue()}) < 60)
            inked << y;
    }
    ASSERT_FALSE(inked.isEmpty());
    const double middle = (inked.first() + inked.last()) / 4.0; // points
    EXPECT_GT(middle, line.top() - 2);
    EXPECT_LT(middle, line.bottom() + 2);
}

TEST(NotePrintingTest, TextBoxesOfTheInkPrintAsText)
{
    PrintedNote n;
    n.page()->text()->minsertText(QStringLiteral("Harbour chart\n"));
    // The text tool of the ink layer: a click places a box, the keys go into it.
    n.note.setMode(NoteMode::Drawing);
    n.page()->changeDrawingMode(int(InkTool::Text));
    Drawing *ink = n.page()->drawing();
    QTest::mouseClick(ink, Qt::LeftButton, {}, QPoint(300, 400));
    ASSERT_EQ(ink->textDrawings().size(), 1);
    QTest::keyClicks(ink->textDrawings().first()->text()->editor(), QStringLiteral("Buoy at the mouth"));
    n.note.setMode(NoteMode::Selection);

    const QString pdf = n.dir.filePath("box.pdf");
    n.print(pdf);
    const QStringList pages = pageTexts(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages.first().contains(QStringLiteral("Buoy at the mouth"))) << pages.first().toStdString();
}

TEST(NotePrintingTest, ShortLastSheetPrintsAtTheTopOfThePaper)
{
    PrintedNote n;
    QString typed;
    for (int i = 0; i < 100; ++i)
        typed += QStringLiteral("Entry %1\n").arg(i);
    n.page()->text()->minsertText(typed);
    const QString pdf = n.dir.filePath("short.pdf");
    n.print(pdf);
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    const int sheets = document.pageCount();
    ASSERT_GE(sheets, 2);
    EXPECT_EQ(sheets, n.sheetsOffered);
    const auto firstLineTop = [&](int page) {
        static const QRegularExpression entry(QStringLiteral("Entry \\d+"));
        const QString text = document.getAllText(page).text();
        const auto m = entry.match(text);
        EXPECT_TRUE(m.hasMatch()) << page;
        const QList<QPolygonF> bounds =
            document.getSelectionAtIndex(page, int(m.capturedStart()), int(m.capturedLength())).bounds();
        return bounds.isEmpty() ? -1.0 : bounds.first().boundingRect().top();
    };
    // A sheet after the first begins on a line start, so its first line is at the top margin;
    // the short last one is not pushed down the paper.
    for (int page = 1; page < sheets; ++page)
        EXPECT_NEAR(firstLineTop(page), NotePrintOperation::ContentMargin, 6) << page;
    // The last sheet holds less than the others.
    EXPECT_LT(document.getAllText(sheets - 1).text().count(QStringLiteral("Entry")),
              document.getAllText(0).text().count(QStringLiteral("Entry")));
}

TEST(NotePrintingTest, PrintingCopyNeverRemovesTheFolderItReads)
{
    PrintedNote n;
    n.page()->text()->minsertText(QStringLiteral("Kept\n"));
    ASSERT_TRUE(n.note.storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    const QString folder = n.note.autoSavePath();
    const QStringList entries = entriesOf(folder);
    ASSERT_FALSE(entries.isEmpty());
    {
        PrintingCopy copy;
        QString why;
        ASSERT_TRUE(copy.loadContentsOfFolder(folder, &why)) << why.toStdString();
        EXPECT_NE(copy.note().autoSavePath(), folder);
    }
    EXPECT_EQ(entriesOf(folder), entries);

    // A folder in TemporaryFiles whose property list is damaged: the copy refuses it and leaves it.
    const QString damaged = n.note.storage().tmpDirectory() + QStringLiteral("/Damaged.tonequill");
    ASSERT_TRUE(QDir().mkpath(damaged));
    QFile xml(damaged + QStringLiteral("/note.xml"));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write("<plist><dict><key>fulltext");
    xml.close();
    {
        PrintingCopy copy;
        QString why;
        EXPECT_FALSE(copy.loadContentsOfFolder(damaged, &why));
        EXPECT_FALSE(why.isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(damaged + QStringLiteral("/note.xml")));
    QDir(damaged).removeRecursively();
}

TEST(NotePrintingTest, HighlighterMarksPrintBehindTheirWordsOnly)
{
    PrintedNote n;
    n.page()->setPlainBackgroundStyle(Background::Blank);
    n.page()->text()->minsertText(QStringLiteral("Marked words then plain words\n"));
    QTextCursor selection(n.page()->text()->document());
    selection.setPosition(0);
    selection.setPosition(12, QTextCursor::KeepAnchor);
    n.page()->text()->setTextCursor(selection);
    n.page()->playText()->highlightSelected();

    const QString pdf = n.dir.filePath("marked.pdf");
    n.print(pdf);
    EXPECT_EQ(n.alerts, QStringList());
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    const QString text = document.getAllText(0).text();
    const QImage sheet = renderedPage(pdf, 0);
    // The brightest pixel across the upper part of a word's box: the word's background, not its
    // letters.
    const auto behind = [&](const QString &word) {
        const qsizetype at = text.indexOf(word);
        EXPECT_GE(at, 0) << word.toStdString();
        const QList<QPolygonF> bounds = document.getSelectionAtIndex(0, int(at), int(word.size())).bounds();
        EXPECT_FALSE(bounds.isEmpty());
        const QRectF box = bounds.isEmpty() ? QRectF() : bounds.first().boundingRect();
        QColor brightest(Qt::black);
        for (double x = box.left() + 0.5; x < box.right(); x += 0.5) {
            const QColor c = colourAt(sheet, QPointF(x, box.top() + box.height() / 4));
            if (c.red() + c.green() + c.blue() > brightest.red() + brightest.green() + brightest.blue())
                brightest = c;
        }
        return brightest;
    };
    const QColor marked = behind(QStringLiteral("Marked"));
    const QColor plain = behind(QStringLiteral("plain"));
    EXPECT_TRUE(near(marked, QColor(255, 255, 128))) << marked.name().toStdString();
    EXPECT_TRUE(near(plain, Qt::white)) << plain.name().toStdString();
}
