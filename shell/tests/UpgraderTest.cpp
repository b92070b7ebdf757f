/*
 * Exercises the way from a redirect page to the store without network or browser. A test puts
 * prepared answers into the fake fetcher under the address that will be requested, calls
 * loadAppStoreWithSource, and then looks at the list of URLs handed to the openUrl callback. The
 * fixture owns the settings, fetcher and list that the upgrader works with, and gtest builds a new
 * fixture for each test.
 */
#include "Upgrader.h"

#include "HttpsFetcherFake.h"
#include "MakerAddresses.h"
#include "UserDefaults.h"

#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

class UpgraderTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.ini")};
    FakeFetcher fetcher;
    QList<QUrl> opened;
    // Stays below the other members: they are initialized in declaration order, and this one takes
    // references to the fetcher and settings while its callback writes to opened.
    Upgrader upgrader{fetcher, defaults, services()};

    ShellServices services()
    {
        ShellServices s;
        s.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        return s;
    }
    // Gives the key for a prepared answer, which has to equal the requested address. The country
    // is the part of the locale name after the underscore: "en_GB" gives "gb", and "C" gives an
    // empty one.
    QString page(const char *app, const char *source) const
    {
        const QString country = QLocale().name().section('_', 1, 1).toLower();
        return Upgrader::redirectPageAddress(MakerAddresses::storeRedirectPage(defaults), app, source,
                                             country)
            .toString();
    }
};

} // namespace

TEST_F(UpgraderTest, RedirectPageCarriesAppSourceAndCountry)
{
    const QUrl address = Upgrader::redirectPageAddress(QUrl("https://www.quorvane.com/itunes.html"),
                                                       "tonequill-mac", "LITE", "gb");
    EXPECT_EQ(address.toString(),
              "https://www.quorvane.com/itunes.html?app=tonequill-mac&source=LITE&country=gb");
    // Codes cannot add query fields.
    const QUrl odd = Upgrader::redirectPageAddress(QUrl("https://h.example/r"), "a&x=1", "RATE", "");
    EXPECT_EQ(QUrlQuery(odd).queryItemValue("app", QUrl::FullyDecoded), "a&x=1");
    EXPECT_FALSE(QUrlQuery(odd).hasQueryItem("x"));
}

TEST_F(UpgraderTest, OnlyRedirectsIntoTheStoreAreOpened)
{
    const QUrl store("https://store.quorvane.com/app/tonequill/id42");
    const struct Case
    {
        const char *name;
        // No value means that nothing is stored for the address, which plays the failed
        // connection.
        std::optional<FetchResult> answer;
        // Failures fall back to the product page, while an answer that leads elsewhere opens
        // nothing. In the look-alike row the store's name is only the front of a longer host; in
        // the user-info row it stands before the @, so the host is what follows.
        QList<QUrl> expected;
    } cases[] = {
        {"server redirect to the store", answer(302, {}, store), {store}},
        {"refresh in the page",
         answer(200, "<html><meta http-equiv=\"refresh\" content=\"0; url=" + store.toEncoded() + "\">"),
         {store}},
        {"script in the page",
         answer(200, "<script>window.location.href = '" + store.toEncoded() + "';</script>"),
         {store}},
        {"redirect elsewhere",
         answer(200, "<meta http-equiv='refresh' content='0;url=https://evil.example/'>"),
         {}},
        {"look-alike host",
         answer(200, "<meta http-equiv=refresh content='0;url=https://store.quorvane.com.evil.example/'>"),
         {}},
        {"user-info trick",
         answer(200, "<script>location.replace('https://store.quorvane.com@evil.example/')</script>"),
         {}},
        {"plain http store address", answer(302, {}, QUrl("http://store.quorvane.com/app")), {}},
        {"page without redirect", answer(200, "<html>hello</html>"), {}},
        {"server error", answer(500), {MakerAddresses::productStorePage(defaults)}},
        {"no connection", std::nullopt, {MakerAddresses::productStorePage(defaults)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        // All rows use one address, so an answer left over from the previous row would be served
        // again.
        fetcher.answers.clear();
        if (c.answer)
            fetcher.answers.insert(page("tonequill-mac", "RATE"), *c.answer);
        upgrader.loadAppStoreWithSource("tonequill-mac", "RATE");
        EXPECT_EQ(opened, c.expected);
    }
}

TEST_F(UpgraderTest, ServerRedirectsWithinHttpsAreFollowedAFewTimes)
{
    const QUrl hop("https://www.quorvane.com/itunes2.html");
    const QUrl store("https://store.quorvane.com/app/tonequill2");
    fetcher.answers.insert(page("tonequill2-mac", "FULL"), answer(301, {}, hop));
    fetcher.answers.insert(hop.toString(), answer(302, {}, store));
    upgrader.loadAppStoreWithSource("tonequill2-mac", "FULL");
    EXPECT_EQ(opened, QList<QUrl>{store});

    // A loop ends after a few hops without opening anything.
    opened.clear();
    // Replaces the hop's answer with a redirect to itself; the first page still leads to it.
    fetcher.answers.insert(hop.toString(), answer(302, {}, hop));
    upgrader.loadAppStoreWithSource("tonequill2-mac", "FULL");
    EXPECT_TRUE(opened.isEmpty());
    // The list also holds the first run's requests, the page and the hop, hence the 2; the loop
    // may add five.
    EXPECT_LE(fetcher.requested.size(), 2 + 5);
}
