// Zip files: the central directory, then each entry's local header and data (capped).
#include "FuzzSupport.h"
#include "ZipArchive.h"

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "input.zip");
    ZipArchive zip(path);
    if (!zip.isReadable())
        return 0;
    (void)zip.numberOfEntries();
    const QStringList names = zip.entries().mid(0, 32);
    for (const QString &name : names) {
        if (const std::optional<ZipEntry> entry = zip.entryNamed(name))
            (void)zip.dataForEntry(*entry, 1 << 20);
    }
    return 0;
}
