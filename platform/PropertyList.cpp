#include "PropertyList.h"

#include "PlatformLog.h"
#include "PropertyListRules.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <sys/mman.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace PropertyListRules;

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceDateMSecs = 978307200000LL;

// Deeper documents are refused rather than parsed recursively without bound.
constexpr int kMaxDepth = 512;

} // namespace

namespace PropertyListRules {

QString tooManyValues(const PropertyListLimits &limits)
{
    return QStringLiteral("more than %1 values").arg(limits.maxValues);
}

QString tooLongString(const PropertyListLimits &limits)
{
    return QStringLiteral("a string or data value longer than %1").arg(limits.maxStringLength);
}

QString tooLarge(qint64 bytes, const PropertyListLimits &limits)
{
    return QStringLiteral("%1 bytes is more than the %2 bytes a property list may have")
        .arg(bytes)
        .arg(limits.maxBytes);
}

} // namespace PropertyListRules

namespace {

// Base64 characters per line inside <data>; a multiple of 4 so each line decodes on its own.
constexpr int kDataLineLength = 68;

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n";

// XML 1.0 Char production: what a document may hold at all, escaped or not.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Shortest text that reads back as the same double, independent of the C and Qt locales.
QByteArray realText(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("+infinity") : QByteArrayLiteral("-infinity");
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

[[maybe_unused]] QByteArray realText(float value)
{
    if (std::isnan(value) || std::isinf(value))
        return realText(double(value));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

// The text of a <real>, already trimmed: decimal or exponent form with an optional sign, or nan,
// inf and infinity in any case.
std::optional<double> realFromText(std::string_view text)
{
    if (text.size() <= 9 && !text.empty() && !(text.back() >= '0' && text.back() <= '9')) {
        const QByteArray lower = QByteArray(text.data(), qsizetype(text.size())).toLower();
        if (lower == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
            return std::numeric_limits<double>::infinity();
        if (lower == "-inf" || lower == "-infinity")
            return -std::numeric_limits<double>::infinity();
    }
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// Where a value sits in the document, for error texts: "/key[2]/inner", or "the root"; long
// paths keep their end.
QString place(const QString &where)
{
    if (where.isEmpty())
        return QStringLiteral("the root");
    return where.size() > 120 ? QStringLiteral("...") + where.right(120) : where;
}

// Where a value sits, kept as a chain on the stack so that the path text is only built for an
// error message: "/key[2]/inner".
struct Where
{
    const Where *parent = nullptr;
    const QString *key = nullptr; // a dictionary key, or null for an array index
    qsizetype index = 0;

    QString text() const
    {
        QString result = parent ? parent->text() : QString();
        if (key)
            return result + QLatin1Char('/') + *key;
        if (!parent)
            return result;
        return result + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
    }
};

// Growing output for the writer. Appends are inline; growth goes through QByteArray's realloc,
// which moves large buffers by remapping pages instead of copying them, and the result is handed
// over without a final copy. With a sink it passes the text on in pieces instead, so writing a
// file never holds the whole document.
class Output
{
public:
    explicit Output(QIODevice *sink = nullptr) : m_sink(sink) {}

    // Hands what is buffered to the sink; false once any write to it has failed.
    bool flush()
    {
        if (m_sink && m_used > 0) {
            if (m_sinkOk && m_sink->write(m_data.constData(), m_used) != m_used)
                m_sinkOk = false;
            m_handedOver += m_used;
            m_used = 0;
        }
        return m_sinkOk;
    }
    // Bytes of the document so far, handed over or buffered.
    qint64 size() const { return m_handedOver + m_used; }

    void append(const char *data, size_t size)
    {
        char *to = grow(size);
        std::memcpy(to, data, size);
    }
    void append(size_t count, char c)
    {
        char *to = grow(count);
        std::memset(to, c, count);
    }
    Output &operator+=(std::string_view text)
    {
        append(text.data(), text.size());
        return *this;
    }
    Output &operator+=(char c)
    {
        *grow(1) = c;
        return *this;
    }

    QByteArray take()
    {
        m_data.resize(m_used);
        m_data.squeeze();
        m_used = 0;
        return std::move(m_data);
    }

private:
    char *grow(size_t size)
    {
        if (m_sink && m_used >= kSinkPiece)
            flush();
        const qsizetype needed = m_used + qsizetype(size);
        if (needed > m_data.size())
            m_data.resize(std::max(needed, m_data.size() * 2 + 4096));
        char *to = m_data.data() + m_used;
        m_used = needed;
        return to;
    }

    static constexpr qsizetype kSinkPiece = 1 << 20;

    QIODevice *m_sink = nullptr;
    bool m_sinkOk = true;
    QByteArray m_data;
    qsizetype m_used = 0;
    qint64 m_handedOver = 0;
};

class Writer
{
public:
    // With `limits`, the document is refused as soon as it goes beyond what a reader under them
    // accepts (beyondLimits is then set).
    explicit Writer(QIODevice *sink = nullptr, const PropertyListLimits *limits = nullptr)
        : out(sink), m_limits(limits)
    {
    }

    Output out;
    QString error;
    bool beyondLimits = false;

    bool writeValue(const QVariant &value, int depth, const Where &where)
    {
        // The root sits at depth 0 here and at depth 1 in the reader; refuse what could not be read back.
        if (depth >= kMaxDepth) {
            error =
                QStringLiteral("nesting deeper than %1 levels at %2").arg(kMaxDepth).arg(place(where.text()));
            return false;
        }
        if (!countValues(1, depth + 1, where))
            return false;
        switch (value.typeId()) {
        case QMetaType::QVariantMap:
            return writeDict(*static_cast<const QVariantMap *>(value.constData()), depth, where);
        case QMetaType::QVariantHash: {
            const QVariantHash &hash = *static_cast<const QVariantHash *>(value.constData());
            QVariantMap sorted;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                sorted.insert(it.key(), it.value());
            return writeDict(sorted, depth, where);
        }
        case QMetaType::QVariantList:
            return writeArray(*static_cast<const QVariantList *>(value.constData()), depth, where);
        case QMetaType::QStringList:
            return writeArray(value.toList(), depth, where);
        case QMetaType::QString:
            return writeText("string", *static_cast<const QString *>(value.constData()), depth, where);
        case QMetaType::Bool:
            indent(depth);
            out += value.toBool() ? "<true/>\n" : "<false/>\n";
            return true;
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
            writeNumber("integer", value.toLongLong(), depth);
            return true;
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            writeNumber("integer", value.toULongLong(), depth);
            return true;
        case QMetaType::Double:
            writeReal(*static_cast<const double *>(value.constData()), depth);
            return true;
        case QMetaType::Float:
            writeReal(*static_cast<const float *>(value.constData()), depth);
            return true;
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid()) {
                error = QStringLiteral("invalid date at %1").arg(place(where.text()));
                return false;
            }
            indent(depth);
            out += "<date>";
            out += QLocale::c()
                       .toString(date.toUTC(), QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                       .toLatin1()
                       .toStdString();
            out += "Z</date>\n";
            return true;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            if (m_limits && bytes.size() > m_limits->maxStringLength)
                return refuse(tooLongString(*m_limits), where);
            const QByteArray encoded = bytes.toBase64();
            indent(depth);
            out += "<data>\n";
            for (qsizetype pos = 0; pos < encoded.size(); pos += kDataLineLength) {
                indent(depth);
                out.append(encoded.constData() + pos,
                           size_t(std::min<qsizetype>(kDataLineLength, encoded.size() - pos)));
                out += '\n';
            }
            indent(depth);
            out += "</data>\n";
            return true;
        }
        default:
            if (value.metaType() == QMetaType::fromType<PropertyListRecords>())
                return writeRecords(*static_cast<const PropertyListRecords *>(value.constData()), depth,
                                    where);
            if (value.metaType() == QMetaType::fromType<QList<double>>())
                return writeNumbers(*static_cast<const QList<double> *>(value.constData()), depth, where);
            if (value.metaType() == QMetaType::fromType<QList<qint64>>())
                return writeNumbers(*static_cast<const QList<qint64> *>(value.constData()), depth, where);
            // Other registered containers (QList<QVariantMap>, QList<int>, QHash<QString, int>...)
            // are written through their generic views.
            if (value.canConvert<QVariantMap>())
                return writeValue(QVariant(value.value<QVariantMap>()), depth, where);
            if (value.canConvert<QVariantList>())
                return writeValue(QVariant(value.value<QVariantList>()), depth, where);
            error = QStringLiteral("value of type %1 has no property-list form at %2")
                        .arg(QString::fromLatin1(value.isValid() ? value.typeName() : "invalid"),
                             place(where.text()));
            return false;
        }
    }

private:
    void indent(int depth) { out.append(size_t(depth), '\t'); }

    bool refuse(const QString &reason, const Where &where)
    {
        error = QStringLiteral("%1 at %2, more than its reader accepts").arg(reason, place(where.text()));
        beyondLimits = true;
        return false;
    }
    // Counts `count` values or keys, the deepest at the reader's `readerDepth`, against the limits,
    // and checks the document's size so far; false once beyond them.
    bool countValues(qint64 count, int readerDepth, const Where &where)
    {
        if (!m_limits)
            return true;
        m_values += count;
        if (m_values > m_limits->maxValues)
            return refuse(tooManyValues(*m_limits), where);
        if (readerDepth > m_limits->maxDepth)
            return refuse(QStringLiteral("nesting deeper than %1 levels").arg(m_limits->maxDepth), where);
        if (out.size() > m_limits->maxBytes)
            return refuse(QStringLiteral("a document larger than %1 bytes").arg(m_limits->maxBytes), where);
        return true;
    }
    // The size so far, checked every so many entries of a long run.
    bool sizeWithinLimits(const Where &where)
    {
        if (m_limits && out.size() > m_limits->maxBytes)
            return refuse(QStringLiteral("a document larger than %1 bytes").arg(m_limits->maxBytes), where);
        return true;
    }
    static constexpr qsizetype kSizeCheckEvery = 4096;

    template <typename T> void writeNumber(const char *tag, T value, int depth)
    {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        writeSimple(tag, std::string_view(buffer, size_t(result.ptr - buffer)), depth);
    }

    template <typename T> void writeReal(T value, int depth)
    {
        if (std::isnan(value) || std::isinf(value)) {
            writeSimple("real", realText(double(value)).toStdString(), depth);
            return;
        }
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        writeSimple("real", std::string_view(buffer, size_t(result.ptr - buffer)), depth);
    }

    void writeSimple(const char *tag, std::string_view text, int depth)
    {
        indent(depth);
        out += '<';
        out += tag;
        out += '>';
        out += text;
        out += "</";
        out += tag;
        out += ">\n";
    }

    bool writeArray(const QVariantList &list, int depth, const Where &where)
    {
        // Its items are counted as they are written.
        if (list.isEmpty()) {
            indent(depth);
            out += "<array/>\n";
            return true;
        }
        indent(depth);
        out += "<array>\n";
        Where item{&where, nullptr, 0};
        for (qsizetype i = 0; i < list.size(); ++i) {
            item.index = i;
            if (!writeValue(list.at(i), depth + 1, item))
                return false;
        }
        indent(depth);
        out += "</array>\n";
        return true;
    }

    // A plain list of numbers, as the list of their variants would be written.
    template <typename T> bool writeNumbers(const QList<T> &list, int depth, const Where &where)
    {
        if (!list.isEmpty() && !countValues(list.size(), depth + 2, where))
            return false;
        indent(depth);
        if (list.isEmpty()) {
            out += "<array/>\n";
            return true;
        }
        out += "<array>\n";
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i % kSizeCheckEvery == 0 && !sizeWithinLimits(where))
                return false;
            if constexpr (std::is_floating_point_v<T>)
                writeReal(list.at(i), depth + 1);
            else
                writeNumber("integer", list.at(i), depth + 1);
        }
        indent(depth);
        out += "</array>\n";
        return true;
    }

    // Records go out as the list of dictionaries they stand for: keys in a QVariantMap's order,
    // each key's line made once.
    bool writeRecords(const PropertyListRecords &records, int depth, const Where &where)
    {
        if (depth + 2 >= kMaxDepth) {
            error =
                QStringLiteral("nesting deeper than %1 levels at %2").arg(kMaxDepth).arg(place(where.text()));
            return false;
        }
        const qsizetype entries = records.size();
        const qsizetype columns = std::min<qsizetype>(records.columns.size(), PropertyListRecords::kMaxKeys);
        std::vector<int> order;
        std::vector<QByteArray> keyLines;
        Where item{&where, nullptr, 0};
        for (int k = 0; k < columns; ++k) {
            const PropertyListRecords::Column &column = records.columns.at(k);
            if (!records.alike && (column.integer ? column.integers.size() : column.reals.size()) < entries) {
                error = QStringLiteral("records column %1 is shorter than its %2 entries at %3")
                            .arg(column.key)
                            .arg(entries)
                            .arg(place(where.text()));
                return false;
            }
            Writer line;
            const Where path{&item, &column.key, 0};
            if (!line.writeText("key", column.key, depth + 2, path)) {
                error = line.error;
                return false;
            }
            order.push_back(k);
            keyLines.push_back(line.out.take());
        }
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return records.columns.at(a).key < records.columns.at(b).key; });
        indent(depth);
        if (entries == 0) {
            out += "<array/>\n";
            return true;
        }
        out += "<array>\n";
        const quint8 known = quint8((1u << columns) - 1);
        for (qsizetype i = 0; i < entries; ++i) {
            const quint8 present = records.presentAt(i) & known;
            // The entry's dictionary, and a key and a value for each of its keys.
            if (!countValues(1 + 2 * qint64(std::popcount(unsigned(present))), depth + 3, where))
                return false;
            indent(depth + 1);
            if (!present) {
                out += "<dict/>\n";
                continue;
            }
            out += "<dict>\n";
            for (const int k : order) {
                if (!(present & (1u << k)))
                    continue;
                const QByteArray &line = keyLines[size_t(k)];
                out.append(line.constData(), size_t(line.size()));
                if (records.columns.at(k).integer)
                    writeNumber("integer", records.integerAt(k, i), depth + 2);
                else
                    writeReal(records.realAt(k, i), depth + 2);
            }
            indent(depth + 1);
            out += "</dict>\n";
        }
        indent(depth);
        out += "</array>\n";
        return true;
    }

