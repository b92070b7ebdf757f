#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// A blocking client of a Syncthing instance's local REST interface. It speaks only to loopback
// addresses (a configured "0.0.0.0" or "[::]" is reached through loopback; any other host is
// refused), sends the API key in its header and nowhere else, and never logs it. With TLS the
// server must present the certificate in `certificatePath` (Syncthing's own https-cert.pem).
// Each call opens its own connection on the calling thread, so one client may be used from any
// thread at once.
class SyncthingRest
{
public:
    SyncthingRest() = default;
    SyncthingRest(const QString &address, const QByteArray &apiKey, bool tls = false,
                  const QString &certificatePath = QString());

    // False when the address is empty, malformed or not on this machine.
    bool isUsable() const { return m_port != 0; }
    // The loopback host and port the client connects to.
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

    // The reason given when the server took the request and did not answer within the limit.
    static constexpr const char *NoAnswerInTime = "no answer in time";

    // One request; the body of a 2xx answer, else nullopt with a reason (status code, refused
    // connection, time-out). `timeoutMs` bounds the whole exchange.
    std::optional<QByteArray> request(const QByteArray &method, const QString &pathAndQuery,
                                      const QByteArray &jsonBody = QByteArray(), int timeoutMs = 2000,
                                      QString *errorText = nullptr) const;
    std::optional<QByteArray> get(const QString &pathAndQuery, int timeoutMs = 2000,
                                  QString *errorText = nullptr) const
    {
        return request("GET", pathAndQuery, QByteArray(), timeoutMs, errorText);
    }

    // The body of a whole HTTP answer with a 2xx status, else nullopt with a reason. Untrusted
    // input: what came over the socket.
    static std::optional<QByteArray> bodyOfAnswer(const QByteArray &answer, QString *errorText = nullptr);

    // "host:port", "http://host:port" or "https://host:port" split into a loopback host to connect
    // to and a port; false when the host is not this machine.
    static bool loopbackEndpoint(const QString &address, QString *host, quint16 *port, bool *tls = nullptr);

private:
    QString m_host;
    quint16 m_port = 0;
    bool m_tls = false;
    QByteArray m_apiKey;
    QString m_certificatePath;
};
