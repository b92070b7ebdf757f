#include "DBusWire.h"

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServer>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QtEndian>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

const QString kPath = QStringLiteral("/fuzz");
// The longest the harness waits for its own server's answer, which must come: as long as the tests
// wait for what must happen, so that a machine loaded many times over (the server's thread then
// runs rarely) is not taken for a broken harness. Each wait ends as soon as the answer is there.
constexpr int kWaitMs = fuzz::kMustHappenMs;

// A blocking socket with a time limit on each read and write.
int openSocket()
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval limit{kWaitMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

sockaddr_un addressOf(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= qsizetype(sizeof address.sun_path))
        std::abort(); // the scratch folder's path is too long for a socket: the harness cannot run
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool receiveExactly(int fd, char *into, qsizetype size)
{
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, into + got, size_t(size - got), 0);
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

// One line of the authentication talk, without its "\r\n"; empty on failure.
QByteArray receiveLine(int fd)
{
    QByteArray line;
    char c = 0;
    while (line.size() < 4096 && receiveExactly(fd, &c, 1)) {
        line.append(c);
        if (line.endsWith("\r\n"))
            return line.chopped(2);
    }
    return {};
}

qsizetype alignedTo8(qsizetype offset)
{
    return (offset + 7) & ~qsizetype(7);
}

void appendUint32(QByteArray &bytes, quint32 value)
{
    const quint32 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char *>(&little), 4);
}

// A header field (code, variant) at an 8-aligned offset (the fields start at 16).
void appendField(QByteArray &fields, char code, char type, const QByteArray &value)
{
    fields.resize(alignedTo8(fields.size()), '\0');
    fields.append(code).append('\1').append(type).append('\0');
    if (type == 'g') {
        fields.append(char(value.size())).append(value).append('\0');
    } else {
        appendUint32(fields, quint32(value.size()));
        fields.append(value).append('\0');
    }
}

// A method call to kPath that wants no reply, with `signature` and `body` as they are.
QByteArray methodCall(quint32 serial, const QByteArray &member, const QByteArray &signature,
                      const QByteArray &body)
{
    QByteArray fields;
    appendField(fields, 1, 'o', kPath.toLatin1());
    appendField(fields, 3, 's', member);
    if (!signature.isEmpty())
        appendField(fields, 8, 'g', signature);
    QByteArray message;
    message.append('l').append('\1').append('\1').append('\1');
    appendUint32(message, quint32(body.size()));
    appendUint32(message, serial);
    appendUint32(message, quint32(fields.size()));
    message.append(fields);
    message.resize(alignedTo8(message.size()), '\0');
    return message + body;
}

// Keeps the messages that reach kPath on the server's side; Qt may hand them over on its own
// thread.
class Receiver : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QMutexLocker locker(&mutex);
        received << message;
        return true;
    }
    QList<QDBusMessage> take()
    {
        const QMutexLocker locker(&mutex);
        return std::exchange(received, {});
    }

private:
    QMutex mutex;
    QList<QDBusMessage> received;
};

} // namespace

struct DBusWire::Private
{
    QString socketPath = fuzz::scratch() + QStringLiteral("/dbus-wire");
    std::unique_ptr<QDBusServer> server;
    Receiver receiver;
    QList<QString> connectionNames;
    int client = -1;
    quint32 serial = 0;

    bool connectClient();
    void dropClient();
};

