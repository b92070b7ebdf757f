#pragma once
// A stand-in for Syncthing's REST interface on the loopback interface, for the tests of the
// container kept by Syncthing. Header only (links Qt Network).
#include <QAtomicInt>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <utility>

// Runs on a thread of its own: every request gets `body` (or the answer set for its path) and its
// head is kept. While held, answers wait until release(), as a busy Syncthing's do.
class FakeSyncthingRest : public QThread
{
public:
    explicit FakeSyncthingRest(QByteArray body, QByteArray status = "200 OK")
        : m_body(std::move(body)), m_status(std::move(status))
    {
    }
    // With `path`, only the requests whose line contains it are held.
    void hold(const QByteArray &path = {})
    {
        {
            QMutexLocker lock(&m_mutex);
            m_heldPath = path;
        }
        m_held.storeRelease(1);
    }
    void release()
    {
        m_held.storeRelease(0);
        QMetaObject::invokeMethod(
            m_gate, [this] { flush(); }, Qt::QueuedConnection);
    }
    ~FakeSyncthingRest() override
    {
        quit();
        wait();
    }
    quint16 start()
    {
        QThread::start();
        while (m_port.loadAcquire() == 0)
            QThread::msleep(1);
        return quint16(m_port.loadAcquire());
    }
    // Requests whose line contains `path` get `body` instead.
    void answer(const QByteArray &path, const QByteArray &body) { m_answers.insert(path, body); }
    QList<QByteArray> heads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_heads;
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    QByteArray &head = m_pending[socket];
                    head += socket->readAll();
                    if (!head.contains("\r\n\r\n"))
                        return;
                    {
                        QMutexLocker lock(&m_mutex);
                        m_heads << head;
                    }
                    QByteArray body = m_body;
                    for (auto it = m_answers.cbegin(); it != m_answers.cend(); ++it)
                        if (head.left(head.indexOf("\r\n")).contains(it.key()))
                            body = it.value();
                    bool held = false;
                    {
                        QMutexLocker lock(&m_mutex);
                        held = m_held.loadAcquire() && head.left(head.indexOf("\r\n")).contains(m_heldPath);
                    }
                    if (held)
                        m_waiting.append({socket, body});
                    else
                        reply(socket, body);
                });
            }
        });
        QObject gate;
        m_gate = &gate;
        m_port.storeRelease(server.serverPort());
        exec();
    }

private:
    // Server thread.
    void flush()
    {
        for (const auto &[socket, body] : std::exchange(m_waiting, {}))
            if (socket)
                reply(socket, body);
    }
    void reply(QTcpSocket *socket, const QByteArray &body)
    {
        socket->write("HTTP/1.0 " + m_status + "\r\nContent-Type: application/json\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QByteArray m_body;
    QByteArray m_status;
    QAtomicInt m_held{0};
    QObject *m_gate = nullptr;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_waiting;
    QHash<QByteArray, QByteArray> m_answers;
    QAtomicInt m_port{0};
    mutable QMutex m_mutex;
    QByteArray m_heldPath;
    QList<QByteArray> m_heads;
    QHash<QTcpSocket *, QByteArray> m_pending;
};
