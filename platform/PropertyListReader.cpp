// Reading property lists: the values of a document, straight from its bytes, and the files
// they come from.
#include "PropertyList.h"

#include "PlatformLog.h"
#include "PropertyListChunks.h"
#include "PropertyListMarkup.h"
#include "PropertyListPlainEntries.h"
#include "PropertyListRules.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace PropertyListRules;
using namespace PropertyListPlainEntries;

namespace {

// Reads a property list in one pass over its markup: each value is built (or, for the typed
// entry, each number appended) as its text is passed. It accepts and refuses what the token
// reader accepts and refuses, and gives values the same types, so one can be checked against the
// other. Made and used on one thread.
class ByteReader : public PropertyListMarkup
{
public:
    ByteReader(const QByteArray &xml, const PropertyListLimits &limits) : PropertyListMarkup(xml, limits) {}

    std::optional<QVariant> readRoot(QString *error)
    {
        Tag tag;
        std::optional<QVariant> root;
        if (openPlist(tag))
            root = readValue(tag, 1);
        if (root && closePlist())
            return root;
        report(error);
        return std::nullopt;
    }

    // The root must be a dictionary; its arrays of only reals or only integers stay plain lists.
    std::optional<PropertyListDictionary> readDictionary(QString *error)
    {
        Tag tag;
        if (openPlist(tag)) {
            if (tag.name != "dict") {
                if (readValue(tag, 1))
                    fail(QStringLiteral("the root is not a dictionary"));
            } else {
                PropertyListDictionary result;
                if (readDict(tag, 1, &result) && closePlist())
                    return result;
            }
        }
        report(error);
        return std::nullopt;
    }

    // The root must be a dictionary; only the values of the keys in `keep` are decoded, the others
    // are walked over (see skipValue). Reading ends early where the dictionary names the keys still
    // to come and none of them is kept (see keysBelowKeepNone). With `headOnly` the document may be
    // cut short: only such an early end gives the map, and nothing is reported.
    std::optional<QVariantMap> readDictionaryKeeping(const QSet<QString> &keep, QString *error,
                                                     bool headOnly = false)
    {
        Tag tag;
        if (openPlist(tag)) {
            if (tag.name != "dict") {
                if (!headOnly && readValue(tag, 1))
                    fail(QStringLiteral("the root is not a dictionary"));
            } else if (checkDepth(1) && countValue()) {
                QVariantMap map;
                m_keep = &keep;
                const bool read = readDict(tag, 1, nullptr, &map);
                m_keep = nullptr;
                if (read && m_endedEarly)
                    return map;
                if (read && !headOnly && closePlist())
                    return map;
            }
        }
        if (!headOnly)
            report(error);
        return std::nullopt;
    }

private:
    // The keys of a note's small dictionaries repeat thousands of times; recent ones are shared
    // rather than allocated again.
    bool readKey(const Tag &start, QString &key)
    {
        Text text;
        if (!readText(start, text))
            return false;
        if (!text.isPlain || text.plain.size() > 64) {
            key = toQString(text);
            return true;
        }
        for (const RecentKey &recent : m_recentKeys) {
            if (recent.raw == text.plain && recent.raw.data()) {
                key = recent.text;
                return true;
            }
        }
        key = toQString(text);
        RecentKey &slot = m_recentKeys[m_nextRecentKey];
        m_nextRecentKey = (m_nextRecentKey + 1) % std::size(m_recentKeys);
        slot.raw = text.plain;
        slot.text = key;
        return true;
    }

    // Number text to value: plain decimal forms directly, anything else through the rules the token
    // reader uses.
    std::optional<double> realValue(const Text &text)
    {
        std::optional<double> value;
        if (text.isPlain)
            value = realFromText(trimmed(text.plain));
        else
            value = realFromQString(toQString(text).trimmed());
        if (!value)
            fail(notAReal(text.isPlain ? qstr(trimmed(text.plain)) : toQString(text).trimmed()));
        return value;
    }

