#include "PropertyList.h"

#include "PlatformLog.h"

#include <QFile>
#include <QIODevice>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceDateMSecs = 978307200000LL;

// Deeper documents are refused rather than parsed recursively without bound.
constexpr int kMaxDepth = 512;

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
            m_used = 0;
        }
        return m_sinkOk;
    }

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
};

class Writer
{
public:
    explicit Writer(QIODevice *sink = nullptr) : out(sink) {}

    Output out;
    QString error;

    bool writeValue(const QVariant &value, int depth, const Where &where)
    {
        // The root sits at depth 0 here and at depth 1 in the reader; refuse what could not be read back.
        if (depth >= kMaxDepth) {
            error =
                QStringLiteral("nesting deeper than %1 levels at %2").arg(kMaxDepth).arg(place(where.text()));
            return false;
        }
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
            const QByteArray encoded = value.toByteArray().toBase64();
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
            if (!writeText("key", it.key(), depth + 1, path) || !writeValue(it.value(), depth + 1, path))
                return false;
        }
        indent(depth);
        out += "</dict>\n";
        return true;
    }

    bool writeText(const char *tag, const QString &text, int depth, const Where &where)
    {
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
};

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

class Reader
{
public:
    Reader(const QByteArray &xml, const PropertyListLimits &limits) : m_xml(xml), m_limits(limits)
    {
        // Only the five predefined entities are resolved; nothing external is ever fetched.
        m_xml.setEntityResolver(nullptr);
    }

    std::optional<QVariant> read(QString *error)
    {
        std::optional<QVariant> root;
        bool inPlist = false;
        bool done = false;
        while (!m_xml.atEnd() && m_error.isEmpty()) {
            const auto token = m_xml.readNext();
            switch (token) {
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
            case QXmlStreamReader::EndDocument:
                break;
            case QXmlStreamReader::DTD:
                // An internal subset could declare entities; a property list never needs one.
                if (!m_xml.entityDeclarations().isEmpty() || m_xml.text().contains(QLatin1Char('[')))
                    fail(QStringLiteral("document type declaration with an internal subset"));
                break;
            case QXmlStreamReader::StartElement:
                if (done) {
                    fail(QStringLiteral("content after the property list"));
                } else if (!inPlist) {
                    if (m_xml.name() != QLatin1String("plist"))
                        fail(QStringLiteral("root element <%1> is not <plist>").arg(m_xml.name()));
                    inPlist = true;
                } else if (root) {
                    fail(QStringLiteral("more than one value in <plist>"));
                } else {
                    root = readValue(1);
                }
                break;
            case QXmlStreamReader::EndElement:
                // Only </plist> can end here: values consume their own end tags.
                if (!root)
                    fail(QStringLiteral("<plist> holds no value"));
                done = true;
                break;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    fail(QStringLiteral("text outside a value"));
                break;
            case QXmlStreamReader::EntityReference:
                failEntity();
                break;
            default:
                break;
            }
        }
        if (m_error.isEmpty() && m_xml.hasError())
            fail(m_xml.errorString());
        if (m_error.isEmpty() && !done)
            fail(inPlist ? QStringLiteral("unterminated <plist>") : QStringLiteral("no <plist> element"));
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return std::nullopt;
        }
        return root;
    }

