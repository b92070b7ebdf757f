// The PDF helper's reports in its print mode as the book printer reads them: lines of page
// numbers, the end or an error, arriving in pieces of any size.
#include "BookPrintReports.h"
#include "FuzzSupport.h"

#include <algorithm>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte: the book's page count; the rest arrives in pieces of up to 7 bytes.
    const int pages = data[0];
    BookPrintReports reports(pages);
    const char *rest = reinterpret_cast<const char *>(data + 1);
    size_t left = size - 1;
    while (left > 0) {
        const size_t piece = std::min<size_t>(left, size_t(rest[0] & 7) + 1);
        if (!reports.take(QByteArray(rest, qsizetype(piece))))
            break;
        rest += piece;
        left -= piece;
    }
    if (reports.pagesDone() < 0 || reports.pagesDone() > pages)
        __builtin_trap();
    if (reports.done() && reports.pagesDone() != pages)
        __builtin_trap();
    return 0;
}
