/*
 * Keeps the visited web pages in memory, newest first, and reads and writes them as a property
 * list. Loading replaces the whole list, while a visit replaces the entry of the same address, and
 * both sort again so that the day queries can rely on the order. A failed load leaves its path in
 * m_damagedPath, which makes the next save to that path copy the old file aside before writing.
 * Listeners learn of changes through itemsAdded and itemsRemoved, emitted after the list has
 * changed.
 */
#include "WebHistory.h"

#include "PropertyList.h"
#include "ShellLog.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace {

const QString kVersionKey = QStringLiteral("WebHistoryFileVersion");
const QString kDatesKey = QStringLiteral("WebHistoryDates");
const QString kUrlKey = QStringLiteral(""); // the address is stored under the empty key
const QString kTitleKey = QStringLiteral("title");
const QString kLastVisitKey = QStringLiteral("lastVisitedDate");
const QString kVisitCountKey = QStringLiteral("visitCount");
constexpr qint64 kFileVersion = 1;

// The visit time is stored as the text of seconds since 2001-01-01 UTC; a real or a date is read too.
std::optional<QDateTime> visitTimeFrom(const QVariant &value)
{
    bool ok = false;
    double seconds = 0;
    switch (value.typeId()) {
    case QMetaType::QString:
        seconds = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        break;
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        seconds = value.toDouble(&ok);
        break;
    // An invalid date leaves ok false and so ends as no time below.
    case QMetaType::QDateTime:
        if (value.toDateTime().isValid())
            return value.toDateTime();
        break;
    default:
        break;
    }
    // Text such as "inf" can parse as a number but names no moment, so it counts as unreadable.
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return PropertyList::dateFromSecondsSinceReferenceDate(seconds);
}

void sortNewestFirst(QList<WebHistoryItem> &items)
{
    // The sort is stable, so entries with equal times keep the order they had, which for a loaded
    // file is the file's order.
    std::stable_sort(items.begin(), items.end(), [](const WebHistoryItem &a, const WebHistoryItem &b) {
        return a.lastVisited > b.lastVisited;
    });
}

} // namespace

WebHistory::WebHistory(QObject *parent) : QObject(parent) {}

bool WebHistory::loadFromFile(const QString &path, QString *errorText)
{
    // Remembered before clearing, because itemsRemoved is due only if the old list held something.
    const bool hadItems = !m_items.isEmpty();
    m_items.clear();
    m_damagedPath.clear();
    // Shared exit for a file that exists but cannot be used. The list is already empty here, and
    // the remembered path is what protects the file's content at the next save.
    auto fail = [&](const QString &reason) {
        qCWarning(lcShell) << "web history is damaged, starting empty:" << path << reason;
        m_damagedPath = path;
        if (errorText)
            *errorText = reason;
        if (hadItems)
            emit itemsRemoved();
        return false;
    };

    if (!QFileInfo::exists(path)) {
        if (hadItems)
            emit itemsRemoved();
        return true;
    }
    QString reason;
    const std::optional<QVariant> root = PropertyList::readFile(path, &reason);
    if (!root)
        return fail(reason);
    if (root->typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("the root is not a dictionary"));
    const QVariantMap map = root->toMap();
    // A dictionary without this key is accepted as an empty history; only a value of another type
    // makes the file damaged.
    const QVariant dates = map.value(kDatesKey);
    if (dates.isValid() && dates.typeId() != QMetaType::QVariantList)
        return fail(QStringLiteral("%1 is not an array").arg(kDatesKey));

    int skipped = 0;
    QList<WebHistoryItem> items;
    for (const QVariant &entry : dates.toList()) {
        // An entry that is no dictionary becomes an empty map here, so the lookups find nothing
        // and the type check below skips it. One bad entry does not fail the load.
        const QVariantMap fields = entry.toMap();
        const QVariant url = fields.value(kUrlKey);
        const std::optional<QDateTime> when = visitTimeFrom(fields.value(kLastVisitKey));
        if (entry.typeId() != QMetaType::QVariantMap || url.typeId() != QMetaType::QString || !when) {
            ++skipped;
            continue;
        }
        WebHistoryItem item;
        item.url = url.toString();
        item.title = fields.value(kTitleKey).toString();
        item.lastVisited = *when;
        // A missing or unreadable count converts to 0 and is raised to 1, since a listed page was
        // visited at least once.
        item.visitCount = std::max<qint64>(1, fields.value(kVisitCountKey).toLongLong());
        items << item;
    }
    if (skipped > 0)
        qCWarning(lcShell) << "web history: skipped unreadable entries" << skipped << path;
    sortNewestFirst(items);
    m_items = items;
    // Both signals follow the assignment, so a listener reacting to itemsRemoved already sees the
    // new items. Replacing a filled list by another filled one emits both.
    if (hadItems)
        emit itemsRemoved();
    if (!m_items.isEmpty())
        emit itemsAdded();
    return true;
}

