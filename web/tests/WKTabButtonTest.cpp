// The newer pane's tabs on the live engine: their own history lists and stored form, PDF
// addresses, the polls behind a position, and what a drop may load.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineDownloadRequest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "BookTestFiles.h"
#include "DroppableWKWebView.h"
#include "KVQNote.h"
#include "LoopbackHttpServer.h"
#include "ProgressTextField.h"
#include "SimplePDFView.h"
#include "SimpleWKWebView.h"
#include "TestFiles.h"
#include "UniversalTimecode.h"
#include "UserDefaults.h"
#include "WKTabButton.h"
#include "WebDownloads.h"

namespace {

// Reduces a list of entry maps to their addresses in the same order, so a whole history list can
// be compared at once. An entry without "URL" gives an empty string instead of being skipped, so a
// broken entry still shows up in the comparison.
QStringList urlsOf(const QVariantList &entries)
{
    QStringList urls;
    for (const QVariant &v : entries)
        urls << v.toMap().value("URL").toString();
    return urls;
}

class WKTabButtonTest : public ::testing::Test
{
protected:
    // Runs before each test on that test's own server; a fatal failure here keeps the test body
    // from running. toUpper() applies to the whole title, not just the letter, so "/c" is titled
    // "PAGE C", which the history test expects.
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        for (const char *name : {"a", "b", "c"})
            server.setPage(
                QStringLiteral("/%1").arg(name),
                LoopbackHttpServer::page(QStringLiteral("Page %1").arg(name).toUpper(), "<p>text</p>", 200));
    }

    // The caller owns the pane. Tests that pass a note declare the note first, so the pane is
    // destroyed before the note it was given.
    std::unique_ptr<SimpleWKWebView> shownPane(KVQNote *note = nullptr)
    {
        auto pane = std::make_unique<SimpleWKWebView>(note);
        pane->resize(800, 700);
        pane->show();
        return pane;
    }

    // Answers for the moment of the call. After loadRepresentation() on a pane the tests ask again
    // instead of reusing an earlier pointer, because restoring a pane record sets up its tabs from
    // the record.
    static WKTabButton *tabOf(const SimpleWKWebView &pane) { return pane.currentWKTab(); }

    // Loads the address in the tab and waits until its list shows it as current.
    bool visit(WKTabButton *tab, const QString &address)
    {
        tab->setURL(address);
        return showsCurrent(tab, address);
    }

    // Waits for three things together: the history entry, the tab's own address and the end of
    // loading. A single one could already match while the load still runs, and the next step of a
    // test would then start in the middle of it. Gives up with false after 20 seconds.
    static bool showsCurrent(WKTabButton *tab, const QString &address)
    {
        return QTest::qWaitFor(
            [&] {
                return tab->currentEntry().value("URL").toString() == address && tab->url() == address &&
                       !tab->isLoading();
            },
            20000);
    }

    // gtest builds a new fixture for each test, so pages and request counts start fresh. As a
    // fixture member it also outlives the panes, which are locals of the test bodies.
    LoopbackHttpServer server;
};

TEST_F(WKTabButtonTest, TheTabKeepsItsOwnHistoryAndStepsThroughIt)
{
    auto pane = shownPane();
    WKTabButton *tab = tabOf(*pane);
    ASSERT_TRUE(tab);
    const QString a = server.url("/a"), b = server.url("/b"), c = server.url("/c");
    ASSERT_TRUE(visit(tab, a));
    ASSERT_TRUE(visit(tab, b));
    ASSERT_TRUE(visit(tab, c));
    EXPECT_EQ(urlsOf(tab->backEntries()), (QStringList{b, a})) << "most recent first";
    EXPECT_TRUE(tab->forwardEntries().isEmpty());
    EXPECT_EQ(tab->currentEntry().value("title").toString(), "PAGE C");

    // A step moves the current entry and drops nothing: from c with b and a behind, it leaves b
    // current, a behind and c ahead.
    pane->back();
    ASSERT_TRUE(showsCurrent(tab, b));
    EXPECT_EQ(urlsOf(tab->backEntries()), QStringList{a});
    EXPECT_EQ(urlsOf(tab->forwardEntries()), QStringList{c});
    // Once the page of the step has arrived, no awaited entry may be left over, or it could be
    // matched against a later load.
    EXPECT_TRUE(tab->expectedNext().isEmpty());

    // The pane's menus list the same entries, and their items step through them.
    QMenu *backMenu = pane->browser()->backMenu();
    QMenu *forwardMenu = pane->browser()->forwardMenu();
    // The menus are polled because they need not be filled at the moment the page is shown. With b
    // current there is one entry on either side, hence one action in each menu.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return backMenu->actions().size() == 1 && forwardMenu->actions().size() == 1; }, 60000));
    forwardMenu->actions().first()->trigger();
    ASSERT_TRUE(showsCurrent(tab, c));
    // Two steps in one call: from c, with b and a behind, the tab lands on a, and both skipped
    // entries go ahead of it with b nearest.
    tab->goBack(2);
    ASSERT_TRUE(showsCurrent(tab, a));
    EXPECT_TRUE(tab->backEntries().isEmpty());
    EXPECT_EQ(urlsOf(tab->forwardEntries()), (QStringList{b, c})) << "nearest first";

    // A new page drops what was ahead.
    ASSERT_TRUE(visit(tab, b));
    // The address visited is the same as the nearest entry ahead, yet it counts as a new page: b
    // and c are both dropped from the forward list, and only a is behind.
    EXPECT_EQ(urlsOf(tab->backEntries()), QStringList{a});
    EXPECT_TRUE(tab->forwardEntries().isEmpty());
}

