#include "SingleInstance.h"

#include "DocumentRouting.h"
#include "ShellLog.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QUrl>
#include <unistd.h>

namespace {
// The message ends with an empty line so the receiver knows it has everything.
const QByteArray kEnd = QByteArrayLiteral("\n\n");
} // namespace

SingleInstance::SingleInstance(const QString &serverName, QObject *parent)
    : QObject(parent), m_name(serverName)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    return QStringLiteral("tonequill-%1").arg(::getuid());
}

QByteArray SingleInstance::encode(const QStringList &items)
{
    QByteArray message;
    for (const QString &item : items) {
        QString line = item;
        line.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (!line.isEmpty())
            message += line.toUtf8() + '\n';
    }
    return message + '\n';
}

QStringList SingleInstance::decode(const QByteArray &message)
{
    if (message.size() > MaximumMessageBytes)
        return {};
    QStringList items;
    for (const QByteArray &line : message.split('\n')) {
        if (line.isEmpty())
            continue;
        if (items.size() >= MaximumItems)
            break;
        items << QString::fromUtf8(line);
    }
    return items;
}

QStringList SingleInstance::validatedItems(const QStringList &items)
{
    QStringList accepted;
    for (const QString &item : items) {
        if (accepted.size() >= MaximumItems)
            break;
        if (item.isEmpty() || item.size() > MaximumItemLength || item.contains(QChar(0)))
            continue;
        if (DocumentRouting::isWebAddress(item)) {
            const QUrl url(item, QUrl::StrictMode);
            if (url.isValid() && !url.host().isEmpty())
                accepted << item;
            continue;
        }
        const QFileInfo info(item);
        if (!info.isAbsolute())
            continue;
        const QString cleaned = QDir::cleanPath(info.absoluteFilePath());
        if (!info.exists() && !info.isSymLink() && !QFileInfo::exists(cleaned)) {
            // Passed on so that the routing tells the user the file is not there.
            accepted << cleaned;
            continue;
        }
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || !QFileInfo(canonical).isFile())
            continue;
        accepted << canonical;
    }
    return accepted;
}

bool SingleInstance::sendToRunningInstance(const QStringList &items, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(encode(items));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance closes its end once it has read the whole message.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    if (m_server)
        return m_server->isListening();
    // A live instance answers on the name; a socket file nobody answers on was left by a run
    // that crashed and may go. (Listening with access options replaces the file, so this has to
    // be asked first.)
    {
        QLocalSocket probe;
        probe.connectToServer(m_name);
        if (probe.waitForConnected(500)) {
            qCWarning(lcShell) << "another instance is listening on" << m_name;
            return false;
        }
    }
    QLocalServer::removeServer(m_name);
    m_server = new QLocalServer(this);
    // Only this user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        qCWarning(lcShell) << "single-instance server not started" << m_name << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClient(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            readClient(socket);
        }
    });
    return true;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::readClient(QLocalSocket *socket)
{
    QByteArray buffer = socket->property("tqBuffer").toByteArray();
    buffer += socket->readAll();
    if (buffer.size() > MaximumMessageBytes) {
        qCWarning(lcShell) << "oversized hand-over refused";
        socket->setProperty("tqBuffer", QByteArray());
        socket->abort();
        return;
    }
    const bool complete = buffer == "\n" || buffer.endsWith(kEnd);
    socket->setProperty("tqBuffer", complete ? QByteArray() : buffer);
    if (!complete)
        return;
    socket->disconnectFromServer();
    emit itemsReceived(validatedItems(decode(buffer)));
}
