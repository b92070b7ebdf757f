#pragma once
#include "PropertyList.h"
#include "PropertyListRules.h"

#include <QByteArray>

#include <cstring>
#include <optional>
#include <string_view>

// A note's arrays hold an entry per character, nearly always written one way:
// "<real>text</real>" or "<integer>text</integer>" with the number's text alone between the
// tags, or a small dictionary of such numbers, and white space between entries. Such entries
// are read here straight from their bytes, the values and counts the same as the general code
// gives. Anything else (a comment, a reference, a number in another form or kind, a new key, a
// limit about to be reached) is left where it starts, untouched, for the general code, which
// reads it or words its failure exactly as it would have without this path.
namespace PropertyListPlainEntries {

struct PlainNumber
{
    bool integer = false;
    double real = 0;
    qint64 whole = 0;
};

// Whether `text` starts at `p`. The tags compared here are a few bytes long, known at compile
// time: compared as one or two words rather than through a library call.
template <size_t N> inline bool tagAt(const char *p, const char *end, const char (&text)[N])
{
    constexpr size_t n = N - 1;
    if (size_t(end - p) < n)
        return false;
    if constexpr (n <= 8) {
        quint64 a = 0, b = 0;
        std::memcpy(&a, p, n);
        std::memcpy(&b, text, n);
        return a == b;
    } else {
        return std::memcmp(p, text, n) == 0;
    }
}

inline bool isNumberByte(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// At `p`: a plain number element. Its value, with `p` moved past its end tag; nullopt (and `p`
// as it was) for anything the general code should see. Reads nothing but the document.
inline std::optional<PlainNumber> plainNumberAt(const char *&p, const char *end,
                                                const PropertyListLimits &limits)
{
    PlainNumber number;
    size_t open = 0; // the start tag's length; its end tag is one longer
    if (tagAt(p, end, "<real>"))
        open = 6;
    else if (tagAt(p, end, "<integer>"))
        open = 9, number.integer = true;
    else
        return std::nullopt;
    const char *text = p + open;
    const char *q = text;
    while (q != end && isNumberByte(*q))
        ++q;
    const auto size = size_t(q - text);
    if (size == 0 || qint64(size) > limits.maxStringLength || size_t(end - q) < open + 1 || q[0] != '<' ||
        q[1] != '/' || std::memcmp(q + 2, p + 1, open - 1) != 0)
        return std::nullopt;
    const std::string_view digits(text, size);
    if (number.integer) {
        // The form integerValue reads directly; a longer or signed-plus one goes the long way.
        const bool negative = digits.front() == '-';
        const std::string_view magnitude = digits.substr(negative ? 1 : 0);
        if (magnitude.empty() || magnitude.size() > 18)
            return std::nullopt;
        qint64 value = 0;
        for (const char c : magnitude) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        number.whole = negative ? -value : value;
    } else {
        const std::optional<double> value = PropertyListRules::realFromText(digits);
        if (!value)
            return std::nullopt;
        number.real = *value;
    }
    p = q + open + 1;
    return number;
}

// The keys of a record array's columns as the plain path compares them: the bytes of each key
// that is printable ASCII. Any other key (a reference, a letter beyond ASCII) is never the key
// of a plain entry, so it matches nothing here and such entries take the general path.
struct PlainKeys
{
    QByteArray bytes[PropertyListRecords::kMaxKeys];
    bool ascii[PropertyListRecords::kMaxKeys] = {};
    bool integer[PropertyListRecords::kMaxKeys] = {};
    int count = 0;

    explicit PlainKeys(const PropertyListRecords &records);
    // The column of `key`; -1 when there is none. Keys mostly come in column order, so the
    // column after the last one found is tried first.
    int columnOf(std::string_view key, int guess) const;
};

// One dictionary entry of plain numbers: its fields in document order, and the values it counts.
struct PlainRecord
{
    struct Field
    {
        int column;
        PlainNumber number;
    };
    Field fields[PropertyListRecords::kMaxKeys];
    int count = 0;
    qint64 values = 1;
};

// At `p`: a dictionary of plain numbers whose keys `keys` has, each with its column's kind. Its
// fields, with `p` moved past "</dict>"; false (and `p` as it was) for anything the general code
// should see. Reads nothing but the document.
bool plainRecordAt(const char *&p, const char *end, const PropertyListLimits &limits, const PlainKeys &keys,
                   PlainRecord &record);

// An entry as the columns' slots hold it: the keys it has and each column's value, 0 where it
// has none (the later of a repeated key wins).
struct FlatRecord
{
    quint8 present = 0;
    double reals[PropertyListRecords::kMaxKeys] = {};
    qint64 integers[PropertyListRecords::kMaxKeys] = {};
};

FlatRecord flattened(const PlainRecord &record);
// Appends an entry, held once while it is alike with those held once.
void appendRecord(PropertyListRecords &records, const FlatRecord &flat);
// Appends the entries of `from` (with the same columns) to `records`.
void appendRecords(PropertyListRecords &records, const PropertyListRecords &from);
// Empties `records`, keeping its columns and their room.
void emptied(PropertyListRecords &records);
// A single entry read by the general code is held once, so that plain entries alike with it
// that follow cost no slots.
void holdSingleEntry(PropertyListRecords &records);

// How far past a chunk's nominal start the start of an entry is looked for. Entries of a long
// run are far shorter; where none starts within it (the run ended), the chunk before takes the
// rest, and the search does not walk (and page in) the document beyond the run.
constexpr qsizetype kStartSearchBytes = 64 * 1024;

// Where the next `tag` begins at or after `from`, or `end` when there is none before it.
template <size_t N> inline const char *nextStartTag(const char *from, const char *end, const char (&tag)[N])
{
    const char *p = from;
    while (p != end) {
        const void *lt = std::memchr(p, '<', size_t(end - p));
        if (!lt)
            return end;
        p = static_cast<const char *>(lt);
        if (tagAt(p, end, tag))
            return p;
        ++p;
    }
    return end;
}

// What one chunk read: its entries, the values they count, the end of its last entry and whether

} // namespace PropertyListPlainEntries
