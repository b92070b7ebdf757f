// A user's Syncthing configuration file, and what the backend asks of it: the folder holding the
// container, device names for conflict copies, and the interface's address (loopback only).
#include "FuzzSupport.h"
#include "SyncthingConfig.h"
#include "SyncthingRest.h"

#include <QHostAddress>
#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<SyncthingConfig> config = SyncthingConfig::fromXml(xml, fuzz::scratch());
    if (!config)
        return 0;
    (void)config->folderHolding(fuzz::scratch() + QStringLiteral("/Shared/Biology"));
    for (auto it = config->deviceNames.cbegin(); it != config->deviceNames.cend(); ++it)
        (void)config->deviceNameForShortId(it.key().left(7));
    QString host;
    quint16 port = 0;
    bool tls = config->guiTls;
    if (SyncthingRest::loopbackEndpoint(config->guiAddress, &host, &port, &tls) &&
        (port == 0 || !QHostAddress(host).isLoopback()))
        std::abort();
    return 0;
}
