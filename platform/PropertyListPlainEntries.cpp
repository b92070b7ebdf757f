/*
 * Reads dictionaries of plain numbers straight from the markup and gathers them in columns,
 * storing a run of identical entries once with a count. plainRecordAt parses one entry against the
 * columns PlainKeys describes, flattened lays its fields out by column, and appendRecord adds the
 * result; appendRecords then joins what separate chunks read. Records take one of two forms:
 * alike, with one value per column and a count, or spread out, with a value per column for each
 * entry. Entries outside the narrow plain form are refused and left to the general reader.
 */
#include "PropertyListPlainEntries.h"

#include "PropertyListMarkup.h"

#include <algorithm>

namespace PropertyListPlainEntries {

namespace {

// Whether an entry with `present` and the values `integerAt(k)`/`realAt(k)` is alike with the
// entries `records` holds once.
template <typename IntegerAt, typename RealAt>
bool alikeHeld(const PropertyListRecords &records, quint8 present, const IntegerAt &integerAt,
               const RealAt &realAt)
{
    if (!records.alike || records.alikePresent != present)
        return false;
    for (qsizetype k = 0; k < records.columns.size(); ++k) {
        if (!(present & (1u << k)))
            continue;
        const PropertyListRecords::Column &column = records.columns.at(k);
        if (column.integer) {
            if (column.alikeInteger != integerAt(k))
                return false;
        } else {
            const double real = realAt(k);
            // Bits are compared rather than values, so 0.0 and -0.0 count as different and the
            // sign of a zero survives.
            if (std::memcmp(&column.alikeReal, &real, sizeof(double)) != 0)
                return false;
        }
    }
    return true;
}

// Makes empty `records` hold `count` entries alike, each with `present` and those values.
template <typename IntegerAt, typename RealAt>
void holdAlike(PropertyListRecords &records, qsizetype count, quint8 present, const IntegerAt &integerAt,
               const RealAt &realAt)
{
    records.alike = count;
    records.alikePresent = present;
    for (qsizetype k = 0; k < records.columns.size(); ++k) {
        PropertyListRecords::Column &column = records.columns[k];
        const bool has = present & (1u << k);
        if (column.integer)
            column.alikeInteger = has ? integerAt(k) : 0;
        else
            column.alikeReal = has ? realAt(k) : 0.0;
    }
}

} // namespace

PlainKeys::PlainKeys(const PropertyListRecords &records)
{
    count = int(std::min<qsizetype>(records.columns.size(), PropertyListRecords::kMaxKeys));
    for (int k = 0; k < count; ++k) {
        const QString &key = records.columns.at(k).key;
        // A key with any character from 0x7F up gets no bytes and columnOf never matches it, so
        // entries that use it fall to the general reader.
        ascii[k] = std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x7F; });
        bytes[k] = ascii[k] ? key.toLatin1() : QByteArray();
        integer[k] = records.columns.at(k).integer;
    }
}

int PlainKeys::columnOf(std::string_view key, int guess) const
{
    // The search starts at the guess and wraps round, so keys in column order match at the first
    // try; with three columns and guess 2 it tries 2, 0, 1.
    for (int i = 0; i < count; ++i) {
        const int k = (guess + i) % count;
        if (ascii[k] && size_t(bytes[k].size()) == key.size() &&
            std::memcmp(bytes[k].constData(), key.data(), key.size()) == 0)
            return k;
    }
    return -1;
}

bool plainRecordAt(const char *&p, const char *end, const PropertyListLimits &limits, const PlainKeys &keys,
                   PlainRecord &record)
{
    if (!tagAt(p, end, "<dict>"))
        return false;
    // Work goes on in q, and p moves only once the whole entry is read, so after a refusal the
    // caller can read the same entry again from its start.
    const char *q = p + 6;
    record.count = 0;
    // The dictionary counts as one value and each key and number as one more, as in the general
    // reader: three pairs make 7.
    record.values = 1;
    for (;;) {
        q = PropertyListMarkup::spaceSkipped(q, end);
        if (tagAt(q, end, "</dict>")) {
            q += 7;
            break;
        }
        if (!tagAt(q, end, "<key>") || record.count == PropertyListRecords::kMaxKeys)
            return false;
        q += 5;
        // Looks at 65 bytes at most, room for a key of 64 and the '<' after it; a longer key
        // refuses the entry.
        const void *lt = std::memchr(q, '<', size_t(std::min<qint64>(end - q, 65)));
        if (!lt)
            return false;
        const std::string_view key(q, size_t(static_cast<const char *>(lt) - q));
        q = static_cast<const char *>(lt);
        if (!tagAt(q, end, "</key>") || qint64(key.size()) > limits.maxStringLength ||
            !PropertyListMarkup::isPlainRun(key.data(), key.data() + key.size()))
            return false;
        q = PropertyListMarkup::spaceSkipped(q + 6, end);
        const std::optional<PlainNumber> number = plainNumberAt(q, end, limits);
        if (!number)
            return false;
        const int column = keys.columnOf(key, record.count);
        if (column < 0 || keys.integer[column] != number->integer)
            return false;
        record.fields[record.count++] = {column, *number};
        record.values += 2;
    }
    p = q;
    return true;
}

