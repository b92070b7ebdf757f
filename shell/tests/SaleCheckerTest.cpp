/*
 * Drives the sale check with a fake fetcher that answers from a table, and checks which texts
 * reach the delegate. The current time and the installation date are passed in, so the age rule
 * can be tested without waiting. The last test uses the real fetcher to show that a plain http
 * address ends in an error.
 */
#include "SaleChecker.h"

#include "HttpsFetcherFake.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
const QUrl kNotice("https://www.quorvane.com/notify/tonequill-mac.txt");
const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
const QDateTime kOldInstall = kNow.addDays(-40);
} // namespace

TEST(SaleCheckerTest, NoticeReachesTheDelegateOnlyAsGoodTextWithStatus200)
{
    // The too large row is 64 * 1024 + 1 = 65537 bytes, one more than 64 KiB. The escape row loses
    // only its control byte, so the printable [0m stays.
    const struct Case
    {
        const char *name;
        std::optional<FetchResult> answer; // none: the connection fails
        QStringList expected;
    } cases[] = {
        {"text", answer(200, "Half price this week!\n"), {"Half price this week!"}},
        {"control characters removed", answer(200, "Sale\x07 now\x1b[0m"), {"Sale now[0m"}},
        {"not found", answer(404, "Sale"), {}},
        {"redirect", answer(302, {}, QUrl("https://elsewhere.example/")), {}},
        {"empty", answer(200, "  \n"), {}},
        {"not UTF-8", answer(200, "\xff\xfe\x00S"), {}},
        {"too large", answer(200, QByteArray(64 * 1024 + 1, 'a')), {}},
        {"connection failed", std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeFetcher fetcher;
        if (c.answer)
            fetcher.answers.insert(kNotice.toString(), *c.answer);
        QStringList received;
        SaleChecker *checker = SaleChecker::checkForSaleWithDelegate(
            [&](const QString &message) { received << message; }, fetcher, kNotice, kOldInstall, kNow);
        EXPECT_NE(checker, nullptr);
        EXPECT_EQ(fetcher.requested, QList<QUrl>{kNotice});
        EXPECT_EQ(received, c.expected);
        // Carries out pending deleteLater calls while fetcher and received still exist; no event
        // loop runs here to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(SaleCheckerTest, YoungInstallationsAreNotAsked)
{
    FakeFetcher fetcher;
    fetcher.answers.insert(kNotice.toString(), answer(200, "Sale"));
    const auto ignore = [](const QString &) {};
    EXPECT_EQ(SaleChecker::checkForSaleWithDelegate(ignore, fetcher, kNotice, kNow.addDays(-29), kNow),
              nullptr);
    // The age is judged before any request goes out, so the prepared answer is never asked for.
    EXPECT_TRUE(fetcher.requested.isEmpty());
    // An installation date that cannot be read does not hold the check back.
    EXPECT_NE(SaleChecker::checkForSaleWithDelegate(ignore, fetcher, kNotice, QDateTime(), kNow), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SaleCheckerTest, TheRealFetcherRefusesAddressesThatAreNotHttps)
{
    HttpsFetcher fetcher;
    std::optional<FetchResult> result;
    fetcher.fetch(QUrl("http://www.quorvane.com/notify/tonequill-mac.txt"),
                  [&](const FetchResult &r) { result = r; });
    EXPECT_FALSE(result.has_value()); // answered later, never inside fetch
    // Waiting runs the event loop that the late answer needs, and the assertion keeps an empty
    // result from being dereferenced below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
    EXPECT_FALSE(result->error.isEmpty());
    EXPECT_EQ(result->status, 0);
}
