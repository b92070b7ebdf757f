// Property lists: parse, and write back what parsed.
#include "FuzzSupport.h"
#include "PropertyList.h"

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<QVariant> value = PropertyList::fromXml(xml))
        (void)PropertyList::toXml(*value);
    return 0;
}
