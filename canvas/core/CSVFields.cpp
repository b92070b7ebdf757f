/*
 * Takes comma-separated fields off the front of a string, one per call, shortening the caller's
 * text each time. The number readers build on PopCSVField() and depend on its null result (the
 * text had run out) differing from an empty one (a field with nothing in it): the first gives the
 * caller's default, the second -1. Nothing is left after a trailing comma, so "a," yields one
 * field and then null.
 */
#include "CSVFields.h"

#include <QLocale>
#include <cstdlib>

namespace {

// Leading numeric text, as strtod reads it in the C locale; 0 when there is none.
double leadingNumber(const QString &field)
{
    const QByteArray bytes = field.trimmed().toLatin1();
    bool ok = false;
    const double whole = QLocale::c().toDouble(bytes, &ok);
    if (ok)
        return whole;
    // Longest numeric prefix: [+-]digits[.digits][e[+-]digits]
    int i = 0;
    const int n = bytes.size();
    if (i < n && (bytes[i] == '+' || bytes[i] == '-'))
        ++i;
    int digits = 0;
    while (i < n && bytes[i] >= '0' && bytes[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && bytes[i] == '.') {
        ++i;
        while (i < n && bytes[i] >= '0' && bytes[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    // An exponent counts only when a digit follows it: "2e+" gives 2, while "2e3x" gives 2000.
    int end = i;
    if (i < n && (bytes[i] == 'e' || bytes[i] == 'E')) {
        int j = i + 1;
        if (j < n && (bytes[j] == '+' || bytes[j] == '-'))
            ++j;
        if (j < n && bytes[j] >= '0' && bytes[j] <= '9') {
            while (j < n && bytes[j] >= '0' && bytes[j] <= '9')
                ++j;
            end = j;
        }
    }
    return QLocale::c().toDouble(bytes.left(end), &ok);
}

} // namespace

QString PopCSVField(QString &text)
{
    if (text.isEmpty())
        return QString();
    if (text.front() == QLatin1Char('"')) {
        QString field = QStringLiteral("");
        qsizetype i = 1;
        for (; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // A backslash makes the next character literal, so an escaped quote does not end the
            // field. A backslash that ends the text is kept as it is.
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                field.append(text.at(++i));
            } else if (c == QLatin1Char('"')) {
                break;
            } else {
                field.append(c);
            }
        }
        // Past the closing quote, skip to and over the next comma (text after the quote is dropped).
        const qsizetype comma = text.indexOf(QLatin1Char(','), i);
        text = comma < 0 ? QString() : text.mid(comma + 1);
        return field;
    }
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0) {
        QString field = text;
        text.clear();
        return field;
    }
    // An empty field must not come back null, or the number readers would take it for the end of
    // the text.
    QString field = comma == 0 ? QStringLiteral("") : text.left(comma);
    text.remove(0, comma + 1);
    return field;
}

float PopCSVFloat(QString &text, float defaultValue)
{
    const QString field = PopCSVField(text);
    if (field.isNull())
        return defaultValue;
    if (field.isEmpty())
        return -1.0f;
    return float(leadingNumber(field));
}

int PopCSVInt(QString &text, int defaultValue)
{
    const QString field = PopCSVField(text);
    if (field.isNull())
        return defaultValue;
    if (field.isEmpty())
        return -1;
    // The fraction is cut off, so "3.9" gives 3; text with no leading number gives 0, not the
    // default.
    return int(leadingNumber(field));
}
