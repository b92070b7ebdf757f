#include "SessionBus.h"

#include "PlatformLog.h"

#include <QDBusError>
#include <QString>
#include <QtGlobal>

QDBusConnection SessionBus::connection()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return QDBusConnection::sessionBus();
    // Qt keeps a named connection until it is disconnected, so every caller of one address shares
    // it; the name carries the address so that a changed address gets a connection of its own.
    const QString name = QStringLiteral("tonequill-session ") + address;
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        qCWarning(lcPlatform) << "session bus not reachable" << address << bus.lastError().message();
        // Not kept: the next caller tries again, in case the bus has come up since.
        QDBusConnection::disconnectFromBus(name);
    }
    return bus;
}
