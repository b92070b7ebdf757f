// The notification service's answers, as their bytes come over the bus: unpacked by the D-Bus
// library and Qt, then read as the reminders read Notify's reply and the ActionInvoked and
// NotificationClosed signals. Each reader takes only its own type.
#include "DBusWire.h"
#include "FuzzSupport.h"
#include "ReminderNotifier.h"

#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Never destroyed: its server cannot be torn down once Qt's own globals are gone at exit.
    static DBusWire *const wire = new DBusWire;
    const std::optional<QDBusMessage> message =
        wire->decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!message)
        return 0;
    const QString signature = message->signature();
    uint id = 0;
    QString actionKey;
    if (ReminderNotifier::notificationIdFromReply(*message).has_value() !=
            (signature == QLatin1String("u")) ||
        ReminderNotifier::readActionInvoked(*message, &id, &actionKey) !=
            (signature == QLatin1String("us")) ||
        ReminderNotifier::readNotificationClosed(*message, &id) != (signature == QLatin1String("uu")))
        std::abort();
    return 0;
}