    std::optional<QVariant> integerValue(const Text &text)
    {
        if (text.isPlain) {
            const std::string_view digits0 = trimmed(text.plain);
            const bool negative = !digits0.empty() && digits0.front() == '-';
            const std::string_view digits = digits0.substr(negative ? 1 : 0);
            if (!digits.empty() && digits.size() <= 18) {
                qint64 value = 0;
                bool ok = true;
                for (const char c : digits) {
                    if (c < '0' || c > '9') {
                        ok = false;
                        break;
                    }
                    value = value * 10 + (c - '0');
                }
                if (ok)
                    return QVariant(negative ? -value : value);
            }
        }
        const QString trimmedText = toQString(text).trimmed();
        auto value = integerFromQString(trimmedText);
        if (!value)
            fail(notAnInteger(trimmedText));
        return value;
    }

    // Called just after a value's start tag; consumes its end tag.
    std::optional<QVariant> readValue(const Tag &start, int depth)
    {
        if (!checkDepth(depth) || !countValue())
            return std::nullopt;
        const std::string_view name = start.name;
        Text text;
        if (name == "real") {
            if (!readText(start, text))
                return std::nullopt;
            const auto value = realValue(text);
            return value ? std::optional<QVariant>(QVariant(*value)) : std::nullopt;
        }
        if (name == "integer") {
            if (!readText(start, text))
                return std::nullopt;
            return integerValue(text);
        }
        if (name == "dict") {
            QVariantMap map;
            if (!readDict(start, depth, nullptr, &map))
                return std::nullopt;
            return QVariant(std::move(map));
        }
        if (name == "array") {
            QVariantList list;
            if (!readArray(start, depth, list))
                return std::nullopt;
            return QVariant(std::move(list));
        }
        if (name == "string") {
            if (!readText(start, text))
                return std::nullopt;
            return QVariant(toQString(text));
        }
        if (name == "true" || name == "false") {
            if (!readText(start, text))
                return std::nullopt;
            if (!(text.isPlain ? trimmed(text.plain).empty() : toQString(text).trimmed().isEmpty())) {
                fail(QStringLiteral("<%1> must be empty").arg(qstr(name)));
                return std::nullopt;
            }
            return QVariant(name == "true");
        }
        if (name == "date") {
            if (!readText(start, text))
                return std::nullopt;
            auto value = dateFromText(toQString(text).trimmed());
            if (!value)
                fail(notADate(toQString(text).trimmed()));
            return value;
        }
        if (name == "data") {
            if (!readText(start, text, false))
                return std::nullopt;
            std::optional<QVariant> value;
            if (text.isPlain) {
                QByteArray compact;
                compact.reserve(qsizetype(text.plain.size()));
                for (const char c : text.plain) {
                    if (!isSpace(c))
                        compact += c;
                }
                if (auto decoded =
                        QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors))
                    value = QVariant(*decoded);
            } else {
                value = dataFromText(toQString(text));
            }
            if (!value) {
                fail(QStringLiteral("<data> is not valid base64"));
                return std::nullopt;
            }
            if (value->toByteArray().size() > m_limits.maxStringLength) {
                fail(tooLongString(m_limits));
                return std::nullopt;
            }
            return value;
        }
        if (name == "key")
            fail(QStringLiteral("<key> outside a dictionary"));
        else
            fail(QStringLiteral("unknown element <%1>").arg(qstr(name)));
        return std::nullopt;
    }

    // A dictionary into `map`, or with `typed` (the root of the typed entry) into its three parts.
    // At the start tag of an entry of a dictionary: its key into `key`, then `tag` is the start tag
    // of its value.
    bool readKeyAndValueTag(Tag &tag, QString &key)
    {
        if (tag.name != "key")
            return fail(QStringLiteral("dictionary value <%1> without a <key>").arg(qstr(tag.name)));
        if (!countValue() || !readKey(tag, key) || !nextTag(tag))
            return false;
        if (tag.end || tag.name == "key")
            return fail(QStringLiteral("key \"%1\" has no value").arg(key.left(80)));
        return true;
    }

