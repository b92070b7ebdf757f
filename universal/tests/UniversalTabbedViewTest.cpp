// The universal pane on the live widgets: imports of each kind, positions, the stored form, drops.
#include "PdfHelperProcess.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "BookTestFiles.h"
#include "Drawing.h"
#include "HighlightRecord.h"
#include "KVQNote.h"
#include "LoopbackHttpServer.h"
#include "NotePanes.h"
#include "NoteSeeking.h"
#include "PDFPaneView.h"
#include "PaneFactory.h"
#include "PdfHelperProcess.h"
#include "ProgressTextField.h"
#include "QLPreviewView.h"
#include "SimplePDFView.h"
#include "UniversalAddress.h"
#include "UniversalPanes.h"
#include "UniversalTab.h"
#include "UniversalTabbedView.h"
#include "UniversalTimecode.h"

// A book the PDF engine spins on is given up once its helper has used its open limit of its own
// processor time, whatever the clock says: on a machine busy enough to give it an eighth of a
// processor, eight times that on the clock. The longest a test waits to see it given up.
constexpr int kSpinningBookGivenUpMs = PdfHelperProcess::kOpenLimitMs * 8 + 20000;

namespace {

// Each test starts with its own two empty folders and its own loopback server. Files to import are
// written to `sources`, and the panes keep their copies in `work`. The panes are locals of the
// test bodies, so they are gone before the fixture's members remove the folders and the server.
class UniversalTabbedViewTest : public ::testing::Test
{
protected:
    // Builds the inputs the tests share: a PDF of 4 pages, a picture, a text file and a web page.
    // A fatal assertion that fails here makes GoogleTest skip the test body, so the tests need not
    // check these files again.
    void SetUp() override
    {
        ASSERT_TRUE(sources.isValid());
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(writeBook(source("Paper.pdf"), 4));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(source("Picture.png")));
        QFile text(source("Notes.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        // 400 lines of 16 bytes give 6400 bytes of text.
        for (int i = 0; i < 400; ++i)
            text.write("a line of notes\n");
        // Closing flushes QFile's buffer, so an import that follows reads the whole text.
        text.close();
        server.setPage("/a", LoopbackHttpServer::page("Page A", "<p>alpha</p>", 200));
    }

    QString source(const char *name) const { return sources.filePath(QString::fromUtf8(name)); }

    // The autosave path is set before anything is imported, because imports copy into that folder.
    // Panes made by the same test share the folder, which lets a second pane find the files a
    // first one stored. The pane is shown because `isVisible()` is false for a child of a hidden
    // widget.
    std::unique_ptr<UniversalTabbedView> shownPane()
    {
        auto pane = std::make_unique<UniversalTabbedView>(nullptr);
        pane->setAutosavePath(work.path());
        pane->resize(900, 700);
        pane->show();
        return pane;
    }

    static bool waitForPage(UniversalTabbedView &pane, const QString &url)
    {
        // Loading runs in the event loop, so this polls for up to 20 s. The address must also be
        // in the browser's list, since the stamps taken afterwards give the page's index in that
        // list. The null check comes first, as there may be no current tab.
        return QTest::qWaitFor(
            [&] {
                return pane.currentTab() && pane.currentTab()->url() == url &&
                       !pane.currentTab()->isLoading() && pane.browser()->indexOfURL(url) >= 0;
            },
            20000);
    }

    QTemporaryDir sources;
    QTemporaryDir work;
    LoopbackHttpServer server;
};

// One second of 16-bit mono silence at 8000 Hz as a WAVE file.
bool writeWave(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 rate = 8000;
    // 8000 samples of 2 bytes each make 16000 bytes for the one second.
    const quint32 dataBytes = rate * 2;
    QByteArray header;
    // WAVE numbers are little-endian, so the lowest byte goes first whatever the machine's own
    // order: 8000 is 0x1F40 and is written as 40 1F 00 00.
    auto u32 = [&header](quint32 v) {
        for (int i = 0; i < 4; ++i)
            header.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&header](quint16 v) {
        header.append(char(v & 0xff));
        header.append(char(v >> 8));
    };
    header.append("RIFF");
    // The RIFF size leaves out its own 8 leading bytes. It counts the 36 header bytes that follow
    // plus the samples, here 16036 for a file of 16044 bytes.
    u32(36 + dataBytes);
    // Two four-letter codes in one string: the form `WAVE` and the chunk `fmt `, whose trailing
    // space belongs to the code.
    header.append("WAVEfmt ");
    // The format chunk is 16 bytes long: PCM, one channel, 8000 samples a second, 16000 bytes a
    // second, 2 bytes to a frame, 16 bits to a sample. The order of these calls is the file
    // layout.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    header.append("data");
    u32(dataBytes);
    // The samples are written only if the whole header went out, so a short write of either part
    // makes the result false.
    return file.write(header) == header.size() && file.write(QByteArray(int(dataBytes), '\0')) == dataBytes;
}

TEST_F(UniversalTabbedViewTest, ImportsEachKindIntoItsOwnTab)
{
    auto pane = shownPane();
    ASSERT_EQ(pane->browser()->tabs().size(), 1);
    // Kept so that the test can tell whether the first import reuses this tab or opens another.
    UniversalTab *first = pane->currentUniversalTab();
    ASSERT_TRUE(first->isBlank());
    EXPECT_TRUE(first->directions()->isVisible());
    EXPECT_EQ(pane->menuMask(), 5);

    QString why;
    ASSERT_TRUE(pane->importFile(source("Paper.pdf"), &why)) << why.toStdString();
    // The blank tab took the first file.
    EXPECT_EQ(pane->currentUniversalTab(), first);
    ASSERT_TRUE(first->spv());
    // The import can return while the PDF is still opening, so the page count is read only after
    // the opening has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->spv()->isOpening(); }, 60000));
    EXPECT_EQ(first->spv()->pageCount(), 4);
    EXPECT_TRUE(first->packageFileURL().startsWith(QStringLiteral("localfile://")));
    // The tab's address holds a file name, not the path of the source. Joined to the autosave
    // folder, it must lead to the copy the import made there.
    EXPECT_TRUE(QFileInfo::exists(QDir(work.path()).filePath(UniversalAddress::fileNameOf(first->url()))));
    EXPECT_EQ(pane->titleForURL(first->url()), QStringLiteral("Paper"));
    EXPECT_EQ(pane->menuMask(), 9);
    EXPECT_FALSE(pane->browser()->urlField()->isVisible());

    ASSERT_TRUE(pane->importFile(source("Picture.png"), &why)) << why.toStdString();
    ASSERT_TRUE(pane->importFile(source("Notes.txt"), &why)) << why.toStdString();
    // The current tab already holds a file at both imports, so each opens a tab of its own: 1 + 2
    // = 3, in the order of import.
    ASSERT_EQ(pane->browser()->tabs().size(), 3);
    UniversalTab *picture = pane->universalTabs().at(1);
    UniversalTab *notes = pane->universalTabs().at(2);
    EXPECT_EQ(pane->currentUniversalTab(), notes);
    ASSERT_TRUE(picture->qpv());
    EXPECT_EQ(picture->qpv()->shown(), QLPreviewView::Shown::Image);
    ASSERT_TRUE(notes->qpv());
    EXPECT_EQ(notes->qpv()->shown(), QLPreviewView::Shown::Text);
    EXPECT_TRUE(notes->packageFileURL().startsWith(QStringLiteral("previewItem://")));
    EXPECT_EQ(pane->menuMask(), 1);
    EXPECT_EQ(pane->browser()->positions().urlList().size(), 3);

    // A tab that holds a file keeps it.
    pane->makeCurrentTab(first);
    const QString pdfURL = first->url();
    // Neither a new address nor a direct import may replace the file in this tab. The pane's own
    // `importFile` gets round that by opening another tab, so the tab itself is called here.
    first->setURL(server.url("/a"));
    EXPECT_EQ(first->url(), pdfURL);
    EXPECT_FALSE(first->importFileWithAutoSavePath(source("Picture.png"), work.path(), &why));

    // A missing file is reported and changes nothing.
    const int listed = int(pane->browser()->positions().urlList().size());
    EXPECT_FALSE(pane->importFile(source("Gone.pdf"), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(pane->browser()->positions().urlList().size(), listed);
}

TEST_F(UniversalTabbedViewTest, ABookThatCannotBeConvertedSaysWhy)
{
    // The extension says EPUB but the content is no archive. The refusal may come at once from
    // `importFile` or later from the conversion, and the two branches below cover these two
    // outcomes.
    QFile book(source("Book.epub"));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    book.write("not a zip");
    book.close();
    auto pane = shownPane();
    QString why;
    // Whatever the converter answers, a refused book leaves the tab blank with the reason given.
    if (!pane->importFile(source("Book.epub"), &why)) {
        EXPECT_FALSE(why.isEmpty());
        EXPECT_TRUE(pane->currentUniversalTab()->isBlank());
        EXPECT_TRUE(pane->browser()->positions().urlList().isEmpty());
    } else {
        // Here the import was accepted, so the failure can only show up later, as the tab's
        // problem text.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !pane->currentUniversalTab()->problem().isEmpty(); }, 60000));
    }
}

TEST_F(UniversalTabbedViewTest, TimeCodesNameTheTabAndItsPosition)
{
    auto pane = shownPane();
    QString why;
    ASSERT_TRUE(pane->importFile(source("Paper.pdf"), &why));
    UniversalTab *pdfTab = pane->currentUniversalTab();
    // A PDF's time is its page position. It is set straight after the import with no wait for the
    // opening, so the view has to keep a position given that early.
    pdfTab->spv()->setCurrentTime(2);
    const UniversalTimecode onPDF = pane->getUniversalTimeCode();
    EXPECT_EQ(onPDF.urlIndex, 0);
    EXPECT_DOUBLE_EQ(onPDF.timecode, 2.0);
    EXPECT_FALSE(onPDF.has(UniversalTimecode::HasAudiotimecode));

    // A blank tab names no source.
    UniversalTab *webTab = pane->newBlankFileTab();
    EXPECT_EQ(pane->getUniversalTimeCode().urlIndex, -1);
    // The index of -1 is a value that was set, not a missing one: its field flag is present and no
    // other flag is.
    EXPECT_EQ(pane->getUniversalTimeCode().fields, UniversalTimecode::HasUrlIndex);

    pane->browser()->urlField()->setText(server.url("/a"));
    // Return in the address field starts the load, as it would for a user. The blank tab made
    // above takes the page, so no third tab appears.
    QTest::keyClick(pane->browser()->urlField(), Qt::Key_Return);
    ASSERT_TRUE(waitForPage(*pane, server.url("/a")));
    EXPECT_EQ(pane->currentUniversalTab(), webTab);
    const UniversalTimecode onWeb = pane->getUniversalTimeCode();
    // The list counts from 0 and the PDF came first, so the page gets index 1.
    EXPECT_EQ(onWeb.urlIndex, 1);

    // Back to the PDF tab at its page, without loading anything new.
    pdfTab->spv()->setCurrentTime(0);
    pane->setUniversalCurrentTime(onPDF);
    EXPECT_EQ(pane->currentUniversalTab(), pdfTab);
    EXPECT_DOUBLE_EQ(pdfTab->spv()->currentTime(), 2.0);
    EXPECT_EQ(pane->browser()->tabs().size(), 2);

    // A source no tab shows: a web page while a PDF is shown opens a new tab.
    pane->removeTab(webTab);
    ASSERT_EQ(pane->browser()->tabs().size(), 1);
    pane->setUniversalCurrentTime(onWeb);
    ASSERT_EQ(pane->browser()->tabs().size(), 2);
    EXPECT_NE(pane->currentUniversalTab(), pdfTab);
    EXPECT_TRUE(waitForPage(*pane, server.url("/a")));

    // Records naming no source, or a source past the list, leave the pane alone.
    UniversalTimecode none;
    // The list has two entries, 0 and 1, so 7 lies past its end.
    none.setUrlIndex(7);
    UniversalTab *before = pane->currentUniversalTab();
    pane->setUniversalCurrentTime(none);
    pane->setUniversalCurrentTime(MakeEmptyUniversalTimecode());
    EXPECT_EQ(pane->currentUniversalTab(), before);
    EXPECT_EQ(pane->browser()->tabs().size(), 2);
}

// What a universal note stamps while its pane shows a page: the page's place in the list, its
// scroll and its video's time, with the note's recording time. Brought back, a stamp seeks the
// video 2 s early, and the next stamp reads that time.
TEST_F(UniversalTabbedViewTest, AUniversalNoteStampsThePageItsScrollAndItsVideoAndSeeksBackToThem)
{
    server.setPage("/watch", LoopbackHttpServer::pageWithVideoAt(35, 200));
    PaneFactory factory;
    registerUniversalPanes(factory);
    NotePanes::setFactory(&factory);
    // The factory is a local that is registered through a pointer, so it must be unregistered on
    // each way out, including the early return of a failed ASSERT. Locals go in reverse order:
    // first the note, then this guard, then the factory.
    const auto unregister = qScopeGuard([] { NotePanes::setFactory(nullptr); });
    KVQNoteRequest request;
    request.universal = true;
    auto note = std::make_unique<KVQNote>(request);
    auto *pane = dynamic_cast<UniversalTabbedView *>(note->panes().suv);
    ASSERT_TRUE(pane);
    pane->resize(900, 700);
    pane->show();
    pane->browser()->urlField()->setText(server.url("/watch"));
    QTest::keyClick(pane->browser()->urlField(), Qt::Key_Return);
    ASSERT_TRUE(waitForPage(*pane, server.url("/watch")));
    pane->currentTab()->setCurrentTimecode(0.5);
    UniversalTimecode r;
    // Scroll and video time arrive through the event loop, so the note is asked again until both
    // fit. The scroll gets a tolerance of 0.02. `r` is captured by reference, so the last stamp
    // read serves the checks below and the failure text.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            r = note->currentUniversalTime();
            return std::abs(r.timecode - 0.5) < 0.02 && r.embeddedVideoTimecode == 35;
        },
        60000))
        << r.timecode << " " << r.embeddedVideoTimecode;
    EXPECT_EQ(r.urlIndex, 0);
    EXPECT_EQ(r.audiotimecode, -1.0) << "the note's recording time: none yet";
    EXPECT_TRUE(r.otherKeys.isEmpty());