FlatRecord flattened(const PlainRecord &record)
{
    FlatRecord flat;
    for (int i = 0; i < record.count; ++i) {
        const PlainRecord::Field &field = record.fields[i];
        if (field.number.integer)
            flat.integers[field.column] = field.number.whole;
        else
            flat.reals[field.column] = field.number.real;
        flat.present |= quint8(1u << field.column);
    }
    return flat;
}

void appendRecord(PropertyListRecords &records, const FlatRecord &flat)
{
    const auto integerAt = [&](qsizetype k) { return flat.integers[k]; };
    const auto realAt = [&](qsizetype k) { return flat.reals[k]; };
    // Entries A, A, B take all three paths: the first A starts the alike form with a count of 1,
    // the second raises it to 2, and B has the run spread out before it is appended.
    if (alikeHeld(records, flat.present, integerAt, realAt)) {
        ++records.alike;
        return;
    }
    if (records.size() == 0) {
        holdAlike(records, 1, flat.present, integerAt, realAt);
        return;
    }
    records.spreadOut();
    records.present.append(flat.present);
    // Every column gets a value, even where the entry has none, so that one index finds an entry
    // in present and in all columns.
    for (qsizetype k = 0; k < records.columns.size(); ++k) {
        PropertyListRecords::Column &column = records.columns[k];
        if (column.integer)
            column.integers.append(flat.integers[k]);
        else
            column.reals.append(flat.reals[k]);
    }
}

// Both must have the same columns in the same order, as values are matched by index alone.
void appendRecords(PropertyListRecords &records, const PropertyListRecords &from)
{
    if (from.size() == 0)
        return;
    if (from.alike) {
        const auto integerAt = [&](qsizetype k) { return from.columns.at(k).alikeInteger; };
        const auto realAt = [&](qsizetype k) { return from.columns.at(k).alikeReal; };
        // Two alike runs of the same entry join by adding counts: 5 and 3 make 8, with no rows
        // written.
        if (alikeHeld(records, from.alikePresent, integerAt, realAt)) {
            records.alike += from.alike;
            return;
        }
        if (records.size() == 0) {
            holdAlike(records, from.alike, from.alikePresent, integerAt, realAt);
            return;
        }
    }
    records.spreadOut();
    const qsizetype n = from.size();
    if (from.alike)
        records.present.insert(records.present.size(), n, from.alikePresent);
    else
        records.present.append(from.present);
    for (qsizetype k = 0; k < records.columns.size(); ++k) {
        PropertyListRecords::Column &to = records.columns[k];
        const PropertyListRecords::Column &column = from.columns.at(k);
        if (to.integer && from.alike)
            to.integers.insert(to.integers.size(), n, column.alikeInteger);
        else if (to.integer)
            to.integers.append(column.integers);
        else if (from.alike)
            to.reals.insert(to.reals.size(), n, column.alikeReal);
        else
            to.reals.append(column.reals);
    }
}

// Keys and kinds stay, since a chunk is filled again for the next segment under the same
// PlainKeys.
void emptied(PropertyListRecords &records)
{
    records.alike = 0;
    records.alikePresent = 0;
    records.present.clear();
    for (PropertyListRecords::Column &column : records.columns) {
        column.integers.clear();
        column.reals.clear();
        column.alikeInteger = 0;
        column.alikeReal = 0;
    }
}

// The general reader leaves an array's first entry as a row; holding it alike lets identical
// entries after it be counted rather than stored.
void holdSingleEntry(PropertyListRecords &records)
{
    if (records.alike || records.present.size() != 1)
        return;
    const quint8 present = records.present.at(0);
    // The copy is taken first because emptied clears the lists the values are then read from.
    PropertyListRecords single = records;
    emptied(records);
    holdAlike(
        records, 1, present, [&](qsizetype k) { return single.columns.at(k).integers.at(0); },
        [&](qsizetype k) { return single.columns.at(k).reals.at(0); });
}
} // namespace PropertyListPlainEntries