    bool readDict(const Tag &start, int depth, PropertyListDictionary *typed, QVariantMap *map = nullptr)
    {
        if (typed && !(checkDepth(depth) && countValue()))
            return false;
        if (start.empty)
            return true;
        Tag tag;
        QString key;
        for (;;) {
            if (m_keep && depth == 1 && keysBelowKeepNone()) {
                m_endedEarly = true;
                return true;
            }
            if (!nextTag(tag))
                return false;
            if (tag.end)
                return closes(tag, "dict");
            if (!readKeyAndValueTag(tag, key))
                return false;
            if (m_keep && depth == 1 && !m_keep->contains(key)) {
                if (!skipValue(tag, depth + 1))
                    return false;
                continue;
            }
            if (typed) {
                typed->values.remove(key);
                typed->reals.remove(key);
                typed->integers.remove(key);
                typed->records.remove(key);
                if (tag.name == "array" && !tag.empty) {
                    if (!readTypedArray(tag, depth + 1, key, *typed))
                        return false;
                    continue;
                }
            }
            auto value = readValue(tag, depth + 1);
            if (!value)
                return false;
            if (typed)
                typed->values.insert(key, std::move(*value));
            else
                // Keys are written in order, so the hint makes most inserts constant time.
                map->insert(map->constEnd(), key, std::move(*value));
        }
    }

    // Between two entries of the root dictionary: true when the comment that names the keys still to
    // come is next (PropertyListRules::kKeysBelowComment) and none of them is in m_keep. A comment
    // that differs in any way from what the writer makes is only a comment.
    bool keysBelowKeepNone() const
    {
        const char *p = spaceSkipped(m_p, m_end);
        const std::string_view rest(p, size_t(m_end - p));
        if (!rest.starts_with(kKeysBelowComment))
            return false;
        const size_t close = rest.find("-->");
        if (close == std::string_view::npos)
            return false;
        std::string_view names = rest.substr(kKeysBelowComment.size(), close - kKeysBelowComment.size());
        while (!names.empty()) {
            if (names.front() != ' ')
                return false;
            names.remove_prefix(1);
            if (names.empty())
                break; // the space before "-->"
            const std::string_view name = names.substr(0, names.find(' '));
            if (!nameableInComment(name) ||
                m_keep->contains(QString::fromLatin1(name.data(), qsizetype(name.size()))))
                return false;
            names.remove_prefix(name.size());
        }
        return true;
    }

    // Called just after a value's start tag; consumes its end tag without reading what is inside
    // (see PropertyListMarkup::skipElement). For a note's per-character arrays, which a reader
    // after a few small keys need not pay for. The value counts as one, whatever it holds.
    bool skipValue(const Tag &start, int depth)
    {
        return checkDepth(depth) && countValue() && skipElement(start);
    }

    const char *afterSpace(const char *p) const { return spaceSkipped(p, m_end); }

    // ---- long runs of plain entries, read in parallel
    //
    // A long run of plain entries is read a segment at a time (the mapping's step, so that no more
    // of the file is resident than reading it serially keeps). A segment is cut into chunks at the
    // start tags of entries, found by a search for the tag alone; each chunk is read on its own
    // thread, entry by entry with the plain-entry readers, up to where the next chunk starts. The
    // chunks are then taken in order, exactly as far as the serial reading would have gone: up to
    // the first chunk that stopped short of the next one's start (an entry the general code must
    // see, or a "start" the search found that was not one), or up to the value limit. Reading then
    // goes on serially from there, so every value, error and error line is the serial reading's.

    // What one chunk read: its entries, the values they count, the end of its last entry and whether
    // it went exactly up to the next chunk's start.
    template <typename Entries> struct Chunk
    {
        Entries entries;
        qint64 values = 0;
        const char *last = nullptr; // just past the last entry read; null when none was
        bool reached = false;
    };