    bool writeDict(const QVariantMap &map, int depth, const Where &where)
    {
        if (map.isEmpty()) {
            indent(depth);
            out += "<dict/>\n";
            return true;
        }
        indent(depth);
        out += "<dict>\n";
        // QMap iterates in key order, so the output is sorted by key.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const Where path{&where, &it.key(), 0};
            if (!countValues(1, depth + 2, path) || !writeText("key", it.key(), depth + 1, path) ||
                !writeValue(it.value(), depth + 1, path))
                return false;
        }
        indent(depth);
        out += "</dict>\n";
        return true;
    }

    bool writeText(const char *tag, const QString &text, int depth, const Where &where)
    {
        if (m_limits && text.size() > m_limits->maxStringLength)
            return refuse(tooLongString(*m_limits), where);
        indent(depth);
        out += '<';
        out += tag;
        out += '>';
        // Plain ASCII, the usual case for keys, goes straight out; anything else is escaped and
        // checked character by character.
        const auto *chars = reinterpret_cast<const char16_t *>(text.utf16());
        const qsizetype size = text.size();
        bool plain = true;
        for (qsizetype i = 0; i < size && plain; ++i) {
            const char16_t c = chars[i];
            plain = c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>';
        }
        if (plain) {
            for (qsizetype i = 0; i < size; ++i)
                out += char(chars[i]);
        } else if (!writeEscaped(text, where)) {
            return false;
        }
        out += "</";
        out += tag;
        out += ">\n";
        return true;
    }

    bool writeEscaped(const QString &text, const Where &where)
    {
        QString escaped;
        escaped.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            char32_t code = c.unicode();
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                escaped += c;
                escaped += text.at(++i);
                continue;
            }
            if (c.isSurrogate() || !isXmlChar(code)) {
                error = QStringLiteral("character U+%1 cannot be stored in a property list at %2")
                            .arg(uint(code), 4, 16, QLatin1Char('0'))
                            .arg(place(where.text()));
                return false;
            }
            switch (code) {
            case '&':
                escaped += QLatin1String("&amp;");
                break;
            case '<':
                escaped += QLatin1String("&lt;");
                break;
            case '>':
                escaped += QLatin1String("&gt;");
                break;
            case '\r':
                // A raw CR would be read back as LF by any XML parser.
                escaped += QLatin1String("&#13;");
                break;
            default:
                escaped += c;
            }
        }
        const QByteArray utf8 = escaped.toUtf8();
        out.append(utf8.constData(), size_t(utf8.size()));
        return true;
    }

    const PropertyListLimits *m_limits = nullptr;
    qint64 m_values = 0; // values and keys written, counted as the reader counts them
};

} // namespace

namespace PropertyListRules {

// The text of a <date>, trimmed; nullopt when it is no date.
std::optional<QVariant> dateFromText(const QString &text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // A date without a zone is taken as UTC, as written.
    if (date.timeSpec() == Qt::LocalTime)
        date.setTimeZone(QTimeZone::utc());
    return QVariant(date.toUTC());
}

// The text of a <data>: base64 with any white space; nullopt when it is not.
std::optional<QVariant> dataFromText(const QString &text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            compact += char(c.unicode() < 0x80 ? c.unicode() : '!');
    }
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return QVariant(*decoded);
}

// Messages and number rules shared by both readers, so that they agree on every document.
QString notAnInteger(const QString &text)
{
    return QStringLiteral("\"%1\" is not an integer").arg(text.left(80));
}

QString notAReal(const QString &text)
{
    return QStringLiteral("\"%1\" is not a real number").arg(text.left(80));
}

QString notADate(const QString &text)
{
    return QStringLiteral("\"%1\" is not a date").arg(text.left(80));
}

// The trimmed text of an <integer>: qint64, or quint64 for values above the signed range, which
// unsigned writers produce.
std::optional<QVariant> integerFromQString(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (ok)
        return QVariant(value);
    if (!text.startsWith(QLatin1Char('-')) && !text.startsWith(QLatin1Char('+'))) {
        const quint64 big = text.toULongLong(&ok, 10);
        if (ok)
            return QVariant(big);
    }
    return std::nullopt;
}

std::optional<double> realFromQString(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    return realFromText(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// QXmlStreamReader takes a processing instruction's target only when its characters are letters
// of an old edition of XML; a property list needs no processing instruction, so rather than keep
// that table, both readers refuse every target that is not ASCII.
QString nonAsciiTarget()
{
    return QStringLiteral("processing instruction target with characters other than ASCII");
}

} // namespace PropertyListRules

namespace {

PropertyListRules::Chunking g_chunking;

} // namespace

namespace PropertyListRules {

Chunking chunking()
{
    return g_chunking;
}

void setChunking(const Chunking &chunking)
{
    g_chunking = chunking;
}

} // namespace PropertyListRules

namespace {

// The readers' own workers for long arrays: never busy with anything else, so a chunk handed to
// them starts at once. Bounded by the cores; the reading thread is one of the readers.
QThreadPool &chunkPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(std::max(1, std::min(QThread::idealThreadCount(), 16) - 1));
        pool.setExpiryTimeout(10000);
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// Runs work(k) for every k in [0, count) on the calling thread and the pool's workers, and returns
// when all have run. Each k goes to whichever thread is free first, so the call finishes even when
// no worker starts; a worker that starts late finds nothing left and touches nothing of the call's.
template <typename Work>
void runChunks(int count, const Work &work)
{
    struct Shared
    {
        std::atomic<int> next{0};
        std::atomic<int> left{0};
        int count = 0;
        const Work *work = nullptr;
        std::mutex mutex;
        std::condition_variable done;
    };
    const auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->left = count;
    shared->work = &work;
    const auto drain = [](Shared &s) {
        for (;;) {
            const int k = s.next.fetch_add(1);
            if (k >= s.count)
                return;
            (*s.work)(k);
            if (s.left.fetch_sub(1) == 1) {
                const std::lock_guard<std::mutex> lock(s.mutex);
                s.done.notify_all();
            }
        }
    };
    QThreadPool &pool = chunkPool();
    const int helpers = std::min(count - 1, pool.maxThreadCount());
    for (int i = 0; i < helpers; ++i)
        pool.start([shared, drain] { drain(*shared); });
    drain(*shared);
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->left.load() == 0; });
}

