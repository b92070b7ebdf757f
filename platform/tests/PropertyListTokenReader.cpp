/*
 * Turns the bytes of an XML property list into a QVariant, or refuses them with one reason.
 * fromXml() checks the size and hands over to TokenReader, which first decodes the bytes on its
 * own to find encoding and character trouble, then pulls tokens through next(). read() deals with
 * what stands around the root value, and readValue() descends recursively through dictionaries and
 * arrays. The methods share one position in m_xml, so each has to stop on the end tag of what it
 * read. The first message in m_error ends the work, and a value method that returns nothing has
 * set it.
 */
#include "PropertyListTokenReader.h"

#include "PropertyListRules.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QXmlStreamReader>

#include <algorithm>

using namespace PropertyListRules;

namespace {

// One object serves one read() call: the stream position, the value count and the error are not
// reset afterwards.
class TokenReader
{
public:
    TokenReader(const QByteArray &xml, const PropertyListLimits &limits)
        : m_bytes(xml), m_xml(xml), m_limits(limits)
    {
        // Only the five predefined entities are resolved; nothing external is ever fetched.
        m_xml.setEntityResolver(nullptr);
    }

    // Loops over the tokens outside the root value and leaves everything inside it to readValue().
    // On success *error is not touched; on refusal it gets the first reason recorded, if the
    // pointer is not null.
    std::optional<QVariant> read(QString *error)
    {
        // Stays empty until a value has been read, which is how a second value and an empty
        // <plist> are told apart from the normal case.
        std::optional<QVariant> root;
        bool inPlist = false;
        bool done = false;
        bool sawDoctype = false;
        // Has to come before the first token: a reason found here keeps the loop below from
        // running at all.
        if (const QString bad = badBytes(); !bad.isEmpty())
            fail(bad);
        // The m_error test matters as much as atEnd(): fail() does not stop the stream, so without
        // it the loop would go on after a refusal.
        while (!m_xml.atEnd() && m_error.isEmpty()) {
            const auto token = next();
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
                // QXmlStreamReader takes any characters for its name, lets it stand anywhere, and
                // more than once.
                if (!isPlainName(m_xml.dtdName()))
                    fail(QStringLiteral("malformed document type declaration"));
                // One test for three misplacements: inside <plist>, after </plist>, or a second
                // declaration before it.
                if (inPlist || done || sawDoctype)
                    fail(QStringLiteral("document type declaration out of place"));
                sawDoctype = true;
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
                    // The root value is at level 1. If this returns nothing, m_error is set and
                    // the loop ends, so an empty root is not mistaken for a missing one.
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
                // Whitespace is fine before, inside and after <plist>; the indentation around the
                // root value arrives here.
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
        // Errors of the stream itself, such as mismatched tags, end the loop through atEnd() and
        // are picked up here. They go before the test of done, because a broken document usually
        // lacks its </plist> too and the parser's message says more.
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
    // Keeps the first reason and ignores later ones. Callers rely on this: after next() has
    // refused a token, their default branches call fail() again with a vaguer text, which has no
    // effect. The line number is where the stream stands now, so call it before reading on.
    void fail(const QString &reason)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("line %1: %2").arg(m_xml.lineNumber()).arg(reason);
    }

    // The next token. A property list has no namespaces: prefixed element or attribute names, and
    // prefix declarations, are refused.
    QXmlStreamReader::TokenType next()
    {
        // The only place that advances the stream. Reading through m_xml directly would skip the
        // name checks below.
        const auto token = m_xml.readNext();
        if (token == QXmlStreamReader::ProcessingInstruction) {
            const QStringView target = m_xml.processingInstructionTarget();
            if (std::any_of(target.begin(), target.end(), [](QChar c) { return c.unicode() >= 0x80; })) {
                fail(nonAsciiTarget());
                // Invalid sends each caller into its default branch, where the reason already
                // recorded stays in place.
                return QXmlStreamReader::Invalid;
            }
        }
        if (token != QXmlStreamReader::StartElement)
            return token;
        bool prefixed = !m_xml.prefix().isEmpty();
        // A default declaration, xmlns="...", has an empty prefix and passes; xmlns:a="..." does
        // not, even if no name uses the prefix.
        for (const QXmlStreamNamespaceDeclaration &declaration : m_xml.namespaceDeclarations())
            prefixed = prefixed || !declaration.prefix().isEmpty();
        // QXmlStreamReader also takes some characters in names that XML does not allow.
        bool badName = !isPlainName(m_xml.name());
        for (const QXmlStreamAttribute &attribute : m_xml.attributes()) {
            prefixed = prefixed || !attribute.prefix().isEmpty();
            badName = badName || !isPlainName(attribute.name());
        }
        // A name that is both malformed and prefixed is reported as prefixed. Both end in refusal;
        // the order only settles the message.
        if (badName && !prefixed) {
            fail(QStringLiteral("malformed element or attribute name"));
            return QXmlStreamReader::Invalid;
        }
        if (prefixed) {
            fail(QStringLiteral("names with a namespace prefix are not allowed"));
            return QXmlStreamReader::Invalid;
        }
        return token;
    }

    // What QXmlStreamReader lets through: control characters in some places (a NUL it may take
    // for the end of its input and read on), and a UTF-8 sequence cut off at the end.
    // An encoding that only ICU knows is refused, also where a byte order mark or the first
    // character already gave the encoding.
    QString badBytes() const
    {
        // Captures the encoding name from an XML declaration. [^>]* keeps the search inside the
        // declaration, so an encoding= further down the document is not taken for it.
        static const QRegularExpression declared(
            QStringLiteral("^\\x{FEFF}?<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']*)"));
        const auto unsupported = [](const QRegularExpressionMatch &match) {
            return match.hasMatch() &&
                   !QStringConverter::encodingForName(match.captured(1).toLatin1().constData());
        };
        // Looks for a byte order mark, or for '<' in a wide encoding. It gives nothing for a plain
        // one-byte start, and then the declaration has to decide.
        auto encoding = QStringConverter::encodingForData(QByteArrayView(m_bytes), char16_t('<'));
        if (!encoding) {
            // Reading the bytes as Latin-1 maps each byte to one character and cannot fail, so the
            // declaration can be searched before the encoding is known. With encoding="ISO-8859-1"
            // the text is then decoded as Latin-1; with no declaration, as UTF-8.
            const auto match = declared.match(QString::fromLatin1(m_bytes.left(200)));
            // Encodings that only ICU knows are decoded by QXmlStreamReader in ways of its own.
            if (unsupported(match))
                return QStringLiteral("encoding %1 is not supported").arg(match.captured(1));
            encoding = match.hasMatch()
                           ? QStringConverter::encodingForName(match.captured(1).toLatin1().constData())
                           : QStringConverter::Utf8;
        }
        // Stateless makes an incomplete sequence at the end an error. A decoder with state would
        // keep the bytes and wait for more input, and the cut would go unnoticed.
        QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(m_bytes);
        if (decoder.hasError())
            return QStringLiteral("the document is not valid %1").arg(QLatin1String(decoder.name()));
        // Second look, now at decoded text: in UTF-16 the declaration's letters are two bytes
        // apart, so the Latin-1 search cannot find it.
        if (const auto match = declared.match(QStringView(text).left(200)); unsupported(match))
            return QStringLiteral("encoding %1 is not supported").arg(match.captured(1));
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // Tab, line feed and carriage return are the only control characters below 0x20 that
            // pass. The number is padded to four hex digits, so a byte 0x01 is reported as U+0001.
            if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
                return QStringLiteral("the document holds the character U+%1, which XML does not allow")
                    .arg(uint(u), 4, 16, QLatin1Char('0'));
        }
        return {};
    }

