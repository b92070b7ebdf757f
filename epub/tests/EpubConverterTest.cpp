/*
 * Runs EpubConverter on small generated books and judges it by the PDF it writes, the calls its
 * delegate gets and what stays in the temporary folder. The fixture gives each test a directory of
 * its own for the book, out.pdf and epub_tmp, and convert drives one run from the start to the
 * converter's own deletion. Results arrive through the event loop, so the tests wait with qWaitFor
 * instead of blocking. Tests that must set up the converter or act while it runs start it
 * themselves.
 */
#include <gtest/gtest.h>

#include "EpubConverter.h"
#include "EpubTestBook.h"
#include "LoopbackHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <algorithm>

using epubtest::chapter;
using epubtest::container;
using epubtest::package;
using epubtest::storedZip;
using epubtest::ZipItem;

namespace {

// Keeps a list of calls rather than a flag, so that a second report, or one of each kind, shows in
// calls().
struct Owner : EPubConverterDelegate
{
    void conversionComplete(const QString &pdfPath) override { completed << pdfPath; }
    void conversionFailed(const QString &reason) override { failed << reason; }
    int calls() const { return int(completed.size() + failed.size()); }
    QStringList completed;
    QStringList failed;
};

class EpubConverterTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths in a
    // directory that was never made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString temporaryFolder() const { return m_dir.filePath("epub_tmp"); }
    QString writeBook(const QList<ZipItem> &items, const QString &name = "book.epub")
    {
        // EXPECT, because ASSERT can only stand in a function that returns void. The path is
        // returned even if the write failed.
        EXPECT_TRUE(epubtest::writeFile(path(name), storedZip(items)));
        return path(name);
    }
    // What is left in the temporary folder besides files the test put there.
    QStringList workFolders() const
    {
        // AllEntries takes in stray files as well as folders. A temporary folder that was never
        // made gives an empty list.
        return QDir(temporaryFolder()).entryList({"epub-*"}, QDir::AllEntries | QDir::Hidden);
    }
    // Runs a conversion to its end; the converter is gone afterwards.
    void convert(const QString &book, Owner &owner, QList<QList<QVariant>> *progress = nullptr)
    {
        // Reads as null once the converter has deleted itself, which the second wait below looks
        // for; a plain pointer would dangle.
        QPointer<EpubConverter> converter = new EpubConverter;
        QSignalSpy spy(converter.data(), &EpubConverter::progressChanged);
        QString why;
        // A failed ASSERT leaves only this function, so the calling test runs on and has to check
        // owner.completed itself.
        ASSERT_TRUE(converter->convertEpub(book, temporaryFolder(), path("out.pdf"), &owner, &why))
            << why.toStdString();
        // Read before the wait, as the converter can no longer be asked once it is gone.
        const QString work = converter->workFolder();
        EXPECT_TRUE(work.startsWith(temporaryFolder() + "/"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return owner.calls() > 0; }, 180000));
        // The report may come before the converter is deleted, so its end is waited for
        // separately, within qWaitFor's default of five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return converter.isNull(); }));
        EXPECT_FALSE(QFileInfo::exists(work));
        // Counted after the converter is gone, so that a second report on its way out would show.
        EXPECT_EQ(owner.calls(), 1);
        // QSignalSpy is itself a list with one argument list per emission, so this copies the
        // emissions out before the spy goes.
        if (progress)
            *progress = spy;
    }

    QTemporaryDir m_dir;
};

QString pageText(QPdfDocument &pdf, int page)
{
    return pdf.getAllText(page).text();
}

} // namespace