// Faults in the pages of [begin, end), a buffer about to be written, on the calling thread and the
// pool's workers together: fresh pages cost most of what writing a long list into them costs, and
// one thread alone would take them one at a time.
void populateForWriting(void *begin, void *end)
{
    static const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    constexpr qsizetype kPiece = 1024 * 1024;
    const auto first = (quintptr(begin) + quintptr(page) - 1) / quintptr(page) * quintptr(page);
    const auto last = quintptr(end) / quintptr(page) * quintptr(page);
    if (last <= first || qsizetype(last - first) < 2 * kPiece)
        return;
    const int pieces = int((qsizetype(last - first) + kPiece - 1) / kPiece);
    runChunks(pieces, [&](int k) {
        const quintptr from = first + quintptr(k) * quintptr(kPiece);
        const quintptr to = std::min(last, from + quintptr(kPiece));
        // Only a hint: without it (an older kernel) the writes fault the pages in as usual.
        ::madvise(reinterpret_cast<void *>(from), size_t(to - from), MADV_POPULATE_WRITE);
    });
}

// Appends `parts` to `into` in order, each emptied: one allocation of the whole, its pages faulted
// in side by side, then one copy of each part.
template <typename T>
void appendParts(QList<T> &into, std::vector<QList<T>> &parts)
{
    qsizetype total = into.size();
    for (const QList<T> &part : parts)
        total += part.size();
    if (total > into.capacity())
        into.reserve(total);
    populateForWriting(into.data() + into.size(), into.data() + total);
    for (QList<T> &part : parts)
        into.append(std::exchange(part, QList<T>()));
    parts.clear();
}

// Gives back the pages of a file's mapping behind its reader and reads in those ahead of it, on a
// thread of its own, so that the reader waits for neither. It only advises the kernel about pages
// of the mapping, whose contents a page given back keeps (it comes back from the file when looked
// at again); the mapping must outlive it, and its destructor returns once the thread has ended.
class MappingPager
{
public:
    explicit MappingPager(char *base) : m_base(base), m_thread([this] { run(); }) {}
    ~MappingPager()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    MappingPager(const MappingPager &) = delete;
    MappingPager &operator=(const MappingPager &) = delete;

    // Gives back the pages of [given, toGive) and reads in those of [max(populated, toGive),
    // toPopulate), offsets from `base`: the advice itself, here or on the pager's thread.
    static void advise(char *base, qsizetype given, qsizetype toGive, qsizetype populated, qsizetype toPopulate)
    {
        if (toGive > given)
            ::madvise(base + given, size_t(toGive - given), MADV_DONTNEED);
        const qsizetype from = std::max({populated, given, toGive});
        if (toPopulate > from && ::madvise(base + from, size_t(toPopulate - from), MADV_POPULATE_READ) != 0)
            ::madvise(base + from, size_t(toPopulate - from), MADV_WILLNEED);
    }

    // Pages before `given` bytes from the mapping's start may go, those up to `populated` are wanted.
    void advance(qsizetype given, qsizetype populated)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_wantGiven = std::max(m_wantGiven, given);
            m_wantPopulated = std::max(m_wantPopulated, populated);
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        qsizetype given = 0;
        qsizetype populated = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || m_wantGiven > given || m_wantPopulated > populated; });
            if (m_stop)
                return;
            const qsizetype toGive = m_wantGiven;
            const qsizetype toPopulate = m_wantPopulated;
            lock.unlock();
            advise(m_base, given, toGive, populated, toPopulate);
            given = std::max(given, toGive);
            populated = std::max(populated, toPopulate);
            lock.lock();
        }
    }

    char *const m_base;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    qsizetype m_wantGiven = 0;
    qsizetype m_wantPopulated = 0;
    std::thread m_thread; // last: starts once the rest is made
};

// Reads a property list straight from its bytes in one pass, without a token layer: tags, text,
// references, comments, processing instructions, CDATA and the document type are recognised here,
// and each value is built (or, for the typed entry, each number appended) as its text is passed.
// UTF-8 is read in place; a document in another encoding is first converted to UTF-8. It accepts
// and refuses what the token reader accepts and refuses, and gives values the same types, so one
// can be checked against the other.
class ByteReader
{
public:
    ByteReader(const QByteArray &xml, const PropertyListLimits &limits)
        : m_document(xml), m_begin(xml.constData()), m_p(m_begin), m_end(m_begin + xml.size()),
          m_limits(limits)
    {
    }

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
    // are walked over (see skipValue).
    std::optional<QVariantMap> readDictionaryKeeping(const QSet<QString> &keep, QString *error)
    {
        Tag tag;
        if (openPlist(tag)) {
            if (tag.name != "dict") {
                if (readValue(tag, 1))
                    fail(QStringLiteral("the root is not a dictionary"));
            } else if (checkDepth(1) && countValue()) {
                QVariantMap map;
                m_keep = &keep;
                const bool read = readDict(tag, 1, nullptr, &map);
                m_keep = nullptr;
                if (read && closePlist())
                    return map;
            }
        }
        report(error);
        return std::nullopt;
    }

private:
    struct Tag
    {
        std::string_view name;
        bool end = false;   // </name>
        bool empty = false; // <name/>
    };

    // The text of an element: a view into the document when it is one run of printable ASCII,
    // tabs and line feeds; otherwise UTF-8 with references resolved and line ends normalised.
    struct Text
    {
        std::string_view plain;
        QByteArray built;
        bool isPlain = true;
    };

    // ---- errors

    bool fail(const QString &reason)
    {
        if (m_error.isEmpty()) {
            const qsizetype line = 1 + std::count(m_begin, std::min(m_p, m_end), '\n');
            m_error = QStringLiteral("line %1: %2").arg(line).arg(reason);
        }
        return false;
    }

    void report(QString *error)
    {
        if (m_error.isEmpty())
            fail(QStringLiteral("not a property list"));
        if (error)
            *error = m_error;
    }

    bool countValue()
    {
        if (++m_values <= m_limits.maxValues)
            return true;
        return fail(tooManyValues(m_limits));
    }

    bool checkDepth(int depth)
    {
        return depth <= m_limits.maxDepth ||
               fail(QStringLiteral("nesting deeper than %1 levels").arg(m_limits.maxDepth));
    }

    // ---- bytes