    // The last stamp is reused with other values, so the wait below cannot be met by the position
    // the page already has. A video time of 20 must come back as 18, while the scroll gets no such
    // lead and returns to 0.25.
    r.setTimecode(0.25);
    r.setEmbeddedVideoTimecode(20);
    note->seeking()->setUniversalTimecode(r);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            r = note->currentUniversalTime();
            return std::abs(r.timecode - 0.25) < 0.02 && r.embeddedVideoTimecode == 18;
        },
        60000))
        << r.timecode << " " << r.embeddedVideoTimecode;
    pane->stop();
}

TEST_F(UniversalTabbedViewTest, StoredFormBringsBackTabsMarkupsAndTheCurrentTab)
{
    QVariantList highlights{HighlightRecord{1, 0, 4, 2}.representation()};
    QVariantMap stored;
    QString closedURL;
    {
        // This pane lives only in the inner block. What the second pane restores can therefore
        // come only from `stored` and the files in the working folder.
        auto pane = shownPane();
        QString why;
        ASSERT_TRUE(pane->importFile(source("Paper.pdf"), &why));
        pane->currentUniversalTab()->spv()->setHighlights(highlights);
        ASSERT_TRUE(pane->importFile(source("Picture.png"), &why));
        // The same PDF imported again gets a tab and an address of its own, so the markups of the
        // two copies are kept apart.
        ASSERT_TRUE(pane->importFile(source("Paper.pdf"), &why));
        UniversalTab *second = pane->currentUniversalTab();
        second->spv()->setHighlights(highlights);
        closedURL = second->url();
        // Closing a PDF tab keeps its markups under its address, also when its browser closes it
        // (Close Tab).
        ASSERT_EQ(pane->currentTab(), second);
        pane->closeCurrentTab();
        ASSERT_TRUE(pane->importFile(source("Notes.txt"), &why));
        // With the second PDF closed, the tabs are Paper, Picture and Notes, so index 2 is the
        // text file.
        pane->makeCurrentTab(pane->browser()->tabs().at(2));
        stored = pane->representation();
    }
    EXPECT_EQ(stored.value(QStringLiteral("currentTab")).toInt(), 2);
    EXPECT_TRUE(stored.value(QStringLiteral("pdfMarkups")).toMap().contains(closedURL));

    auto pane = shownPane();
    ASSERT_TRUE(pane->loadRepresentation(stored));
    ASSERT_EQ(pane->browser()->tabs().size(), 3);
    EXPECT_EQ(pane->currentTab(), pane->browser()->tabs().at(2));
    UniversalTab *pdfTab = pane->universalTabs().at(0);
    ASSERT_TRUE(pdfTab->spv());
    EXPECT_EQ(pdfTab->spv()->highlights().size(), 1);
    ASSERT_TRUE(pane->universalTabs().at(1)->qpv());
    EXPECT_EQ(pane->universalTabs().at(1)->qpv()->shown(), QLPreviewView::Shown::Image);
    // The list outlives the tabs: two PDFs, the picture and the text make 4 entries, while only 3
    // tabs came back.
    EXPECT_EQ(pane->browser()->positions().urlList().size(), 4);

    // The closed PDF comes back from its stamp with its highlights.
    UniversalTimecode r;
    // The index is looked up in the restored pane by address, since a stamp names its source by
    // place in the list.
    r.setUrlIndex(pane->browser()->indexOfURL(closedURL));
    r.setTimecode(1);
    pane->setUniversalCurrentTime(r);
    UniversalTab *reopened = pane->currentUniversalTab();
    ASSERT_EQ(reopened->url(), closedURL);
    ASSERT_TRUE(reopened->spv());
    EXPECT_EQ(reopened->spv()->highlights().size(), 1);
    EXPECT_DOUBLE_EQ(reopened->spv()->currentTime(), 1.0);
    // No tab showed that PDF and the current one holds the text file, so the seek had to open a
    // fourth.
    EXPECT_EQ(pane->browser()->tabs().size(), 4);
}