    // An XML name without a namespace prefix, as far as the ASCII characters go.
    static bool isPlainName(QStringView name)
    {
        // Digits, '-' and '.' count only after the first character: "a1" passes, "1a" and "-a" do
        // not. A colon fails anywhere, and so does an empty name.
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
            const bool inner = (c >= '0' && c <= '9') || c == '-' || c == '.';
            if (!(start || (i > 0 && inner)))
                return false;
        }
        return !name.isEmpty();
    }

    void failEntity() { fail(QStringLiteral("entity reference &%1; is not allowed").arg(m_xml.name())); }

    // Counts one value or key against the limit; false (and failed) beyond it.
    bool countValue()
    {
        // Counts before comparing, so exactly maxValues values pass and the next one fails. A
        // dictionary with one entry takes three: itself, the key and the value.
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
            switch (next()) {
            case QXmlStreamReader::Characters:
                // Text can come in several pieces, for instance around a comment: a<!-- x -->b
                // gives "ab". The length is tested after each piece, so a long value is refused
                // before all of it has been gathered.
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
                fail(m_xml.hasError() ? m_xml.errorString() : QStringLiteral("markup inside a text value"));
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
            const auto token = next();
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
                fail(m_xml.hasError() ? m_xml.errorString() : QStringLiteral("markup between values"));
                return QXmlStreamReader::NoToken;
            }
        }
        fail(m_xml.hasError() ? m_xml.errorString() : QStringLiteral("unterminated container"));
        return QXmlStreamReader::NoToken;
    }

    // Called with the reader on a value's start tag; leaves it on that value's end tag.
    std::optional<QVariant> readValue(int depth)
    {
        // Tested before anything is read, which bounds the recursion through readDict() and
        // readArray(). With maxDepth 2, an array in the root array is still read, but a value
        // inside that inner array is refused.
        if (depth > m_limits.maxDepth) {
            fail(QStringLiteral("nesting deeper than %1 levels").arg(m_limits.maxDepth));
            return std::nullopt;
        }
        if (!countValue())
            return std::nullopt;
        // Copied because the name is needed after readText() has moved the stream on, and name()
        // is a view into the reader's current token.
        const QString name = m_xml.name().toString();
        if (name == QLatin1String("dict"))
            return readDict(depth);
        if (name == QLatin1String("array"))
            return readArray(depth);
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            const auto text = readText();
            if (!text)
                return std::nullopt;
            // Whitespace between the tags is accepted, so <true> </true> is still true.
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
        // A string keeps its surrounding whitespace; the number and date types below are trimmed
        // first.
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

    // Reads key and value in turn until the dictionary's own end tag; an empty dictionary gives an
    // empty map.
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
            // Catches both <key>a</key></dict> and two keys in a row. Without it readValue() would
            // be called on an end tag, or would blame the second key for being outside a
            // dictionary.
            if (token == QXmlStreamReader::EndElement || m_xml.name() == QLatin1String("key")) {
                fail(QStringLiteral("key \"%1\" has no value").arg(*key));
                return std::nullopt;
            }
            auto value = readValue(depth + 1);
            if (!value)
                return std::nullopt;
            // A repeated key replaces the earlier value, so the last one wins. Both still count
            // against maxValues.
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
        auto value = integerFromQString(text);
        if (!value)
            fail(notAnInteger(text));
        return value;
    }

    std::optional<QVariant> parseReal(const QString &text)
    {
        const auto value = realFromQString(text);
        if (!value) {
            fail(notAReal(text));
            return std::nullopt;
        }
        return QVariant(*value);
    }

    std::optional<QVariant> parseDate(const QString &text)
    {
        auto date = dateFromText(text);
        if (!date)
            fail(notADate(text));
        return date;
    }

    std::optional<QVariant> parseData(const QString &text)
    {
        auto decoded = dataFromText(text);
        if (!decoded) {
            fail(QStringLiteral("<data> is not valid base64"));
            return std::nullopt;
        }
        // Measures the decoded bytes, not the text: "QUJD" is four characters but counts as three.
        if (decoded->toByteArray().size() > m_limits.maxStringLength) {
            fail(tooLongString(m_limits));
            return std::nullopt;
        }
        return decoded;
    }

    // A reference, like m_limits: the caller's bytes and limits must outlive this object.
    // badBytes() needs the raw bytes besides the copy m_xml reads from.
    const QByteArray &m_bytes;
    QXmlStreamReader m_xml;
    const PropertyListLimits &m_limits;
    qint64 m_values = 0;
    QString m_error;
};

} // namespace

std::optional<QVariant> PropertyListTokenReader::fromXml(const QByteArray &xml, QString *errorText,
                                                         const PropertyListLimits &limits)
{
    QString error;
    std::optional<QVariant> result;
    // Done before a TokenReader exists, so oversized input is neither decoded nor parsed. Exactly
    // maxBytes is still allowed.
    if (xml.size() > limits.maxBytes)
        error = tooLarge(xml.size(), limits);
    else
        result = TokenReader(xml, limits).read(&error);
    // Written on refusal only; after a success the caller's string keeps whatever it held.
    if (!result && errorText)
        *errorText = error;
    return result;
}