TEST_F(EpubConverterTest, PagesComeInReadingOrderOnePdfForTheBook)
{
    Owner owner;
    QList<QList<QVariant>> progress;
    convert(writeBook(epubtest::twoChapterBook()), owner, &progress);
    ASSERT_EQ(owner.completed, QStringList({path("out.pdf")}));
    // value() answers an empty list when no signal came, so the comparison fails instead of
    // reading out of range. Two chapters make the first report 0 of 2 and the final one 2 of 2.
    EXPECT_EQ(progress.value(0), QList<QVariant>({0, 2}));
    EXPECT_EQ(progress.value(progress.size() - 1), QList<QVariant>({2, 2}));

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path("out.pdf")), QPdfDocument::Error::None);
    // The reading order names the long chapter one first; it finishes loading after chapter two.
    const int last = pdf.pageCount() - 1;
    // A last index of 2 means three pages: at least 0 and 1 for chapter one and the last for
    // chapter two. With fewer, the long chapter would not span pages.
    ASSERT_GE(last, 2);
    for (int page = 0; page < last; ++page) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(pageText(pdf, page).contains("CHAPTERONE"));
        EXPECT_FALSE(pageText(pdf, page).contains("CHAPTERTWO"));
    }
    EXPECT_TRUE(pageText(pdf, last - 1).contains("CHAPTERONE line 199"));
    EXPECT_TRUE(pageText(pdf, last).contains("CHAPTERTWO"));
    EXPECT_FALSE(pageText(pdf, last).contains("CHAPTERONE"));
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(EpubConverterTest, ALongBookLoadsAFewPagesAtATime)
{
    Owner owner;
    QPointer<EpubConverter> converter = new EpubConverter;
    ASSERT_TRUE(converter->convertEpub(writeBook(epubtest::manyChapterBook(12, 5)), temporaryFolder(),
                                       path("out.pdf"), &owner));
    qsizetype most = 0;
    QTimer sample;
    // The converter's loading pages are its children, so counting them every 5 ms shows how many
    // exist at once. A peak between two samples can be missed, so the count is a lower bound. The
    // pointer is tested because the timer may still fire after the converter has gone.
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (converter)
            most = std::max(most, converter->findChildren<QWebEnginePage *>().size());
    });
    sample.start(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.calls() > 0; }, 180000));
    ASSERT_EQ(owner.completed.size(), 1);
    // At least one sample must have seen a page, or the upper bound of four would hold without
    // showing anything.
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 4);
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path("out.pdf")), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 12);
    // Twelve short chapters on twelve pages put chapter n on page n. The space after the number
    // keeps "CHAPTER1 " from matching chapter 10 or 11.
    for (int page = 0; page < 12; ++page)
        EXPECT_TRUE(pageText(pdf, page).contains(QStringLiteral("CHAPTER%1 ").arg(page))) << page;
}

