#include "NotePrinting.h"
#include "PrintView.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "KVQNote.h"
#include "NotePage.h"
#include "NoteTestSupport.h"

namespace {

const auto *const kXdgEnvironment = ::testing::AddGlobalTestEnvironment(new XdgDataHomeEnvironment);

// Every boundary (but the paper's bottom) is a line start, and no sheet is taller than a page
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

// Pixels dark enough to be text (the paper and its rules are light).
int darkPixels(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
    return dark;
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
    ASSERT_EQ(offsets.size(), 4);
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

    // A source that stops advancing ends the walk instead of looping.
    const QList<double> stuck = PrintView::computeOffsets(5000, [](int) { return 10.0; });
    EXPECT_EQ(stuck.last(), 5000);
}

struct PrintFixture
{
    QTemporaryDir dir;
    KVQNote note;
    std::unique_ptr<NotePage> page;

    explicit PrintFixture(int lines)
    {
        page = std::make_unique<NotePage>(&note);
        QTextCursor c(note.textDocument());
        c.movePosition(QTextCursor::Start);
        for (int i = 0; i < lines; ++i)
            c.insertText(QStringLiteral("Printed line %1\n").arg(i));
        page->processText();
    }
    PrintPanel toPdf(const QString &path, int *shown)
    {
        return [path, shown](QPrinter *printer) {
            ++*shown;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(path);
            return true;
        };
    }
};

TEST(NotePrintingTest, LongNotePrintsOnSeveralSheetsAndIsSavedFirst)
{
    PrintFixture f(120);
    const QString pdf = f.dir.filePath("note.pdf");
    int shown = 0;
    ASSERT_TRUE(newPrintDocument(&f.note, nullptr, f.toPdf(pdf, &shown)));
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(QFileInfo::exists(pdf));

    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    EXPECT_GT(document.pageCount(), 1);
    // Every sheet carries ink of the text: the first and the last are not blank paper.
    for (int p : {0, document.pageCount() - 1})
        EXPECT_GT(darkPixels(document.render(p, QSize(306, 396))), 50) << "sheet " << p;
    // Printing saved the note into its working folder, which the copy read.
    EXPECT_FALSE(QDir(f.note.autoSavePath()).entryList({"*.xml"}, QDir::Files).isEmpty());
}

TEST(NotePrintingTest, CancellingThePanelPrintsNothing)
{
    PrintFixture f(10);
    const QString pdf = f.dir.filePath("cancelled.pdf");
    bool shown = false;
    EXPECT_FALSE(newPrintDocument(&f.note, nullptr, [&](QPrinter *printer) {
        shown = true;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return false;
    }));
    EXPECT_TRUE(shown);
    EXPECT_FALSE(QFileInfo::exists(pdf));
}

TEST(NotePrintingTest, ExportWritesThePdfWhereTheSavePanelSaysAndNothingWhenCancelled)
{
    PrintFixture f(60);
    const QString chosen = f.dir.filePath("exported");
    ASSERT_TRUE(exportNoteAsPDF(&f.note, nullptr, [&](QWidget *) { return chosen; }));
    QPdfDocument document;
    ASSERT_EQ(document.load(chosen + ".pdf"), QPdfDocument::Error::None);
    EXPECT_GE(document.pageCount(), 1);
    EXPECT_GT(darkPixels(document.render(0, QSize(306, 396))), 50);

    EXPECT_FALSE(exportNoteAsPDF(&f.note, nullptr, [](QWidget *) { return QString(); }));
    // A folder that cannot be written to fails instead of reporting success.
    EXPECT_FALSE(
        exportNoteAsPDF(&f.note, nullptr, [&](QWidget *) { return f.dir.filePath("missing/x.pdf"); }));
    EXPECT_EQ(QDir(f.dir.path()).entryList({"*.pdf"}, QDir::Files), QStringList{"exported.pdf"});
}
