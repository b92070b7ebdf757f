/*
 * Exercises the unpacker from entry names up to whole books. One test checks the name rule alone;
 * the other two build small zips in memory, write them to a temporary folder and unpack them
 * there. Success is judged by what is then on disk, refusal by a false result together with a
 * non-empty reason.
 */
#include <gtest/gtest.h>

#include "EpubTestBook.h"
#include "EpubUnpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

using epubtest::storedZip;
using epubtest::ZipItem;

namespace {

// A file that cannot be opened reads as empty, so comparing with non-empty text also fails when
// the file is missing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below folder, relative, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    const QDir root(folder);
    // The lambda calls itself, so it needs a named std::function captured by reference.
    std::function<void(const QString &)> walk = [&](const QString &dir) {
        for (const QFileInfo &info :
             QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)) {
            // A link is listed like a file, not followed: following one to a folder could leave
            // the tree or loop. Folders themselves are not listed, so an empty one leaves no trace
            // in the result.
            if (info.isDir() && !info.isSymLink())
                walk(info.filePath());
            else
                files << root.relativeFilePath(info.filePath());
        }
    };
    walk(folder);
    // Makes the result independent of walk order. The comparison is by character code, so
    // "out/book/OEBPS/..." comes before "out/book/mimetype".
    files.sort();
    return files;
}

} // namespace

// The rule goes by how a name is spelled, not only where it leads: "OEBPS/./one.xhtml" would stay
// inside the folder and is still refused. A closing slash, as in "OEBPS/", is accepted, but an
// empty part in the middle is not.
TEST(EpubUnpackerTest, EntryNames)
{
    struct Case
    {
        const char *name;
        bool safe;
    } cases[] = {
        {"mimetype", true},
        {"OEBPS/text/one.xhtml", true},
        {"OEBPS/", true},
        {"", false},
        {"/etc/passwd", false},
        {"../outside.txt", false},
        {"OEBPS/../../outside.txt", false},
        {"OEBPS/./one.xhtml", false},
        {"OEBPS//one.xhtml", false},
        {"OEBPS\\..\\one.xhtml", false},
        {"C:/windows.txt", false},
        {"bad\nname", false},
        {"..", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EpubUnpacker::isSafeEntryName(QString::fromUtf8(c.name)), c.safe);
    }
}

TEST(EpubUnpackerTest, UnsafeEntriesAreSkippedAndTheRestUnpacked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString book = dir.filePath("book.epub");
    // The third field is a Unix mode in octal: 0120777 marks a symbolic link, whose data is its
    // target, and 040755 a folder. The ".orig" entry comes before the shorter name, so a duplicate
    // check that matched only beginnings would lose one.xhtml.
    ASSERT_TRUE(epubtest::writeFile(book, storedZip({
                                              {"mimetype", "application/epub+zip"},
                                              {"OEBPS/one.xhtml.orig", "orig"},
                                              {"../escaped.txt", "out"},
                                              {"/tmp/absolute-epub-entry.txt", "out"},
                                              {"OEBPS/../../escaped2.txt", "out"},
                                              {"OEBPS/link", "/etc/passwd", 0120777},
                                              {"OEBPS/one.xhtml", "first"},
                                              {"OEBPS/one.xhtml", "second"},
                                              {"OEBPS/empty/", "", 040755},
                                          })));
    // Two levels deep and not made beforehand, so "../escaped.txt" would land in "out", still
    // within the tree that is listed below.
    const QString folder = dir.filePath("out/book");
    QString why;
    ASSERT_TRUE(EpubUnpacker::unpack(book, folder, &why)) << why.toStdString();
    // Nothing lands outside the folder, and neither the link nor the skipped names are made.
    EXPECT_EQ(filesBelow(dir.path()), QStringList({"book.epub", "out/book/OEBPS/one.xhtml",
                                                   "out/book/OEBPS/one.xhtml.orig", "out/book/mimetype"}));
    // Needs its own check because filesBelow reports no folders.
    EXPECT_TRUE(QFileInfo(folder + "/OEBPS/empty").isDir());
    // This path lies outside the temporary folder, so the listing above could not show it.
    EXPECT_FALSE(QFileInfo::exists("/tmp/absolute-epub-entry.txt"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped2.txt")));
    // The first of two entries with one name is kept, and a name that begins another is its own.
    EXPECT_EQ(readAll(folder + "/OEBPS/one.xhtml"), QByteArray("first"));
    EXPECT_EQ(readAll(folder + "/OEBPS/one.xhtml.orig"), QByteArray("orig"));
}

TEST(EpubUnpackerTest, BooksAboveTheLimitsOrDamagedAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray good =
        storedZip({{"a.txt", "0123456789"}, {"b.txt", "0123456789"}, {"c.txt", "0123456789"}});
    QByteArray truncated = good;
    // A zip's closing directory record takes 22 bytes without a comment, so cutting 30 removes it
    // and the end of the entry list before it.
    truncated.chop(30);
    QByteArray badCrc = good;
    // A local header is 30 bytes and the name "a.txt" 5, so without extra fields the data fills
    // offsets 35 to 44 and offset 40 holds '5'. The length stays right; only the checksum can
    // tell.
    badCrc[40] = 'X'; // inside the first entry's data

    // Each limit is just too low for three entries of 10 bytes: 2 entries against 3, 9 bytes
    // against 10, and a total of 25, which two entries (20) meet and the third (30) passes.
    EpubUnpacker::Limits fewEntries;
    fewEntries.maxEntries = 2;
    EpubUnpacker::Limits smallEntries;
    smallEntries.maxEntrySize = 9;
    EpubUnpacker::Limits smallTotal;
    smallTotal.maxTotalSize = 25;

    // The damaged books carry default limits, so that their refusal comes from the bytes and not
    // from a lowered limit.
    struct Case
    {
        const char *name;
        QByteArray bytes;
        EpubUnpacker::Limits limits;
    } cases[] = {
        {"too many entries", good, fewEntries}, {"an entry too large", good, smallEntries},
        {"too large in all", good, smallTotal}, {"truncated", truncated, {}},
        {"bad checksum", badCrc, {}},           {"not a zip", "<html>not a book</html>", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString book = dir.filePath(QString::fromUtf8(c.name) + ".epub");
        ASSERT_TRUE(epubtest::writeFile(book, c.bytes));
        // Declared inside the loop so that a reason left by an earlier case cannot satisfy the
        // check.
        QString why;
        EXPECT_FALSE(EpubUnpacker::unpack(book, dir.filePath(QString::fromUtf8(c.name)), c.limits, &why));
        EXPECT_FALSE(why.isEmpty());
    }
    QString why;
    EXPECT_FALSE(EpubUnpacker::unpack(dir.filePath("missing.epub"), dir.filePath("missing"), &why));
    EXPECT_FALSE(why.isEmpty());
}
