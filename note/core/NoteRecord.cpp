#include "NoteRecord.h"

#include "CharacterStamps.h"
#include "NoteLog.h"
#include "NoteRecordWriter.h"
#include "StampColumn.h"
#include "UniversalTimecode.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// What the note reads, and so what it may write: a property list beyond these is not the note's
// (a hostile or damaged archive). The defaults of the property-list reader.
PropertyListLimits g_limits;

QString formatSeconds(double value)
{
    return QString::asprintf("%.0f", value);
}

// Appends formatSeconds(value). Values well inside the exact integer range take the integer path,
// rounded as formatSeconds rounds (half away from zero; a negative value keeps its sign at zero);
// the rest go through formatSeconds itself.
void appendSeconds(QString &out, double value)
{
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (!(std::fabs(value) < kExact)) {
        out += formatSeconds(value);
        return;
    }
    const double rounded = std::round(value);
    if (rounded == 0 && value < 0)
        out += QLatin1String("-0");
    else
        out += QString::number(qint64(rounded));
}

// The column as a property-list array. Runs of one value share one QVariant's data; a column of
// one value throughout is filled without looking at its entries.
template <typename T, typename Convert>
QVariantList variantList(const StampColumn<T> &values, Convert convert)
{
    if (values.isUniform())
        return values.isEmpty() ? QVariantList() : QVariantList(values.size(), convert(values.at(0)));
    QVariantList list;
    list.reserve(values.size());
    QVariant last;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i == 0 || !StampColumn<T>::sameEntry(values.at(i), values.at(i - 1)))
            last = convert(values.at(i));
        list.append(last);
    }
    return list;
}

// The universal records by column (see PropertyListRecords): the key of each field, and what a
// column of that key sets in a record.
enum class UniversalRole
{
    UrlIndex,
    Timecode,
    Audiotimecode,
    EmbeddedVideoTimecode,
    Other
};

UniversalRole universalRole(const QString &key)
{
    if (key == QLatin1String("urlIndex"))
        return UniversalRole::UrlIndex;
    if (key == QLatin1String("timecode"))
        return UniversalRole::Timecode;
    if (key == QLatin1String("audiotimecode"))
        return UniversalRole::Audiotimecode;
    if (key == QLatin1String("embeddedVideoTimecode"))
        return UniversalRole::EmbeddedVideoTimecode;
    return UniversalRole::Other;
}

// The first `limit` records as initWithRepresentation reads their dictionaries (every value in a
// column is a number, so none is refused). Records that are all alike (a note without panes) are
// kept as one record and a count, without a record per character even for a moment.
StampColumn<UniversalTimecode> universalFromRecords(const PropertyListRecords &records, qsizetype limit)
{
    const qsizetype columns = std::min<qsizetype>(records.columns.size(), PropertyListRecords::kMaxKeys);
    UniversalRole roles[PropertyListRecords::kMaxKeys] = {};
    for (qsizetype k = 0; k < columns; ++k)
        roles[k] = universalRole(records.columns.at(k).key);
    auto recordAt = [&](qsizetype i) {
        UniversalTimecode tc;
        const quint8 present = records.presentAt(i);
        for (qsizetype k = 0; k < columns; ++k) {
            if (!(present & (1u << k)))
                continue;
            const PropertyListRecords::Column &column = records.columns.at(k);
            const qint64 whole = column.integer ? records.integerAt(k, i) : 0;
            const double real = column.integer ? double(whole) : records.realAt(k, i);
            switch (roles[k]) {
            case UniversalRole::UrlIndex: {
                const qint64 v = column.integer ? whole : QVariant(real).toLongLong();
                tc.setUrlIndex(v < INT32_MIN || v > INT32_MAX ? -1 : qint32(v));
                break;
            }
            case UniversalRole::Timecode:
                tc.setTimecode(real);
                break;
            case UniversalRole::Audiotimecode:
                tc.setAudiotimecode(real);
                break;
            case UniversalRole::EmbeddedVideoTimecode:
                tc.setEmbeddedVideoTimecode(real);
                break;
            case UniversalRole::Other:
                tc.otherKeys.insert(column.key, column.integer ? QVariant(whole) : QVariant(real));
                break;
            }
        }
        return tc;
    };
    const qsizetype n = std::min(records.size(), limit);
    if (n == 0)
        return StampColumn<UniversalTimecode>();
    // Records the reader held once stay one record and a count.
    if (records.alike)
        return StampColumn<UniversalTimecode>(n, recordAt(0));
    // Alike as stored: the same keys and the same values bit for bit (0 and -0 apart).
    auto sameAsFirst = [&](qsizetype i) {
        if (records.present.at(i) != records.present.at(0))
            return false;
        for (qsizetype k = 0; k < columns; ++k) {
            if (!(records.present.at(0) & (1u << k)))
                continue;
            const PropertyListRecords::Column &column = records.columns.at(k);
            if (column.integer ? column.integers.at(i) != column.integers.at(0)
                               : std::memcmp(&column.reals.at(i), &column.reals.at(0), sizeof(double)) != 0)
                return false;
        }
        return true;
    };
    qsizetype alike = 1;
    while (alike < n && sameAsFirst(alike))
        ++alike;
    if (alike == n)
        return StampColumn<UniversalTimecode>(n, recordAt(0));
    QList<UniversalTimecode> out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        out.append(recordAt(i));
    return StampColumn<UniversalTimecode>(out);
}

