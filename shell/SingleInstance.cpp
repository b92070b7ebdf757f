#include "SingleInstance.h"

#include "DocumentRouting.h"
#include "ShellLog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The message ends with an empty line so the receiver knows it has everything; the receiver
// answers with this line once it has taken it.
const QByteArray kEnd = QByteArrayLiteral("\n\n");
const QByteArray kTaken = QByteArrayLiteral("taken\n");
const char *kBufferProperty = "tqBuffer";
const char *kDroppedProperty = "tqDropped";
const char *kCountedProperty = "tqCounted";

// The serving half of SingleInstance: the local server and its connections. Made on the main
// thread, moved to the server thread before that starts, and used and destroyed there. Each whole
// message is answered at once and its validated items are queued to the instance.
class HandOverServer : public QObject
{
public:
    HandOverServer(SingleInstance *instance, const QString &path) : m_instance(instance), m_path(path) {}
    bool listen();

private:
    void acceptConnections();
    void readClient(QLocalSocket *socket);
    void dropClient(QLocalSocket *socket);

    SingleInstance *m_instance; // ends this server's thread before it goes
    const QString m_path;
    QLocalServer *m_server = nullptr; // child
    int m_clients = 0;                // connections being served
};

bool HandOverServer::listen()
{
    // The socket file of a run that crashed is in the way; nobody else may serve while the
    // instance holds the lock.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    // Only this user may connect (the folder says so too).
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(SingleInstance::MaximumPendingConnections);
    if (!m_server->listen(m_path)) {
        qCWarning(lcShell) << "single-instance server not started" << m_path << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &HandOverServer::acceptConnections);
    return true;
}

void HandOverServer::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_clients >= SingleInstance::MaximumConnections) {
            qCWarning(lcShell) << "hand-over connection refused: already serving" << m_clients;
            dropClient(socket);
            continue;
        }
        ++m_clients;
        socket->setProperty(kCountedProperty, true);
        // Idle and half-sent connections end here.
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] {
            qCWarning(lcShell) << "hand-over connection timed out";
            dropClient(socket);
        });
        deadline->start(SingleInstance::ConnectionTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readClient(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { dropClient(socket); });
        readClient(socket);
    }
}

void HandOverServer::dropClient(QLocalSocket *socket)
{
    if (socket->property(kDroppedProperty).toBool())
        return;
    socket->setProperty(kDroppedProperty, true);
    if (socket->property(kCountedProperty).toBool())
        --m_clients;
    socket->abort();
    socket->deleteLater();
}

void HandOverServer::readClient(QLocalSocket *socket)
{
    if (socket->property(kDroppedProperty).toBool())
        return;
    QByteArray buffer = socket->property(kBufferProperty).toByteArray();
    buffer += socket->read(SingleInstance::MaximumMessageBytes + 1 - buffer.size());
    if (buffer.size() > SingleInstance::MaximumMessageBytes) {
        qCWarning(lcShell) << "oversized hand-over refused";
        dropClient(socket);
        return;
    }
    const bool complete = buffer == "\n" || buffer.endsWith(kEnd);
    socket->setProperty(kBufferProperty, complete ? QByteArray() : buffer);
    if (!complete)
        return;
    // The answer tells the later launch it may end; the connection closes once it is sent (the
    // deadline still runs should the other side not take it).
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    socket->write(kTaken);
    socket->disconnectFromServer();
    const QStringList items = SingleInstance::validatedItems(SingleInstance::decode(buffer));
    // Delivered from the instance's event loop, not from inside the socket's signal: opening may
    // ask the user and run a loop of its own. A launch that is still starting gets them once it
    // reaches its event loop.
    SingleInstance *instance = m_instance;
    QMetaObject::invokeMethod(
        instance, [instance, items] { emit instance->itemsReceived(items); }, Qt::QueuedConnection);
}

} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent) : QObject(parent), m_folder(folder) {}

SingleInstance::~SingleInstance()
{
    // The socket file goes before the lock, so that whoever takes the lock next finds no server.
    stopServing();
    m_lock.reset();
}

void SingleInstance::stopServing()
{
    if (!m_serverThread)
        return;
    // The server is destroyed on its own thread as that ends (it removes the socket file).
    m_serverThread->quit();
    m_serverThread->wait();
    m_serverThread.reset();
}

QString SingleInstance::defaultFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    return base + QStringLiteral("/tonequill-%1").arg(::getuid());
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/socket");
}

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/lock");
}

bool SingleInstance::prepareFolder() const
{
    // In a shared temporary folder someone else may have made the name first: use it only when
    // it is a real folder of this user that nobody else may enter.
    const QByteArray path = QFile::encodeName(m_folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcShell) << "single-instance folder not made" << m_folder << std::strerror(errno);
        return false;
    }
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        qCWarning(lcShell) << "single-instance folder is not a folder of this user" << m_folder;
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        qCWarning(lcShell) << "single-instance folder open to others" << m_folder << std::strerror(errno);
        return false;
    }
    if (QFile::encodeName(socketPath()).size() >= qsizetype(sizeof(sockaddr_un::sun_path))) {
        qCWarning(lcShell) << "single-instance socket path too long" << socketPath();
        return false;
    }
    return true;
}