private:
    void fail(const QString &reason)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(reason);
    }

    void failEntity() { fail(QStringLiteral("entity reference &%1; is not allowed").arg(m_xml.name())); }

    // Counts one value or key against the limit; false (and failed) beyond it.
    bool countValue()
    {
        if (++m_values <= m_limits.maxValues)
            return true;
        fail(tooManyValues(m_limits));
        return false;
    }

    // Reads the rest of a simple element (after its start tag) up to and including its end tag.
    // Base64 text is longer than what it holds: its data is measured once decoded.
    std::optional<QString> readText(bool base64 = false)
    {
        QString text;
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::Characters:
                text += m_xml.text();
                if (!base64 && text.size() > m_limits.maxStringLength) {
                    fail(tooLongString(m_limits));
                    return std::nullopt;
                }
                break;
            case QXmlStreamReader::EndElement:
                return text;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            case QXmlStreamReader::EntityReference:
                failEntity();
                return std::nullopt;
            case QXmlStreamReader::StartElement:
                fail(QStringLiteral("element <%1> inside a text value").arg(m_xml.name()));
                return std::nullopt;
            default:
                if (m_xml.hasError())
                    fail(m_xml.errorString());
                return std::nullopt;
            }
        }
        fail(m_xml.hasError() ? m_xml.errorString() : QStringLiteral("unterminated element"));
        return std::nullopt;
    }

    // Moves to the next element start or end tag inside a container, skipping whitespace and
    // comments. Returns the token, or NoToken after a failure.
    QXmlStreamReader::TokenType nextTag()
    {
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            switch (token) {
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EndElement:
                return token;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace()) {
                    fail(QStringLiteral("text between values"));
                    return QXmlStreamReader::NoToken;
                }
                break;
            case QXmlStreamReader::EntityReference:
                failEntity();
                return QXmlStreamReader::NoToken;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            default:
                if (m_xml.hasError()) {
                    fail(m_xml.errorString());
                    return QXmlStreamReader::NoToken;
                }
            }
        }
        fail(m_xml.hasError() ? m_xml.errorString() : QStringLiteral("unterminated container"));
        return QXmlStreamReader::NoToken;
    }

    // Called with the reader on a value's start tag; leaves it on that value's end tag.
    std::optional<QVariant> readValue(int depth)
    {
        if (depth > m_limits.maxDepth) {
            fail(QStringLiteral("nesting deeper than %1 levels").arg(m_limits.maxDepth));
            return std::nullopt;
        }
        if (!countValue())
            return std::nullopt;
        const QString name = m_xml.name().toString();
        if (name == QLatin1String("dict"))
            return readDict(depth);
        if (name == QLatin1String("array"))
            return readArray(depth);
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const auto text = readText();
            if (!text)
                return std::nullopt;
            if (!text->trimmed().isEmpty()) {
                fail(QStringLiteral("<%1> must be empty").arg(name));
                return std::nullopt;
            }
            return QVariant(name == QLatin1String("true"));
        }
        if (name == QLatin1String("key")) {
            fail(QStringLiteral("<key> outside a dictionary"));
            return std::nullopt;
        }
        if (name != QLatin1String("string") && name != QLatin1String("integer") &&
            name != QLatin1String("real") && name != QLatin1String("date") && name != QLatin1String("data")) {
            fail(QStringLiteral("unknown element <%1>").arg(name));
            return std::nullopt;
        }
        const auto text = readText(name == QLatin1String("data"));
        if (!text)
            return std::nullopt;
        if (name == QLatin1String("string"))
            return QVariant(*text);
        if (name == QLatin1String("integer"))
            return parseInteger(text->trimmed());
        if (name == QLatin1String("real"))
            return parseReal(text->trimmed());
        if (name == QLatin1String("date"))
            return parseDate(text->trimmed());
        return parseData(*text);
    }

    std::optional<QVariant> readDict(int depth)
    {
        QVariantMap map;
        for (;;) {
            auto token = nextTag();
            if (token == QXmlStreamReader::NoToken)
                return std::nullopt;
            if (token == QXmlStreamReader::EndElement)
                return QVariant(map);
            if (m_xml.name() != QLatin1String("key")) {
                fail(QStringLiteral("dictionary value <%1> without a <key>").arg(m_xml.name()));
                return std::nullopt;
            }
            if (!countValue())
                return std::nullopt;
            const auto key = readText();
            if (!key)
                return std::nullopt;
            token = nextTag();
            if (token == QXmlStreamReader::NoToken)
                return std::nullopt;
            if (token == QXmlStreamReader::EndElement || m_xml.name() == QLatin1String("key")) {
                fail(QStringLiteral("key \"%1\" has no value").arg(*key));
                return std::nullopt;
            }
            auto value = readValue(depth + 1);
            if (!value)
                return std::nullopt;
            map.insert(*key, *value);
        }
    }

    std::optional<QVariant> readArray(int depth)
    {
        QVariantList list;
        for (;;) {
            const auto token = nextTag();
            if (token == QXmlStreamReader::NoToken)
                return std::nullopt;
            if (token == QXmlStreamReader::EndElement)
                return QVariant(list);
            auto value = readValue(depth + 1);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
    }

    std::optional<QVariant> parseInteger(const QString &text)
    {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        if (ok)
            return QVariant(value);
        // Values above the signed range are written by unsigned writers; keep them exact.
        if (!text.startsWith(QLatin1Char('-')) && !text.startsWith(QLatin1Char('+'))) {
            const quint64 big = text.toULongLong(&ok, 10);
            if (ok)
                return QVariant(big);
        }
        fail(QStringLiteral("\"%1\" is not an integer").arg(text));
        return std::nullopt;
    }

    std::optional<QVariant> parseReal(const QString &text)
    {
        const QByteArray bytes = text.toLatin1();
        const auto value = realFromText(std::string_view(bytes.constData(), size_t(bytes.size())));
        if (!value) {
            fail(QStringLiteral("\"%1\" is not a real number").arg(text));
            return std::nullopt;
        }
        return QVariant(*value);
    }

    std::optional<QVariant> parseDate(const QString &text)
    {
        auto date = dateFromText(text);
        if (!date)
            fail(QStringLiteral("\"%1\" is not a date").arg(text));
        return date;
    }

    std::optional<QVariant> parseData(const QString &text)
    {
        auto decoded = dataFromText(text);
        if (!decoded) {
            fail(QStringLiteral("<data> is not valid base64"));
            return std::nullopt;
        }
        if (decoded->toByteArray().size() > m_limits.maxStringLength) {
            fail(tooLongString(m_limits));
            return std::nullopt;
        }
        return decoded;
    }

    QXmlStreamReader m_xml;
    const PropertyListLimits &m_limits;
    qint64 m_values = 0;
    QString m_error;
};