// The records by column for writing, the same document as their representation()s give; nullopt
// when a record keeps a key the columns cannot hold (not a number, or stored as both an integer and
// a real), or the records hold too many keys in all.
std::optional<PropertyListRecords> universalRecords(const StampColumn<UniversalTimecode> &values)
{
    PropertyListRecords records;
    const qsizetype n = values.size();
    records.present.resize(n);
    const int url = records.columnOf(QStringLiteral("urlIndex"), true);
    const int time = records.columnOf(QStringLiteral("timecode"), false);
    const int audio = records.columnOf(QStringLiteral("audiotimecode"), false);
    const int video = records.columnOf(QStringLiteral("embeddedVideoTimecode"), false);
    for (qsizetype i = 0; i < n; ++i) {
        const UniversalTimecode &tc = values.at(i);
        quint8 present = 0;
        auto put = [&](int k, double value) {
            records.columns[k].reals[i] = value;
            present |= quint8(1u << k);
        };
        if (tc.has(UniversalTimecode::HasUrlIndex)) {
            records.columns[url].integers[i] = tc.urlIndex;
            present |= quint8(1u << url);
        }
        if (tc.has(UniversalTimecode::HasTimecode))
            put(time, tc.timecode);
        if (tc.has(UniversalTimecode::HasAudiotimecode))
            put(audio, tc.audiotimecode);
        if (tc.has(UniversalTimecode::HasEmbeddedVideoTimecode))
            put(video, tc.embeddedVideoTimecode);
        for (auto it = tc.otherKeys.cbegin(); it != tc.otherKeys.cend(); ++it) {
            // A kept key named like a field stands in for it when the field is unset: left to the
            // general form.
            if (universalRole(it.key()) != UniversalRole::Other)
                return std::nullopt;
            const int type = it.value().typeId();
            const bool integer = type == QMetaType::LongLong;
            if (!integer && type != QMetaType::Double)
                return std::nullopt;
            const int k = records.columnOf(it.key(), integer);
            if (k < 0)
                return std::nullopt;
            if (integer)
                records.columns[k].integers[i] = it.value().toLongLong();
            else
                records.columns[k].reals[i] = it.value().toDouble();
            present |= quint8(1u << k);
        }
        records.present[i] = present;
    }
    return records;
}