TEST_F(WKTabButtonTest, StoredFormRoundTripsAndARestoredTabStepsByLoading)
{
    const QString a = server.url("/a"), b = server.url("/b"), c = server.url("/c");
    // Only this map leaves the block below. The first pane is destroyed at its end, so the second
    // pane can know nothing but what was stored.
    QVariantMap stored;
    {
        auto pane = shownPane();
        WKTabButton *tab = tabOf(*pane);
        ASSERT_TRUE(visit(tab, a));
        ASSERT_TRUE(visit(tab, b));
        ASSERT_TRUE(visit(tab, c));
        // Stepping back before storing gives the record something in each part: a behind, b
        // current, c ahead.
        pane->back();
        ASSERT_TRUE(showsCurrent(tab, b));
        stored = pane->representation();
        pane->stop();
    }
    const QVariantList tabs = stored.value("tabs").toList();
    ASSERT_EQ(tabs.size(), 1);
    const QVariantMap record = tabs.first().toMap();
    EXPECT_EQ(urlsOf(record.value("backList").toList()), QStringList{a});
    EXPECT_EQ(urlsOf(record.value("forwardList").toList()), QStringList{c});
    EXPECT_EQ(record.value("current").toMap().value("URL").toString(), b);

    auto pane = shownPane();
    // Counted from the stored record before the restore, so that the check below can tell whether
    // loading the restored page added another address to the pane's list.
    const qsizetype listed = stored.value("urlList").toList().size();
    ASSERT_TRUE(pane->loadRepresentation(stored));
    WKTabButton *tab = tabOf(*pane);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(showsCurrent(tab, b));
    // value(0) on an empty list gives an invalid value and so an empty map, which makes this
    // comparison fail instead of reading past the end.
    EXPECT_EQ(pane->representation().value("tabs").toList().value(0).toMap(), record)
        << "written back as it was read";
    EXPECT_EQ(pane->browser()->positions().urlList().size(), listed) << "the restored page is no new visit";

    // The engine's own history of a restored tab holds one page: the step loads the entry.
    pane->back();
    // Although the entry is loaded afresh, the lists must shift as in a plain step: a becomes
    // current with b and c ahead. Treating the load as a new visit would have emptied the forward
    // list.
    ASSERT_TRUE(showsCurrent(tab, a));
    EXPECT_EQ(urlsOf(tab->forwardEntries()), (QStringList{b, c}));
    pane->forward();
    ASSERT_TRUE(showsCurrent(tab, b));
    EXPECT_EQ(urlsOf(tab->backEntries()), QStringList{a});
}

