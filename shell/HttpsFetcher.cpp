#include "HttpsFetcher.h"

#include "ShellLog.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

HttpsFetcher::HttpsFetcher(QObject *parent) : QObject(parent) {}

HttpsFetcher::~HttpsFetcher() = default;

void HttpsFetcher::fetch(const QUrl &url, Done done, qint64 maxBytes, int timeoutMs)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        qCWarning(lcShell) << "refusing to fetch an address that is not https:" << url.toString();
        FetchResult result;
        result.error = QStringLiteral("not an https address");
        QTimer::singleShot(0, this, [done = std::move(done), result] { done(result); });
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = m_network->get(request);
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
                if (received > maxBytes || total > maxBytes) {
                    *tooLarge = true;
                    reply->abort();
                }
            });
    connect(reply, &QNetworkReply::finished, this, [reply, url, maxBytes, tooLarge, done = std::move(done)] {
        reply->deleteLater();
        FetchResult result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (location.isValid())
            result.redirect = url.resolved(location);
        if (*tooLarge) {
            result.error = QStringLiteral("answer larger than %1 bytes").arg(maxBytes);
        } else if (reply->error() != QNetworkReply::NoError && result.status == 0) {
            result.error = reply->errorString();
        } else {
            result.body = reply->read(maxBytes + 1);
            if (result.body.size() > maxBytes) {
                result.body.clear();
                result.error = QStringLiteral("answer larger than %1 bytes").arg(maxBytes);
            }
        }
        if (!result.error.isEmpty())
            qCWarning(lcShell) << "fetch failed" << url.toString() << result.error;
        done(result);
    });
}