// The column as the plain list of numbers the property list writes without a variant per entry.
template <typename T, typename Convert> auto numberList(const StampColumn<T> &values, Convert convert)
{
    using Number = decltype(convert(std::declval<const T &>()));
    if (values.isUniform())
        return values.isEmpty() ? QList<Number>() : QList<Number>(values.size(), convert(values.at(0)));
    QList<Number> list(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        list[i] = convert(values.at(i));
    return list;
}

// A per-character array as the reader gave it: a plain list of reals or of integers, or (an older
// or damaged file: mixed entries, strings) a list of variants. Taken out of the dictionary once;
// the stamps are built from it without a variant per entry.
struct NumberArray
{
    QList<double> reals;
    QList<qint64> integers;
    QVariantList variants;
    enum Kind
    {
        None,
        Reals,
        Integers,
        Variants
    } kind = None;

    static NumberArray take(PropertyListDictionary &d, const QString &key)
    {
        NumberArray a;
        if (auto it = d.reals.find(key); it != d.reals.end()) {
            a.reals = std::move(*it);
            a.kind = Reals;
            d.reals.erase(it);
        } else if (auto jt = d.integers.find(key); jt != d.integers.end()) {
            a.integers = std::move(*jt);
            a.kind = Integers;
            d.integers.erase(jt);
        } else if (const QVariant v = d.values.value(key); v.typeId() == QMetaType::QVariantList) {
            a.variants = v.toList();
            a.kind = Variants;
        }
        return a;
    }
    bool present() const { return kind != None; }
    qsizetype size() const
    {
        switch (kind) {
        case Reals:
            return reals.size();
        case Integers:
            return integers.size();
        case Variants:
            return variants.size();
        case None:
            break;
        }
        return 0;
    }
};

// The entries a list holds for the first `limit` units of the text. A list longer than the text
// says nothing about the text and is not converted: a file cannot make the note build more
// entries than its text has units. An entry that is not a finite number reads as -1.
StampColumn<double> toDoubles(const NumberArray &a, qsizetype limit)
{
    const qsizetype n = std::min(a.size(), limit);
    if (a.kind == NumberArray::Reals) {
        const bool allFinite =
            std::all_of(a.reals.cbegin(), a.reals.cbegin() + n, [](double d) { return std::isfinite(d); });
        if (allFinite)
            return StampColumn<double>::compacted(n == a.reals.size() ? a.reals : a.reals.first(n));
    }
    QList<double> out(n);
    for (qsizetype i = 0; i < n; ++i) {
        double d = -1.0;
        bool ok = true;
        switch (a.kind) {
        case NumberArray::Reals:
            d = a.reals.at(i);
            break;
        case NumberArray::Integers:
            d = double(a.integers.at(i));
            break;
        case NumberArray::Variants:
            d = a.variants.at(i).toDouble(&ok);
            break;
        case NumberArray::None:
            break;
        }
        out[i] = ok && std::isfinite(d) ? d : -1.0;
    }
    return StampColumn<double>::compacted(out);
}

StampColumn<int> toInts(const NumberArray &a, qsizetype limit)
{
    const qsizetype n = std::min(a.size(), limit);
    if (a.kind == NumberArray::Integers && n > 0) {
        // Integers within the int range convert to themselves: no variant per entry, and a column
        // of one value (a note without highlights is all 0) is never built entry by entry.
        const auto first = a.integers.cbegin();
        const auto stop = first + n;
        const auto fitsInt = [](qint64 v) { return v >= INT_MIN && v <= INT_MAX; };
        if (std::all_of(first, stop, fitsInt)) {
            if (std::all_of(first, stop, [&](qint64 v) { return v == *first; }))
                return StampColumn<int>(n, int(*first));
            QList<int> out(n);
            std::copy(first, stop, out.begin());
            return StampColumn<int>(out);
        }
    }
    QList<int> out(n);
    for (qsizetype i = 0; i < n; ++i) {
        // Converted as a variant converts them, so every form of the file reads alike.
        switch (a.kind) {
        case NumberArray::Reals:
            out[i] = QVariant(a.reals.at(i)).toInt();
            break;
        case NumberArray::Integers:
            out[i] = QVariant(a.integers.at(i)).toInt();
            break;
        case NumberArray::Variants:
            out[i] = a.variants.at(i).toInt();
            break;
        case NumberArray::None:
            break;
        }
    }
    return StampColumn<int>::compacted(out);
}

// A field of at most 15 digits with an optional leading '-', the form nearly every field has: its
// value, exact in a double (so the same as the general reading gives, -0 included); nullopt for
// any other field.
std::optional<double> plainWholeNumber(QStringView field)
{
    const bool negative = !field.isEmpty() && field.front() == u'-';
    const QStringView digits = negative ? field.sliced(1) : field;
    if (digits.isEmpty() || digits.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return negative ? -double(value) : double(value);
}

// "systemTimecodes" as written: "%.0f" values joined by ","; an empty field reads as -1. At most
// `limit` fields are read, one at a time, so that a string of commas costs no list of its fields.
StampColumn<double> parseSystemTimecodes(const QString &text, qsizetype limit)
{
    StampColumn<double> out;
    if (text.isEmpty())
        return out;
    // Room for the fields the text holds (a digit and a comma each, nearly always), at most one per
    // unit: one allocation of the column rather than growth by copies.
    out.reserve(std::min(limit, text.size() / 2 + 1));
    const QStringView view(text);
    qsizetype start = 0;
    while (out.size() < limit) {
        const qsizetype comma = view.indexOf(u',', start);
        const QStringView field = view.sliced(start, (comma < 0 ? view.size() : comma) - start);
        if (const std::optional<double> whole = plainWholeNumber(field)) {
            out.append(*whole);
        } else {
            bool ok = false;
            const double d = QLocale::c().toDouble(field.trimmed(), &ok);
            out.append(ok && std::isfinite(d) ? d : -1.0);
        }
        if (comma < 0)
            break;
        start = comma + 1;
    }
    return out;
}

// The universal records as the list holds them: by column where they fit, else as the
// dictionaries their representation()s give (the same document either way).
QVariant universalValue(const StampColumn<UniversalTimecode> &values)
{
    if (auto records = universalRecords(values))
        return QVariant::fromValue(std::move(*records));
    return variantList(values, [](const UniversalTimecode &tc) { return QVariant(tc.representation()); });
}

// The longest form the writer gives a real: 17 digits, a sign, a point and a three-digit exponent.
constexpr double kLongestReal = -2.2250738585072014e-308;

// Bytes `value` adds to a dictionary's document under `key` (with a few bytes of the dictionary's
// own markup, which keeps it a bound).
qint64 entryBytes(const QString &key, const QVariant &value)
{
    static const qint64 empty = PropertyList::toXml(QVariantMap()).size();
    return PropertyList::toXml(QVariantMap{{key, value}}).size() - empty;
}

// Values and keys of `value` as the reader counts them, and the longest string or data in it.
void countValues(const QVariant &value, qint64 &values, qint64 &longest)
{
    ++values;
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            ++values;
            longest = std::max<qint64>(longest, it.key().size());
            countValues(it.value(), values, longest);
        }
        break;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        for (const QVariant &item : value.toList())
            countValues(item, values, longest);
        break;
    case QMetaType::QString:
        longest = std::max<qint64>(longest, value.toString().size());
        break;
    case QMetaType::QByteArray:
        longest = std::max<qint64>(longest, value.toByteArray().size());
        break;
    default:
        if (value.metaType() == QMetaType::fromType<QList<double>>())
            values += value.value<QList<double>>().size();
        else if (value.metaType() == QMetaType::fromType<QList<qint64>>())
            values += value.value<QList<qint64>>().size();
        else if (value.metaType() == QMetaType::fromType<PropertyListRecords>())
            countValues(QVariant(value.value<PropertyListRecords>().toVariants()), --values, longest);
        break;
    }
}

} // namespace

