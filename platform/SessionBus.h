#pragma once
#include <QDBusConnection>

// The user's session bus as the environment names it now. Qt's own session bus reads
// DBUS_SESSION_BUS_ADDRESS once, at its first use; this one follows the variable, so a session
// whose bus moved (or a test's private bus) is the one asked. Stateless; main thread.
class SessionBus
{
public:
    // The bus at $DBUS_SESSION_BUS_ADDRESS, one shared connection per address; without the
    // variable, Qt's session bus (which falls back on the runtime folder's "bus" socket). May be
    // disconnected when no bus answers there: callers see their calls fail.
    static QDBusConnection connection();
};