TEST_F(EpubConverterTest, ACraftedBookReadsNothingOutsideItselfAndFetchesNothing)
{
    // The server notes what is asked of it, so a fetch shows in requests() even when its content,
    // such as the broken picture, would leave no text in the PDF.
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/remote.png", "not really a picture", "image/png");
    // The marker is generated content of the body, so a stylesheet that was applied would add it
    // to the text of the printed page. The outside stylesheet below works the same way.
    server.setPage("/remote.css", "body::after { content: 'REMOTEMARKER'; }", "text/css");
    // Files outside the book that its pages reach for: the temporary folder is four levels up
    // from a page (work folder, "book", "OEBPS", "text").
    QDir().mkpath(temporaryFolder());
    ASSERT_TRUE(
        epubtest::writeFile(temporaryFolder() + "/outside.css", "body::after { content: 'LEAKEDMARKER'; }"));
    ASSERT_TRUE(epubtest::writeFile(path("secret.xhtml"), chapter("SECRETMARKER")));
    ASSERT_TRUE(epubtest::writeFile(path("secret.opf"),
                                    package("<item id='s' href='secret.xhtml'/>", "<itemref idref='s'/>")));

    // One page tries several ways out: a remote picture, a remote and a local stylesheet, a frame
    // on an outside file and a script that changes the heading. It is added to the one chapter
    // that is expected to print, so the attempts are really made.
    const QByteArray extra =
        "<img src='" + server.url("/remote.png").toUtf8() + "'/>" + "<link rel='stylesheet' href='" +
        server.url("/remote.css").toUtf8() + "'/>" +
        "<link rel='stylesheet' href='../../../../outside.css'/>" + "<iframe src='file://" +
        path("secret.xhtml").toUtf8() + "'></iframe>" +
        "<script>document.getElementsByTagName('h1')[0].textContent += 'SCRIPTMARKER';</script>";
    // Mode 0120777 marks link.xhtml as a symbolic link whose data is its target, so unpacking
    // drops it. The package still lists it, and the reading order then holds a page without a
    // file; the single PDF page expected below shows that it adds nothing.
    const QString book = writeBook({
        {"mimetype", "application/epub+zip"},
        {"META-INF/container.xml", "<container><rootfiles><rootfile full-path='OEBPS/content.opf'/>"
                                   "<rootfile full-path='../../secret.opf'/><rootfile full-path='" +
                                       path("secret.opf").toUtf8() + "'/></rootfiles></container>"},
        {"OEBPS/content.opf",
         package("<item id='c1' href='text/one.xhtml'/><item id='up' href='../../../../../secret.xhtml'/>"
                 "<item id='abs' href='" +
                     path("secret.xhtml").toUtf8() + "'/><item id='link' href='text/link.xhtml'/>",
                 "<itemref idref='up'/><itemref idref='abs'/><itemref idref='link'/><itemref idref='c1'/>")},
        {"OEBPS/text/one.xhtml", chapter("CHAPTERONE", 0, extra)},
        {"OEBPS/text/link.xhtml", path("secret.xhtml").toUtf8(), 0120777},
        {"../../escaped.xhtml", chapter("ESCAPED")},
        {"/tmp/epub-absolute-entry.xhtml", chapter("ABSOLUTE")},
    });

    Owner owner;
    convert(book, owner);
    ASSERT_EQ(owner.completed, QStringList({path("out.pdf")}));
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(path("out.pdf")), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 1);
    const QString text = pageText(pdf, 0);
    EXPECT_TRUE(text.contains("CHAPTERONE"));
    for (const char *marker : {"SECRETMARKER", "LEAKEDMARKER", "REMOTEMARKER", "SCRIPTMARKER"}) {
        SCOPED_TRACE(marker);
        EXPECT_FALSE(text.contains(QLatin1String(marker)));
    }
    EXPECT_EQ(server.requests(), QStringList());
    EXPECT_FALSE(QFileInfo::exists("/tmp/epub-absolute-entry.xhtml"));
    // From the folder "book", "../../escaped.xhtml" points into epub_tmp; the directory above that
    // is looked at as well.
    EXPECT_FALSE(QFileInfo::exists(path("escaped.xhtml")));
    EXPECT_FALSE(QFileInfo::exists(temporaryFolder() + "/escaped.xhtml"));
}

TEST_F(EpubConverterTest, BooksThatCannotBeReadAreRefusedWithAReason)
{
    QByteArray damaged = storedZip(epubtest::twoChapterBook());
    // A zip ends with a record of at least 22 bytes that locates its directory; cutting off ten
    // bytes breaks that record.
    damaged.chop(10);
    ASSERT_TRUE(epubtest::writeFile(path("damaged.epub"), damaged));
    QList<ZipItem> noContainer = epubtest::twoChapterBook();
    // The items are picked by place: 1 has to be the container and 2 the package file, so this
    // test depends on the order in which twoChapterBook lists them.
    noContainer.removeAt(1);
    QList<ZipItem> noPages = epubtest::twoChapterBook();
    // An item without any itemref makes a readable package with an empty page list, which has to
    // be refused too.
    noPages[2].data = package("<item id='c1' href='text/one.xhtml'/>", "");

    struct Case
    {
        const char *name;
        QString book;
    } cases[] = {
        {"damaged zip", path("damaged.epub")},
        {"no container", writeBook(noContainer, "nocontainer.epub")},
        {"no reading order", writeBook(noPages, "nopages.epub")},
        {"no file", path("missing.epub")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        // Lives on the stack, which holds only as long as a refused converter does not delete
        // itself.
        EpubConverter converter;
        QString why;
        EXPECT_FALSE(converter.convertEpub(c.book, temporaryFolder(), path("out.pdf"), &owner, &why));
        EXPECT_FALSE(why.isEmpty());
        // Pending events run first, so that a delegate call queued for later would be caught; a
        // refusal is told by the return value alone.
        QCoreApplication::processEvents();
        EXPECT_EQ(owner.calls(), 0);
        EXPECT_FALSE(QFileInfo::exists(path("out.pdf")));
        EXPECT_TRUE(workFolders().isEmpty());
    }
}

TEST_F(EpubConverterTest, CancelWritesNothingAndSaysSoWithoutAReason)
{
    Owner owner;
    QPointer<EpubConverter> converter = new EpubConverter;
    QWidget window;
    converter->showProgress(&window);
    ASSERT_TRUE(converter->convertEpub(writeBook(epubtest::twoChapterBook()), temporaryFolder(),
                                       path("out.pdf"), &owner));
    // The dialog is looked up as a child of the window given to showProgress, and its maximum of 2
    // is the book's chapter count.
    QProgressDialog *progress = window.findChild<QProgressDialog *>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->maximum(), 2);
    // QProgressDialog makes one push button of its own, the cancel button, so a lookup by type
    // finds it.
    QPushButton *cancel = progress->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return converter.isNull(); }));
    // Exactly one failure with an empty reason: that is how an owner tells a cancel from an error.
    EXPECT_EQ(owner.failed, QStringList({QString()}));
    EXPECT_TRUE(owner.completed.isEmpty());
    // Pages that were loading when the user cancelled must not finish the job afterwards (nothing
    // more may happen in this while).
    QTest::qWait(500);
    EXPECT_EQ(owner.calls(), 1);
    EXPECT_FALSE(QFileInfo::exists(path("out.pdf")));
    EXPECT_TRUE(workFolders().isEmpty());
    // The dialog may go later than the converter, so its end is waited for as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QProgressDialog *>() == nullptr; }));
}

