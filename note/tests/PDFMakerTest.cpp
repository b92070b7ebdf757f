// The PDF export of a note: one tall page with the title and location above the paper, every text
// of it extractable from the file, and the menu command's path from a note window.
#include "PDFMaker.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPdfDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NotePage.h"
#include "PrintingCopy.h"
#include "SpellCheckedTextView.h"

namespace {

// Loads the exported file with QPdfDocument, so the checks see what a PDF reader can extract. Only
// page 0 gives its text, which is why callers look at the page count too. A failed load is
// recorded without ending the test; with no pages the result is an empty string and *size keeps
// its value.
QString allText(const QString &path, int *pages = nullptr, QSizeF *size = nullptr)
{
    QPdfDocument document;
    EXPECT_EQ(document.load(path), QPdfDocument::Error::None) << path.toStdString();
    if (pages)
        *pages = document.pageCount();
    if (size && document.pageCount() > 0)
        *size = document.pagePointSize(0);
    return document.pageCount() > 0 ? document.getAllText(0).text() : QString();
}

} // namespace

TEST(PDFMakerTest, OneTallPageWithTitleLocationAndTextAllSelectable)
{
    QTemporaryDir dir;
    QString lines;
    for (int i = 0; i < 150; ++i)
        lines += QStringLiteral("Survey line %1\n").arg(i);
    // Characters that delimit and escape strings in a PDF content stream.
    const QString title = QStringLiteral("Tides (spring) \\ neap) (");
    const QString location = QStringLiteral("Pier (north\\east)");
    const QVariantMap note{{"fulltext", lines}, {"title", title}, {"location", location}};
    const QString path = dir.filePath("survey.pdf");
    QString why;
    ASSERT_TRUE(PDFMaker::makePDFAtPathWithMetadata(path, note, &why)) << why.toStdString();

    int pages = 0;
    QSizeF size;
    const QString text = allText(path, &pages, &size);
    EXPECT_EQ(pages, 1);
    // As wide as the page text and taller than several printed sheets: the whole note on one page.
    EXPECT_NEAR(size.width(), PrintingCopy::PageWidth, 60);
    // 150 lines at no less than 18 points each make 2700 points, more than three A4 sheets of 842,
    // so a page cut to sheet height fails here.
    EXPECT_GT(size.height(), 150 * 18);
    EXPECT_TRUE(text.contains(title)) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains(location));
    // The first, a middle and the last line, so that text lost at either end of the page or within
    // it is noticed.
    for (int i : {0, 75, 149})
        EXPECT_TRUE(text.contains(QStringLiteral("Survey line %1").arg(i))) << i;
    // The title is above the text.
    EXPECT_LT(text.indexOf(title), text.indexOf(QStringLiteral("Survey line 0")));
}

TEST(PDFMakerTest, TitleAndLocationShrinkToFitThePageWidth)
{
    struct Case
    {
        const char *name;
        QString text;
        int largest;
        bool shrinks;
    };
    const Case cases[] = {
        {"short title", QStringLiteral("Tides"), PDFMaker::TitleSize, false},
        {"long title", QString(120, QChar('W')), PDFMaker::TitleSize, true},
        {"short location", QStringLiteral("Pier"), PDFMaker::LocationSize, false},
        {"long location", QString(200, QChar('M')), PDFMaker::LocationSize, true},
    };
    // The width that fittingSize() may fill: the page text's width less the room set aside by
    // TitleRoom.
    const double room = PrintingCopy::PageWidth - PDFMaker::TitleRoom;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int size = PDFMaker::fittingSize(c.text, c.largest, room);
        EXPECT_EQ(size < c.largest, c.shrinks) << size;
        EXPECT_GE(size, 1);
        // A shrunken size must be the largest that fits: it fits, and one pixel more does not. At
        // size 1 there is nothing smaller to choose and the text may still be too wide, so neither
        // bound is checked.
        if (c.shrinks && size > 1) {
            QFont font = QApplication::font();
            font.setPixelSize(size);
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(c.text), room);
            font.setPixelSize(size + 1);
            EXPECT_GT(QFontMetricsF(font).horizontalAdvance(c.text), room);
        }
    }
}

TEST(PDFMakerTest, AnUnwritableDestinationIsAnErrorAndLeavesNoFile)
{
    QTemporaryDir dir;
    // The folder "missing" does not exist, so the file has nowhere to be created.
    const QString path = dir.filePath("missing/survey.pdf");
    QString why;
    EXPECT_FALSE(PDFMaker::makePDFAtPathWithMetadata(path, {{"fulltext", QStringLiteral("x")}}, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(PDFMakerTest, ExportFromTheWindowWritesTheNotesPageWithItsName)
{
    QTemporaryDir dir;
    // Declared before the window, so it is destroyed after it: the window holds a pointer to this
    // note.
    KVQNote note;
    auto window = std::make_unique<KVQNoteWindow>(&note);
    // The unique_ptr owns the window; deletion on close would destroy it a second time.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QStringList alerts;
    window->setAlertHandler([&](const QString &message) { alerts << message; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    note.setLocation(QStringLiteral("Harbour office"));
    QString typed;
    for (int i = 0; i < 120; ++i)
        typed += QStringLiteral("Buoy %1 checked\n").arg(i);
    window->page()->text()->minsertText(typed);

    // The chosen name has no suffix, yet the file is read back below as buoys.pdf: the export has
    // to add it.
    window->setPdfSavePanel([&](QWidget *) { return dir.filePath("buoys"); });
    // wait() counts only a signal that arrives while it is waiting, so the spy has to exist before
    // the export starts and the export has to end after exportAsPDF() has returned.
    QSignalSpy ended(window.get(), &KVQNoteWindow::printJobFinished);
    window->exportAsPDF();
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_TRUE(ended.first().first().toBool());
    EXPECT_EQ(alerts, QStringList());
    int pages = 0;
    const QString text = allText(dir.filePath("buoys.pdf"), &pages);
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(text.contains(note.displayName()));
    EXPECT_TRUE(text.contains(QStringLiteral("Harbour office")));
    EXPECT_TRUE(text.contains(QStringLiteral("Buoy 0 checked")));
    EXPECT_TRUE(text.contains(QStringLiteral("Buoy 119 checked")));
    // What the note held is still there and still its own.
    EXPECT_TRUE(QFileInfo(note.autoSavePath()).isDir());
    EXPECT_TRUE(note.plainText().startsWith(QStringLiteral("Buoy 0 checked")));
}

TEST(PDFMakerTest, AVeryLongNoteStaysOnePageThatReadsBack)
{
    QTemporaryDir dir;
    QString lines;
    for (int i = 0; i < 1200; ++i)
        lines += QStringLiteral("Sounding %1\n").arg(i);
    const QString path = dir.filePath("soundings.pdf");
    ASSERT_TRUE(PDFMaker::makePDFAtPathWithMetadata(
        path, {{"fulltext", lines}, {"title", QStringLiteral("Soundings")}}));
    int pages = 0;
    QSizeF size;
    const QString text = allText(path, &pages, &size);
    EXPECT_EQ(pages, 1);
    // 1200 lines at 18 points are 21600 points, eight times the height asked of the 150-line note,
    // and still no second page may begin.
    EXPECT_GT(size.height(), 1200 * 18);
    // The last line is the one a page cut short would lose.
    EXPECT_TRUE(text.contains(QStringLiteral("Sounding 1199")));
}