TEST_F(WKTabButtonTest, BadRecordsAreRefusedAndChangeNothing)
{
    auto pane = shownPane();
    WKTabButton *tab = tabOf(*pane);
    // Taken before any case runs, so every refused record is compared with the same untouched
    // state, and a part left behind by one case would also show in the next.
    const QVariantMap before = tab->representation();
    const QVariantMap entry{{"URL", server.url("/a")}};
    // Each record has one fault. The fifth has a good back list beside a bad current entry: the
    // record must be refused as a whole, without the good list being taken over first.
    const struct Case
    {
        const char *name;
        QVariantMap record;
    } cases[] = {
        {"back list not a list", {{"backList", "a"}}},
        {"entry not a dictionary", {{"backList", QVariantList{"a"}}}},
        {"entry without an address", {{"forwardList", QVariantList{QVariantMap{{"title", "t"}}}}}},
        {"address not text", {{"current", QVariantMap{{"URL", 5}}}}},
        {"current not a dictionary", {{"backList", QVariantList{entry}}, {"current", "b"}}},
        {"older form with a bad list", {{"backForwardsList", "x"}, {"listIndex", 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(tab->loadRepresentation(c.record));
        EXPECT_EQ(tab->representation(), before);
        EXPECT_TRUE(tab->expectedNext().isEmpty());
    }

    // In a pane record the bad tab is skipped and the good one restored.
    const QVariantMap good{{"current", entry}};
    // The bad record comes first, so the test shows that reading goes on after it. Two records in,
    // one tab out.
    ASSERT_TRUE(pane->loadRepresentation({{"tabs", QVariantList{cases[0].record, good}}}));
    ASSERT_EQ(pane->browser()->tabs().size(), 1);
    EXPECT_TRUE(showsCurrent(tabOf(*pane), server.url("/a")));
}

TEST_F(WKTabButtonTest, EntriesOfAnEarlierWorkingFolderPointIntoTodays)
{
    // The folder part up to and including the one below "TemporaryFiles" is replaced by the folder
    // passed in, and the file name is kept: ".../TemporaryFiles/abc/clip.html" with "/tmp/now"
    // gives "/tmp/now/clip.html". Other keys, such as the title, stay as they were.
    const QVariantMap old{{"URL", "file:///home/x/Library/com.Quorvane.Wharlow/TemporaryFiles/abc/clip.html"},
                          {"title", "Clip"}};
    const QVariantMap relinked = WKTabButton::relinkedEntry(old, "/tmp/now");
    EXPECT_EQ(relinked.value("URL").toString(), "file:///tmp/now/clip.html");
    EXPECT_EQ(relinked.value("title").toString(), "Clip");
    // The folder name alone is not enough for a change: a web address that happens to contain it
    // comes back equal.
    const QVariantMap web{{"URL", "https://a.test/TemporaryFiles/x"}};
    EXPECT_EQ(WKTabButton::relinkedEntry(web, "/tmp/now"), web);
    EXPECT_EQ(WKTabButton::relinkedEntry(old, QString()), old) << "no working folder";
}

TEST_F(WKTabButtonTest, APdfAddressOpensInThePdfPaneOfTheTab)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(writeBook(book, 3));
    server.setPage("/files/book.pdf", readBytes(book), "application/pdf");
    server.setPage("/links", LoopbackHttpServer::page("Links", "<a id='p' href='/files/book.pdf'>book</a>"));
    auto pane = shownPane();
    WKTabButton *tab = tabOf(*pane);
    const QString a = server.url("/a");
    ASSERT_TRUE(visit(tab, a));

    const QString address = server.url("/files/book.pdf");
    // The spy is set up before the address is opened, so no signal can be missed. wait() counts
    // only signals that arrive while it runs, so the test relies on the PDF being shown from the
    // event loop, not inside openAddress().
    QSignalSpy shown(tab, &WKTabButton::pdfShown);
    pane->openAddress(address);
    ASSERT_TRUE(shown.wait(60000));
    EXPECT_TRUE(shown.first().first().toBool());
    ASSERT_TRUE(tab->spv());
    EXPECT_EQ(tab->spv()->pageCount(), 3);
    EXPECT_EQ(tab->url(), address);
    EXPECT_EQ(tab->title(), "book.pdf");
    // The whole entry is compared, so a PDF's history entry holds the address and the file name as
    // its title, and nothing more.
    EXPECT_EQ(tab->currentEntry(), (QVariantMap{{"URL", address}, {"title", "book.pdf"}}));
    EXPECT_EQ(urlsOf(tab->backEntries()), QStringList{a});
    EXPECT_EQ(pane->browser()->urlField()->text(), address);
    EXPECT_GE(pane->browser()->positions().indexOfURL(address), 0);

    // Its position is the page index.
    tab->setCurrentTimecode(2);
    EXPECT_EQ(tab->getCurrentTimecode(), 2);
    // Kept for the end of the test, where it has to bring the PDF back after a web page has
    // replaced it.
    const UniversalTimecode r = pane->getUniversalTimeCode();
    EXPECT_EQ(r.urlIndex, pane->browser()->positions().indexOfURL(address));
    EXPECT_EQ(r.timecode, 2);
    EXPECT_FALSE(r.otherKeys.contains("pageHeight")) << "no page width to match for a PDF";

    // A link of a page to a PDF opens it in the tab too, and the load ends.
    ASSERT_TRUE(visit(tab, server.url("/links")));
    // Empties the spy so that what it holds afterwards belongs to the link alone. The click runs
    // inside the page, so this load is started by the engine and not by a call on the tab.
    shown.clear();
    tab->runJSCompletionHandler("document.getElementById('p').click();", {});
    ASSERT_TRUE(shown.wait(60000));
    EXPECT_EQ(tab->url(), address);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->isLoading(); }, 60000));
    EXPECT_EQ(urlsOf(tab->backEntries()).first(), server.url("/links"));

    // A web page replaces the PDF; back shows the PDF again.
    ASSERT_TRUE(visit(tab, server.url("/b")));
    EXPECT_FALSE(tab->spv());
    // The visits were a, the PDF, the links page, the PDF again and then b. Newest first, the back
    // list is PDF, links, PDF, a: an address visited twice keeps both its entries.
    EXPECT_EQ(urlsOf(tab->backEntries()), (QStringList{address, server.url("/links"), address, a}));
    pane->back();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->spv() != nullptr; }, 60000));
    EXPECT_EQ(tab->currentEntry().value("URL").toString(), address);
    EXPECT_EQ(urlsOf(tab->forwardEntries()), QStringList{server.url("/b")});

    // A position taken in the PDF turns to its page once the PDF has come again.
    pane->forward();
    ASSERT_TRUE(showsCurrent(tab, server.url("/b")));
    // The tab shows b at this point, so the record must first bring back the address its index
    // stands for and then the page. The wait tests spv() first, because until the PDF is there the
    // timecode would be that of the web page.
    pane->setUniversalCurrentTime(r);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->spv() && tab->getCurrentTimecode() == 2; }, 60000));
}

