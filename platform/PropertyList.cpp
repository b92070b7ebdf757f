#include "PropertyList.h"

#include "PlatformLog.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceDateMSecs = 978307200000LL;

// Deeper documents are refused rather than parsed recursively without bound.
constexpr int kMaxDepth = 512;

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

QByteArray realText(float value)
{
    if (std::isnan(value) || std::isinf(value))
        return realText(double(value));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

// Where a value sits in the document, for error texts: "/key[2]/inner", or "the root"; long
// paths keep their end.
QString place(const QString &where)
{
    if (where.isEmpty())
        return QStringLiteral("the root");
    return where.size() > 120 ? QStringLiteral("...") + where.right(120) : where;
}

class Writer
{
public:
    QByteArray out;
    QString error;

    bool writeValue(const QVariant &value, int depth, const QString &where)
    {
        // The root sits at depth 0 here and at depth 1 in the reader; refuse what could not be read back.
        if (depth >= kMaxDepth) {
            error = QStringLiteral("nesting deeper than %1 levels at %2").arg(kMaxDepth).arg(place(where));
            return false;
        }
        const QByteArray indent(depth, '\t');
        switch (value.typeId()) {
        case QMetaType::QVariantMap:
            return writeDict(value.toMap(), depth, where);
        case QMetaType::QVariantHash: {
            const QVariantHash hash = value.toHash();
            QVariantMap sorted;
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                sorted.insert(it.key(), it.value());
            return writeDict(sorted, depth, where);
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const QVariantList list = value.toList();
            if (list.isEmpty()) {
                out += indent + "<array/>\n";
                return true;
            }
            out += indent + "<array>\n";
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (!writeValue(list.at(i), depth + 1,
                                where + QLatin1Char('[') + QString::number(i) + QLatin1Char(']')))
                    return false;
            }
            out += indent + "</array>\n";
            return true;
        }
        case QMetaType::QString:
            return writeText("string", value.toString(), indent, where);
        case QMetaType::Bool:
            out += indent + (value.toBool() ? "<true/>\n" : "<false/>\n");
            return true;
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
            out += indent + "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>\n";
            return true;
        case QMetaType::UChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            out += indent + "<integer>" + QByteArray::number(value.toULongLong()) + "</integer>\n";
            return true;
        case QMetaType::Double:
            out += indent + "<real>" + realText(value.toDouble()) + "</real>\n";
            return true;
        case QMetaType::Float:
            out += indent + "<real>" + realText(value.toFloat()) + "</real>\n";
            return true;
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid()) {
                error = QStringLiteral("invalid date at %1").arg(place(where));
                return false;
            }
            out += indent + "<date>" +
                   QLocale::c().toString(date.toUTC(), QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
                   "Z</date>\n";
            return true;
        }
        case QMetaType::QByteArray: {
            const QByteArray encoded = value.toByteArray().toBase64();
            out += indent + "<data>\n";
            for (qsizetype pos = 0; pos < encoded.size(); pos += kDataLineLength)
                out += indent + encoded.mid(pos, kDataLineLength) + '\n';
            out += indent + "</data>\n";
            return true;
        }
        default:
            // Other registered containers (QList<QVariantMap>, QList<int>, QHash<QString, int>...)
            // are written through their generic views.
            if (value.canConvert<QVariantMap>())
                return writeValue(QVariant(value.value<QVariantMap>()), depth, where);
            if (value.canConvert<QVariantList>())
                return writeValue(QVariant(value.value<QVariantList>()), depth, where);
            error =
                QStringLiteral("value of type %1 has no property-list form at %2")
                    .arg(QString::fromLatin1(value.isValid() ? value.typeName() : "invalid"), place(where));
            return false;
        }
    }

private:
    bool writeDict(const QVariantMap &map, int depth, const QString &where)
    {
        const QByteArray indent(depth, '\t');
        if (map.isEmpty()) {
            out += indent + "<dict/>\n";
            return true;
        }
        out += indent + "<dict>\n";
        const QByteArray inner = indent + '\t';
        // QMap iterates in key order, so the output is sorted by key.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString path = where + QLatin1Char('/') + it.key();
            if (!writeText("key", it.key(), inner, path) || !writeValue(it.value(), depth + 1, path))
                return false;
        }
        out += indent + "</dict>\n";
        return true;
    }

    bool writeText(const char *tag, const QString &text, const QByteArray &indent, const QString &where)
    {
        QString escaped;
        escaped.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            char32_t code = c.unicode();
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                code = QChar::surrogateToUcs4(c, text.at(i + 1));
                escaped += c;
                escaped += text.at(++i);
                continue;
            }
            if (c.isSurrogate() || !isXmlChar(code)) {
                error = QStringLiteral("character U+%1 cannot be stored in a property list at %2")
                            .arg(uint(code), 4, 16, QLatin1Char('0'))
                            .arg(place(where));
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
        out += indent + '<' + tag + '>' + escaped.toUtf8() + "</" + tag + ">\n";
        return true;
    }
};