    bool startsWith(std::string_view text) const
    {
        return size_t(m_end - m_p) >= text.size() && std::memcmp(m_p, text.data(), text.size()) == 0;
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    bool skipSpace()
    {
        const char *before = m_p;
        while (m_p != m_end && isSpace(*m_p))
            ++m_p;
        return m_p != before;
    }

    // Valid UTF-8 made of XML characters only. Everything the document holds must pass, comments
    // and declarations included, as the token reader decodes the whole document.
    static bool validChars(std::string_view bytes)
    {
        size_t i = 0;
        const size_t n = bytes.size();
        while (i < n) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c < 0x80) {
                if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    return false;
                ++i;
                continue;
            }
            int more = 0;
            char32_t code = 0;
            char32_t least = 0;
            if ((c & 0xE0) == 0xC0) {
                more = 1, code = c & 0x1F, least = 0x80;
            } else if ((c & 0xF0) == 0xE0) {
                more = 2, code = c & 0x0F, least = 0x800;
            } else if ((c & 0xF8) == 0xF0) {
                more = 3, code = c & 0x07, least = 0x10000;
            } else {
                return false;
            }
            if (i + size_t(more) >= n)
                return false;
            for (int k = 1; k <= more; ++k) {
                const auto d = static_cast<unsigned char>(bytes[i + size_t(k)]);
                if ((d & 0xC0) != 0x80)
                    return false;
                code = (code << 6) | (d & 0x3F);
            }
            if (code < least || !isXmlChar(code))
                return false;
            i += size_t(more) + 1;
        }
        return true;
    }

    bool checkChars(const char *from, const char *to)
    {
        if (validChars(std::string_view(from, size_t(to - from))))
            return true;
        m_p = from;
        return fail(QStringLiteral("invalid UTF-8 or a character XML does not allow"));
    }

    // ---- markup other than elements

    // At "<!--": skips the comment.
    bool skipComment()
    {
        const char *body = m_p + 4;
        const std::string_view rest(body, size_t(m_end - body));
        const size_t dashes = rest.find("--");
        if (dashes == std::string_view::npos)
            return fail(QStringLiteral("unterminated comment"));
        if (dashes + 2 >= rest.size() || rest[dashes + 2] != '>')
            return fail(QStringLiteral("\"--\" inside a comment"));
        if (!checkChars(body, body + dashes))
            return false;
        m_p = body + dashes + 3;
        return true;
    }

    // At "<?": skips a processing instruction; the XML declaration has its place at the start only.
    bool skipProcessingInstruction()
    {
        const char *target = m_p + 2;
        m_p = target;
        std::string_view name;
        if (!readName(name))
            return fail(QStringLiteral("processing instruction without a target"));
        if (name.size() == 3 && QByteArray(name.data(), 3).toLower() == "xml")
            return fail(QStringLiteral("XML declaration not at the start of the document"));
        if (std::any_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return fail(nonAsciiTarget());
        const char *afterName = m_p;
        const std::string_view rest(m_p, size_t(m_end - m_p));
        const size_t close = rest.find("?>");
        if (close == std::string_view::npos)
            return fail(QStringLiteral("unterminated processing instruction"));
        if (close > 0 && !isSpace(*afterName))
            return fail(QStringLiteral("malformed processing instruction"));
        if (!checkChars(afterName, afterName + close))
            return false;
        m_p = afterName + close + 2;
        return true;
    }

    // A quoted value; outside attribute values (`references`) it may hold neither '<' nor '&'.
    bool readQuoted(std::string_view &value, bool references = false)
    {
        if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
            return fail(QStringLiteral("a quoted value is expected"));
        const char quote = *m_p++;
        const void *close = std::memchr(m_p, quote, size_t(m_end - m_p));
        if (!close)
            return fail(QStringLiteral("unterminated quoted value"));
        value = std::string_view(m_p, size_t(static_cast<const char *>(close) - m_p));
        if (!references && value.find_first_of("<&") != std::string_view::npos)
            return fail(QStringLiteral("'<' or '&' in a declaration"));
        if (!checkChars(m_p, static_cast<const char *>(close)))
            return false;
        m_p = static_cast<const char *>(close) + 1;
        return true;
    }

    // At "<!DOCTYPE". Only an external identifier is taken: an internal subset could declare
    // entities, and a property list never needs one.
    bool skipDoctype()
    {
        m_p += 9;
        std::string_view name;
        if (!skipSpace() || !readName(name))
            return fail(QStringLiteral("malformed document type declaration"));
        const bool spaced = skipSpace();
        std::string_view literal;
        std::string_view publicLiteral;
        if (spaced && (startsWith("SYSTEM") || startsWith("PUBLIC"))) {
            const bool isPublic = *m_p == 'P';
            m_p += 6;
            if (!skipSpace() || !readQuoted(literal))
                return fail(QStringLiteral("malformed document type declaration"));
            if (isPublic) {
                publicLiteral = literal;
                static constexpr std::string_view pubid = " \r\n-'()+,./:=?;!*#@$_%";
                for (const char c : literal) {
                    if (!std::isalnum(static_cast<unsigned char>(c)) &&
                        pubid.find(c) == std::string_view::npos)
                        return fail(QStringLiteral("malformed public identifier"));
                }
                if (!skipSpace() || !readQuoted(literal))
                    return fail(QStringLiteral("malformed document type declaration"));
            }
            skipSpace();
        }
        // A '[' even inside a literal is refused: the token reader cannot tell it from a subset.
        if ((m_p != m_end && *m_p == '[') || literal.find('[') != std::string_view::npos ||
            publicLiteral.find('[') != std::string_view::npos)
            return fail(QStringLiteral("document type declaration with an internal subset"));
        if (m_p == m_end || *m_p != '>')
            return fail(QStringLiteral("malformed document type declaration"));
        ++m_p;
        return true;
    }

    // Skips white space, comments and processing instructions up to the next element tag (or the
    // end); anything else there is refused with `what`.
    bool skipMisc(const QString &what)
    {
        for (;;) {
            skipSpace();
            if (m_p == m_end)
                return true;
            if (*m_p != '<')
                return fail(what);
            if (startsWith("<!--")) {
                if (!skipComment())
                    return false;
            } else if (startsWith("<?")) {
                if (!skipProcessingInstruction())
                    return false;
            } else if (startsWith("<!") && !startsWith("<!DOCTYPE")) {
                return fail(what);
            } else {
                return true;
            }
        }
    }

    // ---- elements

    bool readName(std::string_view &name)
    {
        const char *begin = m_p;
        while (m_p != m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
            const bool inner = (c >= '0' && c <= '9') || c == '-' || c == '.';
            if (!(start || (m_p != begin && inner)))
                break;
            ++m_p;
        }
        name = std::string_view(begin, size_t(m_p - begin));
        if (m_p != m_end && *m_p == ':')
            return fail(QStringLiteral("names with a namespace prefix are not allowed"));
        return !name.empty() && checkChars(begin, m_p);
    }

    // At '<': a start, end or empty tag. Attributes are checked for form and otherwise ignored.
    bool readTag(Tag &tag)
    {
        if (m_p == m_end || *m_p != '<')
            return fail(QStringLiteral("a tag is expected"));
        ++m_p;
        tag.end = m_p != m_end && *m_p == '/';
        if (tag.end)
            ++m_p;
        tag.empty = false;
        if (!readName(tag.name))
            return fail(QStringLiteral("malformed tag"));
        // Fast path: <name> and </name>.
        if (m_p != m_end && *m_p == '>') {
            ++m_p;
            return true;
        }
        if (tag.end) {
            skipSpace();
            if (m_p == m_end || *m_p != '>')
                return fail(QStringLiteral("malformed end tag </%1>").arg(qstr(tag.name)));
            ++m_p;
            return true;
        }
        std::string_view seen[8];
        size_t seenCount = 0;
        for (;;) {
            const bool spaced = skipSpace();
            if (m_p == m_end)
                return fail(QStringLiteral("unterminated tag <%1>").arg(qstr(tag.name)));
            if (*m_p == '>') {
                ++m_p;
                return true;
            }
            if (*m_p == '/') {
                if (m_end - m_p < 2 || m_p[1] != '>')
                    return fail(QStringLiteral("malformed tag <%1>").arg(qstr(tag.name)));
                m_p += 2;
                tag.empty = true;
                return true;
            }
            std::string_view name;
            if (!spaced || !readName(name))
                return fail(QStringLiteral("malformed attribute in <%1>").arg(qstr(tag.name)));
            skipSpace();
            if (m_p == m_end || *m_p != '=')
                return fail(QStringLiteral("attribute without a value in <%1>").arg(qstr(tag.name)));
            ++m_p;
            skipSpace();
            std::string_view value;
            if (!readQuoted(value, true))
                return false;
            if (value.find('<') != std::string_view::npos)
                return fail(QStringLiteral("'<' in an attribute value"));
            QByteArray resolved;
            if (!resolveCharacterData(value, resolved))
                return false;
            for (size_t i = 0; i < seenCount; ++i) {
                if (seen[i] == name)
                    return fail(QStringLiteral("attribute %1 given twice").arg(qstr(name)));
            }
            if (seenCount == std::size(seen))
                return fail(QStringLiteral("too many attributes in <%1>").arg(qstr(tag.name)));
            seen[seenCount++] = name;
        }
    }

    static QString qstr(std::string_view text)
    {
        return QString::fromUtf8(text.data(), qsizetype(std::min<size_t>(text.size(), 80)));
    }

    // Appends character data (between markup) with references resolved and CR LF or CR turned
    // into LF, as an XML parser presents it.
    bool resolveCharacterData(std::string_view raw, QByteArray &out)
    {
        if (raw.find("]]>") != std::string_view::npos)
            return fail(QStringLiteral("\"]]>\" in text"));
        for (size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\r') {
                out += '\n';
                if (i + 1 < raw.size() && raw[i + 1] == '\n')
                    ++i;
                continue;
            }
            if (c != '&') {
                out += c;
                continue;
            }
            const size_t semicolon = raw.find(';', i);
            if (semicolon == std::string_view::npos)
                return fail(QStringLiteral("unterminated reference"));
            const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
            i = semicolon;
            if (entity == "amp")
                out += '&';
            else if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else if (entity.size() >= 2 && entity[0] == '#') {
                const bool hex = entity[1] == 'x';
                const std::string_view digits = entity.substr(hex ? 2 : 1);
                uint32_t code = 0;
                const auto result =
                    std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                if (digits.empty() || result.ec != std::errc() ||
                    result.ptr != digits.data() + digits.size() || !isXmlChar(code) ||
                    (!hex && !std::isdigit(static_cast<unsigned char>(digits.front()))) ||
                    (hex && !std::isxdigit(static_cast<unsigned char>(digits.front()))))
                    return fail(QStringLiteral("invalid character reference &%1;").arg(qstr(entity)));
                const char32_t unit = code;
                out += QString::fromUcs4(&unit, 1).toUtf8();
            } else {
                return fail(QStringLiteral("entity reference &%1; is not allowed").arg(qstr(entity)));
            }
        }
        return true;
    }

    static bool isPlainRun(const char *from, const char *to)
    {
        const char *p = from;
#if defined(__SSE2__)
        // Sixteen bytes at a time: signed, a byte of 0x80 or more is below 0x20 too.
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i newline = _mm_set1_epi8('\n');
        const __m128i del = _mm_set1_epi8(0x7F);
        const __m128i amp = _mm_set1_epi8('&');
        const __m128i bracket = _mm_set1_epi8(']');
        for (; to - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i low = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, newline)),
                                                 _mm_cmplt_epi8(v, space));
            const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, del),
                                               _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, bracket)));
            if (_mm_movemask_epi8(_mm_or_si128(low, other)) != 0)
                return false;
        }