    // Reads the segments of plain entries that start with `tag` from m_p while they come whole.
    // ReadEntry(p, end, entries, values) reads one entry at `p`, moving `p` past it, or answers
    // false; Take(entries) adds a chunk's entries to the result and empties them.
    template <typename Entries, size_t N, typename ReadEntry, typename Take>
    void readSegments(const char (&tag)[N], Entries prototype, const ReadEntry &readEntry, const Take &take)
    {
        const PropertyListRules::Chunking chunking = PropertyListRules::chunking();
        if (chunking.chunks < 2 || m_end - m_p < chunking.minimumBytes)
            return;
        const int count = chunking.chunks;
        std::vector<Chunk<Entries>> chunks(size_t(count), Chunk<Entries>{prototype});
        std::vector<const char *> starts(size_t(count) + 1);
        const char *const end = m_end;
        const PropertyListLimits &limits = m_limits;
        for (;;) {
            followMapping();
            const char *first = afterSpace(m_p);
            if (m_end - first < chunking.minimumBytes || !tagAt(first, m_end, tag))
                return;
            const qsizetype segment = std::min<qsizetype>(chunking.segmentBytes, m_end - first);
            starts[0] = first;
            for (int k = 1; k <= count; ++k) {
                const char *nominal = first + segment * k / count;
                const char *before = starts[size_t(k - 1)];
                if (before == end) {
                    starts[size_t(k)] = end;
                    continue;
                }
                const char *from = std::max(nominal, before + 1);
                const char *stop = end - from > kStartSearchBytes ? from + kStartSearchBytes : end;
                const char *found = nextStartTag(from, stop, tag);
                starts[size_t(k)] = found == stop ? end : found;
            }
            PropertyListChunks::runChunks(count, [&](int k) {
                Chunk<Entries> &chunk = chunks[size_t(k)];
                const char *p = starts[size_t(k)];
                const char *limit = starts[size_t(k) + 1];
                chunk.values = 0;
                chunk.last = nullptr;
                for (;;) {
                    p = spaceSkipped(p, end);
                    if (p >= limit) {
                        chunk.reached = p == limit;
                        return;
                    }
                    if (!readEntry(p, end, limits, chunk.entries, chunk.values)) {
                        chunk.reached = false;
                        return;
                    }
                    chunk.last = p;
                }
            });
            bool whole = true;
            for (Chunk<Entries> &chunk : chunks) {
                if (!whole || chunk.values > m_limits.maxValues - m_values) {
                    // The serial reading stops at the limit's own entry.
                    whole = false;
                    take(chunk.entries, false);
                    continue;
                }
                take(chunk.entries, true);
                m_values += chunk.values;
                if (chunk.last)
                    m_p = chunk.last;
                whole = chunk.reached;
            }
            if (!whole)
                return;
        }
    }

    // Appends the plain number entries that follow to `reals` or `integers`, whichever is being
    // filled (an entry of the other kind stops it); `depth` is the entries' depth.
    void readPlainNumbers(int depth, QList<double> &reals, QList<qint64> &integers)
    {
        if (depth > m_limits.maxDepth)
            return;
        // The kind being filled, or else the first entry's.
        const char *first = afterSpace(m_p);
        const bool integer = !integers.isEmpty() || (reals.isEmpty() && tagAt(first, m_end, "<integer>"));
        const auto readNumber = [integer](const char *&p, const char *end, const PropertyListLimits &limits,
                                          auto &entries, qint64 &values) {
            const char *q = p;
            const std::optional<PlainNumber> number = plainNumberAt(q, end, limits);
            if (!number || number->integer != integer)
                return false;
            if constexpr (std::is_same_v<std::decay_t<decltype(entries)>, QList<qint64>>)
                entries.append(number->whole);
            else
                entries.append(number->real);
            ++values;
            p = q;
            return true;
        };
        // The chunks' lists are kept as they are and joined once the run ends.
        const auto readRun = [&](const auto &tag, auto &into) {
            using List = std::decay_t<decltype(into)>;
            std::vector<List> parts;
            readSegments(tag, List(), readNumber, [&](List &entries, bool keep) {
                if (keep)
                    parts.push_back(std::exchange(entries, List()));
                entries.clear();
            });
            PropertyListChunks::appendParts(into, parts);
        };
        if (integer)
            readRun("<integer>", integers);
        else
            readRun("<real>", reals);
        for (;;) {
            followMapping();
            const char *p = afterSpace(m_p);
            const std::optional<PlainNumber> number = plainNumberAt(p, m_end, m_limits);
            if (!number || m_values >= m_limits.maxValues)
                return;
            if (number->integer ? !reals.isEmpty() : !integers.isEmpty())
                return;
            if (number->integer)
                integers.append(number->whole);
            else
                reals.append(number->real);
            ++m_values;
            m_p = p;
        }
    }