TEST_F(UniversalTabbedViewTest, ClosingTabsSelectsTheNeighbour)
{
    auto pane = shownPane();
    QString why;
    for (const char *name : {"Paper.pdf", "Picture.png", "Notes.txt"})
        ASSERT_TRUE(pane->importFile(source(name), &why));
    // A copy of the list as it was before closing, so the indices below keep their meaning while
    // the pane's own list shrinks. Pointers to tabs already closed stay in it and are not used
    // again.
    const QList<UniversalTab *> tabs = pane->universalTabs();
    pane->makeCurrentTab(tabs.at(1));
    // Closing the middle tab moves on to the one at its right. The next close has nothing at its
    // right and falls back to the left. Closing the last one leaves a blank tab, not an empty
    // pane.
    pane->closeCurrentTab();
    EXPECT_EQ(pane->currentTab(), tabs.at(2));
    pane->closeCurrentTab();
    EXPECT_EQ(pane->currentTab(), tabs.at(0));
    pane->closeCurrentTab();
    ASSERT_EQ(pane->browser()->tabs().size(), 1);
    EXPECT_TRUE(pane->currentUniversalTab()->isBlank());
}

TEST_F(UniversalTabbedViewTest, DroppedFilesOpenTabsAndDroppedAddressesFollowTheAddressRules)
{
    auto pane = shownPane();
    pane->browser()->urlField()->setText(server.url("/a"));
    QTest::keyClick(pane->browser()->urlField(), Qt::Key_Return);
    ASSERT_TRUE(waitForPage(*pane, server.url("/a")));

    // Sends the enter and then the drop, in the order of a real drag, and returns whether the drop
    // was accepted. `sendEvent` delivers before it returns, so the mime data can live on the
    // stack.
    auto drop = [&](const QList<QUrl> &urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane.get(), &enter);
        QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane.get(), &dropped);
        return dropped.isAccepted();
    };
    EXPECT_TRUE(drop({QUrl::fromLocalFile(source("Paper.pdf")), QUrl::fromLocalFile(source("Picture.png"))}));
    // The web page keeps its tab, and the two files add one each.
    ASSERT_EQ(pane->browser()->tabs().size(), 3);
    EXPECT_EQ(pane->universalTabs().at(0)->url(), server.url("/a"));
    EXPECT_TRUE(pane->universalTabs().at(1)->spv());
    EXPECT_TRUE(pane->universalTabs().at(2)->qpv());

    // Scripts and local addresses are not loaded from a drop.
    EXPECT_FALSE(drop({QUrl(QStringLiteral("javascript:alert(1)"))}));
    EXPECT_EQ(pane->browser()->tabs().size(), 3);
    // A dropped file that cannot be read is refused.
    EXPECT_FALSE(pane->acceptDropOfURL(QUrl::fromLocalFile(source("Missing.pdf"))));
}