#endif
        for (; p != to; ++p) {
            const auto u = static_cast<unsigned char>(*p);
            if ((u < 0x20 && u != '\t' && u != '\n') || u >= 0x7F || u == '&' || u == ']')
                return false;
        }
        return true;
    }

    // Called after the start tag of a text element; consumes its end tag. The length limit holds
    // for everything but <data>, whose decoded bytes are measured instead.
    bool readText(const Tag &start, Text &text, bool limited = true)
    {
        text.isPlain = true;
        text.plain = {};
        if (start.empty)
            return true;
        const char *begin = m_p;
        const void *lt = std::memchr(m_p, '<', size_t(m_end - m_p));
        if (!lt)
            return fail(QStringLiteral("unterminated <%1>").arg(qstr(start.name)));
        const char *stop = static_cast<const char *>(lt);
        const size_t nameSize = start.name.size();
        if (isPlainRun(begin, stop) && size_t(m_end - stop) >= nameSize + 3 && stop[1] == '/' &&
            std::memcmp(stop + 2, start.name.data(), nameSize) == 0 && stop[2 + nameSize] == '>') {
            text.plain = std::string_view(begin, size_t(stop - begin));
            m_p = stop + 3 + nameSize;
            if (limited && qint64(text.plain.size()) > m_limits.maxStringLength)
                return fail(tooLongString(m_limits));
            return true;
        }
        text.isPlain = false;
        text.built.clear();
        for (;;) {
            const void *next = std::memchr(m_p, '<', size_t(m_end - m_p));
            if (!next)
                return fail(QStringLiteral("unterminated <%1>").arg(qstr(start.name)));
            stop = static_cast<const char *>(next);
            if (!resolveCharacterData(std::string_view(m_p, size_t(stop - m_p)), text.built))
                return false;
            m_p = stop;
            if (startsWith("<!--")) {
                if (!skipComment())
                    return false;
            } else if (startsWith("<![CDATA[")) {
                const std::string_view rest(m_p + 9, size_t(m_end - m_p - 9));
                const size_t close = rest.find("]]>");
                if (close == std::string_view::npos)
                    return fail(QStringLiteral("unterminated CDATA section"));
                for (size_t i = 0; i < close; ++i) {
                    if (rest[i] == '\r') {
                        text.built += '\n';
                        if (i + 1 < close && rest[i + 1] == '\n')
                            ++i;
                    } else {
                        text.built += rest[i];
                    }
                }
                m_p += 9 + close + 3;
            } else if (startsWith("<?")) {
                if (!skipProcessingInstruction())
                    return false;
            } else if (startsWith("<!")) {
                return fail(QStringLiteral("markup inside a text value"));
            } else {
                Tag tag;
                if (!readTag(tag))
                    return false;
                if (!tag.end)
                    return fail(QStringLiteral("element <%1> inside a text value").arg(qstr(tag.name)));
                if (tag.name != start.name)
                    return fail(QStringLiteral("</%1> closes <%2>").arg(qstr(tag.name), qstr(start.name)));
                break;
            }
        }
        if (!validChars(std::string_view(text.built.constData(), size_t(text.built.size()))))
            return fail(QStringLiteral("invalid UTF-8 or a character XML does not allow in <%1>")
                            .arg(qstr(start.name)));
        if (limited && qint64(text.built.size()) > m_limits.maxStringLength &&
            QString::fromUtf8(text.built).size() > m_limits.maxStringLength)
            return fail(tooLongString(m_limits));
        return true;
    }

    static QString toQString(const Text &text)
    {
        if (text.isPlain)
            return plainToQString(text.plain);
        if (text.built.startsWith("\xEF\xBB\xBF")) {
            // fromUtf8 would drop a leading U+FEFF; inside a document it is text like any other.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
            return decoder.decode(text.built);
        }
        return QString::fromUtf8(text.built);
    }

    // Plain text is ASCII: each byte is its character. A long one (a note's wall-clock stamps are
    // megabytes of text) is widened in pieces side by side, so its fresh pages fault in together.
    static QString plainToQString(std::string_view plain)
    {
        constexpr qsizetype kPiece = 512 * 1024;
        const qsizetype size = qsizetype(plain.size());
        if (size < 4 * kPiece)
            return QString::fromLatin1(plain.data(), size);
        QString out(size, Qt::Uninitialized);
        char16_t *to = reinterpret_cast<char16_t *>(out.data());
        const int pieces = int((size + kPiece - 1) / kPiece);
        runChunks(pieces, [&](int k) {
            const qsizetype from = qsizetype(k) * kPiece;
            const qsizetype end = std::min(size, from + kPiece);
            for (qsizetype i = from; i < end; ++i)
                to[i] = char16_t(static_cast<unsigned char>(plain[size_t(i)]));
        });
        return out;
    }

    static std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && isSpace(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && isSpace(text.back()))
            text.remove_suffix(1);
        return text;
    }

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

    // Moves to the next element tag inside a container, over white space, comments and
    // processing instructions.
    bool nextTag(Tag &tag)
    {
        if (m_mapped && m_p >= m_nextStep)
            stepThroughMapping();
        if (!skipMisc(QStringLiteral("text between values")))
            return false;
        if (m_p == m_end)
            return fail(QStringLiteral("unterminated container"));
        return readTag(tag);
    }

    // A dictionary into `map`, or with `typed` (the root of the typed entry) into its three parts.
    bool readDict(const Tag &start, int depth, PropertyListDictionary *typed, QVariantMap *map = nullptr)
    {
        if (typed && !(checkDepth(depth) && countValue()))
            return false;
        if (start.empty)
            return true;
        Tag tag;
        QString key;
        for (;;) {
            if (!nextTag(tag))
                return false;
            if (tag.end) {
                if (tag.name != "dict")
                    return fail(QStringLiteral("</%1> closes <dict>").arg(qstr(tag.name)));
                return true;
            }
            if (tag.name != "key")
                return fail(QStringLiteral("dictionary value <%1> without a <key>").arg(qstr(tag.name)));
            if (!countValue() || !readKey(tag, key) || !nextTag(tag))
                return false;
            if (tag.end || tag.name == "key")
                return fail(QStringLiteral("key \"%1\" has no value").arg(key.left(80)));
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

    // The part of skipValue that runs through the plain tags of a skipped value sixteen bytes at a
    // time: <name>, <name/> and the </name> that closes the innermost open element, names of at
    // most 14 letters. It stops at the first '<' of anything else, where the limits would be passed
    // or near the end of the document, and leaves that to the general loop, which checks it and
    // words any failure.
    void skipPlainTags(std::vector<std::string_view> &open, int depth)
    {
#if defined(__SSE2__)
        const char *p = m_p;
        // Every load below reads at most 18 bytes past a '<' that lies before `stop`.
        if (m_end - p < 64)
            return;
        const char *const stop = m_end - 48;
        const __m128i ltByte = _mm_set1_epi8('<');
        const __m128i lowerBit = _mm_set1_epi8(0x20);
        const __m128i letterA = _mm_set1_epi8('a');
        const __m128i letters = _mm_set1_epi8(25);
        while (!open.empty() && p < stop) {
            const unsigned lt = unsigned(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), ltByte)));
            if (lt == 0) {
                const void *next = std::memchr(p + 16, '<', size_t(m_end - p - 16));
                if (!next)
                    break;
                p = static_cast<const char *>(next);
                continue;
            }
            p += std::countr_zero(lt);
            if (p >= stop)
                break;
            const char *q = p + 1;
            if (*q == '/') {
                const std::string_view name = open.back();
                const size_t n = name.size();
                if (n > 14 || q[1 + n] != '>')
                    break;
                // The open name lies earlier in the document, so sixteen bytes from it are there.
                const unsigned same = unsigned(_mm_movemask_epi8(
                    _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 1)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(name.data())))));
                const unsigned wanted = (1u << n) - 1;
                if ((same & wanted) != wanted)
                    break;
                p = q + 2 + n;
                open.pop_back();
                continue;
            }
            // Letters: (c | 0x20) - 'a' below 26, as unsigned bytes.
            const __m128i folded = _mm_sub_epi8(
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q)), lowerBit), letterA);
            const unsigned isLetter =
                unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(folded, letters), folded)));
            const int n = std::countr_one(isLetter);
            if (n == 0 || n > 14)
                break;
            const bool opens = q[n] == '>';
            if (!opens && !(q[n] == '/' && q[n + 1] == '>'))
                break;
            if (depth + int(open.size()) > m_limits.maxDepth || m_values >= m_limits.maxValues)
                break;
            ++m_values;
            if (opens) {
                open.push_back(std::string_view(q, size_t(n)));
                p = q + n + 1;
            } else {
                p = q + n + 2;
            }
        }
        m_p = p;
#else
        Q_UNUSED(open);
        Q_UNUSED(depth);
