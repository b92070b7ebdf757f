// The browser pane on the live web engine, on pages from a loopback server.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "KVQNote.h"
#include "LoopbackHttpServer.h"
#include "NotePanes.h"
#include "NoteSeeking.h"
#include "NoteStorage.h"
#include "PageWebView.h"
#include "PaneFactory.h"
#include "ProgressTextField.h"
#include "PropertyList.h"
#include "SimpleWebView.h"
#include "TabButton.h"
#include "TestFiles.h"
#include "UniversalTimecode.h"
#include "WebPanes.h"

namespace {

// Gives each test its own loopback server with a small set of pages, and helpers that open them
// the way a user would. The visit list grows as pages are reached, so a test tells the helpers how
// many entries to wait for.
class SimpleWebViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        server.setPage("/a", LoopbackHttpServer::page("Page A", "<a id='l' href='/b'>to b</a>", 200));
        server.setPage("/b", LoopbackHttpServer::page("Page B", "<p>bee</p>", 200));
        server.setPage("/c", LoopbackHttpServer::page("Page C", "<p>sea</p>", 10));
        server.setPage("/video", LoopbackHttpServer::page("Video", "<video id='v'></video>"));
        server.setPage("/alert",
                       LoopbackHttpServer::page("Alert", "<script>alert('<b>bold</b> & co');</script>"));
    }

    std::unique_ptr<SimpleWebView> shownPane()
    {
        auto pane = std::make_unique<SimpleWebView>(nullptr);
        pane->resize(800, 700);
        pane->show();
        return pane;
    }

    // Types an address into the field as a user does, and waits for the page to be listed.
    static bool typeAddress(SimpleWebView &pane, const QString &address, int listed)
    {
        pane.urlField()->setFocus();
        pane.urlField()->setText(address);
        QTest::keyClick(pane.urlField(), Qt::Key_Return);
        return waitLoaded(pane, listed);
    }

    // Waits until the list holds at least the given number of entries and the current tab has
    // finished loading. The number counts the visits of the whole pane, so the first page of a
    // second tab needs 2. Returns false after 20 seconds, for the caller's ASSERT.
    static bool waitLoaded(SimpleWebView &pane, int listed)
    {
        return QTest::qWaitFor(
            [&] {
                return pane.positions().urlList().size() >= listed && pane.currentTab() &&
                       !pane.currentTab()->isLoading();
            },
            20000);
    }

    LoopbackHttpServer server;
};

// The title is awaited after the visit and the list is then counted again: the title has to go
// into the existing entry and must not add a second one.
TEST_F(SimpleWebViewTest, TypedAddressLoadsAndIsListedOnceWithItsTitle)
{
    auto pane = shownPane();
    EXPECT_TRUE(pane->warning()->isVisible());
    ASSERT_TRUE(typeAddress(*pane, server.url("/a"), 1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->positions().urlList().first().toMap().value("title") == "Page A"; }, 60000));
    EXPECT_EQ(pane->positions().urlList().size(), 1);
    EXPECT_EQ(pane->currentURL(), server.url("/a"));
    EXPECT_EQ(pane->currentTime(), 0.0);
    EXPECT_FALSE(pane->warning()->isVisible()) << "the warning leaves with the first load";
    EXPECT_EQ(pane->urlField()->progress(), 0.0) << "the bar goes at completion";
}

// Local files and script addresses are turned down before a load starts, so the checks can follow
// at once, without waiting.
TEST_F(SimpleWebViewTest, RefusedAddressesLoadNothing)
{
    auto pane = shownPane();
    for (const char *typed : {"file:///etc/passwd", "javascript:alert(1)"}) {
        SCOPED_TRACE(typed);
        pane->urlField()->setText(QString::fromUtf8(typed));
        pane->loadUrl();
        EXPECT_TRUE(pane->currentURL().isEmpty());
        EXPECT_FALSE(pane->currentTab()->isLoading());
    }
}

