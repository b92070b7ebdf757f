// The desktop portal's answer to a screen-cast request, as its bytes come over the bus: unpacked
// by the D-Bus library and Qt, then read as the portal client reads a Response (ua{sv}), its
// streams, session handle and restore token. What is read keeps the client's limits: at most
// kMaxResults entries and kMaxStreams streams, each with a node and a size within kMaxSide.
#include "DBusWire.h"
#include "FuzzSupport.h"
#include "ScreenCastPortal.h"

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
    uint response = 0;
    QVariantMap results;
    if (!ScreenCastPortal::readResponse(*message, &response, &results))
        return 0;
    if (results.size() > ScreenCastPortal::kMaxResults)
        std::abort();
    const QList<ScreenCastPortal::Stream> streams = ScreenCastPortal::streamsFromResults(results);
    if (streams.size() > ScreenCastPortal::kMaxStreams)
        std::abort();
    for (const ScreenCastPortal::Stream &stream : streams) {
        if (stream.node == 0 || stream.size.width() < 1 || stream.size.height() < 1 ||
            stream.size.width() > ScreenCastPortal::kMaxSide ||
            stream.size.height() > ScreenCastPortal::kMaxSide)
            std::abort();
    }
    // Read twice: the values stay whole for a second reader.
    if (ScreenCastPortal::streamsFromResults(results).size() != streams.size())
        std::abort();
    (void)results.value(QStringLiteral("session_handle")).toString();
    (void)results.value(QStringLiteral("restore_token")).toString();
    return 0;
}
