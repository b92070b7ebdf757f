#include <gtest/gtest.h>

#include "TabStripMath.h"
#include "TestFiles.h"
#include "UserDefaults.h"
#include "WebAddress.h"
#include "WebFindState.h"

namespace {

TEST(WebAddressTest, TypedTextBecomesAnAddressOrASearch)
{
    struct Case
    {
        const char *typed;
        const char *expected;
    } cases[] = {
        {"word", "https://search.test/search?client=safari&rls=en&q=word&ie=UTF-8&oe=UTF-8"},
        {"two words", "https://search.test/search?client=safari&rls=en&q=two%20words&ie=UTF-8&oe=UTF-8"},
        {"a&b=c", "https://search.test/search?client=safari&rls=en&q=a%26b%3Dc&ie=UTF-8&oe=UTF-8"},
        {"a.b", "http://a.b"},
        {"example.org/x?y=1", "http://example.org/x?y=1"},
        {"x//y", "x//y"},
        {"https://example.org/page", "https://example.org/page"},
        {"  padded.org ", "http://padded.org"},
        {"", ""},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"file:/etc/passwd", "file:///etc/passwd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(WebAddress::urlForTypedText(QString::fromUtf8(c.typed), QStringLiteral("search.test"))
                      .toString(QUrl::FullyEncoded),
                  QString::fromUtf8(c.expected));
    }
}

TEST(WebAddressTest, SearchHostIsAUserDefaultAndOnlyAHost)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.removeObjectForKey(QStringLiteral("webSearchHost"));
    EXPECT_EQ(WebAddress::searchHost(), WebAddress::defaultSearchHost());
    defaults.setObjectForKey(QStringLiteral("search.example.net"), QStringLiteral("webSearchHost"));
    EXPECT_EQ(WebAddress::searchHost(), QStringLiteral("search.example.net"));
    // A setting that tries to bring its own scheme or path is not used.
    defaults.setObjectForKey(QStringLiteral("evil.test/steal?x="), QStringLiteral("webSearchHost"));
    EXPECT_EQ(WebAddress::searchHost(), WebAddress::defaultSearchHost());
    defaults.removeObjectForKey(QStringLiteral("webSearchHost"));
}

TEST(WebAddressTest, PolicyBySchemeOriginAndButton)
{
    using D = WebAddress::Decision;
    using O = WebAddress::Origin;
    struct Case
    {
        const char *url;
        O origin;
        bool mainFrame;
        int button;
        bool command;
        D expected;
    } cases[] = {
        {"http://a.test/", O::Page, true, 0, false, D::Load},
        {"https://a.test/", O::Typed, true, 0, false, D::Load},
        {"https://a.test/", O::Page, true, 1, false, D::LoadInNewTab},
        {"https://a.test/", O::Page, true, 0, true, D::LoadInNewTab},
        {"HTTP://a.test/", O::Page, true, 0, false, D::Load}, // QUrl lowers the scheme
        {"mailto:x@a.test", O::Page, true, 0, false, D::AskDesktop},
        {"ftp://a.test/f", O::Page, true, 0, false, D::AskUserFirst},
        {"tel:123", O::Page, true, 0, false, D::AskUserFirst},
        {"file:///etc/passwd", O::Page, true, 0, false, D::AskUserFirst},
        {"file:///etc/passwd", O::Typed, true, 0, false, D::Refuse},
        {"file:///etc/passwd", O::Dropped, true, 0, false, D::Refuse},
        {"javascript:alert(1)", O::Typed, true, 0, false, D::Refuse},
        {"JavaScript:alert(1)", O::Dropped, true, 0, false, D::Refuse},
        {"about:blank", O::Page, true, 0, false, D::Drop},
        {"data:text/html,hi", O::Page, true, 0, false, D::Drop},
        {"about:blank", O::Page, false, 0, false, D::Load},
        {"mailto:x@a.test", O::Page, false, 0, false, D::Drop},
        {"x//y", O::Typed, true, 0, false, D::AskUserFirst},
        // An address read from a note or a list loads only as a typed one would; nothing else
        // is run, shown or handed on.
        {"https://a.test/", O::Stored, true, 0, false, D::Load},
        {"http://a.test/", O::Stored, true, 1, true, D::Load},
        {"javascript:document.location='http://127.0.0.1/x'", O::Stored, true, 0, false, D::Refuse},
        {"file:///etc/passwd", O::Stored, true, 0, false, D::Refuse},
        {"data:text/html,<script>1</script>", O::Stored, true, 0, false, D::Refuse},
        {"about:blank", O::Stored, true, 0, false, D::Refuse},
        {"mailto:x@a.test", O::Stored, true, 0, false, D::Refuse},
        {"ftp://a.test/f", O::Stored, true, 0, false, D::Refuse},
        {"video://file:///etc/passwd", O::Stored, true, 0, false, D::Refuse},
        {"localfile://A.pdf", O::Stored, true, 0, false, D::Refuse},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(
            WebAddress::decide(QUrl(QString::fromUtf8(c.url)), c.origin, c.mainFrame, c.button, c.command),
            c.expected);
    }
}