// One number carries both page and scroll: the whole part is the index in the visit list, the
// fraction how far down the page is. Once a has been loaded again as entry 2, half-way down reads
// 2.5.
TEST_F(SimpleWebViewTest, ScrollFractionRoundTripsThroughTheTime)
{
    auto pane = shownPane();
    ASSERT_TRUE(typeAddress(*pane, server.url("/a"), 1));
    ASSERT_TRUE(typeAddress(*pane, server.url("/b"), 2));
    // Entry 0 half-way down: the page loads, then scrolls. Shown again after b, a is a new visit
    // with an index of its own.
    pane->setCurrentTime(0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(pane->currentTime() - 2.5) < 0.02; }, 60000))
        << "time is " << pane->currentTime();
    EXPECT_EQ(pane->currentURL(), server.url("/a"));
    const UniversalTimecode r = pane->getUniversalTimeCode();
    EXPECT_EQ(r.urlIndex, 2);
    EXPECT_NEAR(r.timecode, 0.5, 0.02);
    EXPECT_EQ(r.audiotimecode, -1.0);
    // The page shown: only the scroll moves.
    pane->setCurrentTime(2.25);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(pane->currentTime() - 2.25) < 0.02; }, 60000));
    // 2.25 names the entry already shown, so nothing is loaded and the list stays at 3.
    EXPECT_EQ(pane->positions().urlList().size(), 3);
}

// Entry 0 is still open in the first tab while b is shown in the second. Seeking to it has to
// switch tabs and scroll to 0.25; the server's request count shows that the page was not fetched
// again.
TEST_F(SimpleWebViewTest, APositionOpenInABackgroundTabSelectsItWithoutLoading)
{
    auto pane = shownPane();
    ASSERT_TRUE(typeAddress(*pane, server.url("/a"), 1));
    TabButton *first = pane->currentTab();
    pane->newTab();
    ASSERT_TRUE(typeAddress(*pane, server.url("/b"), 2));
    const int asked = server.requestsFor("/a");
    UniversalTimecode r;
    r.setUrlIndex(0);
    r.setTimecode(0.25);
    pane->setUniversalCurrentTime(r);
    EXPECT_EQ(pane->currentTab(), first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(pane->currentTime() - 0.25) < 0.02; }, 60000));
    EXPECT_EQ(server.requestsFor("/a"), asked) << "the page was loaded again";
}

// Starts with three tabs and the middle one current. Closing it moves the last tab to index 1,
// which becomes current. Closing that leaves nothing at 1, so the tab at 0 is taken. Closing the
// last one brings a blank tab, so the pane still has one.
TEST_F(SimpleWebViewTest, ClosingTabsSelectsTheNeighbourAndLeavesABlankTab)
{
    auto pane = shownPane();
    pane->newTab();
    pane->newTab();
    ASSERT_EQ(pane->tabs().size(), 3);
    TabButton *last = pane->tabs().at(2);
    pane->makeCurrentTab(pane->tabs().at(1));
    pane->closeCurrentTab();
    EXPECT_EQ(pane->currentTab(), last) << "the tab now at the closed index";
    pane->closeCurrentTab();
    EXPECT_EQ(pane->currentTab(), pane->tabs().at(0));
    pane->closeCurrentTab();
    ASSERT_EQ(pane->tabs().size(), 1) << "a new blank tab";
    EXPECT_TRUE(pane->currentTab()->url().isEmpty());
}

// Takes a record from a pane with two tabs, lets that pane go, and restores the record into a
// second pane that is not yet shown. Request counts and the length of the visit list tell a
// restored page from a new visit.
TEST_F(SimpleWebViewTest, RecordRestoresTabsHistoryAndPositionsLoadingOnlyWhenShown)
{
    QVariantMap record;
    {
        auto pane = shownPane();
        ASSERT_TRUE(typeAddress(*pane, server.url("/a"), 1));
        ASSERT_TRUE(typeAddress(*pane, server.url("/b"), 2));
        pane->back();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pane->currentURL() == server.url("/a") && !pane->currentTab()->isLoading(); },
            60000));
        pane->newTab();
        ASSERT_TRUE(typeAddress(*pane, server.url("/c"), 3));
        pane->makeCurrentTab(pane->tabs().at(0));
        record = pane->representation();
        pane->stop();
    }
    EXPECT_EQ(record.value("currentTab").toInt(), 0);
    ASSERT_EQ(record.value("tabs").toList().size(), 2);
    // listIndex is the tab's place in its own history of a and b, 0 after going back. In the visit
    // list the same page stands at entry 2.
    EXPECT_EQ(record.value("tabs").toList().at(0).toMap().value("listIndex").toInt(), 0);

    const int askedA = server.requestsFor("/a");
    SimpleWebView pane(nullptr);
    pane.resize(800, 700);
    ASSERT_TRUE(pane.loadRepresentation(record));
    EXPECT_FALSE(pane.warning()->isVisibleTo(&pane));
    ASSERT_EQ(pane.tabs().size(), 2);
    EXPECT_EQ(pane.currentTab(), pane.tabs().at(0));
    const qsizetype listed = record.value("urlList").toList().size();
    EXPECT_EQ(listed, 4) << "a, b, a again (back), c";
    EXPECT_EQ(pane.positions().urlList().size(), listed);
    QTest::qWait(300); // a while for a load that must not happen before the pane is shown
    EXPECT_EQ(server.requestsFor("/a"), askedA) << "a page loaded before the pane was shown";

    pane.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane.currentURL() == server.url("/a") && !pane.currentTab()->isLoading(); }, 60000));
    EXPECT_EQ(pane.positions().urlList().size(), listed) << "a restored page is not listed again";
    // Forward comes from the stored list.
    EXPECT_EQ(pane.currentTab()->forwardList().size(), 1);
    // Going forward moves from a to b in the tab's own history, index 0 to 1, and adds a fifth
    // entry to the visit list, where showing the restored a added none.
    pane.forward();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.currentURL() == server.url("/b"); }, 60000));
    EXPECT_EQ(pane.currentTab()->history().currentIndex(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.positions().urlList().size() == listed + 1; }, 60000))
        << "a page reached by forward is a visit";
}