class Reader
{
public:
    explicit Reader(const QByteArray &xml) : m_xml(xml)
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

    // Reads the rest of a simple element (after its start tag) up to and including its end tag.
    std::optional<QString> readText()
    {
        QString text;
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::Characters:
                text += m_xml.text();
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
        if (depth > kMaxDepth) {
            fail(QStringLiteral("nesting deeper than %1 levels").arg(kMaxDepth));
            return std::nullopt;
        }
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
        const auto text = readText();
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
        const QByteArray lower = bytes.toLower();
        if (lower == "nan")
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity")
            return QVariant(std::numeric_limits<double>::infinity());
        if (lower == "-inf" || lower == "-infinity")
            return QVariant(-std::numeric_limits<double>::infinity());
        const char *begin = bytes.constData();
        const char *end = begin + bytes.size();
        if (begin != end && *begin == '+')
            ++begin;
        double value = 0;
        const auto result = std::from_chars(begin, end, value);
        if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != end) {
            fail(QStringLiteral("\"%1\" is not a real number").arg(text));
            return std::nullopt;
        }
        return QVariant(value);
    }

    std::optional<QVariant> parseDate(const QString &text)
    {
        QDateTime date = QDateTime::fromString(text, Qt::ISODate);
        if (!date.isValid()) {
            fail(QStringLiteral("\"%1\" is not a date").arg(text));
            return std::nullopt;
        }
        // A date without a zone is taken as UTC, as written.
        if (date.timeSpec() == Qt::LocalTime)
            date.setTimeZone(QTimeZone::utc());
        return QVariant(date.toUTC());
    }

    std::optional<QVariant> parseData(const QString &text)
    {
        QByteArray compact;
        compact.reserve(text.size());
        for (const QChar c : text) {
            if (!c.isSpace())
                compact += char(c.unicode() < 0x80 ? c.unicode() : '!');
        }
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            fail(QStringLiteral("<data> is not valid base64"));
            return std::nullopt;
        }
        return QVariant(*decoded);
    }

    QXmlStreamReader m_xml;
    QString m_error;
};

} // namespace

QByteArray PropertyList::toXml(const QVariant &root, QString *errorText)
{
    Writer writer;
    writer.out = kHeader;
    if (!writer.writeValue(root, 0, QString())) {
        qCWarning(lcPlatform) << "property list not written:" << writer.error;
        if (errorText)
            *errorText = writer.error;
        return {};
    }
    writer.out += "</plist>\n";
    return writer.out;
}

std::optional<QVariant> PropertyList::fromXml(const QByteArray &xml, QString *errorText)
{
    QString error;
    Reader reader(xml);
    auto result = reader.read(&error);
    if (!result) {
        qCWarning(lcPlatform) << "property list not read:" << error;
        if (errorText)
            *errorText = error;
    }
    return result;
}

bool PropertyList::writeFile(const QString &path, const QVariant &root, QString *errorText)
{
    QString error;
    const QByteArray xml = toXml(root, &error);
    if (xml.isEmpty()) {
        if (errorText)
            *errorText = error;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit()) {
        error = file.errorString();
        file.cancelWriting();
        qCWarning(lcPlatform) << "property list file not written:" << path << error;
        if (errorText)
            *errorText = error;
        return false;
    }
    return true;
}

std::optional<QVariant> PropertyList::readFile(const QString &path, QString *errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform) << "property list file not opened:" << path << file.errorString();
        if (errorText)
            *errorText = file.errorString();
        return std::nullopt;
    }
    QString error;
    auto result = fromXml(file.readAll(), &error);
    if (!result && errorText)
        *errorText = path + QLatin1String(": ") + error;
    return result;
}

std::optional<QVariantMap> PropertyList::readDictionary(const QString &path, QString *errorText)
{
    auto value = readFile(path, errorText);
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
