/*
 * Describes one change to a list as a value that can be applied more than once, to different
 * copies of the list. The factory functions record the affected rows together with the entries
 * seen there, and applyTo looks for those entries again through locate. An edit therefore follows
 * its entry when rows have shifted, and leaves the list alone when the entry is no longer there in
 * the same form.
 */
#include "UrlListEdit.h"

#include <algorithm>
#include <cstdlib>

UrlListEdit UrlListEdit::setField(const QVariantList &seen, int row, const QString &key, const QString &text)
{
    UrlListEdit e;
    e.m_kind = Kind::SetField;
    e.m_key = key;
    e.m_text = text;
    // For a row out of range or unchanged text no row is recorded, and applyTo then does nothing.
    if (row >= 0 && row < seen.size() && seen.at(row).toMap().value(key).toString() != text) {
        e.m_rows << row;
        e.m_seen << seen.at(row);
    }
    return e;
}

UrlListEdit UrlListEdit::remove(const QVariantList &seen, const QList<int> &rows)
{
    UrlListEdit e;
    e.m_kind = Kind::Remove;
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    // unique only drops neighbours that are equal, so it needs the sort: rows 1, 3, 1 become 3, 1.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (const int row : std::as_const(sorted)) {
        if (row < 0 || row >= seen.size())
            continue;
        e.m_rows << row;
        e.m_seen << seen.at(row);
    }
    return e;
}

UrlListEdit UrlListEdit::add(const QVariantMap &entry)
{
    UrlListEdit e;
    e.m_kind = Kind::Add;
    e.m_added = entry;
    return e;
}

UrlListEdit UrlListEdit::move(const QVariantList &seen, int from, int to)
{
    UrlListEdit e;
    e.m_kind = Kind::Move;
    if (from >= 0 && from < seen.size() && to >= 0 && to < seen.size() && from != to) {
        e.m_rows << from;
        e.m_seen << seen.at(from);
        e.m_to = to;
    }
    return e;
}

// The remembered row is tried first, so among identical entries the one the user saw is taken.
// Otherwise the nearest match wins, and on a tie the lower one: for row 4 with matches at 2 and 6
// the result is 2.
int UrlListEdit::locate(const QVariantList &list, int row, const QVariant &entry)
{
    if (row >= 0 && row < list.size() && list.at(row) == entry)
        return row;
    int best = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i) == entry && (best < 0 || std::abs(i - row) < std::abs(best - row)))
            best = i;
    }
    return best;
}

int UrlListEdit::applyTo(QVariantList &list) const
{
    switch (m_kind) {
    case Kind::Add:
        list << m_added;
        return int(list.size()) - 1;
    case Kind::SetField: {
        if (m_rows.isEmpty())
            return -1;
        const int at = locate(list, m_rows.first(), m_seen.first());
        if (at < 0)
            return -1;
        QVariantMap entry = list.at(at).toMap();
        entry.insert(m_key, m_text);
        list[at] = entry;
        return at;
    }
    case Kind::Remove:
        // Highest first, so that the rows below stay where the editor showed them.
        for (int i = 0; i < m_rows.size(); ++i) {
            const int at = locate(list, m_rows.at(i), m_seen.at(i));
            if (at >= 0)
                list.removeAt(at);
        }
        // A removal has no resulting row, so -1 here does not mean failure.
        return -1;
    case Kind::Move: {
        if (m_rows.isEmpty())
            return -1;
        const int at = locate(list, m_rows.first(), m_seen.first());
        if (at < 0)
            return -1;
        const QVariant entry = list.takeAt(at);
        // The target counts positions after the entry was taken out: moving 0 to 2 in A, B, C
        // gives B, C, A. If the list has become shorter meanwhile, the entry goes to the end.
        const int to = std::min(m_to, int(list.size()));
        list.insert(to, entry);
        return to;
    }
    }
    return -1;
}