    // What a chunk of records read, and the text of its last entry with what it read as: an entry
    // whose text repeats the one before (a note's records mostly do) is not parsed again.
    struct RecordChunk
    {
        PropertyListRecords records;
        std::string_view previous;
        FlatRecord previousFlat;
        qint64 previousValues = 0;
    };

    // How far back an entry's text is compared with the one before: a chunk's first entry is not
    // compared with the last of its previous segment, whose pages are given back.
    static constexpr qsizetype kRepeatReach = 64 * 1024;

    // Appends the dictionaries of plain numbers that follow to `records`, while each holds keys
    // its columns already have, each with its column's kind; `depth` is the dictionaries' depth.
    void readPlainRecords(int depth, PropertyListRecords &records)
    {
        if (depth + 1 > m_limits.maxDepth)
            return;
        holdSingleEntry(records);
        const PlainKeys keys(records);
        RecordChunk empty;
        for (const PropertyListRecords::Column &column : records.columns) {
            PropertyListRecords::Column c;
            c.key = column.key;
            c.integer = column.integer;
            empty.records.columns.append(std::move(c));
        }
        readSegments(
            "<dict>", empty,
            [&keys](const char *&p, const char *end, const PropertyListLimits &limits, RecordChunk &chunk,
                    qint64 &values) {
                const std::string_view previous = chunk.previous;
                if (!previous.empty() && p - previous.data() < kRepeatReach &&
                    size_t(end - p) >= previous.size() &&
                    std::memcmp(p, previous.data(), previous.size()) == 0) {
                    p += previous.size();
                } else {
                    const char *start = p;
                    PlainRecord record;
                    if (!plainRecordAt(p, end, limits, keys, record))
                        return false;
                    chunk.previous = std::string_view(start, size_t(p - start));
                    chunk.previousFlat = flattened(record);
                    chunk.previousValues = record.values;
                }
                appendRecord(chunk.records, chunk.previousFlat);
                values += chunk.previousValues;
                return true;
            },
            [&](RecordChunk &chunk, bool keep) {
                if (keep)
                    appendRecords(records, chunk.records);
                emptied(chunk.records);
            });
        PlainRecord record;
        for (;;) {
            followMapping();
            const char *p = afterSpace(m_p);
            if (!plainRecordAt(p, m_end, m_limits, keys, record))
                return;
            if (record.values > m_limits.maxValues - m_values)
                return;
            appendRecord(records, flattened(record));
            m_values += record.values;
            m_p = p;
        }
    }

    bool readArray(const Tag &start, int depth, QVariantList &list)
    {
        if (start.empty)
            return true;
        Tag tag;
        for (;;) {
            if (!nextTag(tag))
                return false;
            if (tag.end)
                return closes(tag, "array");
            auto value = readValue(tag, depth + 1);
            if (!value)
                return false;
            list.append(std::move(*value));
        }
    }