TEST_F(UniversalTabbedViewTest, AudioFilesPlayInAVideoTabThatComesBack)
{
    // A name of 21 characters is copied under its first 13 and the extension.
    const QString audio = source("lecture-recording.wav");
    ASSERT_TRUE(writeWave(audio));
    auto pane = shownPane();
    QString why;
    ASSERT_TRUE(pane->importFile(audio, &why)) << why.toStdString();
    UniversalTab *tab = pane->currentUniversalTab();
    ASSERT_TRUE(tab->svv());
    EXPECT_EQ(pane->menuMask(), 1);
    EXPECT_TRUE(tab->background()) << "the strip with the speed and export";
    EXPECT_TRUE(tab->url().startsWith(QStringLiteral("localfile://")));
    // `lecture-` is 8 characters and `recor` 5, which makes the 13 that are kept before `.wav`.
    EXPECT_TRUE(tab->url().endsWith(QStringLiteral("lecture-recor.wav"))) << tab->url().toStdString();
    const QVariantMap stored = pane->representation();

    // The first pane stays alive beside this one, because `tab` is still read in the last check.
    auto restored = shownPane();
    ASSERT_TRUE(restored->loadRepresentation(stored));
    ASSERT_EQ(restored->browser()->tabs().size(), 1);
    EXPECT_TRUE(restored->currentUniversalTab()->svv());
    EXPECT_EQ(restored->currentUniversalTab()->url(), tab->url());
}

