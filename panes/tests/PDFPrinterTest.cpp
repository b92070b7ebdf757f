/*
 * Tests printing a book with its marks. The tests of a run write a small book, open it in a pane,
 * wait until it has opened, start a PDFPrinter and wait for the run to end. They then look at the
 * printed PDF, at the folder for leftovers, or at the error text. Runs that succeed, are
 * cancelled, meet a changed book or have a silent helper are covered, as is printing through lp.
 * Two table tests check the printout's name and the reading of the helper's reports without a run.
 */
#include "PDFPrinter.h"

#include "BookPrintReports.h"

#include "BookTestFiles.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "SimplePDFView.h"

#include <QDir>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(PDFPrinterTest, TheBooksOwnPagesArePrintedWithTheirHighlightsAndInkOverThem)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(writeBook(book, 3));
    SimplePDFView pane(nullptr);
    ASSERT_TRUE(pane.openFile(book));
    // Opening goes on after openFile returns, so the pages can be used only once isOpening turns
    // false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isOpening(); }, 60000));
    pane.resize(500, 700);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    PDFPaneView *view = pane.pdfview();

    // "alpha" on the first page in red; a stroke on the second page, drawn at the screen's zoom.
    const int alpha = bookPageText(0).indexOf("alpha");
    // The fields are page, first character, length and colour, so this marks 5 characters in
    // colour 2.
    pane.setHighlights({HighlightRecord{0, alpha, 5, 2}.representation()});
    pane.setCurrentTime(1);
    pane.setNoteMode(NoteMode::Drawing);
    // Asked for only after the second page is current and drawing is on, because the stroke needs
    // a visible overlay.
    Drawing *ink = view->drawingForPage(1);
    ASSERT_TRUE(ink && ink->isVisible());
    const QRectF onScreen = view->pageRect(1);
    QTest::mousePress(ink, Qt::LeftButton, {}, QPoint(20, int(onScreen.height() / 2)));
    // One press, moves 20 pixels apart and one release must make a single stroke, which is checked
    // below.
    for (int x = 40; x <= int(onScreen.width()) - 20; x += 20)
        QTest::mouseMove(ink, QPoint(x, int(onScreen.height() / 2)));
    QTest::mouseRelease(ink, Qt::LeftButton, {},
                        QPoint(int(onScreen.width()) - 20, int(onScreen.height() / 2)));
    ASSERT_EQ(int(ink->model().strokes().size()), 1);
    const float screenScale = ink->scale();

    PDFPrinter printer(view, pane.filePath(), QString());
    // The range is the page count, and rectForPage counts from 1: page 2 has a rectangle, while
    // page 4 of 3 has none.
    EXPECT_EQ(printer.knowsPageRange(), 3);
    EXPECT_EQ(printer.rectForPage(2), QRectF(0, 0, 612, 792));
    EXPECT_TRUE(printer.rectForPage(4).isNull());
    const QString printed = dir.filePath("printed.pdf");
    // The spies are in place before the run starts, so that no signal is missed.
    QSignalSpy finished(&printer, &PDFPrinter::finished);
    QSignalSpy progress(&printer, &PDFPrinter::progress);
    printer.printToPdfFile(printed);
    // The call returns while the run is still going, so the finished file cannot be there yet.
    EXPECT_TRUE(printer.isRunning());
    EXPECT_FALSE(QFileInfo::exists(printed)) << "the file is written whole at the end";
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_TRUE(finished.first().first().toBool()) << printer.errorText().toStdString();
    EXPECT_EQ(ink->scale(), screenScale) << "the overlay keeps its zoom on screen";
    ASSERT_FALSE(progress.isEmpty());
    // Each of the 3 pages counts twice, once when its marks are drawn and once when they are laid
    // over the page, which makes 6.
    EXPECT_EQ(progress.last(), (QList<QVariant>{6, 6}));

    QPdfDocument back(nullptr);
    ASSERT_EQ(back.load(printed), QPdfDocument::Error::None);
    ASSERT_EQ(back.pageCount(), 3);
    EXPECT_EQ(back.pagePointSize(0).toSize(), QSize(612, 792));
    EXPECT_TRUE(back.getAllText(2).text().contains(QStringLiteral("gamma"))) << "the text is still there";
    // Hidden files are listed too, so a temporary file with a leading dot would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("book.pdf"), QStringLiteral("printed.pdf")}))
        << "nothing of the run is left beside the printout";

    // The highlight is red over "alpha"; the ink crosses the middle of the second page.
    const int printedAlpha = int(back.getAllText(0).text().indexOf(QStringLiteral("alpha")));
    // The word is looked up again in the printout, because its place in the extracted text need
    // not be the same as in the book.
    ASSERT_GE(printedAlpha, 0);
    const QRectF word = back.getSelectionAtIndex(0, printedAlpha, 5).boundingRectangle();
    // Rendered at the page's size in points, so one pixel is one point and the word's rectangle
    // serves as pixel coordinates.
    const QImage first = back.render(0, QSize(612, 792));
    bool red = false;
    for (int x = int(word.left()); x < int(word.right()) && !red; ++x)
        for (int y = int(word.top()); y < int(word.bottom()) && !red; ++y) {
            const QColor c = first.pixelColor(x, y);
            // Strong red with weak green and blue rules out white paper as well as black letters;
            // one such pixel is enough.
            red = c.red() > 200 && c.green() < 160 && c.blue() < 160;
        }
    EXPECT_TRUE(red) << "no highlight colour over the word";
    const QImage second = back.render(1, QSize(612, 792));
    // The stroke was drawn at half the page's height, 792 / 2 = 396, so rows 380 to 411 hold it
    // with some room on both sides.
    int dark = 0;
    for (int x = 100; x < 500; ++x)
        for (int y = 380; y < 412; ++y)
            dark += second.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    EXPECT_GT(dark, 100) << "no ink across the second page";
}