// The stamp arrays of a read, as the reader gave them, until the text is known.
struct NoteRecord::Pending
{
    NumberArray charArray;
    NumberArray highlightArray;
    NumberArray systemArray;
    std::optional<PropertyListRecords> universalColumns;
    // An older web note keeps pane positions in "charTimecodes": that list stays in the record.
    bool oldWebPositions = false;
};

NoteRecord::NoteRecord()
    : m_writer(std::make_unique<NoteRecordWriter>(
          [](const NoteRecordWriter::Snapshot &snapshot, const QString &to) {
              QVariantMap values = snapshot.values;
              if (snapshot.richText) {
                  values.insert(QStringLiteral("RTFData"), RTFCodec::write(*snapshot.richText));
                  values.insert(QStringLiteral("fulltext"), snapshot.richText->plainText());
              }
              putStampsInto(values, snapshot.stamps, snapshot.universalMode);
              QString error;
              if (PropertyList::writeFile(to, values, &error, snapshot.limits, nullptr, true,
                                          PropertyList::KeyOrder::SmallValuesFirst))
                  return true;
              qCWarning(lcNote) << "property list not written in the background" << snapshot.path << error;
              return false;
          }))
{
}

NoteRecord::~NoteRecord() = default;

std::optional<PropertyListDictionary> NoteRecord::readFile(const QString &path)
{
    const QFileInfo info(path);
    const PropertyListLimits limits = g_limits;
    if (!info.isFile() || info.isSymLink() || info.size() > limits.maxBytes)
        return std::nullopt;
    // Read from the file's pages in place, a few at a time: a long note's list is not copied into
    // memory first. The reader's values own their data, so nothing refers to the pages once it is
    // done. The list lies in the note's own working folder, which nothing else shortens meanwhile.
    return PropertyList::readDictionaryWithNumberLists(path, nullptr, limits);
}

