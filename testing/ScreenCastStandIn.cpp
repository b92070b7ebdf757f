#include "ScreenCastStandIn.h"

#include <QDBusMetaType>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QTimer>

#include <utility>

QDBusArgument &operator<<(QDBusArgument &argument, const PortalStream &stream)
{
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalStream &stream)
{
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const IntPair &pair)
{
    argument.beginStructure();
    argument << pair.first << pair.second;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, IntPair &pair)
{
    argument.beginStructure();
    argument >> pair.first >> pair.second;
    argument.endStructure();
    return argument;
}

void ScreenCastStandIn::registerTypes()
{
    qDBusRegisterMetaType<PortalStream>();
    qDBusRegisterMetaType<QList<PortalStream>>();
    qDBusRegisterMetaType<IntPair>();
}

QVariant ScreenCastStandIn::streams(uint node, QSize size, QPoint position, uint sourceType)
{
    PortalStream stream;
    stream.node = node;
    stream.properties.insert(QStringLiteral("size"),
                             QVariant::fromValue(IntPair{size.width(), size.height()}));
    stream.properties.insert(QStringLiteral("position"),
                             QVariant::fromValue(IntPair{position.x(), position.y()}));
    if (sourceType != 0)
        stream.properties.insert(QStringLiteral("source_type"), sourceType);
    return QVariant::fromValue(QList<PortalStream>{stream});
}

bool ScreenCastStandIn::serveOn(const QDBusConnection &bus)
{
    registerTypes();
    m_bus = bus;
    return m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

void ScreenCastStandIn::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.send(QDBusMessage::createSignal(m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                          QStringLiteral("Closed")));
}

QDBusObjectPath ScreenCastStandIn::CreateSession(const QVariantMap &options, const QDBusMessage &message)
{
    calls << QStringLiteral("CreateSession");
    m_session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1").arg(++m_sessions);
    return answer(QStringLiteral("CreateSession"), message, options,
                  {0u, QVariantMap{{QStringLiteral("session_handle"), m_session}}});
}

QDBusObjectPath ScreenCastStandIn::SelectSources(const QDBusObjectPath &, const QVariantMap &options,
                                                 const QDBusMessage &message)
{
    calls << QStringLiteral("SelectSources");
    selectOptions = options;
    tokensAsked << options.value(QStringLiteral("restore_token")).toString();
    return answer(QStringLiteral("SelectSources"), message, options, {selectResponse, QVariantMap()});
}

QDBusObjectPath ScreenCastStandIn::Start(const QDBusObjectPath &, const QString &, const QVariantMap &options,
                                         const QDBusMessage &message)
{
    calls << QStringLiteral("Start");
    return answer(QStringLiteral("Start"), message, options,
                  startArguments.isEmpty() ? QVariantList{0u, startResults} : startArguments);
}

QDBusUnixFileDescriptor ScreenCastStandIn::OpenPipeWireRemote(const QDBusObjectPath &, const QVariantMap &)
{
    calls << QStringLiteral("OpenPipeWireRemote");
    if (remote)
        return remote();
    QFile null(QStringLiteral("/dev/null"));
    if (!null.open(QIODevice::ReadOnly))
        return {};
    return QDBusUnixFileDescriptor(null.handle()); // keeps a copy
}

void ScreenCastStandIn::answerWithheld()
{
    if (!m_withheldPath.isEmpty())
        sendResponse(std::exchange(m_withheldPath, QString()), m_withheldArguments);
}

void ScreenCastStandIn::sendResponse(const QString &path, const QVariantList &arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                     QStringLiteral("Response"));
    signal.setArguments(arguments);
    m_bus.send(signal);
}

QDBusObjectPath ScreenCastStandIn::answer(const QString &method, const QDBusMessage &message,
                                          const QVariantMap &options, const QVariantList &arguments)
{
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender +
                         QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
    if (method == withhold) {
        m_withheldPath = path;
        m_withheldArguments = arguments;
    } else {
        QTimer::singleShot(0, this, [this, path, arguments] { sendResponse(path, arguments); });
    }
    return QDBusObjectPath(path);
}