TEST(PDFPrinterTest, APrintoutIsNamedAfterTheBookNotItsCopyInTheNote)
{
    // The identifier before the book's name is cut off, and only the last extension goes, so
    // "Plain.book.pdf" gives "Plain.book". When nothing is left after the identifier, the note's
    // name is used.
    const struct
    {
        const char *path;
        const char *note;
        const char *name;
    } cases[] = {
        {"/n/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0Field Guide.pdf", "Reading", "Field Guide"},
        {"/n/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0A Long Title.pdf", "Reading", "A Long Title"},
        {"/n/Plain.book.pdf", "Reading", "Plain.book"},
        {"/n/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.pdf", "Reading", "Reading"}, // a converted book
        // A long name the copy shortened, whole in the note's name.
        {"/n/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0history-of-p.pdf", "history-of-print", "history-of-print"},
        // The subject's number is the note's, not the book's.
        {"/n/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0Lecture.pdf", "Lecture 3", "Lecture"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PDFPrinter::printedName(QString::fromUtf8(c.path), QString::fromUtf8(c.note)),
                  QString::fromUtf8(c.name))
            << c.path;
}

TEST(PDFPrinterTest, CancelStopsTheRunAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(writeBook(book, 40));
    SimplePDFView pane(nullptr);
    ASSERT_TRUE(pane.openFile(book));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isOpening(); }, 60000));
    PDFPrinter printer(pane.pdfview(), pane.filePath(), QString());
    QSignalSpy finished(&printer, &PDFPrinter::finished);
    // Cancelled while the pages' marks are drawn, then once the helper has laid the first over
    // its page.
    int cancelAt = 2;
    // cancelAt is captured by reference, so the same connection serves both runs.
    QObject::connect(&printer, &PDFPrinter::progress, [&](int done, int total) {
        // 40 pages at two steps each make 80. Step 2 falls in the drawing of the marks, and step
        // 41 is the first one after it.
        EXPECT_EQ(total, 80);
        if (done == cancelAt)
            printer.cancel();
    });
    printer.printToPdfFile(dir.filePath("printed.pdf"));
    // A cancelled run sends no finished signal, so its end is seen by polling isRunning.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !printer.isRunning(); }));
    cancelAt = 41;
    // The same printer is started again: a cancelled run must leave it able to print.
    printer.printToPdfFile(dir.filePath("printed.pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !printer.isRunning(); }, 60000));
    // Nothing more may happen after a cancel: a while for a helper that was not stopped to write.
    QTest::qWait(1000);
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("book.pdf")});
}

TEST(PDFPrinterTest, ABookThatCannotBeReadForPrintingFailsWithTheReason)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(writeBook(book, 2));
    SimplePDFView pane(nullptr);
    ASSERT_TRUE(pane.openFile(book));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isOpening(); }, 60000));
    // The file is replaced once shown: by one whose page tree is a cycle, then by one of three
    // pages where two were shown.
    for (const auto &replace : {std::function<bool()>([&] { return writeCyclicPageTreeBook(book); }),
                                std::function<bool()>([&] { return writeBook(book, 3); })}) {
        // The pane still shows the first book of 2 pages; only the file on disk changes.
        ASSERT_TRUE(replace());
        PDFPrinter printer(pane.pdfview(), pane.filePath(), QString());
        QSignalSpy finished(&printer, &PDFPrinter::finished);
        printer.printToPdfFile(dir.filePath("printed.pdf"));
        // The wait is 10 seconds longer than the helper's silence limit, so a helper stuck in the
        // cycle would be ended by that limit before the test gives up.
        ASSERT_TRUE(finished.wait(PDFPrinter::kHelperSilenceLimitMs + 10000));
        EXPECT_FALSE(finished.first().first().toBool());
        EXPECT_TRUE(printer.errorText().contains(QStringLiteral("could not be read for printing")))
            << printer.errorText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("printed.pdf")));
    }
}