void NoteRecord::adopt(PropertyListDictionary loaded)
{
    // The per-character arrays are taken as the plain lists the reader gives; any other list of
    // numbers goes back into the dictionary as the variants a save writes again.
    Pending pending;
    NumberArray &charArray = pending.charArray;
    charArray = NumberArray::take(loaded, QStringLiteral("charTimecodes"));
    NumberArray &highlightArray = pending.highlightArray;
    highlightArray = NumberArray::take(loaded, QStringLiteral("highlighting"));
    NumberArray &systemArray = pending.systemArray;
    systemArray = NumberArray::take(loaded, QStringLiteral("systemTimecodes"));
    m_dict = std::move(loaded.values);
    for (auto it = loaded.reals.cbegin(); it != loaded.reals.cend(); ++it) {
        QVariantList list;
        list.reserve(it->size());
        for (double v : *it)
            list.append(v);
        m_dict.insert(it.key(), list);
    }
    for (auto it = loaded.integers.cbegin(); it != loaded.integers.cend(); ++it) {
        QVariantList list;
        list.reserve(it->size());
        for (qint64 v : *it)
            list.append(v);
        m_dict.insert(it.key(), list);
    }
    // The universal records come by column; the key stays (empty) in the dictionary, which tells
    // this kind of note from an older web note.
    std::optional<PropertyListRecords> &universalColumns = pending.universalColumns;
    if (auto it = loaded.records.find(QStringLiteral("universalTCs")); it != loaded.records.end()) {
        universalColumns = std::move(*it);
        loaded.records.erase(it);
        m_dict.insert(QStringLiteral("universalTCs"), QVariantList());
    }
    for (auto it = loaded.records.cbegin(); it != loaded.records.cend(); ++it)
        m_dict.insert(it.key(), it->toVariants());
    // The stamp keys stay in the dictionary (a save sets them again), without their values. Old
    // web notes keep pane positions in "charTimecodes", which the web kind converts after the
    // load from the list as read: for those (rare) notes the list is kept as variants.
    pending.oldWebPositions = m_dict.contains("webView") && !m_dict.contains("universalTCs");
    if (pending.oldWebPositions && charArray.kind == NumberArray::Reals)
        m_dict.insert(QStringLiteral("charTimecodes"),
                      QVariantList(charArray.reals.cbegin(), charArray.reals.cend()));
    else if (pending.oldWebPositions && charArray.kind == NumberArray::Integers)
        m_dict.insert(QStringLiteral("charTimecodes"),
                      QVariantList(charArray.integers.cbegin(), charArray.integers.cend()));
    else if (charArray.kind == NumberArray::Reals || charArray.kind == NumberArray::Integers)
        m_dict.insert(QStringLiteral("charTimecodes"), QVariantList());
    if (highlightArray.kind == NumberArray::Reals || highlightArray.kind == NumberArray::Integers)
        m_dict.insert(QStringLiteral("highlighting"), QVariantList());
    if (systemArray.kind == NumberArray::Reals || systemArray.kind == NumberArray::Integers)
        m_dict.insert(QStringLiteral("systemTimecodes"), QVariantList());
    m_pending = std::make_unique<Pending>(std::move(pending));
}

qsizetype NoteRecord::storedCharTimecodeCount() const
{
    return m_pending ? m_pending->charArray.size() : 0;
}