    // The rest of an array of the typed root that turned out not to be plain after `list`, the
    // value `next` opens first if any, as fromXml reads it; the whole in `typed.values`.
    bool readRestOfArray(const Tag &start, int depth, const QString &key, QVariantList list,
                         PropertyListDictionary &typed, const Tag *next = nullptr)
    {
        if (next) {
            auto value = readValue(*next, depth + 1);
            if (!value)
                return false;
            list.append(std::move(*value));
        }
        if (!readArray(start, depth, list))
            return false;
        typed.values.insert(key, QVariant(std::move(list)));
        return true;
    }

    // An array of the typed root: numbers go straight into a plain list while they are all of one
    // kind; the first other value turns what was read into variants and the rest follows as usual.
    bool readTypedArray(const Tag &start, int depth, const QString &key, PropertyListDictionary &typed)
    {
        if (!checkDepth(depth) || !countValue())
            return false;
        QList<double> reals;
        QList<qint64> integers;
        Tag tag;
        Text text;
        for (;;) {
            readPlainNumbers(depth + 1, reals, integers);
            if (!nextTag(tag))
                return false;
            if (tag.end) {
                if (!closes(tag, "array"))
                    return false;
                break;
            }
            if (tag.name == "dict" && reals.isEmpty() && integers.isEmpty())
                return readRecords(start, tag, depth, key, typed);
            const bool real = tag.name == "real" && integers.isEmpty();
            const bool integer = tag.name == "integer" && reals.isEmpty();
            if (real || integer) {
                if (!checkDepth(depth + 1) || !countValue() || !readText(tag, text))
                    return false;
                if (real) {
                    const auto value = realValue(text);
                    if (!value)
                        return false;
                    reals.append(*value);
                    continue;
                }
                const auto value = integerValue(text);
                if (!value)
                    return false;
                if (value->typeId() == QMetaType::LongLong) {
                    integers.append(value->toLongLong());
                    continue;
                }
                QVariantList list = toVariants(reals, integers);
                list.append(*value);
                return readRestOfArray(start, depth, key, std::move(list), typed);
            }
            return readRestOfArray(start, depth, key, toVariants(reals, integers), typed, &tag);
        }
        if (!reals.isEmpty())
            typed.reals.insert(key, std::move(reals));
        else if (!integers.isEmpty())
            typed.integers.insert(key, std::move(integers));
        else
            typed.values.insert(key, QVariant(QVariantList()));
        return true;
    }

    // An array of the typed root whose first value is the dictionary `tag` opens: dictionaries of
    // numbers go into columns while each key keeps one kind of number and the keys are few; the
    // first other value turns what was read into variants and the rest follows as usual.
    bool readRecords(const Tag &start, Tag tag, int depth, const QString &key, PropertyListDictionary &typed)
    {
        PropertyListRecords records;
        Text text;
        QString name;
        for (;;) {
            if (tag.end) {
                if (!closes(tag, "array"))
                    return false;
                break;
            }
            if (tag.name != "dict")
                return readRestOfArray(start, depth, key, records.toVariants(), typed, &tag);
            if (!checkDepth(depth + 1) || !countValue())
                return false;
            records.appendEntry();
            const qsizetype entry = records.present.size() - 1;
            while (!tag.empty) {
                if (!nextTag(tag))
                    return false;
                if (tag.end) {
                    if (!closes(tag, "dict"))
                        return false;
                    break;
                }
                if (!readKeyAndValueTag(tag, name))
                    return false;
                const bool integer = tag.name == "integer";
                std::optional<QVariant> value;
                int column = -1;
                if (integer || tag.name == "real") {
                    if (!checkDepth(depth + 2) || !countValue() || !readText(tag, text))
                        return false;
                    if (integer) {
                        value = integerValue(text);
                        if (!value)
                            return false;
                        // One beyond the qint64 range has no place in a column.
                        if (value->typeId() == QMetaType::LongLong)
                            column = records.columnOf(name, true);
                    } else {
                        const auto real = realValue(text);
                        if (!real)
                            return false;
                        value = QVariant(*real);
                        column = records.columnOf(name, false);
                    }
                }
                if (column >= 0) {
                    PropertyListRecords::Column &c = records.columns[column];
                    if (integer)
                        c.integers[entry] = value->toLongLong();
                    else
                        c.reals[entry] = *static_cast<const double *>(value->constData());
                    records.present[entry] |= quint8(1u << column);
                    continue;
                }
                // Not a record after all: this entry so far as a map, then as fromXml reads on.
                QVariantList list = records.toVariants();
                QVariantMap current = list.takeLast().toMap();
                if (!value)
                    value = readValue(tag, depth + 2);
                if (!value)
                    return false;
                current.insert(name, std::move(*value));
                const Tag open{std::string_view("dict"), false, false};
                if (!readDict(open, depth + 1, nullptr, &current))
                    return false;
                list.append(QVariant(std::move(current)));
                return readRestOfArray(start, depth, key, std::move(list), typed);
            }
            readPlainRecords(depth + 1, records);
            if (!nextTag(tag))
                return false;
        }
        typed.records.insert(key, std::move(records));
        return true;
    }

