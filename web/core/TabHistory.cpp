/*
 * Keeps a tab's visited pages in one list with an index marking the current page, and converts
 * that list to and from the record stored with a note. The index is either -1 or names an existing
 * item, and the other methods rely on that. It can be -1 while items exist, after reading a record
 * whose index names none. Reading first brings the newer record form into the older one, so that a
 * single routine validates both.
 */
#include "TabHistory.h"

#include <QVariantList>

#include <algorithm>

#include "WebLog.h"

QVariantMap HistoryItemRecord::representation() const
{
    return {{QStringLiteral("url"), url},
            {QStringLiteral("title"), title},
            {QStringLiteral("lastVisit"), lastVisit}};
}

const HistoryItemRecord *TabHistory::currentItem() const
{
    return m_index >= 0 && m_index < count() ? &m_items.at(m_index) : nullptr;
}

void TabHistory::visit(const QString &url, const QString &title, double lastVisit)
{
    // A reload returns here before anything is touched, so the forward items, the title and the
    // visit time all stay as they were.
    if (const HistoryItemRecord *current = currentItem(); current && current->url == url)
        return;
    // From A, B, C with A current, visiting D leaves A, D. With no current page there is no
    // position to continue from, so items read from a record are dropped as well.
    if (m_index >= 0)
        m_items.erase(m_items.begin() + m_index + 1, m_items.end());
    else
        m_items.clear();
    m_items.append({url, title, lastVisit});
    if (m_items.size() > kCapacity)
        m_items.erase(m_items.begin(), m_items.begin() + (m_items.size() - kCapacity));
    // Set after the trimming, which shifts the items down; the new page is last in either case.
    m_index = count() - 1;
}

bool TabHistory::retitle(const QString &url, const QString &title)
{
    // A title can arrive after the tab has moved on; comparing addresses keeps it from landing on
    // another page.
    if (m_index < 0 || m_items.at(m_index).url != url)
        return false;
    m_items[m_index].title = title;
    return true;
}

QList<HistoryItemRecord> TabHistory::backList() const
{
    return m_index > 0 ? m_items.mid(0, m_index) : QList<HistoryItemRecord>();
}

QList<HistoryItemRecord> TabHistory::forwardList() const
{
    return m_index >= 0 ? m_items.mid(m_index + 1) : QList<HistoryItemRecord>();
}

bool TabHistory::goToIndex(int i)
{
    if (i < 0 || i >= count())
        return false;
    m_index = i;
    return true;
}

QVariantMap TabHistory::representation() const
{
    QVariantList list;
    int listIndex = 0;
    // Without a current page a single empty item is written, even if the list holds items;
    // initWithRepresentation turns that item back into an empty history.
    if (m_index < 0) {
        list << HistoryItemRecord().representation();
    } else {
        const int first = std::max(0, m_index - kStoredPerSide);
        const int last = std::min(count() - 1, m_index + kStoredPerSide);
        for (int i = first; i <= last; ++i)
            list << m_items.at(i).representation();
        // The index is relative to the written slice: with item 15000 current among 30001, items
        // 5000 to 25000 are written and listIndex is 10000.
        listIndex = m_index - first;
    }
    return {{QStringLiteral("backForwardsList"), list}, {QStringLiteral("listIndex"), listIndex}};
}

namespace {

// Checks the stored type rather than convertibility, so a numeric string or a boolean does not
// count as a number.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isStringOrMissing(const QVariantMap &map, const QString &key)
{
    return !map.contains(key) || map.value(key).typeId() == QMetaType::QString;
}

} // namespace