bool WebHistory::saveToFile(const QString &path, QString *errorText)
{
    // Keep what a damaged file held: it is only ever replaced once a copy of it exists.
    if (!m_damagedPath.isEmpty() && m_damagedPath == path && QFileInfo::exists(path)) {
        const QString aside = path + QStringLiteral(".damaged");
        // QFile::copy does not overwrite an existing file, so an earlier copy has to go first.
        QFile::remove(aside);
        if (!QFile::copy(path, aside)) {
            const QString reason = QStringLiteral("could not keep a copy of the damaged file");
            qCWarning(lcShell) << "web history not saved:" << path << reason;
            if (errorText)
                *errorText = reason;
            return false;
        }
    }
    QVariantList dates;
    dates.reserve(m_items.size());
    for (const WebHistoryItem &item : m_items) {
        QVariantMap fields;
        fields.insert(kUrlKey, item.url);
        fields.insert(kTitleKey, item.title);
        // One decimal is kept, so 12.34 seconds is stored as "12.3". The C locale fixes the point
        // as decimal sign, matching what visitTimeFrom parses.
        fields.insert(kLastVisitKey, QLocale::c().toString(
                                         PropertyList::secondsSinceReferenceDate(item.lastVisited), 'f', 1));
        fields.insert(kVisitCountKey, item.visitCount);
        dates << fields;
    }
    QVariantMap root;
    root.insert(kVersionKey, kFileVersion);
    root.insert(kDatesKey, dates);
    QString reason;
    if (!PropertyList::writeFile(path, root, &reason)) {
        qCWarning(lcShell) << "web history not saved:" << path << reason;
        if (errorText)
            *errorText = reason;
        return false;
    }
    // Reached only after a successful write, so a retry after a failed one makes the copy again.
    m_damagedPath.clear();
    return true;
}

void WebHistory::visitURLTitle(const QString &url, const QString &title, const QDateTime &when)
{
    if (url.isEmpty())
        return;
    WebHistoryItem item;
    item.url = url;
    item.title = title;
    item.lastVisited = when.isValid() ? when : QDateTime::currentDateTimeUtc();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).url == url) {
            // A repeat visit carries the count on, from 4 to 5 for instance, while a new address
            // keeps the default of 1. An empty title does not wipe out the known one.
            item.visitCount = m_items.at(i).visitCount + 1;
            if (item.title.isEmpty())
                item.title = m_items.at(i).title;
            // The old entry goes before the new one is added, which keeps one entry per address;
            // the break is needed because the indexes have shifted.
            m_items.removeAt(i);
            break;
        }
    }
    m_items << item;
    sortNewestFirst(m_items);
    emit itemsAdded();
}

void WebHistory::removeAllItems()
{
    if (m_items.isEmpty())
        return;
    m_items.clear();
    emit itemsRemoved();
}

QList<QDate> WebHistory::orderedLastVisitedDays() const
{
    QList<QDate> days;
    for (const WebHistoryItem &item : m_items) {
        // Days are counted in local time: a visit at 23:30 UTC belongs to the next day in a zone
        // one hour ahead.
        const QDate day = item.lastVisited.toLocalTime().date();
        if (!days.contains(day))
            days << day;
    }
    std::sort(days.begin(), days.end(), std::greater<QDate>());
    return days;
}

QList<WebHistoryItem> WebHistory::orderedItemsLastVisitedOnDay(const QDate &day) const
{
    QList<WebHistoryItem> result;
    for (const WebHistoryItem &item : m_items) {
        if (item.lastVisited.toLocalTime().date() == day)
            result << item;
    }
    return result; // m_items is kept newest first
}