// A PDF lives in its tab from the moment it is shown, also in a tab behind the current one: it
// keeps no tool strip and layout buttons of its own in the tab, and while the tab is current the
// pane shows the PDF's tools among its own.
TEST_F(WKTabButtonTest, APdfPaneLivesInItsTabAlsoBehindTheCurrentOne)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("book.pdf");
    ASSERT_TRUE(writeBook(book, 2));
    server.setPage("/files/book.pdf", readBytes(book), "application/pdf");
    auto pane = shownPane();
    WKTabButton *front = tabOf(*pane);
    ASSERT_TRUE(visit(front, server.url("/a")));

    // The request opens a tab without making it current; the cast gives null if the pane returned
    // some other kind of tab.
    auto *behind = qobject_cast<WKTabButton *>(pane->newTabForRequest(QUrl(server.url("/files/book.pdf"))));
    ASSERT_TRUE(behind);
    QSignalSpy shown(behind, &WKTabButton::pdfShown);
    ASSERT_TRUE(shown.wait(60000));
    ASSERT_EQ(pane->currentTab(), front);
    SimplePDFView *pdf = behind->spv();
    ASSERT_TRUE(pdf);
    QWidget *tools = pdf->background();
    EXPECT_TRUE(pdf->isResidentInTab());
    // isVisibleTo() asks whether the tools would show if the PDF pane itself were shown. Plain
    // isVisible() would be false for anything in a tab behind and would prove nothing.
    EXPECT_FALSE(tools->isVisibleTo(pdf)) << "the PDF shows a strip of its own in the tab";

    // Making the tab current lends its tool widget to the browser, and leaving it gives the same
    // widget back to the PDF pane as its parent. The pointer taken before is compared each time,
    // so a second widget built for the purpose would fail.
    pane->makeCurrentTab(behind);
    EXPECT_EQ(pane->browser()->residentBackground(), tools);
    EXPECT_TRUE(tools->isVisible());
    pane->makeCurrentTab(front);
    EXPECT_EQ(pane->browser()->residentBackground(), nullptr);
    EXPECT_EQ(tools->parentWidget(), pdf) << "the PDF's tools went back to it";
    EXPECT_FALSE(tools->isVisibleTo(pdf));
}

