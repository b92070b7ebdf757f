/*
 * Checks which addresses count as pages of the configured video site, and how a configured player
 * selector is written into the seek script. Both settings live in the shared user defaults, so a
 * scoped guard sets them and takes them out again.
 */
#include <gtest/gtest.h>

#include "UserDefaults.h"
#include "WebVideoSite.h"

namespace {

struct SiteDefaults
{
    SiteDefaults(const QString &host, const QString &selector)
    {
        UserDefaults::standard().setObjectForKey(host, QStringLiteral("webVideoHost"));
        UserDefaults::standard().setObjectForKey(selector, QStringLiteral("webVideoPlayerSelector"));
    }
    // Removes the keys instead of putting earlier values back.
    ~SiteDefaults()
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("webVideoHost"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("webVideoPlayerSelector"));
    }
};

} // namespace

TEST(WebVideoSiteTest, OnlyHttpsPagesOfTheSitesOwnHostAreSitePages)
{
    // Has to run before the guard below sets a host.
    EXPECT_FALSE(WebVideoSite::isSitePage(QUrl("https://videos.example.com/watch")))
        << "without a host in the defaults there is no site";
    SiteDefaults site(QStringLiteral("videos.example.com"), QString());
    // The host must match as a whole, in upper or lower case; the last three addresses carry the
    // site's name only inside a longer host, a path or a query.
    struct Case
    {
        const char *url;
        bool page;
    } cases[] = {{"https://videos.example.com/watch?v=1", true},
                 {"https://VIDEOS.example.com/", true},
                 {"http://videos.example.com/watch", false},
                 {"https://videos.example.com.evil.org/watch", false},
                 {"https://evil.org/videos.example.com", false},
                 {"https://user@evil.org/?https://videos.example.com", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WebVideoSite::isSitePage(QUrl(QString::fromLatin1(c.url))), c.page);
    }
}

TEST(WebVideoSiteTest, TheSelectorEntersTheScriptsAsAStringNeverAsCode)
{
    SiteDefaults site(QStringLiteral("videos.example.com"), QStringLiteral("video\");alert(\"x"));
    const QString seek = WebVideoSite::seekScript(12.5);
    // Each quotation mark of the selector gets a backslash, so the string literal ends only after
    // the x.
    EXPECT_TRUE(seek.contains(QStringLiteral("document.querySelector(\"video\\\");alert(\\\"x\")")))
        << seek.toStdString();
    EXPECT_TRUE(seek.contains(QStringLiteral("p.currentTime=12.500")));
}