TEST(WebAddressTest, ABookmarkOpensWhenItsTextWouldOpenFromTheAddressField)
{
    struct Case
    {
        const char *text;
        bool opens;
    } cases[] = {
        {"https://a.test/", true},
        {"a.test/page", true},
        {"two words", true},         // searched for
        {"data:text/html,hi", true}, // no address either: searched for
        {"mailto:x@a.test", true},
        {"ftp://a.test/f", true},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"file:/etc/passwd", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WebAddress::opensWhenTyped(QString::fromUtf8(c.text)), c.opens);
    }
}

TEST(WebAddressTest, EquivalentURLsIgnoreCaseOfSchemeAndHostOnly)
{
    EXPECT_TRUE(WebAddress::isEquivalent(QUrl("http://A.test/p?q=1"), QUrl("HTTP://a.TEST/p?q=1")));
    EXPECT_FALSE(WebAddress::isEquivalent(QUrl("http://a.test/P"), QUrl("http://a.test/p")));
    EXPECT_FALSE(WebAddress::isEquivalent(QUrl("http://a.test:81/p"), QUrl("http://a.test/p")));
    EXPECT_FALSE(WebAddress::isEquivalent(QUrl("http://a.test/p?q=1"), QUrl("http://a.test/p?q=2")));
}

TEST(TabStripMathTest, TabAfterClosingTheCurrentOne)
{
    struct Case
    {
        int removed, countAfter, expected;
    } cases[] = {{0, 0, -1}, {0, 2, 0}, {1, 2, 1}, {2, 2, 1}, {4, 3, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.removed << " of " << c.countAfter + 1);
        EXPECT_EQ(TabStripMath::indexAfterRemoving(c.removed, c.countAfter), c.expected);
    }
}

TEST(TabStripMathTest, ZoomStepsMultiply)
{
    EXPECT_NEAR(TabStripMath::zoomIn(TabStripMath::zoomIn(1.0)), 1.21, 1e-6);
    EXPECT_NEAR(TabStripMath::zoomOut(TabStripMath::zoomIn(1.0)), 1.0, 1e-6);
}

TEST(WebFindStateTest, FirstReturnRemembersTheNextOneSearches)
{
    WebFindState find;
    EXPECT_FALSE(find.returnPressed("cell"));
    EXPECT_TRUE(find.returnPressed("cell"));
    EXPECT_TRUE(find.returnPressed("cell"));
    EXPECT_FALSE(find.returnPressed("cells"));
    EXPECT_TRUE(find.returnPressed("cells"));
}

TEST(WebFindStateTest, TheFirstReturnAfterTypingSearches)
{
    WebFindState find;
    find.textTyped("m");
    find.textTyped("mitosis");
    EXPECT_TRUE(find.returnPressed("mitosis"));
    // Text set without typing (the field emptied by the pane) is a new text again.
    EXPECT_FALSE(find.returnPressed("meiosis"));
}

} // namespace
