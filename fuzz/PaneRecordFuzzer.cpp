// A universal note's pane record ("universalView"): its tabs, visited sources and the markups of
// closed PDF tabs. What is read is written into a note, and that reads back to the same record.
#include "FuzzSupport.h"
#include "PaneRecord.h"
#include "PropertyList.h"

#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QVariant> value = PropertyList::fromXml(xml);
    if (!value)
        return 0;
    PaneRecord pane;
    if (!pane.initWithRepresentation(*value))
        return 0;
    for (int i = -1; i <= int(pane.positions.urlList().size()) && i < 64; ++i)
        (void)pane.positions.toolTipForPage(i);
    const QByteArray written = PropertyList::toXml(pane.representation());
    const std::optional<QVariant> back = PropertyList::fromXml(written);
    PaneRecord again;
    if (written.isEmpty() || !back || !again.initWithRepresentation(*back) ||
        PropertyList::toXml(again.representation()) != written)
        std::abort();
    return 0;
}
