#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

// The answer to one fetch.
struct FetchResult
{
    int status = 0;  // HTTP status; 0 when no answer arrived
    QByteArray body; // at most the requested number of bytes
    QUrl redirect;   // the Location of a redirect answer, resolved; empty otherwise
    QString error;   // empty on success (any status)
};

// Fetches small texts from the maker's site: https only, no cache, a time-out, a size cap, and
// redirects reported rather than followed. Tests derive from it and answer fetch() themselves.
// Main thread; the callback runs on the main thread, never inside fetch().
class HttpsFetcher : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const FetchResult &result)>;
    static constexpr qint64 kDefaultMaxBytes = 64 * 1024;
    static constexpr int kDefaultTimeoutMs = 30000;

    explicit HttpsFetcher(QObject *parent = nullptr);
    ~HttpsFetcher() override;

    // A body larger than maxBytes ends the fetch with an error and no body.
    virtual void fetch(const QUrl &url, Done done, qint64 maxBytes = kDefaultMaxBytes,
                       int timeoutMs = kDefaultTimeoutMs);

private:
    QNetworkAccessManager *m_network = nullptr; // made on first use
};
