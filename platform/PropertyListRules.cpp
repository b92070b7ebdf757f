/*
 * Holds the rules for property list text in one place: the wording of refusals, which keys and
 * characters may appear, and the conversions between text and numbers, dates or data. The
 * converters from text return an empty optional for input they refuse, so the caller decides how
 * to report it, for instance with one of the message builders. Apart from the chunking setting,
 * which is kept for the whole process, nothing here holds state between calls.
 */
#include "PropertyListRules.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

PropertyListRules::Chunking g_chunking;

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

QString notAnInteger(const QString &text)
{
    // Only the first 80 UTF-16 units are quoted, so a huge malformed value cannot flood the
    // message.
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

namespace {

// The writer lists such keys, separated by spaces, inside an XML comment. A space would blur where
// a key ends, and "--" may not occur in a comment, so neither character is allowed.
template <typename Char> bool nameable(const Char *chars, size_t size)
{
    if (size == 0)
        return false;
    for (size_t i = 0; i < size; ++i) {
        const auto c = chars[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.'))
            return false;
    }
    return true;
}

} // namespace

bool nameableInComment(QStringView key)
{
    return nameable(key.utf16(), size_t(key.size()));
}

bool nameableInComment(std::string_view key)
{
    return nameable(key.data(), key.size());
}

bool isXmlChar(char32_t c)
{
    // Surrogates fall in the gap between 0xD7FF and 0xE000, so a caller walking UTF-16 must deal
    // with valid pairs before asking.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

QByteArray realText(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("+infinity") : QByteArrayLiteral("-infinity");
    // Without a precision, to_chars gives the shortest text that reads back as the same double, at
    // most 24 characters: 0.1 becomes "0.1".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

std::optional<double> realFromText(std::string_view text)
{
    // Cheap filter before the lowercase copy: the longest special spelling, "+infinity", has 9
    // characters, and none ends in a digit. The empty test must precede back().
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
    // from_chars takes a leading minus but no plus.
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    // The whole text must be used up: "1.5x" stops at the x and is refused, as is "1e999", which
    // is out of range.
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<QVariant> dateFromText(const QString &text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // A date without a zone is taken as UTC, as written.
    if (date.timeSpec() == Qt::LocalTime)
        date.setTimeZone(QTimeZone::utc());
    // An offset is folded in: 12:00+02:00 becomes 10:00 UTC.
    return QVariant(date.toUTC());
}

std::optional<QVariant> dataFromText(const QString &text)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        // Line breaks and indentation inside the data are dropped. Non-ASCII characters become
        // '!', which is outside the base64 alphabet, so decoding fails; plain narrowing would turn
        // U+0141 into a valid 'A'.
        if (!c.isSpace())
            compact += char(c.unicode() < 0x80 ? c.unicode() : '!');
    }
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return QVariant(*decoded);
}

// Unsigned writers give integers above the signed range.
std::optional<QVariant> integerFromQString(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (ok)
        return QVariant(value);
    // 9223372036854775808 overflows qint64 but fits here; signed text gets no second try.
    if (!text.startsWith(QLatin1Char('-')) && !text.startsWith(QLatin1Char('+'))) {
        const quint64 big = text.toULongLong(&ok, 10);
        if (ok)
            return QVariant(big);
    }
    return std::nullopt;
}

std::optional<double> realFromQString(const QString &text)
{
    // Characters outside Latin-1 turn into '?', which the parser refuses. The array must outlive
    // the view made from it.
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

Chunking chunking()
{
    return g_chunking;
}

void setChunking(const Chunking &chunking)
{
    g_chunking = chunking;
}

} // namespace PropertyListRules
