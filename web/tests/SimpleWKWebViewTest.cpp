// What the newer browser pane does differently.
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "LoopbackHttpServer.h"
#include "ProgressTextField.h"
#include "SimpleWKWebView.h"
#include "TabButton.h"
#include "TabHistory.h"
#include "TestFiles.h"
#include "UserDefaults.h"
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
    EXPECT_EQ(diff, 200);
    EXPECT_EQ(WidthMatching::difference(1000, 0.0, 20000, 800, 500), 0) << "top of the page";
    EXPECT_EQ(WidthMatching::difference(1000, 0.3, 4000, 800, 500), 0) << "a short page";
    EXPECT_EQ(WidthMatching::difference(0, 0.3, 20000, 800, 500), 0) << "no width stored";
    EXPECT_EQ(WidthMatching::actionFor(diff, false, 0), A::Ask);
    EXPECT_EQ(WidthMatching::actionFor(diff, false, WidthMatching::kAlways), A::Match);
    EXPECT_EQ(WidthMatching::actionFor(diff, false, WidthMatching::kNever), A::Nothing);
    EXPECT_EQ(WidthMatching::actionFor(diff, true, WidthMatching::kAlways), A::Nothing) << "zoomed window";
    EXPECT_EQ(WidthMatching::actionFor(0, false, 0), A::Nothing);
}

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

TEST(SimpleWKWebViewTest, VisitsAreDatedAndBlankPagesIgnored)
{
    LoopbackHttpServer server;
    server.setPage("/a", LoopbackHttpServer::page("A", "<p>a</p>"));
    SimpleWKWebView pane(nullptr);
    pane.resize(800, 600);
    pane.show();
    EXPECT_TRUE(pane.blankBackground()->isVisible());
    pane.addURLToListTitleForTab("about:blank", "about:blank", pane.currentTab());
    EXPECT_TRUE(pane.positions().urlList().isEmpty());
    pane.urlField()->setText(server.url("/a"));
    pane.loadUrl();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.positions().urlList().isEmpty(); }, 20000));
    EXPECT_GT(pane.positions().urlList().first().toMap().value("date").toDouble(), 0.0);
    EXPECT_FALSE(pane.blankBackground()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.currentTab()->isLoading(); }, 20000));
    const UniversalTimecode r = pane.getUniversalTimeCode();
    EXPECT_EQ(r.urlIndex, 0);
    EXPECT_TRUE(r.otherKeys.contains("pgWidth"));
    EXPECT_TRUE(r.otherKeys.contains("pageHeight"));
    EXPECT_EQ(pane.urlIndexForUrlString(server.url("/a")), 0);
    EXPECT_EQ(pane.urlIndexForUrlString("https://new.test/"), 1);
    EXPECT_EQ(pane.urlIndexForUrlString(QString()), -1);
}

TEST(SimpleWKWebViewTest, ClosingTheOnlyEmptyTabClosesTheWindow)
{
    QWidget window;
    auto *pane = new SimpleWKWebView(nullptr, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    pane->closeCurrentTab();
    EXPECT_FALSE(window.isVisible());
}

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
    r.otherKeys = {{"pgWidth", 2000.0}, {"pageHeight", 100000.0}};
    pane->fixWindowWidthForTimecode(r);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(window.width(), 900);
    UserDefaults::standard().removeObjectForKey("matchWidths");
    pane->fixWindowWidthForTimecode(r);
    EXPECT_EQ(asked, 1);
    EXPECT_GT(window.width(), 900) << "matched";
    SimpleWKWebView::setWidthQuestion({});
}

} // namespace