// A note's pane record is outside input: its tabs show files of the working folder, by name only,
// and web pages the address field would load; a script in a tab's history or in the list of
// visited pages runs neither on restore nor on a seek.
TEST_F(UniversalTabbedViewTest, StoredTabsShowOnlyFilesOfTheWorkingFolderAndWebPages)
{
    const QString outside = source("Outside.wav");
    ASSERT_TRUE(writeWave(outside));
    ASSERT_TRUE(writeWave(QDir(work.path()).filePath("Inside.wav")));
    // This page works as a tripwire: the script would navigate to it, so a single request for `/x`
    // would show that the script ran.
    server.setPage("/x", LoopbackHttpServer::page("Reached", ""));
    const QString script = "javascript:document.location='" + server.url("/x") + "'";
    // Makes a stored web tab whose history has one entry, with that entry as the current one.
    auto history = [](const QString &url) {
        return QVariantMap{{"backForwardsList", QVariantList{QVariantMap{{"url", url}, {"title", "t"}}}},
                           {"listIndex", 0}};
    };
    // Five tabs written by hand: a video address outside the folder, one with a made-up folder, a
    // preview by full path, a script and a normal page. The current tab, 4, is the page, and the
    // script is also entry 0 of the visited list.
    const QVariantMap stored{
        {"tabs",
         QVariantList{QVariantMap{{"packageFileURL", "video://" + QUrl::fromLocalFile(outside).toString()}},
                      QVariantMap{{"packageFileURL", "video://file:///elsewhere/Inside.wav"}},
                      QVariantMap{{"packageFileURL", "previewItem://" + outside}}, history(script),
                      history(server.url("/a"))}},
        {"currentTab", 4},
        {"urlList", QVariantList{QVariantMap{{"url", script}, {"title", "t"}}}},
    };
    auto pane = shownPane();
    ASSERT_TRUE(pane->loadRepresentation(stored));
    const QList<UniversalTab *> tabs = pane->universalTabs();
    ASSERT_EQ(tabs.size(), 5);
    const QString inside = QDir(work.path()).filePath("Inside.wav");
    ASSERT_TRUE(tabs.at(0)->svv());
    // Only the file name survives from the stored path, and it is looked for in the working
    // folder. The address changes even though the test put no `Outside.wav` there.
    EXPECT_EQ(tabs.at(0)->svv()->fileURL(), QUrl::fromLocalFile(QDir(work.path()).filePath("Outside.wav")))
        << "a video address names a file of the working folder only";
    ASSERT_TRUE(tabs.at(1)->svv());
    EXPECT_EQ(tabs.at(1)->svv()->fileURL(), QUrl::fromLocalFile(inside));
    ASSERT_TRUE(tabs.at(2)->qpv());
    EXPECT_EQ(tabs.at(2)->qpv()->previewItemPath(), QDir(work.path()).filePath("Outside.wav"));
    EXPECT_FALSE(tabs.at(3)->isLoading());
    // A tab in the background can hold its load back until it is shown, so not loading now is not
    // enough: no load may be waiting either.
    EXPECT_FALSE(tabs.at(3)->hasDeferredLoad());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tabs.at(4)->url() == server.url("/a") && !tabs.at(4)->isLoading(); }, 60000));

    // A click on a word stamped with the script's entry.
    pane->makeCurrentTab(tabs.at(3));
    UniversalTimecode r;
    r.setUrlIndex(0);
    r.setTimecode(0);
    pane->setUniversalCurrentTime(r);
    for (TabButton *tab : pane->browser()->tabs())
        EXPECT_FALSE(tab->isLoading() || tab->hasDeferredLoad());
    EXPECT_EQ(server.requestsFor("/x"), 0);
}