#endif
    }

    // Called just after a value's start tag; consumes its end tag without decoding anything: the
    // elements inside must nest and close, and comments, CDATA sections and processing instructions
    // are stepped over, but text is not looked at and element names are not checked against the
    // property-list vocabulary. For a note's per-character arrays, which a reader after a few small
    // keys need not pay for.
    bool skipValue(const Tag &start, int depth)
    {
        if (!checkDepth(depth) || !countValue())
            return false;
        if (start.empty)
            return true;
        std::vector<std::string_view> open;
        open.reserve(16);
        open.push_back(start.name);
        const qint64 maxValues = m_limits.maxValues;
        const int maxDepth = m_limits.maxDepth;
        Tag tag;
        while (!open.empty()) {
            skipPlainTags(open, depth);
            if (open.empty())
                break;
            // Text between tags is mostly a short number: a plain loop first, memchr for long runs.
            const char *lt = m_p;
            const char *near = m_p + std::min<ptrdiff_t>(32, m_end - m_p);
            while (lt != near && *lt != '<')
                ++lt;
            if (lt == near && lt != m_end)
                lt = static_cast<const char *>(std::memchr(lt, '<', size_t(m_end - lt)));
            if (!lt || lt == m_end) {
                m_p = m_end;
                return fail(QStringLiteral("unterminated <%1>").arg(qstr(open.back())));
            }
            m_p = lt;
            // Plain <name>, <name/> and the </name> that closes the innermost element, the tags of
            // nearly every skipped value, without the general tag reader. The limits are checked
            // here in line; the calls below only word the failure. Names are a few letters, so
            // they are compared byte by byte rather than through a library call.
            const char *q = m_p + 1;
            if (q != m_end && *q == '/') {
                const std::string_view name = open.back();
                const size_t n = name.size();
                if (size_t(m_end - q) > n + 1 && q[1 + n] == '>') {
                    size_t same = 0;
                    while (same != n && q[1 + same] == name[same])
                        ++same;
                    if (same == n) {
                        m_p = q + 2 + n;
                        open.pop_back();
                        continue;
                    }
                }
            } else {
                const char *e = q;
                while (e != m_end && ((*e >= 'a' && *e <= 'z') || (*e >= 'A' && *e <= 'Z')))
                    ++e;
                if (e != q && e != m_end && (*e == '>' || (*e == '/' && e + 1 != m_end && e[1] == '>'))) {
                    const int inner = depth + int(open.size());
                    if (inner > maxDepth || m_values >= maxValues) [[unlikely]] {
                        if (!checkDepth(inner) || !countValue())
                            return false;
                    } else {
                        ++m_values;
                    }
                    if (*e == '>') {
                        open.push_back(std::string_view(q, size_t(e - q)));
                        m_p = e + 1;
                    } else {
                        m_p = e + 2;
                    }
                    continue;
                }
            }
            if (size_t(m_end - m_p) > 1 && m_p[1] == '!') {
                if (startsWith("<!--")) {
                    if (!skipComment())
                        return false;
                    continue;
                }
                if (startsWith("<![CDATA[")) {
                    const std::string_view rest(m_p + 9, size_t(m_end - m_p - 9));
                    const size_t close = rest.find("]]>");
                    if (close == std::string_view::npos)
                        return fail(QStringLiteral("unterminated CDATA section"));
                    m_p += 9 + close + 3;
                    continue;
                }
                return fail(QStringLiteral("markup inside a value"));
            }
            if (startsWith("<?")) {
                if (!skipProcessingInstruction())
                    return false;
                continue;
            }
            if (!readTag(tag))
                return false;
            if (tag.end) {
                if (tag.name != open.back())
                    return fail(QStringLiteral("</%1> closes <%2>").arg(qstr(tag.name), qstr(open.back())));
                open.pop_back();
                continue;
            }
            if (!checkDepth(depth + int(open.size())) || !countValue())
                return false;
            if (!tag.empty)
                open.push_back(tag.name);
        }
        return true;
    }

    // ---- the per-character arrays, entry by entry
    //
    // A note's arrays hold an entry per character, nearly always written one way:
    // "<real>text</real>" or "<integer>text</integer>" with the number's text alone between the
    // tags, or a small dictionary of such numbers, and white space between entries. Such entries
    // are read here straight from their bytes, the values and counts the same as the general code
    // gives. Anything else (a comment, a reference, a number in another form or kind, a new key, a
    // limit about to be reached) is left where it starts, untouched, for the general code, which
    // reads it or words its failure exactly as it would have without this path.

    struct PlainNumber
    {
        bool integer = false;
        double real = 0;
        qint64 whole = 0;
    };

    const char *afterSpace(const char *p) const { return spaceSkipped(p, m_end); }

    static const char *spaceSkipped(const char *p, const char *end)
    {
        while (p != end && isSpace(*p))
            ++p;
        return p;
    }

    // Whether `text` starts at `p`. The tags compared here are a few bytes long, known at compile
    // time: compared as one or two words rather than through a library call.
    template <size_t N>
    static bool tagAt(const char *p, const char *end, const char (&text)[N])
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

    bool hasAt(const char *p, std::string_view text) const
    {
        return size_t(m_end - p) >= text.size() && std::memcmp(p, text.data(), text.size()) == 0;
    }

    static bool isNumberByte(char c)
    {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // At `p`: a plain number element. Its value, with `p` moved past its end tag; nullopt (and `p`
    // as it was) for anything the general code should see. Reads nothing but the document.
    static std::optional<PlainNumber> plainNumberAt(const char *&p, const char *end,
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
        if (size == 0 || qint64(size) > limits.maxStringLength || size_t(end - q) < open + 1 ||
            q[0] != '<' || q[1] != '/' || std::memcmp(q + 2, p + 1, open - 1) != 0)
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
            const std::optional<double> value = realFromText(digits);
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

        explicit PlainKeys(const PropertyListRecords &records)
        {
            count = int(std::min<qsizetype>(records.columns.size(), PropertyListRecords::kMaxKeys));
            for (int k = 0; k < count; ++k) {
                const QString &key = records.columns.at(k).key;
                ascii[k] = std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x7F; });
                bytes[k] = ascii[k] ? key.toLatin1() : QByteArray();
                integer[k] = records.columns.at(k).integer;
            }
        }
        // The column of `key`; -1 when there is none. Keys mostly come in column order, so the
        // column after the last one found is tried first.
        int columnOf(std::string_view key, int guess) const
        {
            for (int i = 0; i < count; ++i) {
                const int k = (guess + i) % count;
                if (ascii[k] && size_t(bytes[k].size()) == key.size() &&
                    std::memcmp(bytes[k].constData(), key.data(), key.size()) == 0)
                    return k;
            }
            return -1;
        }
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
    static bool plainRecordAt(const char *&p, const char *end, const PropertyListLimits &limits,
                              const PlainKeys &keys, PlainRecord &record)
    {
        if (!tagAt(p, end, "<dict>"))
            return false;
        const char *q = p + 6;
        record.count = 0;
        record.values = 1;
        for (;;) {
            q = spaceSkipped(q, end);
            if (tagAt(q, end, "</dict>")) {
                q += 7;
                break;
            }
            if (!tagAt(q, end, "<key>") || record.count == PropertyListRecords::kMaxKeys)
                return false;
            q += 5;
            const void *lt = std::memchr(q, '<', size_t(std::min<qint64>(end - q, 65)));
            if (!lt)
                return false;
            const std::string_view key(q, size_t(static_cast<const char *>(lt) - q));
            q = static_cast<const char *>(lt);
            if (!tagAt(q, end, "</key>") || qint64(key.size()) > limits.maxStringLength ||
                !isPlainRun(key.data(), key.data() + key.size()))
                return false;
            q = spaceSkipped(q + 6, end);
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

    // An entry as the columns' slots hold it: the keys it has and each column's value, 0 where it
    // has none (the later of a repeated key wins).
    struct FlatRecord
    {
        quint8 present = 0;
        double reals[PropertyListRecords::kMaxKeys] = {};
        qint64 integers[PropertyListRecords::kMaxKeys] = {};
    };

    static FlatRecord flattened(const PlainRecord &record)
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

    // Whether an entry with `present` and the values `integerAt(k)`/`realAt(k)` is alike with the
    // entries `records` holds once.
    template <typename IntegerAt, typename RealAt>
    static bool alikeHeld(const PropertyListRecords &records, quint8 present, const IntegerAt &integerAt,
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
                if (std::memcmp(&column.alikeReal, &real, sizeof(double)) != 0)
                    return false;
            }
        }
        return true;
    }

    // Makes empty `records` hold `count` entries alike, each with `present` and those values.
    template <typename IntegerAt, typename RealAt>
    static void holdAlike(PropertyListRecords &records, qsizetype count, quint8 present, const IntegerAt &integerAt,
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

    static void appendRecord(PropertyListRecords &records, const FlatRecord &flat)
    {
        const auto integerAt = [&](qsizetype k) { return flat.integers[k]; };
        const auto realAt = [&](qsizetype k) { return flat.reals[k]; };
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
        for (qsizetype k = 0; k < records.columns.size(); ++k) {
            PropertyListRecords::Column &column = records.columns[k];
            if (column.integer)
                column.integers.append(flat.integers[k]);
            else
                column.reals.append(flat.reals[k]);
        }
    }

    // Appends the entries of `from` (with the same columns) to `records`.
    static void appendRecords(PropertyListRecords &records, const PropertyListRecords &from)
    {
        if (from.size() == 0)
            return;
        if (from.alike) {
            const auto integerAt = [&](qsizetype k) { return from.columns.at(k).alikeInteger; };
            const auto realAt = [&](qsizetype k) { return from.columns.at(k).alikeReal; };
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

    // Empties `records`, keeping its columns and their room.
    static void emptied(PropertyListRecords &records)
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

    // A single entry read by the general code is held once, so that plain entries alike with it
    // that follow cost no slots.
    static void holdSingleEntry(PropertyListRecords &records)
    {
        if (records.alike || records.present.size() != 1)
            return;
        const quint8 present = records.present.at(0);
        PropertyListRecords single = records;
        emptied(records);
        holdAlike(
            records, 1, present, [&](qsizetype k) { return single.columns.at(k).integers.at(0); },
            [&](qsizetype k) { return single.columns.at(k).reals.at(0); });
    }

    // ---- long runs of plain entries, read in parallel
    //
    // A long run of plain entries is read a segment at a time (the mapping's step, so that no more
    // of the file is resident than reading it serially keeps). A segment is cut into chunks at the
    // start tags of entries, found by a search for the tag alone; each chunk is read on its own
    // thread, entry by entry with the functions above, up to where the next chunk starts. The
    // chunks are then taken in order, exactly as far as the serial reading would have gone: up to
    // the first chunk that stopped short of the next one's start (an entry the general code must
    // see, or a "start" the search found that was not one), or up to the value limit. Reading then
    // goes on serially from there, so every value, error and error line is the serial reading's.

    // How far past a chunk's nominal start the start of an entry is looked for. Entries of a long
    // run are far shorter; where none starts within it (the run ended), the chunk before takes the
    // rest, and the search does not walk (and page in) the document beyond the run.
    static constexpr qsizetype kStartSearchBytes = 64 * 1024;

    // Where the next `tag` begins at or after `from`, or `end` when there is none before it.
    template <size_t N>
    static const char *nextStartTag(const char *from, const char *end, const char (&tag)[N])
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
    // it went exactly up to the next chunk's start.
    template <typename Entries>
    struct Chunk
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
            if (m_mapped && m_p >= m_nextStep)
                stepThroughMapping();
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
            runChunks(count, [&](int k) {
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
        if (integer) {
            std::vector<QList<qint64>> parts;
            readSegments("<integer>", QList<qint64>(), readNumber, [&](QList<qint64> &entries, bool keep) {
                if (keep)
                    parts.push_back(std::exchange(entries, QList<qint64>()));
                entries.clear();
            });
            appendParts(integers, parts);
        } else {
            std::vector<QList<double>> parts;
            readSegments("<real>", QList<double>(), readNumber, [&](QList<double> &entries, bool keep) {
                if (keep)
                    parts.push_back(std::exchange(entries, QList<double>()));
                entries.clear();
            });
            appendParts(reals, parts);
        }
        for (;;) {
            if (m_mapped && m_p >= m_nextStep)
                stepThroughMapping();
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
                    size_t(end - p) >= previous.size() && std::memcmp(p, previous.data(), previous.size()) == 0) {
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
            if (m_mapped && m_p >= m_nextStep)
                stepThroughMapping();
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
            if (tag.end) {
                if (tag.name != "array")
                    return fail(QStringLiteral("</%1> closes <array>").arg(qstr(tag.name)));
                return true;
            }
            auto value = readValue(tag, depth + 1);
            if (!value)
                return false;
            list.append(std::move(*value));
        }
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
                if (tag.name != "array")
                    return fail(QStringLiteral("</%1> closes <array>").arg(qstr(tag.name)));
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
                if (!readArray(start, depth, list))
                    return false;
                typed.values.insert(key, QVariant(std::move(list)));
                return true;
            }
            QVariantList list = toVariants(reals, integers);
            auto value = readValue(tag, depth + 1);
            if (!value)
                return false;
            list.append(std::move(*value));
            if (!readArray(start, depth, list))
                return false;
            typed.values.insert(key, QVariant(std::move(list)));
            return true;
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
                if (tag.name != "array")
                    return fail(QStringLiteral("</%1> closes <array>").arg(qstr(tag.name)));
                break;
            }
            if (tag.name != "dict") {
                QVariantList list = records.toVariants();
                auto value = readValue(tag, depth + 1);
                if (!value)
                    return false;
                list.append(std::move(*value));
                if (!readArray(start, depth, list))
                    return false;
                typed.values.insert(key, QVariant(std::move(list)));
                return true;
            }
            if (!checkDepth(depth + 1) || !countValue())
                return false;
            records.appendEntry();
            const qsizetype entry = records.present.size() - 1;
            while (!tag.empty) {
                if (!nextTag(tag))
                    return false;
                if (tag.end) {
                    if (tag.name != "dict")
                        return fail(QStringLiteral("</%1> closes <dict>").arg(qstr(tag.name)));
                    break;
                }
                if (tag.name != "key")
                    return fail(QStringLiteral("dictionary value <%1> without a <key>").arg(qstr(tag.name)));
                if (!countValue() || !readKey(tag, name) || !nextTag(tag))
                    return false;
                if (tag.end || tag.name == "key")
                    return fail(QStringLiteral("key \"%1\" has no value").arg(name.left(80)));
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
                if (!readArray(start, depth, list))
                    return false;
                typed.values.insert(key, QVariant(std::move(list)));
                return true;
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

    // ---- the document around the value

    // A document in UTF-16 or UTF-32, or one whose declaration names another encoding, is read
    // from its UTF-8 form.
    bool convertTo(const QByteArray &encodingName, bool dropBom)
    {
        QStringDecoder decoder(encodingName.constData());
        if (!decoder.isValid())
            return fail(
                QStringLiteral("encoding %1 is not supported").arg(QString::fromLatin1(encodingName)));
        // Bytes that do not decode become U+FFFD, as in the token reader.
        const QString text = decoder.decode(m_document);
        m_converted = text.toUtf8();
        m_isConverted = true;
        m_mapped = false;
        if (dropBom && m_converted.startsWith("\xEF\xBB\xBF"))
            m_converted.remove(0, 3);
        m_begin = m_converted.constData();
        m_p = m_begin;
        m_end = m_begin + m_converted.size();
        return true;
    }

    // Whether a declared encoding fits the one the byte order mark or the first character showed:
    // the same one, or UTF-16 or UTF-32 without a byte order when a mark or this machine's order
    // gives it (the token reader decodes the unmarked forms in the machine's order).
    bool declarationFits(QStringConverter::Encoding declared) const
    {
        using E = QStringConverter::Encoding;
        const E detected = *m_detected;
        if (declared == detected)
            return true;
        const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        const QByteArrayView bytes(m_document);
        if (declared == E::Utf16 && (detected == E::Utf16LE || detected == E::Utf16BE))
            return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ||
                   (detected == E::Utf16LE) == little;
        if (declared == E::Utf32 && (detected == E::Utf32LE || detected == E::Utf32BE))
            return bytes.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)) ||
                   bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)) || (detected == E::Utf32LE) == little;
        return false;
    }

    // At "<?xml": version, then optional encoding and standalone.
    bool readDeclaration(QByteArray &encoding)
    {
        m_p += 5;
        std::string_view parts[3] = {"version", "encoding", "standalone"};
        size_t next = 0;
        bool sawVersion = false;
        for (;;) {
            const bool spaced = skipSpace();
            if (startsWith("?>")) {
                m_p += 2;
                break;
            }
            std::string_view name;
            if (!spaced || !readName(name))
                return fail(QStringLiteral("malformed XML declaration"));
            while (next < 3 && parts[next] != name)
                ++next;
            if (next == 3 || (next != 0 && !sawVersion) || (next == 0 && name != "version"))
                return fail(QStringLiteral("malformed XML declaration"));
            sawVersion = true;
            skipSpace();
            if (m_p == m_end || *m_p != '=')
                return fail(QStringLiteral("malformed XML declaration"));
            ++m_p;
            skipSpace();
            std::string_view value;
            if (!readQuoted(value))
                return false;
            if (name == "version" && value != "1.0")
                return fail(QStringLiteral("XML version %1 is not supported").arg(qstr(value)));
            if (name == "encoding") {
                const auto isEncodingChar = [](char c) {
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
                };
                if (value.empty() || !std::isalpha(static_cast<unsigned char>(value.front())) ||
                    !std::all_of(value.begin(), value.end(), isEncodingChar))
                    return fail(QStringLiteral("%1 is not an encoding name").arg(qstr(value)));
                encoding = QByteArray(value.data(), qsizetype(value.size()));
            }
            if (name == "standalone" && value != "yes" && value != "no")
                return fail(QStringLiteral("malformed XML declaration"));
            ++next;
        }
        if (!sawVersion)
            return fail(QStringLiteral("malformed XML declaration"));
        return true;
    }

    // Up to and including the plist start tag and the root value's start tag.
    bool openPlist(Tag &tag)
    {
        if (m_isConverted) {
            // Already converted once: the declaration's encoding has been applied.
        } else if (const auto encoding =
                       QStringConverter::encodingForData(QByteArrayView(m_document), char16_t('<'));
                   encoding && *encoding != QStringConverter::Utf8) {
            m_detected = encoding;
            if (!convertTo(QStringConverter::nameForEncoding(*encoding), true))
                return false;
        } else if (startsWith("\xEF\xBB\xBF")) {
            m_detected = QStringConverter::Utf8;
            m_p += 3;
        }
        if (startsWith("<?xml") && m_end - m_p > 5 && (isSpace(m_p[5]) || m_p[5] == '?')) {
            QByteArray encoding;
            if (!readDeclaration(encoding))
                return false;
            // Checked whether or not the bytes already told the encoding: the token reader refuses
            // a name it cannot decode with, and a declaration that contradicts the bytes.
            const auto named =
                encoding.isEmpty() ? std::nullopt : QStringConverter::encodingForName(encoding.constData());
            if (!encoding.isEmpty() && !named)
                return fail(
                    QStringLiteral("encoding %1 is not supported").arg(QString::fromLatin1(encoding)));
            if (named && m_detected && !declarationFits(*named))
                return fail(QStringLiteral("the document is in %1 but declares %2")
                                .arg(QLatin1String(QStringConverter::nameForEncoding(*m_detected)),
                                     QString::fromLatin1(encoding)));
            if (named && !m_isConverted && !m_detected) {
                if (*named != QStringConverter::Utf8) {
                    if (!convertTo(encoding, true))
                        return false;
                    return openPlist(tag);
                }
            }
        }
        bool doctype = false;
        for (;;) {
            if (!skipMisc(QStringLiteral("text before <plist>")))
                return false;
            if (m_p == m_end)
                return fail(QStringLiteral("no <plist> element"));
            if (!startsWith("<!DOCTYPE"))
                break;
            if (doctype)
                return fail(QStringLiteral("a second document type declaration"));
            doctype = true;
            if (!skipDoctype())
                return false;
        }
        if (!readTag(tag))
            return false;
        if (tag.end || tag.name != "plist")
            return fail(QStringLiteral("root element <%1> is not <plist>").arg(qstr(tag.name)));
        if (tag.empty || !nextTag(tag))
            return fail(QStringLiteral("<plist> holds no value"));
        if (tag.end)
            return fail(QStringLiteral("<plist> holds no value"));
        return true;
    }

    // After the root value: </plist>, then nothing but white space, comments and processing
    // instructions.
    bool closePlist()
    {
        if (!skipMisc(QStringLiteral("text outside a value")))
            return false;
        if (m_p == m_end)
            return fail(QStringLiteral("unterminated <plist>"));
        Tag tag;
        if (!readTag(tag))
            return false;
        if (!tag.end)
            return fail(QStringLiteral("more than one value in <plist>"));
        if (tag.name != "plist")
            return fail(QStringLiteral("</%1> closes <plist>").arg(qstr(tag.name)));
        if (!skipMisc(QStringLiteral("content after the property list")))
            return false;
        if (m_p != m_end)
            return fail(QStringLiteral("content after the property list"));
        return true;
    }

    // ---- a document mapped from its file

