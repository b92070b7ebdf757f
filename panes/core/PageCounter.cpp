/*
 * Turns the page field's text into a page or a time and back. Both text readers take the leading
 * number from one scanner and then clamp differently: pageForText keeps 0 for no page, while
 * normalisedText lifts anything below 1 to page 1. textForTime goes the other way, and storedTime
 * screens the variant kept by a note.
 */
#include "PageCounter.h"

#include "PanesLog.h"

#include <QMetaType>
#include <algorithm>
#include <cmath>

std::optional<double> PageCounter::leadingNumber(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    const auto isDigit = [&](qsizetype at) {
        return at < n && text.at(at) >= QLatin1Char('0') && text.at(at) <= QLatin1Char('9');
    };
    bool digits = false;
    while (isDigit(i)) {
        ++i;
        digits = true;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (isDigit(i)) {
            ++i;
            digits = true;
        }
    }
    // A lone sign or point is no number, but ".5" and "5." are.
    if (!digits)
        return std::nullopt;
    // Only ASCII digits, sign and point were taken, so the C-locale reading cannot fail; a very
    // long run of digits reads as infinity and is clamped by the callers.
    return text.mid(start, i - start).toDouble();
}

double PageCounter::pageForText(const QString &text)
{
    const std::optional<double> number = leadingNumber(text);
    if (!number)
        return 0;
    const double page = std::clamp(*number, 0.0, double(MaxPage));
    // The field is read in single precision.
    return double(float(page));
}

double PageCounter::timeForText(const QString &text)
{
    return pageForText(text) - 1.0;
}

QString PageCounter::textForTime(double t)
{
    if (std::isnan(t)) {
        qCWarning(lcPanes) << "page counter given no number for its time; it shows page 0";
        t = -1;
    }
    // Time 2.6 gives 3.6 and shows page 3; time -5 gives -4, lifted to page 0.
    double page = std::max(0.0, t + 1.0);
    // The clamp must come before the cast to int, which is undefined for a value such as 1e300.
    if (page > MaxPage) {
        qCWarning(lcPanes) << "page counter time" << t << "beyond the last page; clamped to page" << MaxPage;
        page = MaxPage;
    }
    return QString::number(int(std::trunc(page)));
}

QString PageCounter::normalisedText(const QString &typed)
{
    const double number = leadingNumber(typed).value_or(0.0);
    // Whole-number value toward zero; anything below 1 (0, negative, no number) is page 1.
    const double page = std::clamp(std::trunc(std::isnan(number) ? 0.0 : number), 1.0, double(MaxPage));
    return QString::number(int(page));
}

std::optional<double> PageCounter::storedTime(const QVariant &value)
{
    // Only the type is looked at: the text "41" is refused, while a double holding not-a-number
    // passes.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        qCWarning(lcPanes) << "stored page counter time is not a number:" << value;
        return std::nullopt;
    }
}