TEST_F(EpubConverterTest, AnOwnerThatGoesFirstTakesTheConversionWithIt)
{
    Owner owner;
    // The converter is a child of this object, so deleting it destroys the converter at once. The
    // delegate is a separate object that lives on and can show that no call reached it.
    auto *ownerObject = new QObject;
    QPointer<EpubConverter> converter = new EpubConverter(ownerObject);
    ASSERT_TRUE(converter->convertEpub(writeBook(epubtest::twoChapterBook()), temporaryFolder(),
                                       path("out.pdf"), &owner));
    const QString work = converter->workFolder();
    ASSERT_TRUE(QFileInfo(work).isDir());
    // The owner goes while the first loaded page prints: the engine must not be left with a
    // page deleted under a print.
    bool printing = false;
    // Connects the pages that exist once convertEpub has returned; if there were none, the wait
    // below would run out and fail the test.
    for (QWebEnginePage *page : converter->findChildren<QWebEnginePage *>())
        QObject::connect(page, &QWebEnginePage::loadFinished, [&printing] { printing = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return printing; }, 60000));
    // Deleted after the wait returns and not in the lambda, where the page would still be emitting
    // loadFinished.
    delete ownerObject;
    EXPECT_TRUE(converter.isNull());
    EXPECT_FALSE(QFileInfo::exists(work));
    QTest::qWait(500); // nothing may reach the owner or write the book after it went
    EXPECT_EQ(owner.calls(), 0);
    EXPECT_FALSE(QFileInfo::exists(path("out.pdf")));
    // The page that printed is let go once its print reports back, without the converter.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return QCoreApplication::instance()->findChildren<QWebEnginePage *>().isEmpty(); }, 60000));
}

TEST_F(EpubConverterTest, APageThatTakesTooLongEndsTheConversionWithAReason)
{
    Owner owner;
    auto *converter = new EpubConverter;
    // So short a limit runs out before a page can load, which brings on the failure without a book
    // that hangs.
    converter->setPageTimeout(1);
    ASSERT_TRUE(converter->convertEpub(writeBook(epubtest::twoChapterBook()), temporaryFolder(),
                                       path("out.pdf"), &owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.calls() > 0; }, 60000));
    ASSERT_EQ(owner.failed.size(), 1);
    // The reason must not be empty, since an empty one stands for a cancel by the user.
    EXPECT_FALSE(owner.failed.first().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("out.pdf")));
    EXPECT_TRUE(workFolders().isEmpty());
}
