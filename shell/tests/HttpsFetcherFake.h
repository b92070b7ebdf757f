#pragma once
// A fetcher that answers from a table instead of the network, and remembers what was asked.
#include "HttpsFetcher.h"

#include <QHash>
#include <QList>

class FakeFetcher : public HttpsFetcher
{
public:
    QHash<QString, FetchResult> answers; // by address; an unknown address fails to connect
    QList<QUrl> requested;

    void fetch(const QUrl &url, Done done, qint64 maxBytes, int) override
    {
        requested << url;
        FetchResult result;
        const auto it = answers.constFind(url.toString());
        if (it == answers.constEnd()) {
            result.error = QStringLiteral("connection refused");
        } else {
            result = *it;
            if (result.body.size() > maxBytes) {
                result.body.clear();
                result.error = QStringLiteral("too large");
            }
        }
        done(result);
    }
};

inline FetchResult answer(int status, const QByteArray &body = {}, const QUrl &redirect = {})
{
    FetchResult result;
    result.status = status;
    result.body = body;
    result.redirect = redirect;
    return result;
}
