#include "WebAddress.h"

#include "UserDefaults.h"

QString WebAddress::defaultSearchHost()
{
    return QStringLiteral("www.google.com");
}

QString WebAddress::searchHost()
{
    const QString stored = UserDefaults::standard().stringForKey(QStringLiteral("webSearchHost")).trimmed();
    // Only a host name: the setting must not be able to change the scheme or the path.
    if (stored.isEmpty() || QUrl(QStringLiteral("https://") + stored).host() != stored.toLower())
        return defaultSearchHost();
    return stored;
}

QUrl WebAddress::urlForTypedText(const QString &typed, const QString &searchHost)
{
    const QString s = typed.trimmed();
    if (s.isEmpty())
        return {};
    // Addresses of these schemes are kept as typed, so that they are refused rather than searched.
    const QString scheme = QUrl(s).scheme();
    if (scheme.compare(QLatin1String("javascript"), Qt::CaseInsensitive) == 0 ||
        scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return QUrl(s);
    if (s.contains(QLatin1String("//"))) {
        const QUrl url(s, QUrl::StrictMode);
        if (url.isValid())
            return url;
    }
    if (s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char(' '))) {
        const QUrl url(QStringLiteral("http://") + s, QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty())
            return url;
    }
    const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(s));
    return QUrl(QStringLiteral("https://%1/search?client=safari&rls=en&q=%2&ie=UTF-8&oe=UTF-8")
                    .arg(searchHost, escaped),
                QUrl::StrictMode);
}

bool WebAddress::opensWhenTyped(const QString &text)
{
    const QUrl url = urlForTypedText(text, defaultSearchHost());
    if (url.isEmpty())
        return false;
    const Decision d = decide(url, Origin::Typed);
    return d != Decision::Refuse && d != Decision::Drop;
}

WebAddress::Decision WebAddress::decide(const QUrl &url, Origin origin, bool mainFrame, int mouseButton,
                                        bool commandAlone)
{
    // A stored address is outside input that nobody looked at: it loads only as a typed one
    // would, and nothing else (a script, a local file, "data:", a mail link) is run, shown or
    // handed to the desktop.
    if (origin == Origin::Stored)
        return decide(url, Origin::Typed, true) == Decision::Load ? Decision::Load : Decision::Refuse;
    const QString scheme = url.scheme();
    const QString text = url.toString();
    // Typed and dropped addresses never reach the local disk or run script in the shown page.
    if (origin != Origin::Page && (scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 ||
                                   scheme.compare(QLatin1String("javascript"), Qt::CaseInsensitive) == 0))
        return Decision::Refuse;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (origin == Origin::Page && mainFrame && (mouseButton == 1 || commandAlone))
            return Decision::LoadInNewTab;
        return Decision::Load;
    }
    if (text.contains(QLatin1String("about:")) || text.startsWith(QLatin1String("data:")))
        return mainFrame ? Decision::Drop : Decision::Load;
    // What a frame inside the page asks for is never handed outside the program.
    if (!mainFrame)
        return Decision::Drop;
    if (scheme.compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        return Decision::AskDesktop;
    return Decision::AskUserFirst;
}

bool WebAddress::isEquivalent(const QUrl &a, const QUrl &b)
{
    if (a == b)
        return true;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.path() == b.path() &&
           a.port() == b.port() && a.query() == b.query();
}

QString WebAddress::hostOf(const QString &address)
{
    return QUrl(address).host();
}

bool WebAddress::isSamePageOrMobile(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    QString mobile = a;
    mobile.replace(QLatin1String("//m."), QLatin1String("//www."));
    QString desktop = a;
    desktop.replace(QLatin1String("//www."), QLatin1String("//m."));
    return (mobile != a && mobile == b) || (desktop != a && desktop == b);
}