    static QVariantList toVariants(const QList<double> &reals, const QList<qint64> &integers)
    {
        QVariantList list;
        list.reserve(reals.size() + integers.size());
        for (const double value : reals)
            list.append(QVariant(value));
        for (const qint64 value : integers)
            list.append(QVariant(value));
        return list;
    }

    struct RecentKey
    {
        std::string_view raw; // points into the document, which outlives the reader
        QString text;
    };

    const QSet<QString> *m_keep = nullptr; // the root keys readDictionaryKeeping decodes
    bool m_endedEarly = false;             // it stopped where the rest holds none of them
    RecentKey m_recentKeys[8];
    size_t m_nextRecentKey = 0;
};

// Says why a document was not read: in the log after `what`, and in `errorText`.
std::nullopt_t notRead(const char *what, const QString &error, QString *errorText)
{
    qCWarning(lcPlatform) << what << error;
    if (errorText)
        *errorText = error;
    return std::nullopt;
}

bool openForReading(QFile &file, QString *errorText)
{
    if (file.open(QIODevice::ReadOnly))
        return true;
    qCWarning(lcPlatform) << "property list file not opened:" << file.fileName() << file.errorString();
    if (errorText)
        *errorText = file.errorString();
    return false;
}

// What read(reader, &error) gives for `xml`, unless it is beyond the size limit.
template <typename Read>
auto readDocument(const QByteArray &xml, QString *errorText, const PropertyListLimits &limits,
                  const Read &read)
{
    QString error;
    std::invoke_result_t<Read, ByteReader &, QString *> result;
    if (xml.size() > limits.maxBytes) {
        error = tooLarge(xml.size(), limits);
    } else {
        ByteReader reader(xml, limits);
        result = read(reader, &error);
    }
    if (!result)
        notRead("property list not read:", error, errorText);
    return result;
}

// The whole file, or nullopt (with the reason) when it cannot be read or is beyond the size limit.
std::optional<QByteArray> readWhole(const QString &path, QString *errorText, const PropertyListLimits &limits)
{
    QFile file(path);
    if (!openForReading(file, errorText))
        return std::nullopt;
    if (file.size() > limits.maxBytes)
        return notRead("property list file refused:",
                       path + QLatin1String(": ") + tooLarge(file.size(), limits), errorText);
    return file.readAll();
}

} // namespace

std::optional<QVariant> PropertyList::fromXml(const QByteArray &xml, QString *errorText,
                                              const PropertyListLimits &limits)
{
    return readDocument(xml, errorText, limits,
                        [](ByteReader &reader, QString *error) { return reader.readRoot(error); });
}

std::optional<PropertyListDictionary>
PropertyList::dictionaryFromXml(const QByteArray &xml, QString *errorText, const PropertyListLimits &limits)
{
    return readDocument(xml, errorText, limits,
                        [](ByteReader &reader, QString *error) { return reader.readDictionary(error); });
}