TEST_F(WKTabButtonTest, PollsFeedThePositionRecord)
{
    server.setPage("/long", LoopbackHttpServer::page("Long", "<p>top</p>", 400));
    server.setPage("/video", LoopbackHttpServer::page("Video", "<video></video>"));
    auto pane = shownPane();
    WKTabButton *tab = tabOf(*pane);
    EXPECT_EQ(tab->getEmbeddedVideoTimecode(), -1) << "no page";
    ASSERT_TRUE(visit(tab, server.url("/long")));
    // The height comes from the page with a delay. The test waits for it before setting a
    // position, since the position here is a fraction of the page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->pageHeight() > 10000; }, 60000));

    tab->setCurrentTimecode(0.5);
    // Scrolling happens in the page and is reported back later, so the value is polled, with a
    // tolerance because the page may not stop at exactly the half.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(tab->getCurrentTimecode() - 0.5) < 0.02; }, 60000));
    const UniversalTimecode r = pane->getUniversalTimeCode();
    EXPECT_EQ(r.urlIndex, pane->browser()->positions().indexOfURL(server.url("/long")));
    EXPECT_NEAR(r.timecode, 0.5, 0.02);
    EXPECT_EQ(r.otherKeys.value("pageHeight").toDouble(), tab->pageHeight());
    EXPECT_EQ(r.otherKeys.value("pgWidth").toDouble(), double(tab->view()->width()));
    // The pane's time joins both parts in one number: the whole part is the index of the address
    // and the fraction is the place in the page, so index 1 at the half reads 1.5.
    EXPECT_NEAR(pane->currentTime(), r.urlIndex + 0.5, 0.02);

    // A page without a video answers -1; one with a video its time.
    QSignalSpy polled(tab, &TabButton::embeddedVideoPolled);
    // The answer was already -1 before any page was loaded. Waiting for a poll makes sure the next
    // check sees an answer for this page and not that starting value.
    ASSERT_TRUE(polled.wait(60000));
    EXPECT_EQ(tab->getEmbeddedVideoTimecode(), -1);
    EXPECT_FALSE(pane->videoIsPresentOnPage());
    ASSERT_TRUE(visit(tab, server.url("/video")));
    // A video element without a source stands at 0, which must be kept apart from the -1 that
    // means no video.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->getEmbeddedVideoTimecode() == 0; }, 60000));
    EXPECT_TRUE(pane->videoIsPresentOnPage());
}

TEST_F(WKTabButtonTest, VideoStepsAndSeeksRecordTheTimeSet)
{
    // The page's video reports and takes a time it keeps in the page.
    server.setPage("/video", LoopbackHttpServer::page(
                                 "Video", "<video></video><script>var t=35;Object.defineProperty("
                                          "document.getElementsByTagName('video')[0],'currentTime',"
                                          "{get:function(){return t;},set:function(x){t=x;}});</script>"));
    auto pane = shownPane();
    WKTabButton *tab = tabOf(*pane);
    ASSERT_TRUE(visit(tab, server.url("/video")));
    // Asks the page for its time and turns the later answer into a return value by waiting up to 5
    // seconds. If none comes it returns -100, which no case expects, so the outer wait simply asks
    // again.
    const auto pageTime = [&] {
        double t = -100;
        bool done = false;
        tab->runJSCompletionHandler("t;", [&](const QVariant &v) {
            t = v.toDouble();
            done = true;
        });
        return QTest::qWaitFor([&] { return done; }, 5000) ? t : -100;
    };
    // The cases build on each other and must keep their order: 35 back by 10 is 25, forward by 10
    // is 35 again. The seeks then set their own times: 1.5 is taken as it is, while 10 becomes 8.
    const struct Case
    {
        const char *name;
        std::function<void()> act;
        double expected;
    } cases[] = {
        {"rewind at 35", [&] { tab->rewindWebVideo(); }, 25},
        {"advance at 25", [&] { tab->advanceWebVideo(); }, 35},
        {"seek to 1.5 s", [&] { tab->setEmbeddedVideoTimecode(1.5); }, 1.5},
        {"seek to 10 s resumes 2 s early", [&] { tab->setEmbeddedVideoTimecode(10); }, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pageTime() == c.expected; }, 60000));
        // Read without a further wait: the tab's own record must agree with the page as soon as
        // the page has the new time.
        EXPECT_EQ(tab->getEmbeddedVideoTimecode(), c.expected);
    }
}