// Reads the plain documents this program and its peers write (declaration, the usual DOCTYPE,
// elements without attributes, the predefined entities and character references) straight from
// the bytes, which is many times faster than the token reader on notes of millions of values. It
// accepts only a strict subset: anything else (comments, CDATA, other encodings, any error at all)
// makes it give up, and the full Reader above then decides, so both agree on every document and
// all error texts come from one place.
class FastReader
{
public:
    FastReader(const QByteArray &xml, const PropertyListLimits &limits)
        : m_p(xml.constData()), m_end(xml.constData() + xml.size()), m_limits(limits)
    {
    }

    // Why the document was refused for a limit; empty when the reader only gave up. A refusal is
    // final: the full reader would count the same values and refuse them too, only slower.
    const QString &refusal() const { return m_refusal; }

    std::optional<QVariant> read()
    {
        static constexpr std::string_view declarations[] = {
            R"(<?xml version="1.0" encoding="UTF-8"?>)",
            R"(<?xml version="1.0"?>)",
        };
        for (const std::string_view declaration : declarations) {
            if (startsWith(declaration)) {
                m_p += declaration.size();
                break;
            }
        }
        skipWhitespace();
        static constexpr std::string_view doctype =
            R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)";
        if (startsWith(doctype)) {
            m_p += doctype.size();
            skipWhitespace();
        }
        static constexpr std::string_view plistTags[] = {R"(<plist version="1.0">)", "<plist>"};
        bool open = false;
        for (const std::string_view tag : plistTags) {
            if (startsWith(tag)) {
                m_p += tag.size();
                open = true;
                break;
            }
        }
        if (!open)
            return std::nullopt;
        skipWhitespace();
        Tag tag;
        if (!readTag(tag) || tag.end)
            return std::nullopt;
        auto root = readValue(tag, 1);
        if (!root)
            return std::nullopt;
        skipWhitespace();
        if (!readTag(tag) || !tag.end || tag.name != "plist")
            return std::nullopt;
        skipWhitespace();
        if (m_p != m_end)
            return std::nullopt;
        return root;
    }