// Records that already have the older key, or have neither "current" nor "backList", come back
// unchanged. Otherwise the back items, the current one and the forward items are joined in that
// order. No visit time is carried over, so these items get 0 when read.
QVariantMap TabHistory::fromNewerTabRecord(const QVariantMap &record)
{
    if (record.contains(QStringLiteral("backForwardsList")) ||
        !(record.contains(QStringLiteral("current")) || record.contains(QStringLiteral("backList"))))
        return record;
    // {"backList", "forwardList", "current"} of {"URL", "title"}: the same list, told around its
    // current item.
    auto items = [](const QVariant &v, bool *ok) {
        QVariantList out;
        const QVariantList in = v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
        // An absent list is fine and gives no items; a value of another type spoils the whole
        // record.
        if (v.isValid() && v.typeId() != QMetaType::QVariantList)
            *ok = false;
        for (const QVariant &e : in) {
            const QVariantMap m = e.toMap();
            if (e.typeId() != QMetaType::QVariantMap)
                *ok = false;
            // An entry without "URL" still gets a "url" key holding an invalid value, which
            // initWithRepresentation then refuses as not being a string.
            QVariantMap item{{QStringLiteral("url"), m.value(QStringLiteral("URL"))}};
            // The title is optional in either form.
            if (m.contains(QStringLiteral("title")))
                item.insert(QStringLiteral("title"), m.value(QStringLiteral("title")));
            out << item;
        }
        return out;
    };
    bool ok = true;
    QVariantList list = items(record.value(QStringLiteral("backList")), &ok);
    // The number of back items is also the current item's place: after two back items it is index
    // 2.
    const int index = int(list.size());
    const QVariant current = record.value(QStringLiteral("current"));
    if (current.isValid())
        list << items(QVariantList{current}, &ok);
    list << items(record.value(QStringLiteral("forwardList")), &ok);
    // A string where a list belongs makes initWithRepresentation refuse the record, so the error
    // needs no separate channel.
    if (!ok)
        return {{QStringLiteral("backForwardsList"), QStringLiteral("bad")}};
    return {{QStringLiteral("backForwardsList"), list},
            {QStringLiteral("listIndex"), current.isValid() ? index : -1}};
}

bool TabHistory::initWithRepresentation(const QVariantMap &given)
{
    // Cleared before any check, so that every refusal below leaves an empty history.
    m_items.clear();
    m_index = -1;
    const QVariantMap record = fromNewerTabRecord(given);
    const QVariant list = record.value(QStringLiteral("backForwardsList"));
    if (list.isValid() && list.typeId() != QMetaType::QVariantList) {
        qCWarning(lcWeb) << "tab record: backForwardsList is not a list";
        return false;
    }
    // Items gather in a local list and reach m_items only once the whole record has passed; a bad
    // item halfway leaves nothing behind.
    QList<HistoryItemRecord> items;
    for (const QVariant &v : list.toList()) {
        if (v.typeId() != QMetaType::QVariantMap) {
            qCWarning(lcWeb) << "tab record: a history item is not a dictionary";
            return false;
        }
        const QVariantMap m = v.toMap();
        const QVariant visit = m.value(QStringLiteral("lastVisit"));
        if (!isStringOrMissing(m, QStringLiteral("url")) || !isStringOrMissing(m, QStringLiteral("title")) ||
            (visit.isValid() && !isNumber(visit))) {
            qCWarning(lcWeb) << "tab record: a history item has a value of the wrong type";
            return false;
        }
        items.append({m.value(QStringLiteral("url")).toString(), m.value(QStringLiteral("title")).toString(),
                      visit.toDouble()});
    }
    const QVariant index = record.value(QStringLiteral("listIndex"));
    if (index.isValid() && !isNumber(index)) {
        qCWarning(lcWeb) << "tab record: listIndex is not a number";
        return false;
    }
    // The empty item a blank tab writes stands for no page at all.
    if (items.size() == 1 && items.first().url.isEmpty())
        items.clear();
    if (items.size() > kCapacity)
        items.erase(items.begin(), items.begin() + (items.size() - kCapacity));
    m_items = items;
    const int i = index.isValid() ? int(index.toLongLong()) : -1;
    // This also covers the blank tab: its listIndex is 0, but its one item was removed above, so
    // the index becomes -1.
    m_index = i >= 0 && i < count() ? i : -1;
    return true;
}
