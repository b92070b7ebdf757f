// One stored tab as a universal note and a web note read it: the universal tab record and the web
// tab's history (either of its forms). What is read is written back, and reads back the same.
#include "FuzzSupport.h"
#include "PropertyList.h"
#include "TabHistory.h"
#include "TabRecord.h"

#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QVariant> value = PropertyList::fromXml(xml);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariantMap map = value->toMap();

    TabRecord tab;
    if (tab.initWithRepresentation(map)) {
        // Written into a note and read back, the record says the same.
        const QByteArray written = PropertyList::toXml(tab.representation());
        const std::optional<QVariant> back = PropertyList::fromXml(written);
        TabRecord again;
        if (written.isEmpty() || !back || !again.initWithRepresentation(back->toMap()) ||
            PropertyList::toXml(again.representation()) != written)
            std::abort();
    }

    (void)TabHistory::fromNewerTabRecord(map);
    TabHistory history;
    if (history.initWithRepresentation(map)) {
        (void)history.backList();
        (void)history.forwardList();
        (void)history.currentItem();
        TabHistory back;
        if (!back.initWithRepresentation(history.representation()) ||
            back.currentIndex() != history.currentIndex() || back.count() > history.count())
            std::abort();
        (void)history.goToIndex(history.count() / 2);
    }
    return 0;
}