// Both menus start with the page nearest to the current one. From c, back lists b and a, and
// triggering the second goes two steps at once. Forward then lists b and c, and its second entry
// leads to c again.
TEST_F(SimpleWebViewTest, BackAndForwardMenusListTheTabsOwnHistory)
{
    auto pane = shownPane();
    ASSERT_TRUE(typeAddress(*pane, server.url("/a"), 1));
    ASSERT_TRUE(typeAddress(*pane, server.url("/b"), 2));
    ASSERT_TRUE(typeAddress(*pane, server.url("/c"), 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->currentTab()->title() == "Page C"; }, 60000));
    pane->performUpdateForwardBackButtons();
    QList<QAction *> back = pane->backMenu()->actions();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(0)->text(), "Page B") << "newest first";
    EXPECT_EQ(back.at(1)->text(), "Page A");
    EXPECT_TRUE(pane->forwardMenu()->actions().isEmpty());
    back.at(1)->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane->currentURL() == server.url("/a") && !pane->currentTab()->isLoading(); }, 60000));
    pane->performUpdateForwardBackButtons();
    QList<QAction *> forward = pane->forwardMenu()->actions();
    ASSERT_EQ(forward.size(), 2);
    EXPECT_EQ(forward.at(0)->text(), "Page B") << "nearest first";
    forward.at(1)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->currentURL() == server.url("/c"); }, 60000));
}

// One refused address refuses the whole drop: https with mailto passes, but the same https address
// together with a local file does not.
TEST(PageWebViewTest, DropsOfLocalFilesAndScriptsAreRefused)
{
    EXPECT_TRUE(PageWebView::acceptsDroppedURLs({QUrl("https://a.test/"), QUrl("mailto:x@a.test")}));
    EXPECT_FALSE(PageWebView::acceptsDroppedURLs({QUrl("https://a.test/"), QUrl("file:///etc/passwd")}));
    EXPECT_FALSE(PageWebView::acceptsDroppedURLs({QUrl("javascript:alert(1)")}));
}

// The record holds two tabs, one a string and one with a number where its list should be, and a
// current tab that is no number. Loading still reports success and keeps the one tab the pane had.
TEST_F(SimpleWebViewTest, BadTabRecordsAreSkipped)
{
    SimpleWebView pane(nullptr);
    QVariantMap record{{"tabs", QVariantList{"not a tab", QVariantMap{{"backForwardsList", 3}}}},
                       {"currentTab", "zero"}};
    ASSERT_TRUE(pane.loadRepresentation(record));
    EXPECT_EQ(pane.tabs().size(), 1) << "the blank tab stays";
}

