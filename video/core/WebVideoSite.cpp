#include "WebVideoSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include "UserDefaults.h"

namespace {

QString number(double value)
{
    return QLocale::c().toString(value, 'f', 3);
}

} // namespace

bool WebVideoSite::isSitePage(const QUrl &url)
{
    const QString host =
        UserDefaults::standard().objectForKey(QStringLiteral("webVideoHost")).toString().trimmed();
    return !host.isEmpty() && url.isValid() &&
           url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           url.host().compare(host, Qt::CaseInsensitive) == 0;
}

QString WebVideoSite::playerExpression()
{
    QString selector =
        UserDefaults::standard().objectForKey(QStringLiteral("webVideoPlayerSelector")).toString().trimmed();
    if (selector.isEmpty())
        selector = QStringLiteral("video");
    // The selector goes into the script as a quoted string literal, never as code.
    const QByteArray quoted = QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact);
    return QStringLiteral("document.querySelector(%1)")
        .arg(QString::fromUtf8(quoted.mid(1, quoted.size() - 2)));
}

QString WebVideoSite::currentTimeScript()
{
    return QStringLiteral("(function(){var p=%1;return p?p.currentTime:0;})();").arg(playerExpression());
}

QString WebVideoSite::seekScript(double seconds)
{
    return QStringLiteral("(function(){var p=%1;if(p){p.currentTime=%2;}})();")
        .arg(playerExpression(), number(seconds));
}

QString WebVideoSite::resizeScript(double width, double height)
{
    return QStringLiteral("if(typeof resizePlayer==='function'){resizePlayer(%1,%2);}")
        .arg(number(width), number(height));
}
