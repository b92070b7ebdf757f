// What the newer browser pane does differently.
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "KVQNote.h"
#include "LoopbackHttpServer.h"
#include "MSearchField.h"
#include "ProgressTextField.h"
#include "SimpleWKWebView.h"
#include "TabButton.h"
#include "TabHistory.h"
#include "TestFiles.h"
#include "UniversalTimecode.h"
#include "UserDefaults.h"
#include "WKTabButton.h"
#include "WebAddress.h"
#include "WidthMatching.h"

namespace {

TEST(SimpleWKWebViewTest, MobileAndDesktopAddressesAreOnePage)
{
    struct Case
    {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"https://m.site.test/a", "https://www.site.test/a", true},
        {"https://www.site.test/a", "https://m.site.test/a", true},
        {"https://www.site.test/a", "https://www.site.test/a", true},
        {"https://m.site.test/a", "https://m.site.test/b", false},
        {"https://site.test/a", "https://www.site.test/a", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(WebAddress::isSamePageOrMobile(c.a, c.b), c.same);
    }
}

TEST(SimpleWKWebViewTest, WidthIsMatchedByThePreference)
{
    using A = WidthMatching::Action;
    // A long page read at 1000 points, shown now at 800 in a view 500 high.
    const double diff = WidthMatching::difference(1000, 0.3, 20000, 800, 500);
    // 1000 points stored less 800 shown gives 200. The next three calls change one argument each,
    // the position, the page height or the stored width, and the result must be 0.
    EXPECT_EQ(diff, 200);
    EXPECT_EQ(WidthMatching::difference(1000, 0.0, 20000, 800, 500), 0) << "top of the page";
    EXPECT_EQ(WidthMatching::difference(1000, 0.3, 4000, 800, 500), 0) << "a short page";
    EXPECT_EQ(WidthMatching::difference(0, 0.3, 20000, 800, 500), 0) << "no width stored";
    // A preference of 0 asks. A zoomed window overrides even kAlways, and a difference of 0 leaves
    // nothing to ask about.
    EXPECT_EQ(WidthMatching::actionFor(diff, false, 0), A::Ask);
    EXPECT_EQ(WidthMatching::actionFor(diff, false, WidthMatching::kAlways), A::Match);
    EXPECT_EQ(WidthMatching::actionFor(diff, false, WidthMatching::kNever), A::Nothing);
    EXPECT_EQ(WidthMatching::actionFor(diff, true, WidthMatching::kAlways), A::Nothing) << "zoomed window";
    EXPECT_EQ(WidthMatching::actionFor(0, false, 0), A::Nothing);
}

// A file address keeps just its last part when the working folder changes: the old folder and its
// abc subfolder go, and clip.mov is put under /tmp/now. The title is carried over, and a web
// address comes back unchanged.
TEST(SimpleWKWebViewTest, EntriesOfAnEarlierWorkingFolderAreRelinked)
{
    const QVariantMap old{{"url", "file:///home/x/Library/com.Quorvane.Wharlow/TemporaryFiles/abc/clip.mov"},
                          {"title", "Clip"}};
    const QVariantMap relinked = SimpleWKWebView::sanitizedURLEntry(old, "/tmp/now");
    EXPECT_EQ(relinked.value("url").toString(), "file:///tmp/now/clip.mov");
    EXPECT_EQ(relinked.value("title").toString(), "Clip");
    const QVariantMap web{{"url", "https://a.test/"}, {"title", "A"}};
    EXPECT_EQ(SimpleWKWebView::sanitizedURLEntry(web, "/tmp/now"), web);
}

// The record is split around the page shown. Read back, its parts form the single list a, b, c,
// where the current index is the number of earlier pages, here 1. A back list that is a string
// makes the whole record unreadable.
TEST(SimpleWKWebViewTest, ItsOwnTabRecordsAreRead)
{
    const QVariantMap record{{"backList", QVariantList{QVariantMap{{"URL", "a"}, {"title", "A"}}}},
                             {"current", QVariantMap{{"URL", "b"}, {"title", "B"}}},
                             {"forwardList", QVariantList{QVariantMap{{"URL", "c"}, {"title", "C"}}}}};
    TabHistory h;
    ASSERT_TRUE(h.initWithRepresentation(record));
    ASSERT_EQ(h.count(), 3);
    EXPECT_EQ(h.currentIndex(), 1);
    EXPECT_EQ(h.currentItem()->url, "b");
    EXPECT_FALSE(TabHistory().initWithRepresentation({{"backList", "a"}}));
}

// Follows a new pane from its blank state through its first visit. The list entry and the end of
// the load are awaited separately, as the stamp is read from a finished page.
TEST(SimpleWKWebViewTest, VisitsAreDatedAndBlankPagesIgnored)
{
    LoopbackHttpServer server;
    server.setPage("/a", LoopbackHttpServer::page("A", "<p>a</p>"));
    SimpleWKWebView pane(nullptr);
    pane.resize(800, 600);
    pane.show();
    EXPECT_TRUE(pane.blankBackground()->isVisible());
    pane.addURLToListTitleForTab("about:blank", "about:blank", pane.currentTab());
    EXPECT_TRUE(pane.browser()->positions().urlList().isEmpty());
    pane.browser()->urlField()->setText(server.url("/a"));
    pane.browser()->loadUrl();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.browser()->positions().urlList().isEmpty(); }, 60000));
    EXPECT_GT(pane.browser()->positions().urlList().first().toMap().value("date").toDouble(), 0.0);
    EXPECT_FALSE(pane.blankBackground()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.currentTab()->isLoading(); }, 60000));
    const UniversalTimecode r = pane.getUniversalTimeCode();
    EXPECT_EQ(r.urlIndex, 0);
    EXPECT_TRUE(r.otherKeys.contains("pgWidth"));
    EXPECT_TRUE(r.otherKeys.contains("pageHeight"));
    // A listed address gives its index, an address not yet listed gives the next one, 1 after the
    // single visit, and an empty string gives -1.
    EXPECT_EQ(pane.urlIndexForUrlString(server.url("/a")), 0);
    EXPECT_EQ(pane.urlIndexForUrlString("https://new.test/"), 1);
    EXPECT_EQ(pane.urlIndexForUrlString(QString()), -1);
}

