// The preview's RTF reader: every input gives text, never more characters than it has bytes.
#include "FuzzSupport.h"
#include "RtfPlainText.h"

#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray rtf(reinterpret_cast<const char *>(data), qsizetype(size));
    if (RtfPlainText::plainText(rtf).size() > rtf.size())
        std::abort();
    return 0;
}
