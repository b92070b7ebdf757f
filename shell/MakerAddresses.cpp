#include "MakerAddresses.h"

#include "ShellLog.h"
#include "UserDefaults.h"

#include <QRegularExpression>

namespace {

QUrl httpsSetting(const UserDefaults &defaults, const char *key, const char *fallback)
{
    const QString stored = defaults.stringForKey(QLatin1String(key));
    if (!stored.isEmpty()) {
        const QUrl url(stored, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            return url;
        qCWarning(lcShell) << "ignoring a setting that is not an https address:" << key << stored;
    }
    return QUrl(QLatin1String(fallback));
}

} // namespace

QString MakerAddresses::supportEmailAddress(const UserDefaults &defaults)
{
    // One plain address: nothing that could add headers or recipients to a mail link.
    static const QRegularExpression plainAddress(QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+$"));
    const QString stored = defaults.stringForKey(QStringLiteral("SupportEmailAddress")).trimmed();
    if (!stored.isEmpty()) {
        if (plainAddress.match(stored).hasMatch())
            return stored;
        qCWarning(lcShell) << "ignoring a support address that is not a plain mail address:" << stored;
    }
    return QStringLiteral("support@quorvane.com");
}

QUrl MakerAddresses::homePage(const UserDefaults &defaults)
{
    return httpsSetting(defaults, "MakerHomePage", "https://www.quorvane.com/");
}

QUrl MakerAddresses::supportPage(const UserDefaults &defaults)
{
    return httpsSetting(defaults, "MakerSupportPage", "https://www.quorvane.com/support/");
}

QUrl MakerAddresses::sharedFolderHelpPage(const UserDefaults &defaults)
{
    return httpsSetting(defaults, "SharedFolderHelpPage",
                        "https://www.quorvane.com/tonequill/shared-folder/");
}

QUrl MakerAddresses::sharedFolderSetupPage(const UserDefaults &defaults)
{
    return httpsSetting(defaults, "SharedFolderSetupPage",
                        "https://www.quorvane.com/tonequill/guide/shared-folder-setup/");
}

QUrl MakerAddresses::userGuidePage(const UserDefaults &defaults)
{
    return httpsSetting(defaults, "UserGuidePage", "https://www.quorvane.com/tonequill/guide/");
}

QUrl MakerAddresses::storeRedirectPage(const UserDefaults &defaults)
{
    return httpsSetting(defaults, "StoreRedirectPage", "https://www.quorvane.com/itunes.html");
}

QUrl MakerAddresses::productStorePage(const UserDefaults &defaults)
{
    return httpsSetting(defaults, "ProductStorePage", "https://store.quorvane.com/tonequill/");
}

QUrl MakerAddresses::noticeAddress(const UserDefaults &defaults)
{
    return httpsSetting(defaults, "NoticeAddress", "https://www.quorvane.com/notify/tonequill-mac.txt");
}

QStringList MakerAddresses::storeAddressPrefixes(const UserDefaults &defaults)
{
    QStringList prefixes;
    const QVariantList stored = defaults.arrayForKey(QStringLiteral("StoreAddressPrefixes"));
    for (const QVariant &value : stored) {
        const QUrl url(value.toString(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
            continue;
        QString prefix = url.toString(QUrl::FullyEncoded);
        if (url.path().isEmpty())
            prefix += QLatin1Char('/');
        prefixes << prefix;
    }
    if (prefixes.isEmpty())
        prefixes = {QStringLiteral("https://store.quorvane.com/"),
                    QStringLiteral("https://media.store.quorvane.com/")};
    return prefixes;
}

bool MakerAddresses::isStoreAddress(const QUrl &url, const QStringList &prefixes)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty())
        return false;
    // Compared in the normalised form, so "https://store.quorvane.com.example/" or a user-info
    // trick cannot pass as a store address.
    const QString text = url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
    for (const QString &prefix : prefixes) {
        if (prefix.endsWith(QLatin1Char('/')) && text.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