std::optional<QVariantMap> PropertyList::dictionaryFromXmlKeeping(const QByteArray &xml,
                                                                  const QSet<QString> &keep,
                                                                  QString *errorText,
                                                                  const PropertyListLimits &limits)
{
    return readDocument(xml, errorText, limits, [&keep](ByteReader &reader, QString *error) {
        return reader.readDictionaryKeeping(keep, error);
    });
}

std::optional<QVariantMap> PropertyList::dictionaryHeadKeeping(const QByteArray &head,
                                                               const QSet<QString> &keep,
                                                               const PropertyListLimits &limits)
{
    if (head.size() > limits.maxBytes)
        return std::nullopt;
    ByteReader reader(head, limits);
    return reader.readDictionaryKeeping(keep, nullptr, true);
}

std::optional<QVariant> PropertyList::readFile(const QString &path, QString *errorText,
                                               const PropertyListLimits &limits)
{
    const auto bytes = readWhole(path, errorText, limits);
    if (!bytes)
        return std::nullopt;
    QString error;
    auto result = fromXml(*bytes, &error, limits);
    if (!result && errorText)
        *errorText = path + QLatin1String(": ") + error;
    return result;
}

std::optional<PropertyListDictionary>
PropertyList::readDictionaryWithNumberLists(const QString &path, QString *errorText,
                                            const PropertyListLimits &limits)
{
    return readDictionaryWithNumberLists(path, 0, -1, errorText, limits);
}

std::optional<PropertyListDictionary>
PropertyList::readDictionaryWithNumberLists(const QString &path, qint64 offset, qint64 length,
                                            QString *errorText, const PropertyListLimits &limits)
{
    QFile file(path);
    if (!openForReading(file, errorText))
        return std::nullopt;
    const qint64 fileSize = file.size();
    if (offset < 0 || offset > fileSize || (length >= 0 && length > fileSize - offset))
        return notRead(
            "property list not read:",
            path + QStringLiteral(": the %1 bytes from byte %2 are not in the file").arg(length).arg(offset),
            errorText);
    const qint64 size = length >= 0 ? length : fileSize - offset;
    if (size > limits.maxBytes)
        return notRead("property list file refused:", path + QLatin1String(": ") + tooLarge(size, limits),
                       errorText);
    // Read from the file's pages in place, a few at a time (see PropertyListMarkup::readsMapping), not from
    // a copy of the whole file: a note's list is mostly its per-character arrays, many times the
    // size of what is read from them. The mapping starts at the page that holds the first byte.
    static const qint64 page = qint64(::sysconf(_SC_PAGESIZE));
    const qint64 lead = offset % page;
    const size_t mapped = size_t(lead + size);
    void *pages = size > 0
                      ? ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, file.handle(), off_t(offset - lead))
                      : MAP_FAILED;
    QByteArray copy;
    if (pages == MAP_FAILED && (!file.seek(offset) || (copy = file.read(size)).size() != size))
        return notRead("property list not read:", path + QLatin1String(": ") + file.errorString(), errorText);
    const QByteArray document =
        pages == MAP_FAILED
            ? copy
            : QByteArray::fromRawData(static_cast<const char *>(pages) + lead, qsizetype(size));
    QString error;
    std::optional<PropertyListDictionary> result;
    {
        ByteReader reader(document, limits);
        if (pages != MAP_FAILED)
            reader.readsMapping(static_cast<const char *>(pages));
        result = reader.readDictionary(&error);
    }
    if (pages != MAP_FAILED)
        ::munmap(pages, mapped);
    if (!result) {
        qCWarning(lcPlatform) << "property list not read:" << error;
        if (errorText)
            *errorText = path + QLatin1String(": ") + error;
    }
    return result;
}

std::optional<QVariantMap> PropertyList::readDictionary(const QString &path, QString *errorText,
                                                        const PropertyListLimits &limits)
{
    auto value = readFile(path, errorText, limits);
    if (!value)
        return std::nullopt;
    if (value->typeId() != QMetaType::QVariantMap)
        return notRead("property list file rejected:", path + QLatin1String(": the root is not a dictionary"),
                       errorText);
    return value->toMap();
}