public:
    // The document lies in a read-only private mapping of a file that starts at `base`, a page
    // boundary at or before the document's first byte. The pages the reader has passed are given
    // back as it goes, and those just ahead are read in a step at a time, so that a long file costs
    // resident memory for a few steps of it rather than all of it. A page looked at again (an
    // error's line count) comes back from the file.
    void readsMapping(const char *base)
    {
        m_mapped = !m_isConverted;
        m_mapBase = base;
        m_nextStep = m_begin;
        // A long document has its pages handled beside the reading.
        if (m_mapped && m_end - m_begin > 4 * kMappingStep)
            m_pager = std::make_unique<MappingPager>(const_cast<char *>(base));
    }

private:
    static constexpr qsizetype kMappingStep = 4 * 1024 * 1024;

    void stepThroughMapping()
    {
        static const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
        const auto offset = [this](const char *p) { return qsizetype(p - m_mapBase); };
        // Behind: whole pages before the one the reader is in.
        const qsizetype passed = offset(m_p) / page * page;
        // Ahead: through two steps on, read in at once rather than a fault at a time.
        const qsizetype ahead = std::min(offset(m_end), offset(m_p) + 2 * kMappingStep);
        const qsizetype wanted = (ahead + page - 1) / page * page;
        if (m_pager)
            m_pager->advance(passed, wanted);
        else
            MappingPager::advise(const_cast<char *>(m_mapBase), m_given, passed, m_populated, wanted);
        m_given = std::max(m_given, passed);
        m_populated = std::max(m_populated, wanted);
        m_nextStep = m_p + kMappingStep;
    }

    struct RecentKey
    {
        std::string_view raw; // points into the document, which outlives the reader
        QString text;
    };

    const QByteArray &m_document;
    QByteArray m_converted; // the document in UTF-8 when it came in another encoding
    bool m_isConverted = false;
    // The encoding a byte order mark or the form of the first '<' showed, before any declaration.
    std::optional<QStringConverter::Encoding> m_detected;
    const char *m_begin;
    const char *m_p;
    const char *m_end;
    const PropertyListLimits &m_limits;
    const QSet<QString> *m_keep = nullptr; // the root keys readDictionaryKeeping decodes
    bool m_mapped = false;                 // see readsMapping()
    const char *m_mapBase = nullptr;       // the mapping's first byte
    const char *m_nextStep = nullptr;      // where the reader next steps through the mapping
    qsizetype m_given = 0;                 // bytes from the start whose pages were given back
    qsizetype m_populated = 0;             // bytes from the start whose pages were read in
    std::unique_ptr<MappingPager> m_pager; // does the two above for a long document
    qint64 m_values = 0;
    QString m_error;
    RecentKey m_recentKeys[8];
    size_t m_nextRecentKey = 0;
};

} // namespace

