/*
 * Writes small books as real folders and compares the reading order EpubPackage answers with the
 * pages expected. makeBook lays out a case's files below the temporary directory, and relative
 * turns the full paths answered back into paths from the book's folder, so the table can hold
 * short names. The pages themselves are not written, because the reading order may name files that
 * do not exist. Files placed outside the books are what some hrefs, package paths and a link try
 * to reach.
 */
#include <gtest/gtest.h>

#include "EpubPackage.h"
#include "EpubTestBook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using epubtest::container;
using epubtest::package;

namespace {

// The path is relative to the book's folder and may contain folders, which makeBook makes.
struct BookFile
{
    QString path;
    QByteArray data;
};

// Writes the files into a fresh folder "book" below dir and answers its path.
QString makeBook(const QTemporaryDir &dir, const QString &name, const QList<BookFile> &files)
{
    // The level named after the case keeps books apart. It also fixes how far out the outside
    // files are: from dir/0/book, "../../secret.opf" is dir/secret.opf, so changing the depth
    // would make those cases miss their target.
    const QString folder = dir.filePath(name + "/book");
    for (const BookFile &f : files) {
        const QString path = folder + '/' + f.path;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(epubtest::writeFile(path, f.data)) << f.path.toStdString();
    }
    return folder;
}

// A page outside the folder would come out as a "../" path, so the comparison still shows it.
QStringList relative(const QString &folder, const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << QDir(folder).relativeFilePath(p);
    return out;
}

// Listed in the order a, b, c, so that a spine in another order shows which of the two lists
// decides.
const QByteArray kItems =
    "<item id='a' href='a.xhtml'/><item id='b' href='b.xhtml'/><item id='c' href='c.xhtml'/>";

} // namespace

