#include "PaneRecord.h"

#include "UniversalLog.h"

bool PaneRecord::initWithRepresentation(const QVariant &value)
{
    *this = {};
    if (value.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcUniversal) << "universal pane record is not a dictionary";
        return false;
    }
    const QVariantMap map = value.toMap();
    for (const QVariant &v : map.value(QStringLiteral("tabs")).toList()) {
        TabRecord tab;
        if (v.typeId() == QMetaType::QVariantMap && tab.initWithRepresentation(v.toMap()))
            tabs << tab;
        else
            qCWarning(lcUniversal) << "universal pane record: a tab cannot be read; skipped";
    }
    const QVariant current = map.value(QStringLiteral("currentTab"));
    currentTab = current.typeId() == QMetaType::QString ? 0 : current.toInt();
    positions.readFrom(map);
    const QVariantMap markups = map.value(QStringLiteral("pdfMarkups")).toMap();
    for (auto it = markups.begin(); it != markups.end(); ++it) {
        PdfMarkup markup;
        if (markup.initWithRepresentation(it.value()))
            pdfMarkups.insert(it.key(), markup);
        else
            qCWarning(lcUniversal) << "universal pane record: markups of" << it.key() << "cannot be read";
    }
    return true;
}

QVariantMap PaneRecord::representation() const
{
    QVariantMap map;
    QVariantList tabList;
    for (const TabRecord &tab : tabs)
        tabList << tab.representation();
    map.insert(QStringLiteral("tabs"), tabList);
    map.insert(QStringLiteral("currentTab"), currentTab);
    positions.writeTo(map);
    QVariantMap markups;
    for (auto it = pdfMarkups.begin(); it != pdfMarkups.end(); ++it)
        markups.insert(it.key(), it.value().representation());
    map.insert(QStringLiteral("pdfMarkups"), markups);
    return map;
}
