/*
 * Turns one call into one HTTP exchange over a fresh blocking socket and returns the body of a
 * successful answer. The constructor passes the configured address through loopbackEndpoint, and a
 * refusal leaves m_port at 0, on which request() gives up before connecting. Otherwise request()
 * connects, compares the certificate when TLS is on, writes the request, gathers bytes until the
 * server closes and lets bodyOfAnswer judge them. Its methods leave the members as the constructor
 * set them.
 */
#include "SyncthingRest.h"

#include "PlatformLog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>
#include <memory>

SyncthingRest::SyncthingRest(const QString &address, const QByteArray &apiKey, bool tls,
                             const QString &certificatePath)
    : m_tls(tls), m_apiKey(apiKey), m_certificatePath(certificatePath)
{
    bool schemeTls = tls;
    if (!loopbackEndpoint(address, &m_host, &m_port, &schemeTls)) {
        m_port = 0;
        if (!address.isEmpty())
            qCWarning(lcPlatform) << "Syncthing's interface is not on this machine; not used:" << address;
        return;
    }
    m_tls = schemeTls;
}

bool SyncthingRest::loopbackEndpoint(const QString &address, QString *host, quint16 *port, bool *tls)
{
    QString text = address.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("unix")))
        return false; // a Unix socket: not reached over TCP
    if (!text.contains(QLatin1String("://")))
        text.prepend(tls && *tls ? QStringLiteral("https://") : QStringLiteral("http://"));
    const QUrl url(text, QUrl::StrictMode);
    // port() is -1 when the address names none, so a bare "localhost" is refused rather than given
    // a default port.
    if (!url.isValid() || url.port() <= 0 || url.port() > 65535)
        return false;
    // Set before the host is checked, so *tls may change even when the result is false; *host and
    // *port are set on success alone.
    if (tls)
        *tls = url.scheme() == QLatin1String("https");
    const QString name = url.host();
    QHostAddress ip;
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        ip = QHostAddress(QHostAddress::LocalHost);
    } else if (!ip.setAddress(name)) {
        return false; // no name lookups: only literal addresses can be checked to be local
    } else if (ip == QHostAddress::AnyIPv4 || ip == QHostAddress::Any) {
        ip = QHostAddress(QHostAddress::LocalHost);
    } else if (ip == QHostAddress::AnyIPv6) {
        ip = QHostAddress(QHostAddress::LocalHostIPv6);
    }
    if (!ip.isLoopback())
        return false;
    *host = ip.toString();
    *port = quint16(url.port());
    return true;
}

std::optional<QByteArray> SyncthingRest::request(const QByteArray &method, const QString &pathAndQuery,
                                                 const QByteArray &jsonBody, int timeoutMs,
                                                 QString *errorText) const
{
    auto fail = [&](const QString &reason) -> std::optional<QByteArray> {
        if (errorText)
            *errorText = reason;
        return std::nullopt;
    };
    if (!isUsable())
        return fail(QStringLiteral("no usable address"));
    const QDeadlineTimer deadline(timeoutMs);
    // The unspent part of the one deadline: if connecting took 300 of 2000 ms, the first read may
    // wait about 1700. Kept at 1 or more because Qt's waitFor calls take -1 as no limit.
    auto left = [&] { return int(std::max<qint64>(1, deadline.remainingTime())); };

    std::unique_ptr<QTcpSocket> socket;
    if (m_tls) {
        auto ssl = std::make_unique<QSslSocket>();
        // Syncthing's certificate is self-signed: it is checked against its own copy below
        // instead of against the system's authorities.
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->connectToHostEncrypted(m_host, m_port);
        if (!ssl->waitForEncrypted(left()))
            return fail(QStringLiteral("TLS connection failed: ") + ssl->errorString());
        // Compared before anything is written, so the API key does not go to a server with another
        // certificate. A file that cannot be read leaves the list empty, which refuses the
        // connection.
        QFile pem(m_certificatePath);
        const QList<QSslCertificate> expected = pem.open(QIODevice::ReadOnly)
                                                    ? QSslCertificate::fromData(pem.readAll())
                                                    : QList<QSslCertificate>();
        if (expected.isEmpty() || ssl->peerCertificate() != expected.first())
            return fail(QStringLiteral("the interface's certificate is not Syncthing's own"));
        socket = std::move(ssl);
    } else {
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(m_host, m_port);
        if (!socket->waitForConnected(left()))
            return fail(QStringLiteral("no connection: ") + socket->errorString());
    }

    // HTTP/1.0 so that the answer is not chunked and ends with the connection.
    QByteArray head = method + ' ' + pathAndQuery.toUtf8() + " HTTP/1.0\r\n";
    head += "Host: " + m_host.toUtf8() + ':' + QByteArray::number(m_port) + "\r\n";
    head += "X-API-Key: " + m_apiKey + "\r\n";
    // A POST without a body still states "Content-Length: 0"; a GET without one gets neither
    // header.
    if (!jsonBody.isEmpty() || method != "GET") {
        head += "Content-Type: application/json\r\n";
        head += "Content-Length: " + QByteArray::number(jsonBody.size()) + "\r\n";
    }
    head += "\r\n";
    socket->write(head + jsonBody);
    QByteArray answer;
    // Answers of the calls we make stay far below this; more is not an answer of Syncthing's.
    constexpr qsizetype kMaxAnswer = 64 * 1024 * 1024;
    // Bytes may still be buffered after the server has closed, so the loop also runs until the
    // buffer is empty.
    while (socket->state() == QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0) {
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(left())) {
            // Still connected with the deadline spent is a time-out. A server that has closed has
            // ended its answer, so what arrived goes on to be judged.
            if (socket->state() == QAbstractSocket::ConnectedState && deadline.hasExpired())
                return fail(QLatin1String(NoAnswerInTime));
            break;
        }
        answer += socket->readAll();
        if (answer.size() > kMaxAnswer)
            return fail(QStringLiteral("answer too large"));
    }
    return bodyOfAnswer(answer, errorText);
}

std::optional<QByteArray> SyncthingRest::bodyOfAnswer(const QByteArray &answer, QString *errorText)
{
    auto fail = [&](const QString &reason) -> std::optional<QByteArray> {
        if (errorText)
            *errorText = reason;
        return std::nullopt;
    };
    const qsizetype split = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/") || split < 0)
        return fail(QStringLiteral("not an HTTP answer"));
    const QList<QByteArray> status = answer.left(answer.indexOf("\r\n")).split(' ');
    // "HTTP/1.1 403 Forbidden" gives 403; a missing or non-numeric code becomes 0 and fails as
    // well.
    const int code = status.size() > 1 ? status.at(1).toInt() : 0;
    if (code < 200 || code > 299)
        return fail(QStringLiteral("status %1").arg(code));
    // An answer without a body, such as a 204, gives an empty array that still counts as success,
    // so test the optional and not its size.
    return answer.mid(split + 4);
}