QByteArray PropertyList::toXml(const QVariant &root, QString *errorText)
{
    Writer writer;
    writer.out += kHeader;
    if (!writer.writeValue(root, 0, Where{})) {
        qCWarning(lcPlatform) << "property list not written:" << writer.error;
        if (errorText)
            *errorText = writer.error;
        return {};
    }
    writer.out += "</plist>\n";
    return writer.out.take();
}

std::optional<QVariant> PropertyList::fromXml(const QByteArray &xml, QString *errorText,
                                              const PropertyListLimits &limits)
{
    QString error;
    std::optional<QVariant> result;
    if (xml.size() > limits.maxBytes)
        error = tooLarge(xml.size(), limits);
    else
        result = ByteReader(xml, limits).readRoot(&error);
    if (!result) {
        qCWarning(lcPlatform) << "property list not read:" << error;
        if (errorText)
            *errorText = error;
    }
    return result;
}

std::optional<PropertyListDictionary>
PropertyList::dictionaryFromXml(const QByteArray &xml, QString *errorText, const PropertyListLimits &limits)
{
    QString error;
    std::optional<PropertyListDictionary> result;
    if (xml.size() > limits.maxBytes)
        error = tooLarge(xml.size(), limits);
    else
        result = ByteReader(xml, limits).readDictionary(&error);
    if (!result) {
        qCWarning(lcPlatform) << "property list not read:" << error;
        if (errorText)
            *errorText = error;
    }
    return result;
}

std::optional<QVariantMap> PropertyList::dictionaryFromXmlKeeping(const QByteArray &xml,
                                                                  const QSet<QString> &keep,
                                                                  QString *errorText,
                                                                  const PropertyListLimits &limits)
{
    QString error;
    std::optional<QVariantMap> result;
    if (xml.size() > limits.maxBytes)
        error = tooLarge(xml.size(), limits);
    else
        result = ByteReader(xml, limits).readDictionaryKeeping(keep, &error);
    if (!result) {
        qCWarning(lcPlatform) << "property list not read:" << error;
        if (errorText)
            *errorText = error;
    }
    return result;
}

namespace {

// Where writeFile's bytes go: a QSaveFile, synced when committed; or, for a scratch copy that a
// later synced write covers (a note's working folder just before it is packed), a hidden file
// beside it that is renamed over it without a sync. Either way a failure leaves the old file.
class Destination
{
public:
    Destination(const QString &path, bool syncToDisk) : m_path(path)
    {
        if (syncToDisk) {
            m_save.emplace(path);
        } else {
            const QFileInfo info(path);
            m_scratch.emplace(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                              QStringLiteral(".XXXXXX"));
        }
    }
    ~Destination() { cancel(); }

    bool open() { return m_save ? m_save->open(QIODevice::WriteOnly) : m_scratch->open(); }
    QIODevice *device()
    {
        return m_save ? static_cast<QIODevice *>(&*m_save) : static_cast<QIODevice *>(&*m_scratch);
    }
    QString errorString() { return m_error.isEmpty() ? device()->errorString() : m_error; }
    void cancel()
    {
        if (m_save)
            m_save->cancelWriting();
        else if (m_scratch)
            m_scratch->remove();
    }
    bool commit()
    {
        if (m_save)
            return m_save->commit();
        if (!m_scratch->flush())
            return false;
        // The replaced file keeps its permissions, as QSaveFile keeps them.
        if (QFileInfo::exists(m_path))
            m_scratch->setPermissions(QFileInfo(m_path).permissions());
        m_scratch->close();
        if (::rename(QFile::encodeName(m_scratch->fileName()).constData(),
                     QFile::encodeName(m_path).constData()) != 0) {
            m_error = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        m_scratch->setAutoRemove(false);
        m_scratch.reset();
        return true;
    }

private:
    QString m_path;
    std::optional<QSaveFile> m_save;
    std::optional<QTemporaryFile> m_scratch;
    QString m_error;
};

} // namespace

bool PropertyList::writeFile(const QString &path, const QVariant &root, QString *errorText,
                             const PropertyListLimits &limits, bool *beyondLimits, bool syncToDisk)
{
    if (beyondLimits)
        *beyondLimits = false;
    Destination file(path, syncToDisk);
    if (!file.open()) {
        QString error = file.errorString();
        // A value that cannot be written at all is the more useful thing to report.
        if (toXml(root, &error).isEmpty()) {
            if (errorText)
                *errorText = error;
            return false;
        }
        qCWarning(lcPlatform) << "property list file not written:" << path << error;
        if (errorText)
            *errorText = error;
        return false;
    }
    // Streamed in pieces: a long note's document is written without being held in memory whole.
    // What its reader would refuse is given up as soon as it gets there, before the old file is
    // replaced.
    Writer writer(file.device(), &limits);
    writer.out += kHeader;
    bool written = writer.writeValue(root, 0, Where{});
    if (written) {
        writer.out += "</plist>\n";
        if (writer.out.size() > limits.maxBytes) {
            writer.error = tooLarge(writer.out.size(), limits);
            writer.beyondLimits = true;
            written = false;
        }
    }
    if (!written) {
        file.cancel();
        qCWarning(lcPlatform) << "property list not written:" << path << writer.error;
        if (errorText)
            *errorText = writer.error;
        if (beyondLimits)
            *beyondLimits = writer.beyondLimits;
        return false;
    }
    if (!writer.out.flush() || !file.commit()) {
        const QString error = file.errorString();
        file.cancel();
        qCWarning(lcPlatform) << "property list file not written:" << path << error;
        if (errorText)
            *errorText = error;
        return false;
    }
    return true;
}

namespace {

// The whole file, or nullopt (with the reason) when it cannot be read or is beyond the size limit.
std::optional<QByteArray> readWhole(const QString &path, QString *errorText, const PropertyListLimits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform) << "property list file not opened:" << path << file.errorString();
        if (errorText)
            *errorText = file.errorString();
        return std::nullopt;
    }
    if (file.size() > limits.maxBytes) {
        const QString error = path + QLatin1String(": ") + tooLarge(file.size(), limits);
        qCWarning(lcPlatform) << "property list file refused:" << error;
        if (errorText)
            *errorText = error;
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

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
PropertyList::readDictionaryWithNumberLists(const QString &path, qint64 offset, qint64 length, QString *errorText,
                                            const PropertyListLimits &limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform) << "property list file not opened:" << path << file.errorString();
        if (errorText)
            *errorText = file.errorString();
        return std::nullopt;
    }
    const qint64 fileSize = file.size();
    if (offset < 0 || offset > fileSize || (length >= 0 && length > fileSize - offset)) {
        const QString error =
            path + QStringLiteral(": the %1 bytes from byte %2 are not in the file").arg(length).arg(offset);
        qCWarning(lcPlatform) << "property list not read:" << error;
        if (errorText)
            *errorText = error;
        return std::nullopt;
    }
    const qint64 size = length >= 0 ? length : fileSize - offset;
    if (size > limits.maxBytes) {
        const QString error = path + QLatin1String(": ") + tooLarge(size, limits);
        qCWarning(lcPlatform) << "property list file refused:" << error;
        if (errorText)
            *errorText = error;
        return std::nullopt;
    }
    // Read from the file's pages in place, a few at a time (see ByteReader::readsMapping), not from
    // a copy of the whole file: a note's list is mostly its per-character arrays, many times the
    // size of what is read from them. The mapping starts at the page that holds the first byte.
    static const qint64 page = qint64(::sysconf(_SC_PAGESIZE));
    const qint64 lead = offset % page;
    const size_t mapped = size_t(lead + size);
    void *pages = size > 0 ? ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, file.handle(), off_t(offset - lead))
                           : MAP_FAILED;
    QByteArray copy;
    if (pages == MAP_FAILED && (!file.seek(offset) || (copy = file.read(size)).size() != size)) {
        const QString error = path + QLatin1String(": ") + file.errorString();
        qCWarning(lcPlatform) << "property list not read:" << error;
        if (errorText)
            *errorText = error;
        return std::nullopt;
    }
    const QByteArray document =
        pages == MAP_FAILED ? copy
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
    if (value->typeId() != QMetaType::QVariantMap) {
        const QString error = path + QLatin1String(": the root is not a dictionary");
        qCWarning(lcPlatform) << "property list file rejected:" << error;
        if (errorText)
            *errorText = error;
        return std::nullopt;
    }
    return value->toMap();
}

double PropertyList::secondsSinceReferenceDate(const QDateTime &date)
{
    if (!date.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    return double(date.toMSecsSinceEpoch() - kReferenceDateMSecs) / 1000.0;
}

QDateTime PropertyList::dateFromSecondsSinceReferenceDate(double seconds)
{
    if (!std::isfinite(seconds))
        return {};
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
            if (!(keys & (1u << k)))
                continue;
            const Column &column = columns.at(k);
            map.insert(column.key, column.integer ? QVariant(integerAt(k, i)) : QVariant(realAt(k, i)));
        }
        list.append(QVariant(std::move(map)));
    }
    return list;
}
