// Answers of Syncthing's REST interface as they come over the socket: the HTTP answer, then its
// body read as each call's answer (needed items, devices, a file's last change and size).
#include "FuzzSupport.h"
#include "SyncthingCloudBackend.h"
#include "SyncthingRest.h"

#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QByteArray> body = SyncthingRest::bodyOfAnswer(answer);
    // A body that is not behind an answer's head is read too, so the JSON readers get every input.
    const QByteArray json = body.value_or(answer);
    int entries = -1;
    const std::optional<QSet<QString>> needed = SyncthingCloudBackend::neededInAnswer(json, &entries);
    // Each name counts once in the set, and every entry of the page counts.
    if (needed && (entries < 0 || needed->size() > entries))
        std::abort();
    (void)SyncthingCloudBackend::deviceNameInAnswer(json, QStringLiteral("ABCDEF7"));
    if (SyncthingCloudBackend::modifiedByInAnswer(json).size() > 7)
        std::abort();
    if (const std::optional<qint64> globalSize = SyncthingCloudBackend::globalSizeInAnswer(json);
        globalSize && *globalSize < 0)
        std::abort();
    return 0;
}
