#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

// What the readers accept at most. Anything beyond is refused with the reason, so that no file can
// make a reader take memory out of proportion to what a real note holds.
struct PropertyListLimits
{
    qint64 maxBytes = 256ll * 1024 * 1024;       // the whole document
    int maxDepth = 512;                          // containers inside containers
    qint64 maxValues = 32'000'000;               // values and keys, all counted
    qint64 maxStringLength = 64ll * 1024 * 1024; // UTF-16 units of one string or key, bytes of one data
};

// An array of small dictionaries of numbers, one per character of a note, held by column so that
// a million entries cost no map and no variant each. Entry i carries key k when bit k of
// `present[i]` is set; its value is then `columns[k].reals[i]` or `.integers[i]` (an absent entry
// holds 0 there, so every column has one slot per entry). Each key's values are all <real> or all
// <integer>. Written (as a QVariant) exactly like the list of dictionaries toVariants() gives.
//
// Entries that are all alike (a note's records mostly are) are held once: while `alike` is above
// 0 there are that many entries, each with the keys of `alikePresent` and each column's alike
// value (0 for a key it lacks), and `present` and the columns' lists are empty. Entries are alike
// when they have the same keys with the same values, reals bit for bit. Read entries through
// presentAt(), realAt() and integerAt(), which answer for either form.
struct PropertyListRecords
{
    static constexpr int kMaxKeys = 8;
    struct Column
    {
        QString key;
        bool integer = false;
        QList<double> reals;
        QList<qint64> integers;
        double alikeReal = 0;
        qint64 alikeInteger = 0;
    };
    QList<Column> columns; // at most kMaxKeys, in the order the keys were first seen
    QList<quint8> present;
    qsizetype alike = 0;
    quint8 alikePresent = 0;

    qsizetype size() const { return alike ? alike : present.size(); }
    quint8 presentAt(qsizetype i) const { return alike ? alikePresent : present.at(i); }
    double realAt(qsizetype column, qsizetype i) const
    {
        const Column &c = columns.at(column);
        return alike ? c.alikeReal : c.reals.at(i);
    }
    qint64 integerAt(qsizetype column, qsizetype i) const
    {
        const Column &c = columns.at(column);
        return alike ? c.alikeInteger : c.integers.at(i);
    }
    // The index of the column of `key`, made (with a slot per entry) when it is new; -1 when the
    // key is new and there is no room for another column, or when its values are of the other kind.
    int columnOf(const QString &key, bool integer);
    // Entries held once are spread into the lists, an entry per slot.
    void spreadOut();
    // Appends an entry of no keys (the entries are spread out first).
    void appendEntry();
    QVariantList toVariants() const;
};
Q_DECLARE_METATYPE(PropertyListRecords)

// A dictionary read with its arrays of numbers as plain lists, for a note's per-character arrays:
// a top-level array of only <real> is in `reals`, one of only <integer> in `integers` (an integer
// beyond the qint64 range makes it a variant list), one of only dictionaries whose values are
// numbers, one kind per key and at most PropertyListRecords::kMaxKeys keys in all, in `records`;
// every other key, empty and mixed arrays included, is in `values` as fromXml would give it. Each
// key is in exactly one of the four.
struct PropertyListDictionary
{
    QVariantMap values;
    QHash<QString, QList<double>> reals;
    QHash<QString, QList<qint64>> integers;
    QHash<QString, PropertyListRecords> records;
};

// XML property lists to and from QVariant. Values map as: dict <-> QVariantMap, array <->
// QVariantList, string <-> QString, integer <-> qint64 (any integral QVariant on write), real <->
// double (float on write too), true/false <-> bool, date <-> QDateTime (UTC), data <-> QByteArray.
// Integer and real stay apart on a round trip. Other registered containers (QStringList,
// QVariantHash, QList<QVariantMap>, ...) are written as arrays and dicts; QList<double>,
// QList<qint64> and PropertyListRecords go out without a variant per entry. Dates keep whole seconds. An
// integer above the qint64 range reads back as quint64. Stateless; callable from any thread.
class PropertyList
{
public:
    // The document in the usual layout: XML declaration, DOCTYPE, <plist version="1.0">, tabs.
    // Empty on a value that has no property-list form (the reason in errorText).
    static QByteArray toXml(const QVariant &root, QString *errorText = nullptr);
    // nullopt on anything that is not a well-formed XML property list within the limits; never
    // expands entities.
    static std::optional<QVariant> fromXml(const QByteArray &xml, QString *errorText = nullptr,
                                           const PropertyListLimits &limits = {});

