// Writing property lists: the XML text of a value, streamed to a file that replaces the old one
// whole or not at all.
#include "PropertyList.h"

#include "PlatformLog.h"
#include "PropertyListRules.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

using namespace PropertyListRules;

namespace {

// Deeper documents are refused rather than written so deep that the reader would refuse them.
constexpr int kMaxDepth = PropertyListLimits{}.maxDepth;

// Base64 characters per line inside <data>; a multiple of 4 so each line decodes on its own.
constexpr int kDataLineLength = 68;

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n";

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
    explicit Writer(QIODevice *sink = nullptr, const PropertyListLimits *limits = nullptr,
                    PropertyList::KeyOrder order = PropertyList::KeyOrder::Sorted)
        : out(sink), m_limits(limits), m_order(order)
    {
    }

    Output out;
    QString error;
    bool beyondLimits = false;

    bool writeValue(const QVariant &value, int depth, const Where &where)
    {
        if (!withinDepth(depth, where) || !countValues(1, depth + 1, where))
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

    // The start tag of a container, or its empty tag when it has nothing (then false: it is done).
    bool open(std::string_view name, bool empty, int depth)
    {
        indent(depth);
        out += '<';
        out += name;
        out += empty ? "/>\n" : ">\n";
        return !empty;
    }
    void close(std::string_view name, int depth)
    {
        indent(depth);
        out += "</";
        out += name;
        out += ">\n";
    }

    // The root sits at depth 0 here and at depth 1 in the reader; what could not be read back is
    // refused whatever the limits.
    bool withinDepth(int depth, const Where &where)
    {
        if (depth < kMaxDepth)
            return true;
        error = QStringLiteral("nesting deeper than %1 levels at %2").arg(kMaxDepth).arg(place(where.text()));
        return false;
    }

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
        return sizeWithinLimits(where);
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
        if (!open("array", list.isEmpty(), depth))
            return true;
        Where item{&where, nullptr, 0};
        for (qsizetype i = 0; i < list.size(); ++i) {
            item.index = i;
            if (!writeValue(list.at(i), depth + 1, item))
                return false;
        }
        close("array", depth);
        return true;
    }

    // A plain list of numbers, as the list of their variants would be written.
    template <typename T> bool writeNumbers(const QList<T> &list, int depth, const Where &where)
    {
        if (!list.isEmpty() && !countValues(list.size(), depth + 2, where))
            return false;
        if (!open("array", list.isEmpty(), depth))
            return true;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i % kSizeCheckEvery == 0 && !sizeWithinLimits(where))
                return false;
            if constexpr (std::is_floating_point_v<T>)
                writeReal(list.at(i), depth + 1);
            else
                writeNumber("integer", list.at(i), depth + 1);
        }
        close("array", depth);
        return true;
    }

    // Records go out as the list of dictionaries they stand for: keys in a QVariantMap's order,
    // each key's line made once.
    bool writeRecords(const PropertyListRecords &records, int depth, const Where &where)
    {
        if (!withinDepth(depth + 2, where))
            return false;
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
        if (!open("array", entries == 0, depth))
            return true;
        const quint8 known = quint8((1u << columns) - 1);
        for (qsizetype i = 0; i < entries; ++i) {
            const quint8 present = records.presentAt(i) & known;
            // The entry's dictionary, and a key and a value for each of its keys.
            if (!countValues(1 + 2 * qint64(std::popcount(unsigned(present))), depth + 3, where))
                return false;
            if (!open("dict", !present, depth + 1))
                continue;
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
            close("dict", depth + 1);
        }
        close("array", depth);
        return true;
    }

    bool writeDict(const QVariantMap &map, int depth, const Where &where)
    {
        if (depth == 0 && m_order == PropertyList::KeyOrder::SmallValuesFirst)
            return writeRootSmallValuesFirst(map, where);
        if (!open("dict", map.isEmpty(), depth))
            return true;
        // QMap iterates in key order, so the output is sorted by key.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!writeEntry(it, depth, where))
                return false;
        }
        close("dict", depth);
        return true;
    }

    bool writeEntry(QVariantMap::const_iterator it, int depth, const Where &where)
    {
        const Where path{&where, &it.key(), 0};
        return countValues(1, depth + 2, path) && writeText("key", it.key(), depth + 1, path) &&
               writeValue(it.value(), depth + 1, path);
    }

    // A value whose text is a line or so.
    static bool isSmall(const QVariant &value)
    {
        switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QDateTime:
            return true;
        case QMetaType::QString:
            return static_cast<const QString *>(value.constData())->size() <= kSmallStringLength;
        default:
            return false;
        }
    }

    // See PropertyList::KeyOrder.
    bool writeRootSmallValuesFirst(const QVariantMap &map, const Where &where)
    {
        m_order = PropertyList::KeyOrder::Sorted; // for the root alone
        std::vector<QVariantMap::const_iterator> later;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (isSmall(it.value()))
                continue;
            if (!nameableInComment(QStringView(it.key())))
                return writeDict(map, 0, where);
            later.push_back(it);
        }
        if (later.empty())
            return writeDict(map, 0, where);
        open("dict", false, 0);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (isSmall(it.value()) && !writeEntry(it, 0, where))
                return false;
        }
        indent(1);
        out += kKeysBelowComment;
        for (const auto &it : later) {
            out += ' ';
            out += it.key().toLatin1().toStdString();
        }
        out += " -->\n";
        for (const auto &it : later) {
            if (!writeEntry(it, 0, where))
                return false;
        }
        close("dict", 0);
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

    static constexpr qsizetype kSmallStringLength = 256;

    const PropertyListLimits *m_limits = nullptr;
    PropertyList::KeyOrder m_order;
    qint64 m_values = 0; // values and keys written, counted as the reader counts them
};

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

bool PropertyList::writeFile(const QString &path, const QVariant &root, QString *errorText,
                             const PropertyListLimits &limits, bool *beyondLimits, bool syncToDisk,
                             KeyOrder order)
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
    Writer writer(file.device(), &limits, order);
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
