/*
 * Checks the paper choices: the stored default style, the mapping between styles and segments, the
 * arithmetic for PDF paper, and the copying of a PDF into a note's directory.
 */
#include "PaperStyles.h"

#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PaperStylesTest, DefaultStyleIsLinedUntilAPlainStyleIsChosen)
{
    QTemporaryDir dir;
    UserDefaults defaults(QDir(dir.path()).filePath("defaults.ini"));
    EXPECT_EQ(PaperStyles::defaultStyle(defaults), 1);
    PaperStyles::setDefaultBackgroundStyle(defaults, 2);
    // A second object on the same file shows that the choice was written out, not just held in
    // memory.
    UserDefaults reread(QDir(dir.path()).filePath("defaults.ini"));
    EXPECT_EQ(PaperStyles::defaultStyle(reread), 2);
}

TEST(PaperStylesTest, SegmentsAndStylesMapBothWays)
{
    // Indexed by style: style 0 is segment 2, style 3 is segment 0.
    const int segments[] = {2, 1, 3, 0};
    for (int style = 0; style <= 3; ++style) {
        SCOPED_TRACE(style);
        EXPECT_EQ(PaperStyles::segmentForStyle(style), segments[style]);
        EXPECT_EQ(PaperStyles::styleForSegment(segments[style]), style);
    }
    EXPECT_EQ(PaperStyles::styleForSegment(PaperStyles::PDFSegment), -1);
    EXPECT_EQ(PaperStyles::styleForSegment(7), -1);
    // Styles beyond the plain ones select no segment.
    EXPECT_EQ(PaperStyles::segmentForStyle(4), -1);
    EXPECT_EQ(PaperStyles::segmentForStyle(-1), -1);
}

TEST(PaperStylesTest, PDFPaperLinesAndWindowWidth)
{
    EXPECT_EQ(PaperStyles::blankLinesForPDFPaper(2000, 1000), 45);
    EXPECT_EQ(PaperStyles::blankLinesForPDFPaper(1021, 1000), 0);
    // A first argument smaller than the second gives 0, not a negative count.
    EXPECT_EQ(PaperStyles::blankLinesForPDFPaper(500, 1000), 0);
    EXPECT_EQ(PaperStyles::windowWidthForPDFPaper(700), 794);
    EXPECT_EQ(PaperStyles::windowWidthForPDFPaper(800), 800);
}

TEST(PaperStylesTest, OnlyPDFFilesBecomePaper)
{
    QTemporaryDir dir, note;
    const QString pdf = QDir(dir.path()).filePath("a-rather-long-lecture-handout.pdf");
    {
        // The painter is destroyed before the writer, and both before the copy, so the PDF is
        // complete when it is read.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(100, 100, "page");
    }
    QString why;
    const QString name = PaperStyles::copyPDFPaper(pdf, note.path(), &why);
    ASSERT_FALSE(name.isEmpty()) << qPrintable(why);
    // The base name is cut to 20 characters; endsWith leaves room for a prefix.
    EXPECT_TRUE(name.endsWith("a-rather-long-lectur.pdf"));
    EXPECT_TRUE(QFile::exists(QDir(note.path()).filePath(name)));

    // The name ends in .pdf, so the refusal must come from the content.
    const QString text = QDir(dir.path()).filePath("notes.pdf");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
    f.close();
    EXPECT_TRUE(PaperStyles::copyPDFPaper(text, note.path(), &why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
}