    // fromXml, except that the root must be a dictionary whose number arrays come as plain lists,
    // without a variant per entry.
    static std::optional<PropertyListDictionary> dictionaryFromXml(const QByteArray &xml,
                                                                   QString *errorText = nullptr,
                                                                   const PropertyListLimits &limits = {});
    // For a reader after a few small keys of a large dictionary (a note's title and dates beside its
    // per-character arrays): the root must be a dictionary, and of its keys only those in `keep` are
    // decoded, with the values fromXml gives. The values of the other keys are passed over by a
    // search for the tag that closes each, and count as one value each: one that never closes is
    // refused, but a fault inside (tags of other names that do not nest, a <real> that is no
    // number, a character XML does not allow) goes unnoticed. Where the dictionary names the keys
    // still to come (KeyOrder::SmallValuesFirst) and none of them is in `keep`, reading ends there,
    // and nothing after it is looked at.
    static std::optional<QVariantMap> dictionaryFromXmlKeeping(const QByteArray &xml,
                                                               const QSet<QString> &keep,
                                                               QString *errorText = nullptr,
                                                               const PropertyListLimits &limits = {});
    // dictionaryFromXmlKeeping over the first bytes of a longer document: the keys in `keep` when
    // those bytes reach the point where the dictionary names the keys still to come and none of them
    // is in `keep`; nullopt otherwise (no log line), and the caller reads the whole document.
    static std::optional<QVariantMap> dictionaryHeadKeeping(const QByteArray &head, const QSet<QString> &keep,
                                                            const PropertyListLimits &limits = {});

    // The order of a root dictionary's keys in a written file. Sorted: by key, as everywhere else.
    // SmallValuesFirst: its numbers, dates, booleans and short strings first, by key, then a comment
    // that names the keys still to come, then their values (arrays, dictionaries, data, long
    // strings), by key; a reader after a few small keys can stop at the comment
    // (dictionaryHeadKeeping). Any XML reader passes the comment over, and the values are the
    // same either way. Where a later key cannot be named in a comment, the file is sorted.
    enum class KeyOrder
    {
        Sorted,
        SmallValuesFirst
    };
    // Atomic write (QSaveFile): on failure the old file is left as it was. A document that a
    // reader under `limits` would refuse is not written (never a file that cannot be read back);
    // `beyondLimits` then tells that from other failures. Without `syncToDisk` the file is still
    // replaced whole but not synced: for a scratch copy that a synced write of its own covers.
    static bool writeFile(const QString &path, const QVariant &root, QString *errorText = nullptr,
                          const PropertyListLimits &limits = {}, bool *beyondLimits = nullptr,
                          bool syncToDisk = true, KeyOrder order = KeyOrder::Sorted);
    // A file larger than the limits allow is refused before it is read.
    static std::optional<QVariant> readFile(const QString &path, QString *errorText = nullptr,
                                            const PropertyListLimits &limits = {});
    // readFile, then a check that the root is a dictionary.
    static std::optional<QVariantMap> readDictionary(const QString &path, QString *errorText = nullptr,
                                                     const PropertyListLimits &limits = {});

    // readFile with dictionaryFromXml. The file is read through a mapping of its pages, so it must
    // not be shortened while it is read (a note's own working folder).
    static std::optional<PropertyListDictionary>
    readDictionaryWithNumberLists(const QString &path, QString *errorText = nullptr,
                                  const PropertyListLimits &limits = {});
    // The same for the `length` bytes from `offset` of the file (a member of an archive); -1 reads
    // to the file's end.
    static std::optional<PropertyListDictionary> readDictionaryWithNumberLists(const QString &path, qint64 offset,
                                                                               qint64 length, QString *errorText,
                                                                               const PropertyListLimits &limits);

    // Seconds since 2001-01-01 00:00:00 UTC, the reference date of stored times.
    static double secondsSinceReferenceDate(const QDateTime &date);
    static QDateTime dateFromSecondsSinceReferenceDate(double seconds);
    static double nowSinceReferenceDate();
};