TEST_F(WKTabButtonTest, LinksAndImagesDownloadToThePlaceChosen)
{
    server.setPage("/files/data.bin?v=2", "0123456789", "application/octet-stream");
    server.setPage("/files/pic", "not really a picture", "application/octet-stream");
    QTemporaryDir dir;
    QStringList proposed;
    // The engine may delete a request once it is done. A QPointer turns null then, where a plain
    // pointer would dangle, so the wait below tests it before asking isFinished().
    QList<QPointer<QWebEngineDownloadRequest>> downloads;
    // The hook stands in for the file dialog and holds references to locals of this test. The name
    // is added before the size is tested, so the first call answers "saved.bin" and the next one
    // "picture".
    WKTabButton::setSavePanel([&](const QString &name) {
        proposed << name;
        return dir.filePath(proposed.size() == 1 ? "saved.bin" : "picture");
    });
    WebDownloads::setProgressShownHook([&](QWebEngineDownloadRequest *d) { downloads << d; });
    auto pane = shownPane();
    WKTabButton *tab = tabOf(*pane);
    ASSERT_TRUE(visit(tab, server.url("/a")));
    EXPECT_FALSE(tab->hasDownloadHref());
    EXPECT_FALSE(tab->hasDownloadSrc());

    // The first argument is the link and the second the image under the pointer; an empty one
    // means there is none, so each download is offered on its own.
    tab->setContextTargets(server.url("/files/data.bin?v=2"), QString());
    ASSERT_TRUE(tab->hasDownloadHref());
    tab->downloadHref();
    // Compares the content and not just the existence of the file, which may be there before all
    // its bytes are written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(dir.filePath("saved.bin")) == "0123456789"; }, 60000));

    tab->setContextTargets(QString(), server.url("/files/pic"));
    ASSERT_TRUE(tab->hasDownloadSrc());
    tab->downloadImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.filePath("picture.jpg")); }, 60000))
        << "an image without an extension gets one";
    // The query of the first address is not part of the proposed name: "data.bin?v=2" becomes
    // "data.bin".
    EXPECT_EQ(proposed, (QStringList{"data.bin", "pic"}));
    // Both transfers have to end before the hooks are taken away and the temporary folder is
    // removed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return downloads.size() == 2 && downloads.last() && downloads.last()->isFinished(); }, 60000));
    // Both hooks are static and would outlive the test, still pointing at its locals, so they are
    // cleared here.
    WKTabButton::setSavePanel({});
    WebDownloads::setProgressShownHook({});
}

TEST_F(WKTabButtonTest, DropsLoadOnlyWhatTheAddressFieldWould)
{
    auto pane = shownPane();
    WKTabButton *tab = tabOf(*pane);
    ASSERT_TRUE(visit(tab, server.url("/a")));
    DroppableWKWebView *view = tab->droppableWebView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->acceptDrops());
    QTemporaryDir dir;
    ASSERT_TRUE(writeBytes(dir.filePath("page.html"), "<p>local</p>"));

    // Returns whether the view took the address. A drag refused on entering ends there, as no drop
    // would follow it; otherwise the drop's own acceptance decides. Both events only point at the
    // data, which lives until the lambda returns.
    const auto drop = [&](const QUrl &url) {
        QMimeData data;
        data.setUrls({url});
        // The application hands a drop to the widget that took the drag when it entered.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent event(QPointF(50, 50), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    const struct Case
    {
        const char *name;
        QUrl url;
    } refused[] = {
        {"script", QUrl("javascript:document.title='x'")},
        {"local file without a note to copy it into", QUrl::fromLocalFile(dir.filePath("page.html"))},
        {"file of another host", QUrl("file://server.test/share/page.html")},
        {"mail address", QUrl("mailto:a@b.test")},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(drop(c.url));
        // Checked along with the unchanged address, so that a refused drop which had nevertheless
        // started a load would be noticed.
        EXPECT_FALSE(tab->isLoading());
        EXPECT_EQ(tab->url(), server.url("/a"));
    }
    EXPECT_TRUE(drop(QUrl(server.url("/b"))));
    EXPECT_TRUE(showsCurrent(tab, server.url("/b")));
}

TEST_F(WKTabButtonTest, ADroppedFileIsShownFromACopyInTheNote)
{
    // The standard defaults are shared by all tests of the process, so the value is set before the
    // drop and removed at the end.
    UserDefaults::standard().setIntegerForKey(1, "LocalFileWarningAccepted1");
    KVQNote note;
    ASSERT_FALSE(note.autoSavePath().isEmpty());
    auto pane = shownPane(&note);
    WKTabButton *tab = tabOf(*pane);
    QTemporaryDir dir;
    const QString source = dir.filePath("page.html");
    ASSERT_TRUE(writeBytes(source, "<html><head><title>Local</title></head><body>x</body></html>"));

    // Calls the view's drop handling directly, without drag events. The page must then come from
    // the copy in the note's folder, not from the source file.
    ASSERT_TRUE(tab->droppableWebView()->acceptDropOfURLAcceptable(QUrl::fromLocalFile(source), 0));
    const QString copy = QDir(note.autoSavePath()).filePath("page.html");
    EXPECT_TRUE(showsCurrent(tab, QUrl::fromLocalFile(copy).toString()));
    ASSERT_TRUE(tab->droppableWebView()->acceptDropOfURLAcceptable(QUrl::fromLocalFile(source), 0));
    EXPECT_TRUE(
        showsCurrent(tab, QUrl::fromLocalFile(QDir(note.autoSavePath()).filePath("page-1.html")).toString()))
        << "the second drop keeps both copies";
    EXPECT_EQ(readBytes(copy), readBytes(source));
    UserDefaults::standard().removeObjectForKey("LocalFileWarningAccepted1");
}

