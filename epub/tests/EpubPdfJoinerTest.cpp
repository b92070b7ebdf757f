#include "EpubPdfJoiner.h"

#include "BookTestFiles.h"
#include "TestFiles.h"

#include <QPdfDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The joined book holds every page of each file in order, and is written in full before it takes
// the destination's name. (The sanitizer run also checks that the writer reads only live memory:
// it once kept a pointer to a file name that had gone.)
TEST(EpubPdfJoinerTest, JoinsEveryPageInOrder)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.pdf"));
    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    ASSERT_TRUE(writeBook(first, 2));
    ASSERT_TRUE(writeBook(second, 1, [](int) { return QStringLiteral("Last page delta"); }));
    const QString joined = dir.filePath(QStringLiteral("a folder with a long name/") +
                                        QString(120, QLatin1Char('b')) + QStringLiteral(".pdf"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(joined).absolutePath()));
    QString error;
    EXPECT_EQ(EpubPdfJoiner::join({first, second}, joined, &error), 3) << error.toStdString();

    QPdfDocument document;
    ASSERT_EQ(document.load(joined), QPdfDocument::Error::None);
    ASSERT_EQ(document.pageCount(), 3);
    EXPECT_TRUE(document.getAllText(0).text().contains(bookPageText(0)));
    EXPECT_TRUE(document.getAllText(1).text().contains(bookPageText(1)));
    EXPECT_TRUE(document.getAllText(2).text().contains(QStringLiteral("Last page delta")));
    EXPECT_EQ(QDir(QFileInfo(joined).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A file that is no PDF fails the join and leaves the destination as it was.
TEST(EpubPdfJoinerTest, DamagedPageLeavesTheDestinationAlone)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.pdf"));
    const QString bad = dir.filePath(QStringLiteral("bad.pdf"));
    const QString joined = dir.filePath(QStringLiteral("book.pdf"));
    ASSERT_TRUE(writeBook(good, 1));
    ASSERT_TRUE(writeBytes(bad, "%PDF-1.4\nnot really"));
    ASSERT_TRUE(writeBytes(joined, "old"));
    QString error;
    EXPECT_EQ(EpubPdfJoiner::join({good, bad}, joined, &error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(joined), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".book.pdf*")}, QDir::Files | QDir::Hidden).size(),
              0);
}