// What the pane stamps while a page is shown: the page's place in the list, its scroll, its
// video's time and the page's size; the browser inside it reads the same tab the same. Brought
// back, a stamp seeks the video 2 s early, and the next stamp reads that time.
TEST(SimpleWKWebViewTest, StampsThePageItsScrollItsVideoAndItsSizeAndSeeksBackToThem)
{
    LoopbackHttpServer server;
    server.setPage("/watch", LoopbackHttpServer::pageWithVideoAt(35, 200));
    // The question is a static setting of the class, so the guard clears it however the test ends,
    // a failed ASSERT included; otherwise the answer would carry over to later tests.
    SimpleWKWebView::setWidthQuestion([] { return 1; });
    const auto unset = qScopeGuard([] { SimpleWKWebView::setWidthQuestion({}); });
    KVQNote note;
    SimpleWKWebView pane(&note);
    pane.resize(800, 700);
    pane.show();
    pane.openAddress(server.url("/watch"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pane.currentURL() == server.url("/watch") && !pane.currentTab()->isLoading(); }, 60000));
    pane.currentTab()->setCurrentTimecode(0.5);
    UniversalTimecode r;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // r is declared outside the lambda so that the reading that met the condition is the
            // one checked below, and after a timeout the last reading is printed.
            r = pane.getUniversalTimeCode();
            return std::abs(r.timecode - 0.5) < 0.02 && r.embeddedVideoTimecode == 35;
        },
        60000))
        << r.timecode << " " << r.embeddedVideoTimecode;
    EXPECT_EQ(r.urlIndex, 0);
    EXPECT_EQ(r.audiotimecode, -1.0);
    EXPECT_GT(r.otherKeys.value("pageHeight").toDouble(), 8000);
    EXPECT_EQ(r.otherKeys.value("pgWidth").toDouble(), double(pane.currentTab()->view()->width()));
    // The browser reads the same tab through its base kind.
    const UniversalTimecode inner = pane.browser()->getUniversalTimeCode();
    EXPECT_EQ(inner.urlIndex, r.urlIndex);
    EXPECT_EQ(inner.timecode, r.timecode);
    EXPECT_EQ(inner.embeddedVideoTimecode, r.embeddedVideoTimecode);

    // The same stamp is changed and handed back. The video is sought to 20 - 2 = 18, so 18 is what
    // the next stamp has to read.
    r.setTimecode(0.25);
    r.setEmbeddedVideoTimecode(20);
    pane.setUniversalCurrentTime(r);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            r = pane.getUniversalTimeCode();
            return std::abs(r.timecode - 0.25) < 0.02 && r.embeddedVideoTimecode == 18;
        },
        60000))
        << r.timecode << " " << r.embeddedVideoTimecode;
    pane.stop();
}