TEST_F(UniversalTabbedViewTest, ZoomInThenOutGivesThePageItsScaleBack)
{
    auto pane = shownPane();
    pane->browser()->urlField()->setText(server.url("/a"));
    QTest::keyClick(pane->browser()->urlField(), Qt::Key_Return);
    ASSERT_TRUE(waitForPage(*pane, server.url("/a")));
    // The scale is read, not assumed to be 1, and the comparisons allow for rounding when
    // multiplying and dividing by 1.1.
    const double before = pane->browser()->zoomFactor();
    pane->zoomIn();
    EXPECT_NEAR(pane->browser()->zoomFactor(), before * 1.1, 1e-6);
    pane->zoomOut();
    EXPECT_NEAR(pane->browser()->zoomFactor(), before, 1e-6);
}

TEST_F(UniversalTabbedViewTest, PreviewsShowTextWithoutFetchingAnythingAndOfferOtherFilesToTheDesktop)
{
    const QString html = source("Page.html");
    QFile page(html);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // The picture's address points at the test's own server, so an attempt to fetch it would be
    // counted there.
    page.write(QStringLiteral("<html><body><p>Stamens and carpels</p><img src='%1'><script>x()</script>"
                              "</body></html>")
                   .arg(server.url("/tracker.png"))
                   .toUtf8());
    page.close();
    const QString rtf = source("Letter.rtf");
    QFile letter(rtf);
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    // The font table must not show up as text. `\par` becomes the line break, and the space after
    // it only ends the control word, so `Pollen` starts its line without a blank.
    letter.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}Dear reader\\par Pollen}");
    letter.close();
    const QString other = source("Model.xyz");
    QFile model(other);
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("\x01\x02binary");
    model.close();

    QLPreviewView htmlView;
    htmlView.setPreviewItem(html);
    EXPECT_EQ(htmlView.shown(), QLPreviewView::Shown::Text);
    EXPECT_TRUE(htmlView.shownText().contains(QStringLiteral("Stamens and carpels")));
    EXPECT_FALSE(htmlView.shownText().contains(QStringLiteral("<p>")));
    QLPreviewView rtfView;
    rtfView.setPreviewItem(rtf);
    EXPECT_EQ(rtfView.shownText(), QStringLiteral("Dear reader\nPollen"));
    QLPreviewView otherView;
    otherView.setPreviewItem(other);
    EXPECT_EQ(otherView.shown(), QLPreviewView::Shown::Icon);
    ASSERT_TRUE(otherView.openWithButton());
    EXPECT_EQ(otherView.scrollArea(), nullptr);
    QTest::qWait(200); // a while for a fetch that none of the previews may make
    EXPECT_EQ(server.requestsFor(QStringLiteral("/tracker.png")), 0);
}