void NoteRecord::takeStamps(CharacterStamps &stamps, qsizetype units)
{
    if (!m_pending)
        return;
    NumberArray &charArray = m_pending->charArray;
    NumberArray &highlightArray = m_pending->highlightArray;
    std::optional<PropertyListRecords> &universalColumns = m_pending->universalColumns;
    const bool oldWebPositions = m_pending->oldWebPositions;
    const QVariantMap &d = m_dict;
    auto warnPastText = [units](const char *key, qsizetype entries) {
        if (entries > units)
            qCWarning(lcNote) << "ignoring the entries past the text of" << key << entries << "for" << units;
    };
    warnPastText("charTimecodes", charArray.size());
    warnPastText("highlighting", highlightArray.size());
    warnPastText("universalTCs",
                 universalColumns ? universalColumns->size() : d.value("universalTCs").toList().size());

    // Every save sets these keys again from the stamps and the text, so the lists read from the
    // file are let go as soon as they are converted, and the plain text once the text holds it:
    // the note never holds both forms of the larger ones for long.
    auto releaseLoaded = [this](const char *key) { releaseValue(key); };
    releaseLoaded("fulltext");
    if (universalColumns) {
        stamps.universalTCs = universalFromRecords(*universalColumns, units);
        universalColumns.reset();
        // Empty records tell a note without panes nothing; earlier versions stored one for every
        // character. Dropped, so that its saves stay as compact as its first.
        const StampColumn<UniversalTimecode> &read = stamps.universalTCs;
        if (!keepsUniversalRecords(stamps) && read.isUniform() && !read.isEmpty() &&
            (read.at(0) == MakeEmptyUniversalTimecode() || read.at(0) == UniversalTimecode()))
            stamps.universalTCs.clear();
    } else if (d.contains("universalTCs")) {
        const QVariantList universal = d.value("universalTCs").toList();
        releaseLoaded("universalTCs");
        const qsizetype n = std::min(universal.size(), units);
        stamps.universalTCs.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            UniversalTimecode tc;
            if (!tc.initWithRepresentation(universal.at(i).toMap()))
                tc = MakeEmptyUniversalTimecode();
            stamps.universalTCs.append(tc);
        }
    }

    stamps.charTimecodes = toDoubles(charArray, units);
    charArray = {};
    if (!oldWebPositions)
        releaseLoaded("charTimecodes");
    stamps.highlighting = toInts(highlightArray, units);
    highlightArray = {};
    releaseLoaded("highlighting");
}

void NoteRecord::takeSystemStamps(CharacterStamps &stamps, qsizetype units, double now)
{
    const std::unique_ptr<Pending> pending = std::move(m_pending);
    const QVariantMap &d = m_dict;
    const qsizetype count = stamps.charTimecodes.size();
    {
        const QVariant system = d.value("systemTimecodes");
        releaseValue("systemTimecodes");
        if (system.typeId() == QMetaType::QString)
            stamps.systemTimecodes = parseSystemTimecodes(system.toString(), units);
        else if (pending && pending->systemArray.present())
            stamps.systemTimecodes = toDoubles(pending->systemArray, units);
    }
    if (stamps.systemTimecodes.size() < count)
        stamps.systemTimecodes.insert(stamps.systemTimecodes.size(), count - stamps.systemTimecodes.size(),
                                      now);
    if (stamps.highlighting.size() < count)
        stamps.highlighting.insert(stamps.highlighting.size(), count - stamps.highlighting.size(), 0);
    // Only a note with panes stamps every character with a record; any other keeps those it read.
    if (keepsUniversalRecords(stamps) && stamps.universalTCs.size() < count)
        stamps.universalTCs.insert(stamps.universalTCs.size(), count - stamps.universalTCs.size(),
                                   MakeEmptyUniversalTimecode());
}

bool NoteRecord::keepsUniversalRecords(const CharacterStamps &stamps) const
{
    return stamps.universalMode || m_dict.contains(QStringLiteral("universalView")) ||
           m_dict.contains(QStringLiteral("webView"));
}

void NoteRecord::putStamps(const CharacterStamps &stamps, bool universalMode)
{
    putStampsInto(
        m_dict,
        StampSlice{stamps.charTimecodes, stamps.systemTimecodes, stamps.highlighting, stamps.universalTCs},
        universalMode);
}

void NoteRecord::putStampsInto(QVariantMap &d, const StampSlice &stamps, bool universalMode)
{
    // The stamp arrays are built into the dictionary only for a write and let go after it
    // (writeFile), so that a long note holds them once, and only while it saves.
    d["charTimecodes"] = QVariant::fromValue(numberList(stamps.charTimecodes, [](double t) { return t; }));
    {
        // Wall-clock stamps are whole seconds written from the double value.
        const StampColumn<double> &system = stamps.systemTimecodes;
        QString joined;
        joined.reserve(system.size() * 10);
        for (qsizetype i = 0; i < system.size(); ++i) {
            if (i)
                joined += ',';
            appendSeconds(joined, system.at(i));
        }
        d["systemTimecodes"] = joined;
    }
    d["highlighting"] = QVariant::fromValue(numberList(stamps.highlighting, [](int f) { return qint64(f); }));
    d["universalTCs"] = universalValue(stamps.universalTCs);
    if (universalMode) {
        d["charTimecodes"] = QVariant::fromValue(
            numberList(stamps.universalTCs, [](const UniversalTimecode &tc) { return tc.audiotimecode; }));
    }
}

