// A web note's pane record: the visited pages, bookmarks and icons, each tab's history and the
// positions stamped on its characters, read as a note gives them, written back, and read again.
#include "FuzzSupport.h"
#include "PropertyList.h"
#include "TabHistory.h"
#include "UniversalTimecode.h"
#include "WebMarginLabel.h"
#include "WebPositions.h"

#include <cstdlib>

TQ_FUZZ_INITIALISE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QVariant> value = PropertyList::fromXml(xml);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariantMap record = value->toMap();
    WebPositions positions;
    positions.readFrom(record);
    for (int i = -1; i <= int(positions.urlList().size()) && i < 64; ++i) {
        (void)positions.toolTipForPage(i);
        (void)positions.iconDataForURL(positions.urlAt(i));
    }
    QVariantMap written;
    positions.writeTo(written);
    WebPositions again;
    again.readFrom(written);
    if (again.urlList() != positions.urlList())
        std::abort();
    for (const QVariant &tab : record.value(QStringLiteral("tabs")).toList().mid(0, 16)) {
        TabHistory history;
        if (!history.initWithRepresentation(tab.toMap()))
            continue;
        (void)history.backList();
        (void)history.forwardList();
        TabHistory back;
        if (!back.initWithRepresentation(history.representation()) ||
            back.currentIndex() != history.currentIndex())
            std::abort();
    }
    for (const QVariant &stamp : record.value(QStringLiteral("stamps")).toList().mid(0, 64)) {
        UniversalTimecode r;
        if (r.initWithRepresentation(stamp.toMap()))
            (void)WebMarginLabel::forRecord(r, positions.urlAt(r.urlIndex));
    }
    return 0;
}