TEST_F(UniversalTabbedViewTest, EveryPDFTabTakesTheNotesPen)
{
    auto pane = shownPane();
    QString why;
    ASSERT_TRUE(pane->importFile(source("Paper.pdf"), &why));
    ASSERT_TRUE(pane->importFile(source("Picture.png"), &why));
    // The pen is chosen while the picture's tab is current, so the first PDF has to receive it in
    // the background.
    pane->setNoteMode(NoteMode::Drawing);
    pane->setLineWidth(7.0);
    // A PDF opened after the pen was chosen takes it too.
    ASSERT_TRUE(pane->importFile(source("Paper.pdf"), &why));
    // Tab 0 was open before the pen was chosen and tab 2 came after. Tab 1 is the picture and has
    // no PDF view.
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        SimplePDFView *pdf = pane->universalTabs().at(i)->spv();
        ASSERT_TRUE(pdf);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pdf->isOpening(); }, 60000));
        ASSERT_TRUE(pdf->pdfview());
        EXPECT_FALSE(pdf->pdfview()->drawThrough()) << "the pages take the pen";
        ASSERT_TRUE(pdf->pdfview()->drawingForPage(0));
        EXPECT_FLOAT_EQ(pdf->pdfview()->drawingForPage(0)->lineWidth(), 7.0f);
    }
    pane->setNoteMode(NoteMode::Text);
    EXPECT_TRUE(pane->universalTabs().at(0)->spv()->pdfview()->drawThrough());
}

