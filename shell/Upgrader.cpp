/*
 * Opens a product's store page by way of a redirect page on the web. loadAppStoreWithSource builds
 * that page's address from the app code, source and country and fetches it. pageLoaded handles
 * this answer and each later one, so the chain advances one fetch callback at a time, with the
 * remaining hops passed along as an argument. A target that counts as a store address goes to the
 * openUrl service and ends the chain; a failed fetch falls back to the product page.
 */
#include "Upgrader.h"

#include "HttpsFetcher.h"
#include "MakerAddresses.h"
#include "ShellLog.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

namespace {
// Redirects to other pages of the maker's site are followed this many times at most.
constexpr int kMaxHops = 3;
} // namespace

Upgrader &Upgrader::upgrader()
{
    // Both objects are made on the first call and reused afterwards. The fetcher comes first
    // because the Upgrader is constructed on a reference to it, and the application object must
    // already exist to become their parent.
    static HttpsFetcher *fetcher = new HttpsFetcher(QCoreApplication::instance());
    static Upgrader *shared = new Upgrader(*fetcher, UserDefaults::standard(), ShellServices::standard(),
                                           QCoreApplication::instance());
    return *shared;
}

Upgrader::Upgrader(HttpsFetcher &fetcher, const UserDefaults &defaults, ShellServices services,
                   QObject *parent)
    : QObject(parent), m_fetcher(fetcher), m_defaults(defaults), m_services(std::move(services))
{
}

QUrl Upgrader::redirectPageAddress(const QUrl &page, const QString &appCode, const QString &source,
                                   const QString &country)
{
    // "app=%@&source=%@&country=%@", each value percent-encoded so it cannot add fields.
    QUrl address = page;
    // A source of "a&b" becomes "a%26b", so its ampersand stays inside the value.
    const QByteArray query = "app=" + QUrl::toPercentEncoding(appCode) +
                             "&source=" + QUrl::toPercentEncoding(source) +
                             "&country=" + QUrl::toPercentEncoding(country);
    address.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return address;
}

QUrl Upgrader::clientRedirectIn(const QByteArray &page, const QUrl &base)
{
    // <meta http-equiv="refresh" content="0; url=...">, or a script setting the location.
    static const QRegularExpression refresh(
        QStringLiteral("<meta[^>]+http-equiv\\s*=\\s*[\"']?refresh[^>]*content\\s*=\\s*[\"'][^\"']*?url\\s*="
                       "\\s*([^\"'>\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression script(
        QStringLiteral("(?:window\\.|document\\.)?location(?:\\.href)?\\s*(?:=|\\.replace\\(|\\.assign\\()"
                       "\\s*[\"']([^\"']+)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    // The meta refresh is tried before the script form. Resolving against the base lets a relative
    // target work: "/buy" takes the scheme and host of the page it was found on. No match gives an
    // empty URL, which pageLoaded takes as the end of the chain.
    const QString text = QString::fromUtf8(page);
    for (const QRegularExpression *pattern : {&refresh, &script}) {
        const QRegularExpressionMatch match = pattern->match(text);
        if (match.hasMatch())
            return base.resolved(QUrl(match.captured(1).trimmed()));
    }
    return {};
}

void Upgrader::loadAppStoreWithSource(const QString &appCode, const QString &source)
{
    // A locale name such as "en_US" gives "us"; one without an underscore, such as "C", gives an
    // empty country.
    const QString country = QLocale().name().section(QLatin1Char('_'), 1, 1).toLower();
    const QUrl address =
        redirectPageAddress(MakerAddresses::storeRedirectPage(m_defaults), appCode, source, country);
    qCDebug(lcShell) << "loading the store redirect page" << address;
    // The answer may come after this object is gone, hence the guarded pointer.
    m_fetcher.fetch(address, [self = QPointer<Upgrader>(this), address](const FetchResult &result) {
        if (self)
            self->pageLoaded(address, result, kMaxHops);
    });
}

void Upgrader::pageLoaded(const QUrl &address, const FetchResult &result, int hopsLeft)
{
    if (!result.error.isEmpty() || result.status == 0 || result.status >= 400) {
        loadFailed(address,
                   result.error.isEmpty() ? QStringLiteral("status %1").arg(result.status) : result.error);
        return;
    }
    const QStringList prefixes = MakerAddresses::storeAddressPrefixes(m_defaults);
    // A server redirect takes precedence; the body is searched only when there is none and the
    // status is exactly 200.
    QUrl next = result.redirect;
    if (next.isEmpty() && result.status == 200)
        next = clientRedirectIn(result.body, address);
    if (next.isEmpty()) {
        qCInfo(lcShell) << "store redirect page finished without a redirect" << address.toString();
        return;
    }
    // Tested before the hop count, so a store address found on the last permitted page still
    // opens.
    if (MakerAddresses::isStoreAddress(next, prefixes)) {
        m_services.openUrl(next);
        return;
    }
    // A server redirect within https is followed; a page's own redirect elsewhere is ignored.
    if (!result.redirect.isEmpty() && next.scheme() == QLatin1String("https") && hopsLeft > 0) {
        // Starting from 3, the followed pages are handled with 2, 1 and 0 hops left; at 0 a
        // further redirect is refused.
        m_fetcher.fetch(next, [self = QPointer<Upgrader>(this), next, hopsLeft](const FetchResult &r) {
            if (self)
                self->pageLoaded(next, r, hopsLeft - 1);
        });
        return;
    }
    qCWarning(lcShell) << "ignoring a store redirect outside the store:" << next.toString();
}

void Upgrader::loadFailed(const QUrl &address, const QString &reason)
{
    qCWarning(lcShell) << "store redirect page failed, opening the product page" << address.toString()
                       << reason;
    m_services.openUrl(MakerAddresses::productStorePage(m_defaults));
}
