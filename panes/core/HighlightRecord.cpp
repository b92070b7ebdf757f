/*
 * Converts highlights between their struct form and the variant maps a note stores. Reading is
 * strict about the range and lenient about the colour: a record with an unusable page, location or
 * length is refused whole, while a bad colour is brought into the table. The list reader passes
 * each entry through the single-record reader and adds the one check that needs the book, its page
 * count.
 */
#include "HighlightRecord.h"

#include "PanesLog.h"

#include <algorithm>
#include <cmath>

namespace {

// A whole number that fits an int, or null (reals with a fraction, text, lists).
std::optional<int> wholeNumber(const QVariantMap &map, const char *key)
{
    const QVariant v = map.value(QLatin1String(key));
    if (!v.isValid())
        return std::nullopt;
    const int type = v.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::QVariantList || type == QMetaType::QVariantMap ||
        type == QMetaType::QByteArray)
        return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // The range is tested before the cast, which is undefined for a double that does not fit an
    // int.
    if (!ok || !std::isfinite(d) || d != std::trunc(d) || d < -2147483648.0 || d > 2147483647.0)
        return std::nullopt;
    return int(d);
}

} // namespace

QVariantMap HighlightRecord::representation() const
{
    return {{QStringLiteral("page"), qint64(page)},
            {QStringLiteral("loc"), qint64(loc)},
            {QStringLiteral("len"), qint64(len)},
            {QStringLiteral("col"), qint64(col)}};
}

std::optional<HighlightRecord> HighlightRecord::fromVariant(const QVariant &stored)
{
    if (stored.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = stored.toMap();
    const auto page = wholeNumber(map, "page");
    const auto loc = wholeNumber(map, "loc");
    const auto len = wholeNumber(map, "len");
    if (!page || !loc || !len || *page < 0 || *loc < 0 || *len <= 0)
        return std::nullopt;
    HighlightRecord r;
    r.page = *page;
    r.loc = *loc;
    r.len = *len;
    // A colour of 2.5 counts as missing and becomes 0; 12 becomes 8.
    r.col = std::clamp(wholeNumber(map, "col").value_or(0), 0, kColorCount - 1);
    return r;
}

QList<HighlightRecord> HighlightRecord::listFromVariant(const QVariantList &stored, int pageCount)
{
    QList<HighlightRecord> records;
    for (int i = 0; i < stored.size(); ++i) {
        const auto r = fromVariant(stored.at(i));
        if (!r) {
            qCWarning(lcPanes) << "highlight record" << i << "unreadable, dropped" << stored.at(i);
            continue;
        }
        // Pages count from 0, so in a book of 2 pages index 2 is already beyond it.
        if (r->page >= pageCount) {
            qCWarning(lcPanes) << "highlight record" << i << "on page" << r->page << "beyond the" << pageCount
                               << "pages of the book, dropped";
            continue;
        }
        records.append(*r);
    }
    return records;
}

QVariantList HighlightRecord::listToVariant(const QList<HighlightRecord> &records)
{
    QVariantList list;
    list.reserve(records.size());
    for (const HighlightRecord &r : records)
        list.append(r.representation());
    return list;
}
