// Property lists: the byte reader the application uses against the token reader that judges it.
// Both must give the same value or both refuse, the typed dictionary entry and the one that keeps
// a few keys must agree with them, and what parsed is written back. The typed entry reads once more
// with its long arrays cut into chunks of a few entries, read side by side: it must read the same.
#include "FuzzSupport.h"
#include "PropertyList.h"
#include "PropertyListRules.h"
#include "PropertyListTokenReader.h"

#include <QDateTime>
#include <QSet>
#include <cmath>
#include <cstdio>
#include <cstdlib>

TQ_FUZZ_INITIALISE

namespace {

// QVariant's operator== takes 1 and 1.0 for equal and NaN for unequal to itself; readers must not.
bool same(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap &x = *static_cast<const QVariantMap *>(a.constData());
        const QVariantMap &y = *static_cast<const QVariantMap *>(b.constData());
        if (x.size() != y.size())
            return false;
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (i.key() != j.key() || !same(i.value(), j.value()))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList &x = *static_cast<const QVariantList *>(a.constData());
        const QVariantList &y = *static_cast<const QVariantList *>(b.constData());
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    default:
        return a == b;
    }
}

QVariant flattened(const PropertyListDictionary &typed)
{
    QVariantMap map = typed.values;
    for (auto it = typed.reals.cbegin(); it != typed.reals.cend(); ++it) {
        if (map.contains(it.key()))
            return {};
        QVariantList list;
        for (const double value : it.value())
            list.append(value);
        map.insert(it.key(), list);
    }
    for (auto it = typed.integers.cbegin(); it != typed.integers.cend(); ++it) {
        if (map.contains(it.key()))
            return {};
        QVariantList list;
        for (const qint64 value : it.value())
            list.append(value);
        map.insert(it.key(), list);
    }
    for (auto it = typed.records.cbegin(); it != typed.records.cend(); ++it) {
        if (map.contains(it.key()))
            return {};
        map.insert(it.key(), it.value().toVariants());
    }
    return map;
}

[[noreturn]] void disagree(const char *what, const QString &fast, const QString &judge)
{
    std::fprintf(stderr, "property list readers disagree: %s\n  byte reader: %s\n  token reader: %s\n", what,
                 qPrintable(fast), qPrintable(judge));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char *>(data), qsizetype(size));
    QString fastError, judgeError, typedError;
    const std::optional<QVariant> value = PropertyList::fromXml(xml, &fastError);
    const std::optional<QVariant> judged = PropertyListTokenReader::fromXml(xml, &judgeError);
    if (value.has_value() != judged.has_value())
        disagree(value ? "only the byte reader reads it" : "only the token reader reads it", fastError,
                 judgeError);
    if (value && !same(*value, *judged))
        disagree("different values", {}, {});
    if (!value && fastError.isEmpty())
        disagree("refused without a reason", fastError, judgeError);
    const auto typed = PropertyList::dictionaryFromXml(xml, &typedError);
    const bool isMap = judged && judged->typeId() == QMetaType::QVariantMap;
    if (typed.has_value() != isMap)
        disagree("the typed entry differs", typedError, judgeError);
    if (typed && !same(flattened(*typed), *judged))
        disagree("the typed entry gives another value", {}, {});
    {
        const PropertyListRules::Chunking serial = PropertyListRules::chunking();
        PropertyListRules::setChunking({64, 3, 0});
        QString chunkedError;
        const auto chunked = PropertyList::dictionaryFromXml(xml, &chunkedError);
        PropertyListRules::setChunking(serial);
        if (chunked.has_value() != typed.has_value() || chunkedError != typedError)
            disagree("the chunked reading fails otherwise", chunkedError, typedError);
        if (chunked && !same(flattened(*chunked), flattened(*typed)))
            disagree("the chunked reading gives another value", {}, {});
    }
    // The entry that keeps a few keys walks over the others checking only their markup: on a
    // dictionary the judge reads it gives the kept keys the judge's values (every other key is kept);
    // on anything else it must only come back. A comment naming the keys still to come is taken at
    // its word, so a document that holds one may give fewer keys.
    QSet<QString> keep{QStringLiteral("title")};
    QVariantMap expected;
    if (isMap) {
        keep.clear();
        const QVariantMap whole = judged->toMap();
        bool take = true;
        for (auto it = whole.cbegin(); it != whole.cend(); ++it, take = !take) {
            if (take) {
                keep.insert(it.key());
                expected.insert(it.key(), it.value());
            }
        }
    }
    QString keptError;
    const auto kept = PropertyList::dictionaryFromXmlKeeping(xml, keep, &keptError);
    if (isMap && !kept)
        disagree("the keeping entry refuses a dictionary", keptError, {});
    const bool namesLaterKeys = xml.contains(QByteArray::fromRawData(
        PropertyListRules::kKeysBelowComment.data(), qsizetype(PropertyListRules::kKeysBelowComment.size())));
    if (isMap && !namesLaterKeys && !same(QVariant(*kept), QVariant(expected)))
        disagree("the keeping entry gives other values", {}, {});
    if (value)
        (void)PropertyList::toXml(*value);
    return 0;
}
