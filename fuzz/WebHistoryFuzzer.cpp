// Web history: load the file, walk it by day as the history menu does, and save it again.
#include "FuzzSupport.h"
#include "WebHistory.h"

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeInput(data, size, "WebHistory.xml");
    WebHistory history;
    if (!history.loadFromFile(path))
        return 0;
    const QList<QDate> days = history.orderedLastVisitedDays();
    for (const QDate &day : days.mid(0, 16))
        (void)history.orderedItemsLastVisitedOnDay(day);
    (void)history.saveToFile(fuzz::scratch() + "/WebHistory-saved.xml");
    return 0;
}