TEST(PDFPrinterTest, APrinterGetsThePrintoutThroughLpAndNoCopyIsLeft)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(writeBook(book, 2));
    SimplePDFView pane(nullptr);
    ASSERT_TRUE(pane.openFile(book));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isOpening(); }, 60000));

    // An `lp` of the test's own that keeps its arguments and a copy of what it was given.
    const QString bin = dir.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile lp(bin + "/lp");
    ASSERT_TRUE(lp.open(QIODevice::WriteOnly));
    // The script writes its arguments one to a line. Its empty loop leaves the last argument, the
    // file to print, in a variable, and that file is copied because the printer removes it
    // afterwards. arg fills both %1 and leaves the %s of printf alone.
    lp.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/args'\nfor last; do :; done\n"
                            "cp \"$last\" '%1/spooled.pdf'\n")
                 .arg(dir.path())
                 .toUtf8());
    lp.close();
    // Without the execute permission the script could not be run as a command.
    lp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The test's folder comes first, so its lp is found before the system's; the rest of PATH
    // stays because the script needs cp.
    qputenv("PATH", QFile::encodeName(bin) + ":" + path);

    PDFPrinter printer(pane.pdfview(), pane.filePath(), QString());
    QSignalSpy finished(&printer, &PDFPrinter::finished);
    printer.printOnPrinter(QStringLiteral("Office_Laser"), QStringLiteral("Field Guide"), 2);
    // The result is kept and asserted only after PATH is restored, since a failed assertion would
    // leave the test with the changed PATH.
    const bool ended = finished.wait(30000);
    qputenv("PATH", path);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(finished.first().first().toBool()) << printer.errorText().toStdString();

    QFile args(dir.filePath("args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // Split at line ends, so "Field Guide" stays one argument. Eight are expected: the seven
    // compared below and the path of the file.
    const QStringList given = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(given.size(), 8) << given.join('|').toStdString();
    EXPECT_EQ(given.mid(0, 7), (QStringList{"-d", "Office_Laser", "-t", "Field Guide", "-n", "2", "--"}));
    EXPECT_FALSE(QFileInfo::exists(given.last())) << "the printout handed over is removed";
    QPdfDocument spooled(nullptr);
    ASSERT_EQ(spooled.load(dir.filePath("spooled.pdf")), QPdfDocument::Error::None);
    EXPECT_EQ(spooled.pageCount(), 2);
    EXPECT_TRUE(spooled.getAllText(1).text().contains(bookPageText(1)));
}

TEST(PDFPrinterTest, TheHelpersReportsAreTakenOnlyInOrderAndWithinTheBook)
{
    const struct
    {
        QList<QByteArray> pieces;
        int pagesDone;
        bool done;
        const char *error;
        bool refused;
    } cases[] = {
        {{"page 1\npa", "ge 2\ndone 2\n"}, 2, true, "", false},
        {{"page 2\npage 1\n"}, 1, false, "", false},                 // out of order
        {{"page 1\npage 2\npage 3\ndone 3\n"}, 2, false, "", false}, // beyond the book
        {{"page 1\ndone 2\n"}, 1, false, "", false},                 // done before every page
        {{"page 1\nerror pages\nerror write\n"}, 1, false, "pages", false},
        {{"error \x01\n"}, 0, false, "unknown", false},
        {{QByteArray(300, 'p')}, 0, false, "", true}, // no line end
        {{"page 1\n" + QByteArray(300, '9') + "\npage 2\n"}, 1, false, "", true},
    };
    for (const auto &c : cases) {
        BookPrintReports reports(2);
        bool taken = true;
        // take stands before the && so that each piece is read even after an earlier one was
        // refused.
        for (const QByteArray &piece : c.pieces)
            taken = reports.take(piece) && taken;
        const std::string name = c.pieces.first().left(20).toStdString();
        EXPECT_EQ(reports.pagesDone(), c.pagesDone) << name;
        EXPECT_EQ(reports.done(), c.done) << name;
        EXPECT_EQ(reports.error(), QString::fromLatin1(c.error)) << name;
        EXPECT_EQ(reports.refused(), c.refused) << name;
        EXPECT_EQ(taken, !c.refused) << name;
    }
}

TEST(PDFPrinterTest, AHelperThatSaysNothingInTimeIsEndedAndTheRunFails)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(writeBook(book, 2));
    SimplePDFView pane(nullptr);
    ASSERT_TRUE(pane.openFile(book));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isOpening(); }, 60000));
    PDFPrinter printer(pane.pdfview(), pane.filePath(), QString());
    // No time at all: the limit passes before the helper can have read the book.
    printer.setHelperSilenceLimit(0);
    QSignalSpy finished(&printer, &PDFPrinter::finished);
    printer.printToPdfFile(dir.filePath("printed.pdf"));
    // The wait is far longer than the limit of 0, so the run must end through the limit and not
    // through the test's own timeout.
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(printer.errorText().contains(QStringLiteral("in time"))) << printer.errorText().toStdString();
    // Nothing more may happen: a while for the ended helper to have written, were it not ended.
    QTest::qWait(500);
    // Only the book may remain: neither a printout nor a temporary file of the ended helper.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("book.pdf")});
}