// A stored entry loads only what the address field would, or a file of the note's own folder.
TEST_F(WKTabButtonTest, AStoredEntryLoadsOnlyAWebPageOrAFileOfTheNote)
{
    UserDefaults::standard().setIntegerForKey(1, "LocalFileWarningAccepted1");
    server.setPage("/x", LoopbackHttpServer::page("Reached", ""));
    KVQNote note;
    ASSERT_FALSE(note.autoSavePath().isEmpty());
    auto pane = shownPane(&note);
    WKTabButton *tab = tabOf(*pane);
    const QString reach = server.url("/x");
    // Both addresses would send the tab to "/x" if their script ran, so the server's count for
    // that page shows whether either was ever carried out.
    for (const QString &address : {"javascript:document.location='" + reach + "'",
                                   "data:text/html,<script>document.location='" + reach + "'</script>"}) {
        SCOPED_TRACE(address.toStdString());
        // Unlike a malformed record, this one is accepted, since its entry is a dictionary with a
        // text address. The refusal comes later, when the entry would be loaded.
        ASSERT_TRUE(tab->loadRepresentation({{"current", QVariantMap{{"URL", address}}}}));
        EXPECT_FALSE(tab->isLoading());
    }
    const QString own = QDir(note.autoSavePath()).filePath("clip.html");
    ASSERT_TRUE(writeBytes(own, "<html><head><title>Clip</title></head><body>x</body></html>"));
    ASSERT_TRUE(
        tab->loadRepresentation({{"current", QVariantMap{{"URL", QUrl::fromLocalFile(own).toString()}}}}));
    EXPECT_TRUE(showsCurrent(tab, QUrl::fromLocalFile(own).toString()));
    // Asked last on purpose: by now a whole file has been loaded, which gave a script started
    // earlier time to reach the server.
    EXPECT_EQ(server.requestsFor("/x"), 0);
    UserDefaults::standard().removeObjectForKey("LocalFileWarningAccepted1");
}

TEST_F(WKTabButtonTest, TextSelectedInThePageIsCopiedIntoTheNoteOnce)
{
    UserDefaults::standard().setIntegerForKey(1, "automaticallyCopy");
    server.setPage("/quote", LoopbackHttpServer::page("Quote", "<p id='q'>Alpha beta</p>"));
    KVQNote note;
    auto pane = shownPane(&note);
    WKTabButton *tab = tabOf(*pane);
    ASSERT_TRUE(visit(tab, server.url("/quote")));
    bool selected = false;
    tab->runJSCompletionHandler(
        "var r=document.createRange();r.selectNodeContents(document.getElementById('q'));"
        "var s=window.getSelection();s.removeAllRanges();s.addRange(r);",
        [&](const QVariant &) { selected = true; });
    // Waits for the script's answer and for the selection as the page object reports it; the two
    // arrive separately, and the release below acts on the second.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return selected && tab->page()->selectedText() == "Alpha beta"; }, 60000));
    // A web engine view takes its mouse input in an inner widget, reachable as its focus proxy.
    // Events sent to the view itself would not get there.
    QWidget *surface = tab->droppableWebView()->focusProxy();
    ASSERT_TRUE(surface);
    // Only a release is sent, because a press would let the engine clear or change the selection
    // just made.
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(400, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return note.plainText().contains("\"Alpha beta\""); }, 60000));
    EXPECT_EQ(tab->lastSelection(), "Alpha beta");
    // The same selection reported again is not copied again (the release is handled as it comes).
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_EQ(note.plainText().count("Alpha beta"), 1);
    // Clearing the selection copies nothing.
    selected = false;
    tab->runJSCompletionHandler("window.getSelection().removeAllRanges();",
                                [&](const QVariant &) { selected = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected && tab->page()->selectedText().isEmpty(); }, 60000));
    const QString before = note.plainText();
    QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_EQ(tab->lastSelection(), QString());
    EXPECT_EQ(note.plainText(), before);
    UserDefaults::standard().removeObjectForKey("automaticallyCopy");
}

