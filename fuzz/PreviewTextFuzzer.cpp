// An outside file in the universal pane's preview, shown as text: plain text decoded by its
// marks, RTF and HTML as their text. The input is read as each of the three.
#include "FuzzSupport.h"
#include "PreviewText.h"

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const char *extension : {"txt", "rtf", "html"})
        (void)PreviewText::textOf(bytes, QLatin1String(extension));
    return 0;
}