// The page's video has no source, so no media file is needed: a browser reports back the position
// set on such an element. Setting 10 seeks to 10 - 2 = 8.
TEST_F(SimpleWebViewTest, TheFirstVideoIsPolledAndSoughtTwoSecondsEarly)
{
    auto pane = shownPane();
    ASSERT_TRUE(typeAddress(*pane, server.url("/video"), 1));
    TabButton *tab = pane->currentTab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->getEmbeddedVideoTimecode() == 0.0; }, 60000));
    tab->setEmbeddedVideoTimecode(10.0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::abs(tab->getEmbeddedVideoTimecode() - 8.0) < 0.01; }, 60000));
    // The page itself reports the sought time at the next polls.
    QSignalSpy polled(tab, &TabButton::embeddedVideoPolled);
    ASSERT_TRUE(polled.wait(60000)); // a loaded machine answers scripts slowly
    EXPECT_NEAR(polled.last().first().toDouble(), 8.0, 0.01);
    // The note's video commands step the page's video.
    pane->advanceWebVideo();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::abs(tab->getEmbeddedVideoTimecode() - 18.0) < 0.01; }, 60000));
    // One advance took the video from 8 to 18. Two rewinds bring it to 0, and it does not go below
    // the start.
    pane->rewindWebVideo();
    pane->rewindWebVideo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->getEmbeddedVideoTimecode() == 0.0; }, 60000));
}

// The stamp names entry 0 while c is shown, so the page has to be loaded before its video can be
// sought. The seek to 5 - 2 = 3 is kept until then.
TEST_F(SimpleWebViewTest, APositionOnAnotherPageSeeksItsVideoOnceLoaded)
{
    auto pane = shownPane();
    ASSERT_TRUE(typeAddress(*pane, server.url("/video"), 1));
    ASSERT_TRUE(typeAddress(*pane, server.url("/c"), 2));
    UniversalTimecode r;
    r.setUrlIndex(0);
    r.setTimecode(0.0);
    r.setEmbeddedVideoTimecode(5.0);
    pane->setUniversalCurrentTime(r);
    EXPECT_TRUE(pane->currentTab()->isLoading()) << "the video waits for the page";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(pane->currentTab()->getEmbeddedVideoTimecode() - 3.0) < 0.01; }, 60000))
        << pane->currentTab()->getEmbeddedVideoTimecode();
    EXPECT_EQ(pane->currentURL(), server.url("/video"));
}

// A script's alert holds up the page until it is answered, so a timer looks for the open box,
// reads it and accepts it. The page's text has to appear with its tags as characters and not as
// markup.
TEST_F(SimpleWebViewTest, ScriptDialogsShowThePageTextAsPlainText)
{
    auto pane = shownPane();
    QString shown;
    // Starts as a value other than the expected one, so the check fails if the label's format was
    // not read.
    Qt::TextFormat format = Qt::RichText;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // This is Qt's own object name for the informative text of a message box. Without a match,
        // shown stays empty and the wait below times out.
        if (auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
            shown = info->text();
            format = info->textFormat();
        }
        box->accept();
    });
    watcher.start();
    pane->urlField()->setText(server.url("/alert"));
    pane->loadUrl();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 60000));
    EXPECT_EQ(shown, QStringLiteral("<b>bold</b> & co"));
    EXPECT_EQ(format, Qt::PlainText);
}

} // namespace

// What a web note stamps while its pane shows a page: the page's place in the list, its scroll
// and its video's time (the pane's tab keeps the one time the page was polled or set to). Brought
// back, a stamp seeks the video 2 s early, and the next stamp reads that time.
TEST_F(SimpleWebViewTest, AWebNoteStampsThePageItsScrollAndItsVideoAndSeeksBackToThem)
{
    server.setPage("/watch", LoopbackHttpServer::pageWithVideoAt(35, 200));
    PaneFactory factory;
    registerWebPanes(factory);
    NotePanes::setFactory(&factory);
    // NotePanes is given the address of a local factory. The guard is made after the factory and
    // before the note, so at the end the note goes first, then the address is cleared, then the
    // factory goes.
    const auto unregister = qScopeGuard([] { NotePanes::setFactory(nullptr); });
    KVQNoteRequest request;
    request.web = true;
    auto note = std::make_unique<KVQNote>(request);
    auto *pane = dynamic_cast<SimpleWebView *>(note->panes().swv);
    ASSERT_TRUE(pane);
    pane->resize(800, 700);
    pane->show();
    ASSERT_TRUE(typeAddress(*pane, server.url("/watch"), 1));
    pane->currentTab()->setCurrentTimecode(0.5);
    UniversalTimecode r;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The stamp is read through the note and not from the pane, so the whole way from note
            // to tab is covered; the seek below also starts at the note.
            r = note->currentUniversalTime();
            return std::abs(r.timecode - 0.5) < 0.02 && r.embeddedVideoTimecode == 35;
        },
        60000))
        << r.timecode << " " << r.embeddedVideoTimecode;
    EXPECT_EQ(r.urlIndex, 0);
    EXPECT_EQ(r.audiotimecode, -1.0);
    // This pane adds no page size to a stamp, unlike SimpleWKWebView with its pgWidth and
    // pageHeight.
    EXPECT_TRUE(r.otherKeys.isEmpty());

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

