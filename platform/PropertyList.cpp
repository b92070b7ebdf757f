/*
 * Converts between QDateTime and seconds counted from the start of 2001, and implements the column
 * store for records of numbers. A store has two forms: alike entries held once, or one slot per
 * entry in `present` and in each column. Appending an entry goes through spreadOut() first, while
 * toVariants() reads either form through the accessors.
 */
#include "PropertyList.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceDateMSecs = 978307200000LL;

} // namespace

double PropertyList::secondsSinceReferenceDate(const QDateTime &date)
{
    // NaN stands for an invalid date; dateFromSecondsSinceReferenceDate() turns it back into one.
    if (!date.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    return double(date.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
}

QDateTime PropertyList::dateFromSecondsSinceReferenceDate(double seconds)
{
    if (!std::isfinite(seconds))
        return {};
    // Rounds to the nearest millisecond instead of cutting off: 1.5 becomes 1500 and then
    // 978307201500.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)) + kReferenceDateMSecs,
                                          Qt::UTC);
}

double PropertyList::nowSinceReferenceDate()
{
    return double(QDateTime::currentMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
}

int PropertyListRecords::columnOf(const QString &key, bool integer)
{
    for (qsizetype k = 0; k < columns.size(); ++k) {
        const Column &column = columns.at(k);
        if (column.key.constData() == key.constData() || column.key == key)
            return column.integer == integer ? int(k) : -1;
    }
    // A ninth key would have no bit in the quint8 mask.
    if (columns.size() >= kMaxKeys)
        return -1;
    Column column;
    column.key = key;
    column.integer = integer;
    // Entries held once lack the new key as they are; spread out, each gets its slot.
    if (integer)
        column.integers.resize(present.size());
    else
        column.reals.resize(present.size());
    columns.append(std::move(column));
    return int(columns.size() - 1);
}

void PropertyListRecords::spreadOut()
{
    if (!alike)
        return;
    // With `alike` at 0 the accessors answer from the lists; three entries of mask 1 become {1, 1,
    // 1}.
    const qsizetype n = std::exchange(alike, 0);
    present = QList<quint8>(n, alikePresent);
    for (Column &column : columns) {
        if (column.integer)
            column.integers = QList<qint64>(n, column.alikeInteger);
        else
            column.reals = QList<double>(n, column.alikeReal);
        column.alikeInteger = 0;
        column.alikeReal = 0;
    }
    alikePresent = 0;
}

void PropertyListRecords::appendEntry()
{
    spreadOut();
    // Mask 0 marks every key absent; the columns still grow, so slot i stays entry i in each.
    present.append(0);
    for (Column &column : columns) {
        if (column.integer)
            column.integers.append(0);
        else
            column.reals.append(0.0);
    }
}

QVariantList PropertyListRecords::toVariants() const
{
    QVariantList list;
    list.reserve(size());
    const qsizetype count = std::min<qsizetype>(columns.size(), kMaxKeys);
    for (qsizetype i = 0; i < size(); ++i) {
        QVariantMap map;
        const quint8 keys = presentAt(i);
        for (qsizetype k = 0; k < count; ++k) {
            // A mask of 5 takes columns 0 and 2.
            if (!(keys & (1u << k)))
                continue;
            const Column &column = columns.at(k);
            map.insert(column.key, column.integer ? QVariant(integerAt(k, i)) : QVariant(realAt(k, i)));
        }
        list.append(QVariant(std::move(map)));
    }
    return list;
}
