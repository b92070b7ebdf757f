#pragma once
// A small HTTP server on the loopback interface for tests of the browser panes: it answers GET
// requests from a table of paths, each answer the whole file (no byte ranges), and counts what
// was asked. Header only (links Qt Network).
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class LoopbackHttpServer : public QObject
{
public:
    explicit LoopbackHttpServer(QObject *parent = nullptr) : QObject(parent)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    bool isListening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port><path>"
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // `headers`: further header lines of the answer, each ending in "\r\n" (a "Cache-Control").
    void setPage(const QString &path, const QByteArray &body,
                 const QByteArray &type = "text/html; charset=utf-8", const QByteArray &headers = {})
    {
        m_pages.insert(path, {type, body, headers});
    }
    // Every path asked for, in order.
    const QStringList &requests() const { return m_requests; }
    int requestsFor(const QString &path) const { return int(m_requests.count(path)); }

    // An HTML page with a title and a body of `lines` paragraphs (a long page scrolls).
    static QByteArray page(const QString &title, const QString &body, int lines = 0)
    {
        QString html =
            QStringLiteral("<!DOCTYPE html><html><head><title>%1</title></head><body>%2").arg(title, body);
        for (int i = 0; i < lines; ++i)
            html += QStringLiteral("<p style='height:40px;margin:0'>line %1</p>").arg(i);
        html += QStringLiteral("</body></html>");
        return html.toUtf8();
    }
    // A long page (of `lines` paragraphs) whose first video holds a time of its own, `seconds`
    // at first, which it reports and takes as a playing video does; the page's "t" is that time.
    static QByteArray pageWithVideoAt(int seconds, int lines)
    {
        return page(QStringLiteral("Video"),
                    QStringLiteral("<video></video><script>var t=%1;Object.defineProperty("
                                   "document.getElementsByTagName('video')[0],'currentTime',"
                                   "{get:function(){return t;},set:function(x){t=x;}});</script>")
                        .arg(seconds),
                    lines);
    }

private:
    struct Page
    {
        QByteArray type;
        QByteArray body;
        QByteArray headers;
    };

    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_buffers[socket] += socket->readAll();
            const QByteArray &request = m_buffers[socket];
            if (!request.contains("\r\n\r\n"))
                return;
            const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
            m_buffers.remove(socket);
            const QString path = first.size() > 1 ? QString::fromUtf8(first.at(1)) : QString();
            m_requests << path;
            QByteArray answer;
            if (auto it = m_pages.constFind(path); it != m_pages.constEnd()) {
                answer = "HTTP/1.1 200 OK\r\nContent-Type: " + it->type +
                         "\r\nContent-Length: " + QByteArray::number(it->body.size()) +
                         "\r\nConnection: close\r\n" + it->headers + "\r\n" + it->body;
            } else {
                answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            }
            socket->write(answer);
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QString, Page> m_pages;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QStringList m_requests;
};