TEST_F(UniversalTabbedViewTest, MarginLabelsAreDrawnFromTheRecord)
{
    auto pane = shownPane();
    QString why;
    ASSERT_TRUE(pane->importFile(source("Picture.png"), &why));
    // The columns of the label column that hold ink.
    auto inkedColumns = [&](const UniversalTimecode &r) {
        QImage image(80, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font;
        font.setPixelSize(11);
        pane->renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(painter, r, QPointF(2, 0), 22, font,
                                                                      font);
        // Painting must be finished before the image's pixels are read.
        painter.end();
        QPair<int, int> span(-1, -1);
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) != QColor(Qt::white)) {
                    if (span.first < 0)
                        span.first = x;
                    span.second = x;
                    break;
                }
        return span;
    };
    UniversalTimecode audioOnly;
    audioOnly.setUrlIndex(-1);
    // 125 s is 2 minutes and 5 seconds, hence 02:05. With a source index of -1 there is no source
    // to label, so the ink measured is the time alone.
    audioOnly.setAudiotimecode(125.0);
    const QPair<int, int> text = inkedColumns(audioOnly);
    ASSERT_GE(text.first, 0) << "02:05 is drawn";
    EXPECT_LE(text.second, 42) << "right-aligned to x = 42";
    // The last digit may end a few pixels short of the edge, so columns 36 to 42 are accepted.
    EXPECT_GE(text.second, 36);
    EXPECT_EQ(inkedColumns(MakeEmptyUniversalTimecode()).first, -1) << "the empty record draws nothing";
    // A preview source draws its icon at the left of the column.
    UniversalTimecode onPicture;
    onPicture.setUrlIndex(0);
    onPicture.setTimecode(0);
    EXPECT_GE(inkedColumns(onPicture).first, 0);
    EXPECT_LT(inkedColumns(onPicture).first, 24);
    EXPECT_TRUE(pane->toolTipForPage(0).isEmpty()) << "only web pages carry a tool tip";
}

TEST_F(UniversalTabbedViewTest, AConvertedBookOpensInItsTabAndAFailedOneSaysWhy)
{
    auto pane = shownPane();
    // A tab waiting for its book: the converter's PDF is not there yet.
    UniversalTab *waiting = pane->currentUniversalTab();
    // The address is given before its file exists. The tab must already have a PDF view then, with
    // no pages in it.
    waiting->setURL(QStringLiteral("localfile://Converted.pdf"));
    ASSERT_TRUE(waiting->spv());
    EXPECT_EQ(waiting->spv()->pageCount(), 0);
    const QString pdf = QDir(work.path()).filePath(QStringLiteral("Converted.pdf"));
    // The copy plays the converter's part: the file has to be in place before the tab is told that
    // it is finished.
    ASSERT_TRUE(QFile::copy(source("Paper.pdf"), pdf));
    waiting->conversionComplete(pdf);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting->spv()->pageCount() == 4; }, 60000));
    EXPECT_EQ(pane->menuMask(), 9);

    UniversalTab *failing = pane->newBlankFileTab();
    failing->setURL(QStringLiteral("localfile://Other.pdf"));
    failing->conversionFailed(QStringLiteral("the package names no pages"));
    EXPECT_TRUE(failing->problem().contains(QStringLiteral("the package names no pages")));
    // Even an empty reason must leave some text, or the tab would give no sign that the book is
    // not coming.
    failing->conversionFailed(QString());
    EXPECT_FALSE(failing->problem().isEmpty()) << "a cancelled conversion is said too";
}

} // namespace

TEST_F(UniversalTabbedViewTest, APdfPreviewShowsPagesItsHelpersRenderAndOneThatSpinsShowsItsIcon)
{
    QLPreviewView preview;
    preview.resize(400, 600);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    preview.setPreviewItem(source("Paper.pdf"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.shown() == QLPreviewView::Shown::PDF; }, 60000));
    ASSERT_TRUE(preview.scrollArea());
    // The first page's text shows once a helper rendered it.
    const auto inked = [&] {
        const QImage shot = preview.scrollArea()->viewport()->grab().toImage();
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                if (qGray(shot.pixel(x, y)) < 100)
                    return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(inked, 60000));

    // A PDF the engine spins on is given up when its helper misses its time limit, and the
    // application goes on meanwhile.
    const QString cyclic = source("Loop.pdf");
    ASSERT_TRUE(writeCyclicPageTreeBook(cyclic));
    QLPreviewView hostile;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // The ticker starts before the PDF is handed over, so a call that blocked this thread would
    // cost it ticks. At 50 ms apart, more than 20 ticks means the event loop ran for over a
    // second.
    ticker.start(50);
    hostile.setPreviewItem(cyclic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hostile.shown() == QLPreviewView::Shown::Icon; },
                                kSpinningBookGivenUpMs));
    EXPECT_GT(ticks, 20) << "the event loop turned while the helper worked";
}