private:
    struct Tag
    {
        std::string_view name;
        bool end = false;   // </name>
        bool empty = false; // <name/>
    };

    bool startsWith(std::string_view text) const
    {
        return size_t(m_end - m_p) >= text.size() && std::memcmp(m_p, text.data(), text.size()) == 0;
    }

    void skipWhitespace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    static bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    // A start, end or empty tag without attributes at the current position.
    bool readTag(Tag &tag)
    {
        if (m_p == m_end || *m_p != '<')
            return false;
        ++m_p;
        tag.end = m_p != m_end && *m_p == '/';
        if (tag.end)
            ++m_p;
        const char *name = m_p;
        while (m_p != m_end && isNameChar(*m_p))
            ++m_p;
        tag.name = std::string_view(name, size_t(m_p - name));
        if (tag.name.empty() || m_p == m_end)
            return false;
        tag.empty = !tag.end && *m_p == '/';
        if (tag.empty)
            ++m_p;
        if (m_p == m_end || *m_p != '>')
            return false;
        ++m_p;
        return true;
    }

    // Raw bytes up to the next '<', then the end tag `name` right there.
    bool readRaw(std::string_view name, std::string_view &text)
    {
        const char *begin = m_p;
        const void *lt = std::memchr(m_p, '<', size_t(m_end - m_p));
        if (!lt)
            return false;
        m_p = static_cast<const char *>(lt);
        text = std::string_view(begin, size_t(m_p - begin));
        Tag tag;
        return readTag(tag) && tag.end && tag.name == name;
    }

    static std::string_view trimmed(std::string_view text)
    {
        const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
        while (!text.empty() && isSpace(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && isSpace(text.back()))
            text.remove_suffix(1);
        return text;
    }

    // Character data with the predefined entities and character references resolved; nullopt on
    // anything the full reader should judge.
    static std::optional<QString> decodeText(std::string_view raw)
    {
        bool simple = true;
        for (const char c : raw) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u >= 0x7F || c == '&' || c == '>') {
                if (c != '\t' && c != '\n') {
                    simple = false;
                    break;
                }
            }
        }
        if (simple)
            return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
        if (raw.find("]]>") != std::string_view::npos || raw.find('\r') != std::string_view::npos)
            return std::nullopt;
        QByteArray bytes;
        bytes.reserve(qsizetype(raw.size()));
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                bytes += raw[i];
                continue;
            }
            const size_t semicolon = raw.find(';', i);
            if (semicolon == std::string_view::npos)
                return std::nullopt;
            const std::string_view entity = raw.substr(i + 1, semicolon - i - 1);
            i = semicolon;
            if (entity == "amp")
                bytes += '&';
            else if (entity == "lt")
                bytes += '<';
            else if (entity == "gt")
                bytes += '>';
            else if (entity == "quot")
                bytes += '"';
            else if (entity == "apos")
                bytes += '\'';
            else if (entity.size() >= 2 && entity[0] == '#') {
                const bool hex = entity[1] == 'x';
                const std::string_view digits = entity.substr(hex ? 2 : 1);
                uint32_t code = 0;
                const auto result =
                    std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
                if (digits.empty() || result.ec != std::errc() ||
                    result.ptr != digits.data() + digits.size() || !isXmlChar(code))
                    return std::nullopt;
                bytes += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1).toUtf8();
            } else {
                return std::nullopt;
            }
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        // Raw characters must be XML characters too (references were checked above).
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            if (c.isSurrogate() || !isXmlChar(c.unicode()))
                return std::nullopt;
        }
        return text;
    }

    bool refuse(const QString &reason)
    {
        if (m_refusal.isEmpty())
            m_refusal = reason;
        return false;
    }

    bool countValue() { return ++m_values <= m_limits.maxValues || refuse(tooManyValues(m_limits)); }

    // Character data within the length limit (at least one unit per byte of UTF-8 up to three).
    std::optional<QString> checkedText(std::string_view raw)
    {
        auto text = decodeText(raw);
        if (text && text->size() > m_limits.maxStringLength) {
            refuse(tooLongString(m_limits));
            return std::nullopt;
        }
        return text;
    }

    std::optional<QString> readText(const Tag &start)
    {
        if (start.empty)
            return QString();
        std::string_view raw;
        if (!readRaw(start.name, raw))
            return std::nullopt;
        return checkedText(raw);
    }

    // The same few keys repeat in every small dictionary of a note; recent ones are shared rather
    // than allocated again.
    std::optional<QString> readKey(const Tag &start)
    {
        if (start.empty)
            return QString();
        std::string_view raw;
        if (!readRaw(start.name, raw))
            return std::nullopt;
        for (const RecentKey &recent : m_recentKeys) {
            if (recent.raw == raw && !recent.raw.empty())
                return recent.text;
        }
        auto text = checkedText(raw);
        if (text && raw.size() <= 64) {
            RecentKey &slot = m_recentKeys[m_nextRecentKey];
            m_nextRecentKey = (m_nextRecentKey + 1) % std::size(m_recentKeys);
            slot.raw = raw;
            slot.text = *text;
        }
        return text;
    }

    // Called just after a value's start tag; consumes its end tag.
    std::optional<QVariant> readValue(const Tag &start, int depth)
    {
        if (depth > m_limits.maxDepth || !countValue())
            return std::nullopt;
        const std::string_view name = start.name;
        if (name == "real" || name == "integer") {
            std::string_view raw;
            if (start.empty || !readRaw(name, raw))
                return std::nullopt;
            const std::string_view text = trimmed(raw);
            if (name == "real") {
                const auto value = realFromText(text);
                return value ? std::optional<QVariant>(QVariant(*value)) : std::nullopt;
            }
            // Plain decimal that fits in 18 digits; the full reader handles the rest.
            const bool negative = !text.empty() && text.front() == '-';
            const std::string_view digits = text.substr(negative ? 1 : 0);
            if (digits.empty() || digits.size() > 18)
                return std::nullopt;
            qint64 value = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9')
                    return std::nullopt;
                value = value * 10 + (c - '0');
            }
            return QVariant(negative ? -value : value);
        }
        if (name == "dict")
            return start.empty ? std::optional<QVariant>(QVariant(QVariantMap())) : readDict(depth);
        if (name == "array")
            return start.empty ? std::optional<QVariant>(QVariant(QVariantList())) : readArray(depth);
        if (name == "string") {
            auto text = readText(start);
            return text ? std::optional<QVariant>(QVariant(std::move(*text))) : std::nullopt;
        }
        if (name == "data" || name == "date") {
            std::string_view raw;
            if (!start.empty && !readRaw(name, raw))
                return std::nullopt;
            // Base64 text is longer than what it holds: its data is measured once decoded.
            auto text = decodeText(raw);
            if (!text)
                return std::nullopt;
            auto value = name == "date" ? dateFromText(text->trimmed()) : dataFromText(*text);
            if (value && name == "data" && value->toByteArray().size() > m_limits.maxStringLength) {
                refuse(tooLongString(m_limits));
                return std::nullopt;
            }
            return value;
        }
        if (name == "true" || name == "false") {
            if (!start.empty) {
                std::string_view raw;
                if (!readRaw(name, raw) || !trimmed(raw).empty())
                    return std::nullopt;
            }
            return QVariant(name == "true");
        }
        return std::nullopt;
    }

    std::optional<QVariant> readDict(int depth)
    {
        QVariantMap map;
        Tag tag;
        for (;;) {
            skipWhitespace();
            if (!readTag(tag))
                return std::nullopt;
            if (tag.end)
                return tag.name == "dict" ? std::optional<QVariant>(QVariant(std::move(map))) : std::nullopt;
            if (tag.name != "key" || !countValue())
                return std::nullopt;
            auto key = readKey(tag);
            if (!key)
                return std::nullopt;
            skipWhitespace();
            if (!readTag(tag) || tag.end)
                return std::nullopt;
            auto value = readValue(tag, depth + 1);
            if (!value)
                return std::nullopt;
            map.insert(*key, std::move(*value));
        }
    }

    std::optional<QVariant> readArray(int depth)
    {
        QVariantList list;
        Tag tag;
        for (;;) {
            skipWhitespace();
            if (!readTag(tag))
                return std::nullopt;
            if (tag.end)
                return tag.name == "array" ? std::optional<QVariant>(QVariant(std::move(list)))
                                           : std::nullopt;
            auto value = readValue(tag, depth + 1);
            if (!value)
                return std::nullopt;
            list.append(std::move(*value));
        }
    }

    struct RecentKey
    {
        std::string_view raw; // points into the document, which outlives the reader
        QString text;
    };

    const char *m_p;
    const char *m_end;
    const PropertyListLimits &m_limits;
    qint64 m_values = 0;
    QString m_refusal;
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
    FastReader fast(xml, limits);
    if (xml.size() > limits.maxBytes) {
        error = tooLarge(xml.size(), limits);
    } else if ((result = fast.read())) {
        return result;
    } else if (!fast.refusal().isEmpty()) {
        error = fast.refusal();
    } else {
        Reader reader(xml, limits);
        result = reader.read(&error);
    }
    if (!result) {
        qCWarning(lcPlatform) << "property list not read:" << error;
        if (errorText)
            *errorText = error;
    }
    return result;
}

bool PropertyList::writeFile(const QString &path, const QVariant &root, QString *errorText)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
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
    Writer writer(&file);
    writer.out += kHeader;
    if (!writer.writeValue(root, 0, Where{})) {
        file.cancelWriting();
        qCWarning(lcPlatform) << "property list not written:" << writer.error;
        if (errorText)
            *errorText = writer.error;
        return false;
    }
    writer.out += "</plist>\n";
    if (!writer.out.flush() || !file.commit()) {
        const QString error = file.errorString();
        file.cancelWriting();
        qCWarning(lcPlatform) << "property list file not written:" << path << error;
        if (errorText)
            *errorText = error;
        return false;
    }
    return true;
}

std::optional<QVariant> PropertyList::readFile(const QString &path, QString *errorText,
                                               const PropertyListLimits &limits)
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
    QString error;
    auto result = fromXml(file.readAll(), &error, limits);
    if (!result && errorText)
        *errorText = path + QLatin1String(": ") + error;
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
