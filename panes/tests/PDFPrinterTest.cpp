#include "PDFPrinter.h"

#include "BookTestFiles.h"
#include "Drawing.h"
#include "DrawingModel.h"
#include "MPDFDocument.h"
#include "SimplePDFView.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(PDFPrinterTest, EveryPageIsPrintedWithItsHighlightsInkAndSearchableText)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(writeBook(book, 3));
    SimplePDFView pane(nullptr);
    ASSERT_TRUE(pane.openFile(book));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isOpening(); }, 15000));
    pane.resize(500, 700);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    PDFPaneView *view = pane.pdfview();

    // "alpha" on the first page in red; a stroke on the second page, drawn at the screen's zoom.
    const int alpha = bookPageText(0).indexOf("alpha");
    pane.setHighlights({HighlightRecord{0, alpha, 5, 2}.representation()});
    pane.setCurrentTime(1);
    pane.setNoteMode(2);
    Drawing *ink = view->drawingForPage(1);
    ASSERT_TRUE(ink && ink->isVisible());
    const QRectF onScreen = view->pageRect(1);
    QTest::mousePress(ink, Qt::LeftButton, {}, QPoint(20, int(onScreen.height() / 2)));
    for (int x = 40; x <= int(onScreen.width()) - 20; x += 20)
        QTest::mouseMove(ink, QPoint(x, int(onScreen.height() / 2)));
    QTest::mouseRelease(ink, Qt::LeftButton, {},
                        QPoint(int(onScreen.width()) - 20, int(onScreen.height() / 2)));
    ASSERT_EQ(int(ink->model().strokes().size()), 1);
    const float screenScale = ink->scale();

    PDFPrinter printer(view);
    EXPECT_EQ(printer.knowsPageRange(), 3);
    EXPECT_EQ(printer.rectForPage(2), QRectF(0, 0, 612, 792));
    EXPECT_TRUE(printer.rectForPage(4).isNull());
    const QString printed = dir.filePath("printed.pdf");
    QString why;
    ASSERT_TRUE(printer.printToPdfFile(printed, &why)) << why.toStdString();
    EXPECT_EQ(ink->scale(), screenScale) << "the overlay keeps its zoom on screen";

    QPdfDocument back(nullptr);
    ASSERT_EQ(back.load(printed), QPdfDocument::Error::None);
    ASSERT_EQ(back.pageCount(), 3);
    EXPECT_EQ(back.pagePointSize(0).toSize(), QSize(612, 792));
    EXPECT_TRUE(back.getAllText(2).text().contains(QStringLiteral("gamma"))) << "the text is still there";

    // The highlight is red over "alpha"; the ink crosses the middle of the second page.
    const int printedAlpha = int(back.getAllText(0).text().indexOf(QStringLiteral("alpha")));
    ASSERT_GE(printedAlpha, 0);
    const QRectF word = back.getSelectionAtIndex(0, printedAlpha, 5).boundingRectangle();
    const QImage first = back.render(0, QSize(612, 792));
    bool red = false;
    for (int x = int(word.left()); x < int(word.right()) && !red; ++x)
        for (int y = int(word.top()); y < int(word.bottom()) && !red; ++y) {
            const QColor c = first.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 160 && c.blue() < 160;
        }
    EXPECT_TRUE(red) << "no highlight colour over the word";
    const QImage second = back.render(1, QSize(612, 792));
    int dark = 0;
    for (int x = 100; x < 500; ++x)
        for (int y = 380; y < 412; ++y)
            dark += second.pixelColor(x, y).lightness() < 100 ? 1 : 0;
    EXPECT_GT(dark, 100) << "no ink across the second page";
}