bool DBusWire::Private::connectClient()
{
    if (client >= 0)
        return true;
    // A busy server may let a connection wait in its queue past a socket's own time limit, or
    // drop it: another try follows until the wait for the server is over.
    const QDeadlineTimer deadline(kWaitMs);
    do {
        client = openSocket();
        const sockaddr_un address = addressOf(socketPath);
        if (client >= 0 &&
            ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            // EXTERNAL: the server knows our user from the socket; the hex of the user id's digits
            // says who we claim to be.
            const QByteArray uid = QByteArray::number(::getuid()).toHex();
            if (sendAll(client, QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n") &&
                receiveLine(client).startsWith("OK ") && sendAll(client, "BEGIN\r\n")) {
                serial = 0;
                return true;
            }
        }
        dropClient();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (!deadline.hasExpired());
    return false;
}

void DBusWire::Private::dropClient()
{
    if (client >= 0)
        ::close(client);
    client = -1;
    for (const QString &name : std::as_const(connectionNames))
        QDBusConnection::disconnectFromPeer(name);
    connectionNames.clear();
}

DBusWire::DBusWire() : d(std::make_unique<Private>())
{
    QFile::remove(d->socketPath);
    d->server = std::make_unique<QDBusServer>(QStringLiteral("unix:path=") + d->socketPath);
    if (!d->server->isConnected())
        std::abort(); // no D-Bus server can be made here: the harness cannot run
    d->server->setAnonymousAuthenticationAllowed(false);
    QObject::connect(d->server.get(), &QDBusServer::newConnection, d->server.get(),
                     [this](const QDBusConnection &connection) {
                         QDBusConnection peer = connection;
                         peer.registerVirtualObject(kPath, &d->receiver);
                         d->connectionNames << peer.name();
                     });
}

DBusWire::~DBusWire()
{
    d->dropClient();
}

std::optional<QDBusMessage> DBusWire::decode(const QByteArray &input)
{
    if (input.isEmpty())
        return std::nullopt;
    const qsizetype signatureLength = qsizetype(quint8(input.at(0)));
    if (input.size() < 1 + signatureLength)
        return std::nullopt;
    const QByteArray signature = input.mid(1, signatureLength);
    // A signature is printable; a NUL in it would end the header's string early.
    if (signature.contains('\0'))
        return std::nullopt;
    const QByteArray body = input.mid(1 + signatureLength);
    if (!d->connectClient())
        std::abort(); // our own server refused us all that time: the harness is broken
    (void)d->receiver.take();
    // The marker follows the input on the same connection, so once it has come, the input has come
    // before it or was refused.
    if (!sendAll(d->client, methodCall(++d->serial, "Input", signature, body) +
                                methodCall(++d->serial, "Marker", QByteArray(), QByteArray()))) {
        d->dropClient();
        return std::nullopt;
    }
    const QDeadlineTimer deadline(kWaitMs);
    std::optional<QDBusMessage> sent;
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (const QDBusMessage &message : d->receiver.take()) {
            if (message.member() == QLatin1String("Input"))
                sent = message;
            else if (message.member() == QLatin1String("Marker"))
                return sent;
        }
        // The library drops a connection that sent what it refuses.
        char byte = 0;
        pollfd watch{d->client, POLLIN, 0};
        if (::poll(&watch, 1, 0) > 0 && ::recv(d->client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
            d->dropClient();
            return std::nullopt;
        }
    }
    std::abort(); // neither the message nor a refusal in all that time: the harness is broken
}

QByteArray DBusWire::encode(const QDBusMessage &message)
{
    // This end listens; Qt connects as a peer (its connecting waits for our answers, so they come
    // from a thread) and sends the message, whose bytes are read here.
    const QString path = fuzz::scratch() + QStringLiteral("/dbus-wire-encode");
    QFile::remove(path);
    const int listener = openSocket();
    const sockaddr_un address = addressOf(path);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0) {
        if (listener >= 0)
            ::close(listener);
        return {};
    }
    QByteArray wire;
    bool read = false;
    std::thread other([listener, &wire, &read] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        char nul = 0;
        bool ok = receiveExactly(fd, &nul, 1) && receiveLine(fd).startsWith("AUTH EXTERNAL") &&
                  sendAll(fd, "OK 0123456789abcdef0123456789abcdef\r\n");
        while (ok) {
            const QByteArray line = receiveLine(fd);
            if (line == "BEGIN")
                break;
            ok = !line.isEmpty() &&
                 sendAll(fd, line.startsWith("NEGOTIATE_UNIX_FD") ? "AGREE_UNIX_FD\r\n" : "ERROR\r\n");
        }
        char fixed[16];
        if (ok && receiveExactly(fd, fixed, sizeof fixed)) {
            const quint32 bodyLength = qFromLittleEndian<quint32>(fixed + 4);
            const quint32 fieldsLength = qFromLittleEndian<quint32>(fixed + 12);
            const qsizetype rest = alignedTo8(16 + qsizetype(fieldsLength)) - 16 + qsizetype(bodyLength);
            if (fixed[0] == 'l' && rest < (qsizetype(1) << 26)) {
                QByteArray tail(rest, '\0');
                read = receiveExactly(fd, tail.data(), rest);
                wire = tail.right(bodyLength);
            }
        }
        ::close(fd);
    });
    const QString name = QStringLiteral("dbus-wire-encode");
    {
        QDBusConnection peer = QDBusConnection::connectToPeer(QStringLiteral("unix:path=") + path, name);
        QDBusMessage copy =
            QDBusMessage::createSignal(kPath, QStringLiteral("org.tonequill.Fuzz"), QStringLiteral("Input"));
        copy.setArguments(message.arguments());
        if (!peer.isConnected() || !peer.send(copy))
            ::shutdown(listener, SHUT_RDWR);
        // Sending is done by Qt's own thread: the other end's read ends once the bytes are there.
        other.join();
    }
    QDBusConnection::disconnectFromPeer(name);
    ::close(listener);
    QFile::remove(path);
    const QByteArray signature = message.signature().toLatin1();
    if (!read || signature.size() > 255)
        return {};
    return char(signature.size()) + signature + wire;
}