qint64 NoteRecord::textBytes(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += c == '&' || c == '\r' ? 5 : c == '<' || c == '>' ? 4 : 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode()))
            bytes += 4, ++i;
        else
            bytes += 3;
    }
    return bytes;
}

NoteRecord::WrittenSize NoteRecord::writtenSizeAtMost(qsizetype textUnits, qint64 textBytes,
                                                      const CharacterStamps &stamps) const
{
    WrittenSize size;
    // Everything but the text and the stamps, as it stands, and the room for what a save sets.
    QVariantMap rest = m_dict;
    for (const char *key :
         {CharTimecodesKey, SystemTimecodesKey, HighlightingKey, UniversalTCsKey, "fulltext"})
        rest.remove(QLatin1String(key));
    size.bytes = PropertyList::toXml(rest).size() + SaveRoomBytes;
    countValues(rest, size.values, size.longestString);
    size.values += SaveRoomValues;

    size.bytes += entryBytes(QStringLiteral("fulltext"), QString()) + textBytes;
    size.values += 2;
    size.longestString = std::max<qint64>(size.longestString, textUnits);
    // The keys are strings too: the arrays' and, in the records, the longest field's.
    for (const char *key :
         {CharTimecodesKey, SystemTimecodesKey, HighlightingKey, UniversalTCsKey, "embeddedVideoTimecode"})
        size.longestString = std::max<qint64>(size.longestString, qint64(std::strlen(key)));

    // Each array as one entry written once and twice: what one more entry adds. An array of one
    // value gives its own entry; any other the longest entry it could hold.
    const StampColumn<double> &times = stamps.charTimecodes;
    const StampColumn<double> &system = stamps.systemTimecodes;
    const StampColumn<int> &flags = stamps.highlighting;
    const StampColumn<UniversalTimecode> &universal = stamps.universalTCs;
    const double timeEntry = times.isUniform() && !times.isEmpty() ? times.at(0) : kLongestReal;
    double systemEntry = 0;
    if (system.isUniform() && !system.isEmpty()) {
        systemEntry = system.at(0);
    } else {
        // "%.0f" of the largest magnitude, with a sign when any entry has one.
        double largest = 0;
        bool negative = false;
        for (qsizetype i = 0; i < system.size(); ++i) {
            const double v = system.at(i);
            largest = std::max(largest, std::fabs(v));
            negative = negative || std::signbit(v);
        }
        systemEntry = negative ? -largest : largest;
    }
    const int flagEntry = flags.isUniform() && !flags.isEmpty() ? flags.at(0) : INT_MIN;
    UniversalTimecode universalEntry = universal.isEmpty() ? MakeEmptyUniversalTimecode() : universal.at(0);
    if (!universal.isUniform()) {
        // In universal mode "charTimecodes" holds the records' recording times: one throughout, or
        // each as long as a real can be.
        const double first = universal.at(0).audiotimecode;
        for (qsizetype i = 1; i < universal.size(); ++i) {
            if (!sameStampEntry(universal.at(i).audiotimecode, first)) {
                universalEntry.setAudiotimecode(kLongestReal);
                break;
            }
        }
    }
    const auto slice = [&](qsizetype n) {
        return StampSlice{StampColumn<double>(n, timeEntry), StampColumn<double>(n, systemEntry),
                          StampColumn<int>(n, flagEntry), StampColumn<UniversalTimecode>(n, universalEntry)};
    };
    QVariantMap none, one, two;
    qint64 arrays[2] = {0, 0};
    for (const bool universalMode : {false, true}) {
        putStampsInto(none, slice(0), universalMode);
        putStampsInto(one, slice(1), universalMode);
        putStampsInto(two, slice(2), universalMode);
        const auto bytesOf = [&](const char *key, qsizetype entries) {
            const QString name = QLatin1String(key);
            if (entries == 0)
                return entryBytes(name, none.value(name));
            const qint64 first = entryBytes(name, one.value(name));
            return first + (entries - 1) * (entryBytes(name, two.value(name)) - first);
        };
        qint64 &bytes = arrays[universalMode];
        bytes += bytesOf(CharTimecodesKey, universalMode ? universal.size() : times.size());
        bytes += bytesOf(SystemTimecodesKey, system.size());
        bytes += bytesOf(HighlightingKey, flags.size());
    }
    size.bytes += std::max(arrays[0], arrays[1]);
    size.values += 2 + std::max(times.size(), universal.size()) + 2 + 2 + flags.size();
    // The wall-clock string: each entry's digits and a comma between.
    const qsizetype systemDigits = QString::asprintf("%.0f", systemEntry).size();
    size.longestString = std::max<qint64>(size.longestString, system.size() * (systemDigits + 1) - 1);

    // The universal records: one of them throughout is measured as above, others by writing them,
    // a part at a time.
    const auto fieldsOf = [](const UniversalTimecode &tc) {
        return qint64(std::popcount(unsigned(tc.fields)) + tc.otherKeys.size());
    };
    const QString universalKey = QLatin1String(UniversalTCsKey);
    size.values += 2;
    if (universal.isUniform()) {
        const qint64 first =
            entryBytes(universalKey, universalValue(StampColumn<UniversalTimecode>(1, universalEntry)));
        const qint64 second =
            entryBytes(universalKey, universalValue(StampColumn<UniversalTimecode>(2, universalEntry)));
        size.bytes += universal.isEmpty() ? entryBytes(universalKey, QVariantList())
                                          : first + (universal.size() - 1) * (second - first);
        size.values += universal.size() * (1 + 2 * fieldsOf(universalEntry));
        for (auto it = universalEntry.otherKeys.cbegin(); it != universalEntry.otherKeys.cend(); ++it)
            size.longestString = std::max<qint64>(size.longestString, it.key().size());
    } else {
        constexpr qsizetype kPart = 65536;
        for (qsizetype at = 0; at < universal.size(); at += kPart) {
            const StampColumn<UniversalTimecode> part = universal.mid(at, kPart);
            size.bytes += entryBytes(universalKey, universalValue(part));
            for (const UniversalTimecode &tc : part) {
                size.values += 1 + 2 * fieldsOf(tc);
                for (auto it = tc.otherKeys.cbegin(); it != tc.otherKeys.cend(); ++it)
                    countValues(it.value(), --size.values, size.longestString);
            }
        }
    }
    return size;
}