namespace {

// The small launcher in front of the application holds a lock while this launch becomes the
// application, so that launches started together wait for it instead of each loading the whole
// program; it passes the lock's descriptor on. Let go once this launch knows its role: from then
// on the others find the server (or the launch that holds the lock next).
class LaunchTurn
{
public:
    LaunchTurn()
    {
        bool ok = false;
        const int descriptor = qEnvironmentVariableIntValue(kVariable, &ok);
        qunsetenv(kVariable);
        struct stat info = {};
        if (ok && descriptor > 2 && ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode))
            m_descriptor = descriptor;
    }
    ~LaunchTurn()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    LaunchTurn(const LaunchTurn &) = delete;
    LaunchTurn &operator=(const LaunchTurn &) = delete;

private:
    static constexpr const char *kVariable = "TONEQUILL_LAUNCH_LOCK_FD";
    int m_descriptor = -1;
};

} // namespace

SingleInstance::Role SingleInstance::start(const QStringList &items, int timeoutMs)
{
    const LaunchTurn turn;
    if (!prepareFolder())
        return Role::Alone;
    const QDeadlineTimer deadline(timeoutMs);
    int pauseMs = 5;
    for (;;) {
        if (listen())
            return Role::Serving;
        if (!m_lockHeldElsewhere)
            return Role::Alone;
        // The holder may have just taken the lock and not yet made its socket, or it may be going
        // away. Then it is asked again, until the deadline.
        if (sendToRunningInstance(items, int(qMax<qint64>(deadline.remainingTime(), 1))))
            return Role::HandedOver;
        if (deadline.hasExpired()) {
            qCWarning(lcShell) << "the running instance did not take the items" << socketPath();
            return Role::Unanswered;
        }
        QThread::msleep(pauseMs);
        pauseMs = qMin(pauseMs * 2, 50);
    }
}

QByteArray SingleInstance::encode(const QStringList &items)
{
    QByteArray message;
    int count = 0;
    for (const QString &item : items) {
        QString line = item;
        line.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        if (line.isEmpty() || line.size() > MaximumItemLength)
            continue;
        if (count++ == MaximumItems) {
            qCWarning(lcShell) << "hand-over keeps the first" << MaximumItems << "of" << items.size()
                               << "items";
            break;
        }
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
        // An absolute path of the file system: the toolkit also takes ":name" for an absolute path,
        // of a file compiled into the program.
        const QFileInfo info(item);
        if (!item.startsWith(QLatin1Char('/')) || !info.isAbsolute())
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
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 2000))))
        return false;
    socket.write(encode(items));
    if (!socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1))))
        return false;
    // The running instance answers once it has the whole message, from its event loop (which a
    // launch that is still starting has not reached yet).
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kTaken.size() && !deadline.hasExpired()) {
        if (!socket.bytesAvailable() &&
            !socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
            break;
        answer += socket.read(kTaken.size() - answer.size());
    }
    answer += socket.read(kTaken.size() - answer.size());
    return answer == kTaken;
}

bool SingleInstance::listen()
{
    if (m_serverThread)
        return true;
    m_lockHeldElsewhere = false;
    if (!prepareFolder())
        return false;
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Only a lock of a process that is gone is stale, however long the holder has been running.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        m_lockHeldElsewhere = lock->error() == QLockFile::LockFailedError;
        if (!m_lockHeldElsewhere)
            qCWarning(lcShell) << "single-instance lock not taken" << lockPath() << lock->error();
        return false;
    }
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("single-instance server"));
    auto *server = new HandOverServer(this, socketPath());
    server->moveToThread(thread.get());
    connect(thread.get(), &QThread::finished, server, &QObject::deleteLater);
    thread->start();
    m_serverThread = std::move(thread);
    bool listening = false;
    QMetaObject::invokeMethod(
        server, [server, &listening] { listening = server->listen(); }, Qt::BlockingQueuedConnection);
    if (!listening) {
        stopServing();
        return false;
    }
    m_lock = std::move(lock);
    return true;
}

bool SingleInstance::isListening() const
{
    return m_serverThread != nullptr;
}

void SingleInstance::openItems(const QStringList &items, const std::function<void(const QString &)> &open,
                               const Asker &ask)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i == MaximumOpenedWithoutAsking && ask) {
            const qsizetype rest = items.size() - i;
            const QString question =
                QApplication::tr(
                    "Open %1 more files?\n\n%2 files were given to %3 at once, and the first %4 are "
                    "open.")
                    .arg(rest)
                    .arg(items.size())
                    .arg(QApplication::applicationName())
                    .arg(i);
            if (ask(question, {QApplication::tr("Open"), QApplication::tr("Cancel")}) != 0) {
                qCInfo(lcShell) << "the user left" << rest << "items unopened";
                return;
            }
        }
        open(items.at(i));
    }
}
