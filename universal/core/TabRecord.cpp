/*
 * Reads stored tab dictionaries into values and writes them back. Both reading methods clear the
 * object, fill a local copy and assign it once the whole record has passed, so a refused record
 * leaves an empty object and not a half-read one. TabRecord takes out the file address and the two
 * markup lists by key and keeps the remaining keys as the web history; writing merges the three
 * parts into one map again.
 */
#include "TabRecord.h"

#include "UniversalAddress.h"
#include "UniversalLog.h"

namespace {

const QString kHighlights = QStringLiteral("BookHighlights");
const QString kDrawings = QStringLiteral("BookDrawings");
const QString kPackage = QStringLiteral("packageFileURL");

// An optional array: absent is fine, another type is not.
bool readList(const QVariantMap &map, const QString &key, std::optional<QVariantList> *out)
{
    // Present but empty is kept apart from absent: an empty array fills the optional and is
    // written back.
    out->reset();
    if (!map.contains(key))
        return true;
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QVariantList) {
        qCWarning(lcUniversal) << "tab record:" << key << "is not an array";
        return false;
    }
    *out = v.toList();
    return true;
}

} // namespace

bool PdfMarkup::initWithRepresentation(const QVariant &value)
{
    *this = {};
    if (value.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = value.toMap();
    PdfMarkup read;
    if (!readList(map, kHighlights, &read.bookHighlights) || !readList(map, kDrawings, &read.bookDrawings))
        return false;
    *this = read;
    return true;
}

QVariantMap PdfMarkup::representation() const
{
    QVariantMap map;
    if (bookHighlights)
        map.insert(kHighlights, *bookHighlights);
    if (bookDrawings)
        map.insert(kDrawings, *bookDrawings);
    return map;
}

bool TabRecord::initWithRepresentation(const QVariantMap &map)
{
    *this = {};
    TabRecord read;
    if (map.contains(kPackage)) {
        const QVariant v = map.value(kPackage);
        if (v.typeId() != QMetaType::QString || !UniversalAddress::isPseudoAddress(v.toString())) {
            qCWarning(lcUniversal) << "tab record: packageFileURL is not a file address";
            return false;
        }
        read.packageFileURL = v.toString();
    }
    if (!readList(map, kHighlights, &read.markup.bookHighlights) ||
        !readList(map, kDrawings, &read.markup.bookDrawings))
        return false;
    // Keys this code does not know stay in the history and survive a round trip. The three taken
    // out would otherwise come back on writing even after their fields were emptied.
    read.webHistory = map;
    read.webHistory.remove(kPackage);
    read.webHistory.remove(kHighlights);
    read.webHistory.remove(kDrawings);
    *this = read;
    return true;
}

QVariantMap TabRecord::representation() const
{
    QVariantMap map = webHistory;
    if (!packageFileURL.isEmpty())
        map.insert(kPackage, packageFileURL);
    const QVariantMap m = markup.representation();
    for (auto it = m.begin(); it != m.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}