bool NoteRecord::withinLimits(const WrittenSize &size)
{
    return size.bytes <= g_limits.maxBytes && size.values <= g_limits.maxValues &&
           size.longestString <= g_limits.maxStringLength;
}

const PropertyListLimits &NoteRecord::limits()
{
    return g_limits;
}

void NoteRecord::setLimits(const PropertyListLimits &limits)
{
    g_limits = limits;
}

bool NoteRecord::writeFile(const QString &path, QString *errorText, bool *beyondLimits, bool syncToDisk)
{
    // Written, the stamp arrays (several times the size of the stamps in memory) are let go.
    auto releaseStampArrays = [this] {
        for (const char *key : {CharTimecodesKey, SystemTimecodesKey, HighlightingKey, UniversalTCsKey})
            releaseValue(key);
    };
    // Small values first: a subject's listing reads a note's title and dates from the start of
    // its list and stops there.
    const bool written = m_writer->writeNow([&] {
        return PropertyList::writeFile(path, m_dict, errorText, g_limits, beyondLimits, syncToDisk,
                                       PropertyList::KeyOrder::SmallValuesFirst);
    });
    releaseStampArrays();
    return written;
}

void NoteRecord::writeFileInBackground(const QString &path, const CharacterStamps &stamps, bool universalMode,
                                       std::optional<RichTextSnapshot> richText)
{
    // The stamp arrays this list holds between writes are empty: the worker builds them from the
    // stamps' copies, and the RTF from the text's.
    m_writer->writeInBackground(NoteRecordWriter::Snapshot{
        path, m_dict,
        StampSlice{stamps.charTimecodes, stamps.systemTimecodes, stamps.highlighting, stamps.universalTCs},
        universalMode, g_limits, std::move(richText)});
}

void NoteRecord::finishBackgroundWrites()
{
    m_writer->finish();
}

void NoteRecord::releaseValue(const char *key)
{
    if (m_dict.contains(key))
        m_dict.insert(key, QVariant(m_dict.value(key).metaType()));
}