TEST(EpubPackageTest, ReadingOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Something outside the book that hrefs try to reach.
    ASSERT_TRUE(epubtest::writeFile(dir.filePath("secret.xhtml"), "secret"));

    // Each row is a whole book. With two package files, y resolves from two/ while x keeps the
    // path it got from one/, so the second package's itemref to x gives one/x.xhtml. Where an id
    // is used twice, the first itemref comes before any item and is dropped, the next takes
    // first.xhtml and the last second.xhtml.
    struct Case
    {
        const char *name;
        // In the damaged row the last itemref is cut off before its tag closes, so the reader
        // never reports it as an element and the page comes once. In the row of leaving hrefs,
        // "../OPS/./text/../a.xhtml" steps out of OPS and back, and is cleaned to OPS/a.xhtml.
        QList<BookFile> files;
        // Paths from the book's folder. An empty list is still an answer: the container was read
        // but named no package file inside the book. "%20" and "#start" stay as written, because
        // hrefs are not decoded as URLs.
        QStringList pages;
    } cases[] = {
        {"spine order, not manifest order",
         {{"META-INF/container.xml", container("OPS/p.opf")},
          {"OPS/p.opf", package(kItems, "<itemref idref='c'/><itemref idref='a'/><itemref idref='b'/>")}},
         {"OPS/c.xhtml", "OPS/a.xhtml", "OPS/b.xhtml"}},
        {"an item named twice comes twice",
         {{"META-INF/container.xml", container("p.opf")},
          {"p.opf", package(kItems, "<itemref idref='a'/><itemref idref='b'/><itemref idref='a'/>")}},
         {"a.xhtml", "b.xhtml", "a.xhtml"}},
        {"two package files in container order, one item table",
         {{"META-INF/container.xml",
           "<container><rootfiles><rootfile full-path='one/p.opf'/><rootfile full-path='two/p.opf'/>"
           "</rootfiles></container>"},
          {"one/p.opf", package("<item id='x' href='x.xhtml'/>", "<itemref idref='x'/>")},
          {"two/p.opf",
           package("<item id='y' href='y.xhtml'/>", "<itemref idref='y'/><itemref idref='x'/>")}},
         {"one/x.xhtml", "two/y.xhtml", "one/x.xhtml"}},
        {"prefixed names do not match",
         {{"META-INF/container.xml", container("p.opf")},
          {"p.opf",
           "<opf:package xmlns:opf='http://www.idpf.org/2007/opf'><opf:manifest>"
           "<opf:item id='a' href='a.xhtml'/><item id='b' href='b.xhtml'/></opf:manifest><opf:spine>"
           "<opf:itemref idref='b'/><itemref idref='a'/><itemref idref='b'/></opf:spine></opf:package>"}},
         {"b.xhtml"}},
        {"an itemref sees only items read before it; a later item replaces an earlier one",
         {{"META-INF/container.xml", container("p.opf")},
          {"p.opf", "<package><itemref idref='a'/><item id='a' href='first.xhtml'/><itemref idref='a'/>"
                    "<item id='a' href='second.xhtml'/><itemref idref='a'/></package>"}},
         {"first.xhtml", "second.xhtml"}},
        {"incomplete elements are skipped",
         {{"META-INF/container.xml", "<container><rootfile/><rootfile full-path='p.opf'/></container>"},
          {"p.opf",
           package("<item href='noid.xhtml'/><item id='nohref'/><item id='a' href='a.xhtml'/>",
                   "<itemref/><itemref idref='nohref'/><itemref idref='missing'/><itemref idref='a'/>")}},
         {"a.xhtml"}},
        {"hrefs that leave the book are skipped",
         {{"META-INF/container.xml", container("OPS/p.opf")},
          {"OPS/p.opf",
           package("<item id='up' href='../../../secret.xhtml'/><item id='abs' href='/etc/passwd'/>"
                   "<item id='inside' href='../OPS/./text/../a.xhtml'/><item id='top' href='../top.xhtml'/>",
                   "<itemref idref='up'/><itemref idref='abs'/><itemref idref='inside'/><itemref "
                   "idref='top'/>")}},
         {"OPS/a.xhtml", "top.xhtml"}},
        {"a package file outside the book is not read",
         {{"META-INF/container.xml", "<container><rootfile full-path='../../secret.opf'/><rootfile "
                                     "full-path='/etc/passwd'/></container>"}},
         {}},
        {"damaged XML keeps what came before the damage",
         {{"META-INF/container.xml", container("p.opf")},
          {"p.opf", "<package><item id='a' href='a.xhtml'/><itemref idref='a'/><itemref idref='a'"}},
         {"a.xhtml"}},
        {"the href is a plain path",
         {{"META-INF/container.xml", container("p.opf")},
          {"p.opf", package("<item id='a' href='my%20page.xhtml#start'/>", "<itemref idref='a'/>")}},
         {"my%20page.xhtml#start"}},
    };
    // The same outside package file, so that reading it would show.
    ASSERT_TRUE(epubtest::writeFile(dir.filePath("secret.opf"),
                                    package("<item id='s' href='secret.xhtml'/>", "<itemref idref='s'/>")));
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = makeBook(dir, QString::number(row++), c.files);
        QString why;
        const std::optional<QStringList> pages = EpubPackage::pagesInReadingOrder(folder, &why);
        // Ends the whole test at a row without an answer, since *pages could not be read; a wrong
        // list only fails its row and the others still run.
        ASSERT_TRUE(pages.has_value()) << why.toStdString();
        EXPECT_EQ(relative(folder, *pages), c.pages);
    }
}

TEST(EpubPackageTest, ABookWithoutContainerHasNoReadingOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The package file is there and well formed, but only the container leads to package files, so
    // it must not be found by itself.
    const QString folder = makeBook(dir, "none", {{"content.opf", package(kItems, "<itemref idref='a'/>")}});
    QString why;
    EXPECT_FALSE(EpubPackage::pagesInReadingOrder(folder, &why).has_value());
    EXPECT_FALSE(why.isEmpty());
}

TEST(EpubPackageTest, ALinkOutOfTheBookIsNotFollowed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(epubtest::writeFile(dir.filePath("secret.xhtml"), "secret"));
    // The href has no ".." and passes the check on the path's text; only the canonical path shows
    // that it leaves the book.
    const QString folder =
        makeBook(dir, "linked",
                 {{"META-INF/container.xml", container("p.opf")},
                  {"p.opf", package("<item id='a' href='link/secret.xhtml'/>", "<itemref idref='a'/>")}});
    // Made after makeBook, because the book's folder has to exist first. The link leads to the
    // directory that holds secret.xhtml, so the target exists; for a missing file the canonical
    // check would not run.
    ASSERT_TRUE(QFile::link(dir.path(), folder + "/link"));
    // An empty list and not nullopt: the container was read, the item was dropped and its itemref
    // then finds nothing.
    EXPECT_EQ(EpubPackage::pagesInReadingOrder(folder), QStringList());
}