// Loads two other folders into a note whose pane is already open with two tabs. The pane has to
// stay the same object, as the test keeps a plain pointer to it to the end, while its tabs and
// visit list are replaced from the record in the folder.
TEST_F(SimpleWebViewTest, ANoteThatTakesAnotherWorkingFolderShowsItsTabsInTheSamePane)
{
    PaneFactory factory;
    registerWebPanes(factory);
    NotePanes::setFactory(&factory);
    struct Unregister
    {
        ~Unregister() { NotePanes::setFactory(nullptr); }
    } unregister;

    KVQNoteRequest request;
    request.web = true;
    auto note = std::make_unique<KVQNote>(request);
    auto *pane = dynamic_cast<SimpleWebView *>(note->panes().swv);
    ASSERT_TRUE(pane);
    pane->resize(800, 700);
    pane->show();
    ASSERT_TRUE(typeAddress(*pane, server.url("/a"), 1));
    pane->newTab();
    ASSERT_TRUE(typeAddress(*pane, server.url("/b"), 2));
    ASSERT_TRUE(note->executeSave(-1)) << "autosave into the working folder";

    // What another session of the note left: one tab on page C, scrolled halfway.
    QVariantMap later;
    {
        auto other = shownPane();
        ASSERT_TRUE(typeAddress(*other, server.url("/c"), 1));
        later = other->representation();
        other->stop();
    }
    // Makes a folder as the note could have saved it: the xml files of the present autosave folder
    // are copied with their webView record replaced. The path is read at the time of the call, so
    // the second copy starts from the folder named restored, which the note has taken by then.
    const auto copyFolder = [&](const QString &to, const QVariantMap &record) {
        ASSERT_TRUE(QDir().mkpath(to));
        for (const QFileInfo &f : QDir(note->autoSavePath()).entryInfoList({"*.xml"}, QDir::Files)) {
            std::optional<QVariantMap> d = PropertyList::readDictionary(f.filePath());
            ASSERT_TRUE(d);
            (*d)["webView"] = record;
            ASSERT_TRUE(PropertyList::writeFile(to + '/' + f.fileName(), *d));
        }
    };
    QTemporaryDir dir;
    const QString folder = dir.filePath("restored");
    copyFolder(folder, later);
    note->setAutoSavePath(folder);
    ASSERT_TRUE(note->storage().loadContentsOfFolder(QUrl::fromLocalFile(folder)));
    ASSERT_EQ(note->panes().swv, pane) << "no second pane";
    ASSERT_EQ(pane->tabs().size(), 1) << "the earlier tabs are gone";
    EXPECT_EQ(pane->positions().urlList(), later.value("urlList").toList());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->currentURL() == server.url("/c"); }, 60000));
    // Saves into the folder just taken, which is then read back to see that the two earlier tabs
    // were not written again.
    ASSERT_TRUE(note->executeSave(-1));
    std::optional<QVariantMap> saved;
    for (const QFileInfo &f : QDir(folder).entryInfoList({"*.xml"}, QDir::Files))
        saved = PropertyList::readDictionary(f.filePath());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("webView").toMap().value("tabs").toList().size(), 1);

    // A folder whose record holds no tabs leaves one blank tab, as a new note has.
    const QString empty = dir.filePath("empty");
    copyFolder(empty, QVariantMap{});
    note->setAutoSavePath(empty);
    ASSERT_TRUE(note->storage().loadContentsOfFolder(QUrl::fromLocalFile(empty)));
    ASSERT_EQ(note->panes().swv, pane);
    // With no tabs in the record the pane must not keep page c either: its address and its visit
    // list are both empty.
    ASSERT_EQ(pane->tabs().size(), 1);
    EXPECT_TRUE(pane->currentURL().isEmpty());
    EXPECT_TRUE(pane->positions().urlList().isEmpty());
    pane->stop();
}