// Closing the one blank tab hides the window given to the pane, where SimpleWebView without a
// window puts a new blank tab in its place.
TEST(SimpleWKWebViewTest, ClosingTheOnlyEmptyTabClosesTheWindow)
{
    QWidget window;
    auto *pane = new SimpleWKWebView(nullptr, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pane->closeCurrentTab();
    EXPECT_FALSE(window.isVisible());
}

// Uses one stamp under two preferences. With kNever stored nothing is asked and the width stays at
// 900; with the preference removed the question comes once, and the answer 0 widens the window
// towards the stored 2000.
TEST(SimpleWKWebViewTest, NeverMatchAsksNothingAndKeepsTheWidth)
{
    UserDefaults::standard().setIntegerForKey(WidthMatching::kNever, "matchWidths");
    int asked = 0;
    SimpleWKWebView::setWidthQuestion([&] {
        ++asked;
        return 0;
    });
    QWidget window;
    auto *pane = new SimpleWKWebView(nullptr, &window);
    window.resize(900, 700);
    pane->resize(900, 700);
    window.show();
    UniversalTimecode r;
    r.setUrlIndex(0);
    r.setTimecode(0.5);
    // Position 0.5 of a page 100000 high is far from the top. At the top, or on a short page, the
    // widths would count as equal and nothing would be asked.
    r.otherKeys = {{"pgWidth", 2000.0}, {"pageHeight", 100000.0}};
    pane->fixWindowWidthForTimecode(r);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(window.width(), 900);
    UserDefaults::standard().removeObjectForKey("matchWidths");
    pane->fixWindowWidthForTimecode(r);
    EXPECT_EQ(asked, 1);
    EXPECT_GT(window.width(), 900) << "matched";
    // The lambda refers to the local counter, so it has to be taken out before this function
    // returns.
    SimpleWKWebView::setWidthQuestion({});
}

// Visits a, b and a again, giving entries 0, 1 and 2, and then draws stamps into small images.
// Comparing whole images shows whether a part of a stamp was drawn, without relying on its exact
// position.
TEST(SimpleWKWebViewTest, TheMarginMarksTheShownPageAndDrawsNoPageNumbersOrNegativeTimes)
{
    LoopbackHttpServer server;
    server.setPage("/a", LoopbackHttpServer::page("A", "<p>a</p>"));
    server.setPage("/b", LoopbackHttpServer::page("B", "<p>b</p>"));
    SimpleWKWebView pane(nullptr);
    pane.resize(800, 600);
    pane.show();
    QSignalSpy matching(&pane, &SimpleWKWebView::displayLinesMatchingMaxIndex);
    for (const char *path : {"/a", "/b", "/a"}) {
        const QString url = server.url(path);
        pane.browser()->urlField()->setText(url);
        pane.browser()->loadUrl();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return pane.currentURL() == url && !pane.currentTab()->isLoading(); }, 60000));
    }
    ASSERT_EQ(pane.browser()->positions().urlList().size(), 3);
    // The lines typed on the page shown now are named, with the list's length.
    ASSERT_FALSE(matching.isEmpty());
    // Entries 0 and 2 are both page a, so lines from either visit belong to the page shown; entry
    // 1 is b and is left out.
    EXPECT_EQ(matching.last().at(0).value<QList<int>>(), (QList<int>{0, 2}));
    EXPECT_EQ(matching.last().at(1).toInt(), 3);

    const auto render = [&](const UniversalTimecode &r) {
        QImage image(80, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        pane.renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(painter, r, QPointF(0, 0), 20,
                                                                     pane.font(), pane.font());
        return image;
    };
    // Looks for a clearly blue pixel, the sign of a marked line. White, black and the greys
    // between them fail, since their three channels are equal.
    const auto marked = [](const QImage &image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y);
                    c.blue() > 180 && c.red() < 110 && c.green() < 170)
                    return true;
        return false;
    };
    const auto at = [](int index, double timecode, double video) {
        UniversalTimecode r;
        r.setUrlIndex(index);
        r.setTimecode(timecode);
        r.setAudiotimecode(-1.0);
        r.setEmbeddedVideoTimecode(video);
        return r;
    };
    EXPECT_TRUE(marked(render(at(0, 0.2, -1.0)))) << "a line of the page shown";
    EXPECT_FALSE(marked(render(at(1, 0.2, -1.0)))) << "a line of another page";
    // A video time below 0 draws as nothing at all, like 00:00; a real one draws.
    EXPECT_EQ(render(at(1, 0.2, -1.0)), render(at(1, 0.2, 0.0)));
    EXPECT_NE(render(at(1, 0.2, -1.0)), render(at(1, 0.2, 65.0)));
    // A PDF's page is not written beside its lines.
    const int pdf = pane.urlIndexForUrlString(QStringLiteral("file:///tmp/reader.pdf"));
    // The list held entries 0 to 2, so the new address gets 3. Times 0.0 and 7.0 must then draw
    // alike; a page number would make the images differ.
    ASSERT_EQ(pdf, 3);
    EXPECT_EQ(render(at(pdf, 0.0, -1.0)), render(at(pdf, 7.0, -1.0)));
}

// The commands go by number: 7 takes the selected text as the search text and does nothing without
// a selection, 1 shows the find field, and a number it does not know, such as 42, leaves the field
// as it was.
TEST(SimpleWKWebViewTest, TheFindCommandsWorkOnTheFindField)
{
    UserDefaults::standard().setIntegerForKey(0, "automaticallyCopy");
    SimpleWKWebView pane(nullptr);
    pane.resize(800, 600);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    pane.performFindPanelAction(7);
    EXPECT_FALSE(pane.browser()->search()->isVisible()) << "no selection yet";
    pane.performFindPanelAction(1);
    EXPECT_TRUE(pane.browser()->search()->isVisible());
    pane.currentWKTab()->textWasSelected(QStringLiteral("organelles"));
    pane.performFindPanelAction(7);
    EXPECT_EQ(pane.browser()->search()->text(), "organelles");
    pane.performFindPanelAction(42);
    EXPECT_EQ(pane.browser()->search()->text(), "organelles");
    UserDefaults::standard().removeObjectForKey("automaticallyCopy");
}

} // namespace
