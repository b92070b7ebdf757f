// Rich text: read into a document, then write the document back out; the preview's text alone never
// has more characters than the input has bytes.
#include "FuzzSupport.h"
#include "RTFCodec.h"

#include <QTextDocument>

#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray rtf(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument document;
    if (RTFCodec::read(rtf, document))
        (void)RTFCodec::write(document);
    if (RTFCodec::plainText(rtf).size() > rtf.size())
        std::abort();
    return 0;
}