TEST(DroppableWKWebViewTest, CopiesAreNamedWithinLimitsAndSizeChecked)
{
    QTemporaryDir source;
    QTemporaryDir folder;
    // The 30 character limit applies to the name without its extension. The wide name passes it
    // but needs 3 bytes a character in UTF-8: 30 would take 90 bytes, while 24 take 72, or 76 with
    // ".txt". One more would make 79, which is over the byte limit.
    const struct Case
    {
        const char *name;
        QString file;
        QString copy;
    } cases[] = {
        {"kept", "notes.txt", "notes.txt"},
        {"30 characters kept", QString(30, 'a') + ".txt", QString(30, 'a') + ".txt"},
        {"31 cut to 30", QString(31, 'b') + ".txt", QString(30, 'b') + ".txt"},
        {"no extension", "README", "README"},
        {"wide characters cut to the byte limit", QString(30, QChar(0x4e2d)) + ".txt",
         QString(24, QChar(0x4e2d)) + ".txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = source.filePath(c.file);
        ASSERT_TRUE(writeBytes(path, "data"));
        QString reason;
        const QString copy = DroppableWKWebView::copyDroppedFileInto(path, folder.path(), 100, &reason);
        ASSERT_FALSE(copy.isEmpty()) << reason.toStdString();
        EXPECT_EQ(QFileInfo(copy).fileName(), c.copy);
        EXPECT_LE(QFileInfo(copy).fileName().toUtf8().size(), DroppableWKWebView::kMaxNameBytes);
    }
    // A name taken gets "-1", "-2" before its extension.
    const QString again =
        DroppableWKWebView::copyDroppedFileInto(source.filePath("notes.txt"), folder.path(), 100);
    // "notes.txt" is in the folder since the first case above, so this copy takes "-1".
    // copyNameFor() then finds both taken and answers "-2" without creating a file.
    EXPECT_EQ(QFileInfo(again).fileName(), "notes-1.txt");
    EXPECT_EQ(DroppableWKWebView::copyNameFor("notes.txt", folder.path()), "notes-2.txt");

    QString reason;
    // The source holds the 4 bytes "data", one more than the 3 allowed here. A refusal gives an
    // empty path and fills in the reason, which callers may also leave out, as the next checks do.
    EXPECT_TRUE(
        DroppableWKWebView::copyDroppedFileInto(source.filePath("notes.txt"), folder.path(), 3, &reason)
            .isEmpty())
        << "larger than allowed";
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(DroppableWKWebView::copyDroppedFileInto(source.path(), folder.path(), 100).isEmpty())
        << "a folder";
    EXPECT_TRUE(
        DroppableWKWebView::copyDroppedFileInto(source.filePath("none"), folder.path(), 100).isEmpty());
}

TEST(WKTabButtonNamesTest, TheSiteIconIsKeptAtSixteenOnItsLargerSide)
{
    WKTabButton tab;
    QImage wide(64, 32, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    tab.setIconForURL(wide, "a.test");
    // The larger side sets the scale and the other follows: 64 by 32 is divided by 4 to give 16 by
    // 8. The tall image below is divided by 2.5, from 10 by 40 to 4 by 16.
    EXPECT_EQ(tab.currentIcon().size(), QSize(16, 8));
    QImage tall(10, 40, QImage::Format_ARGB32);
    tall.fill(Qt::blue);
    tab.setIconForURL(tall, "b.test");
    EXPECT_EQ(tab.currentIcon().size(), QSize(4, 16));
    tab.setIconForURL(QImage(), "c.test");
    EXPECT_EQ(tab.currentIcon().size(), QSize(4, 16)) << "an invalid image keeps the icon";
    EXPECT_TRUE(WKTabButton::imageResizeNewSize(QImage(), 16, 16).isNull());
}

TEST(WKTabButtonNamesTest, DownloadsProposeTheLastPathComponent)
{
    // A real query is cut off and a slash at the end is ignored. An encoded question mark belongs
    // to the path and is decoded into the name: "a.jpg?size=2" is then cut to "a.jpg", but
    // ".cfg?x", whose only dot comes first, is kept whole.
    const struct Case
    {
        const char *address, *name;
    } cases[] = {
        {"https://a.test/img/photo.jpg", "photo.jpg"}, {"https://a.test/img/photo.jpg?size=2", "photo.jpg"},
        {"https://a.test/get?file=x.pdf", "get"},      {"https://a.test/dir/", "dir"},
        {"https://a.test/a.jpg%3Fsize=2", "a.jpg"},    {"https://a.test/.cfg%3Fx", ".cfg?x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(WKTabButton::proposedDownloadName(c.address), c.name);
    }
}

} // namespace
