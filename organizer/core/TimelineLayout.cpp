/*
 * Works out positions on a dated vertical axis, the height to ask for and the date text that fits,
 * from the arguments alone. Both placeList and dayMarks go through axisY, so buttons and ticks
 * share one scale with 30 points free at each end. The window's startDate and endDate are already
 * shifted to local time, while the dates given to placeList are in GMT and get g added.
 */
#include "TimelineLayout.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "StringDrawing.h"

namespace {

constexpr double Day = 86400;
constexpr double ReferenceDate = 978307200; // 2001-01-01 in Unix seconds

// A date format without one field (a regular expression over its letters), together with the
// separators that joined it to the rest.
QString withoutField(const QString &format, const QString &field)
{
    QString f = format;
    f.remove(QRegularExpression(field + QStringLiteral("[\\s,./-]*")));
    // "M/d/yy" without its year is "M/d/"; this cuts the separator left at the end.
    f.remove(QRegularExpression(QStringLiteral("[\\s,./-]+$")));
    return f.trimmed();
}

} // namespace

double TimelineLayout::axisFraction(double date, double startDate, double endDate, double g)
{
    const double range = endDate - startDate;
    if (range == 0)
        return 1;
    return (date + g - startDate) / range;
}

std::vector<TimelinePlacement> TimelineLayout::placeList(const std::vector<double> &dates, double startDate,
                                                         double endDate, double height, double g)
{
    std::vector<TimelinePlacement> result;
    result.reserve(dates.size());
    const double n = static_cast<double>(dates.size());
    double upper = height;
    for (size_t i = 0; i < dates.size(); ++i) {
        const double yd = axisY(axisFraction(dates[i], startDate, endDate, g), height);
        // The floor keeps 24 points for each older button, but the limit set by the newer button
        // wins when the view is too low. With height 300 and three dates at the window's start, yd
        // is 30 each time and the floors give centres 84, 60 and 36; at the window's end they are
        // 270, 246 and 222.
        const double y = std::min(upper, std::max((n - static_cast<double>(i) + 0.5) * 24, yd));
        result.push_back({y, yd});
        upper = y - 24;
    }
    return result;
}

std::vector<TimelineDayMark> TimelineLayout::dayMarks(double startDate, double endDate, double height,
                                                      double zoom, double g)
{
    std::vector<TimelineDayMark> marks;
    const double range = endDate - startDate;
    if (!std::isfinite(range) || range < 0 || range / Day > 200 * 366)
        return marks; // a window the model never makes; drawing nothing beats a runaway loop
    // At 14 points a day plus 120, 100 days need 1520; a lower view at this zoom drops its ticks.
    const bool sparse = zoom <= 0.11 && range / Day * 14 + 120 > height;
    double lastLabel = 0;
    bool anyLabel = false;
    const qint64 first = static_cast<qint64>(std::trunc(startDate));
    const qint64 last = static_cast<qint64>(std::trunc(endDate));
    for (qint64 t = first; t <= last; t += static_cast<qint64>(Day)) {
        TimelineDayMark mark;
        const double f = range == 0 ? 1 : (static_cast<double>(t) - startDate) / range;
        mark.y = axisY(f, height);
        mark.tick = !sparse;
        // Subtracting g returns to GMT. The half day moves a mark at local midnight to midday, so
        // a clock change of an hour cannot shift its date.
        const QDateTime local = QDateTime::fromSecsSinceEpoch(
            static_cast<qint64>(static_cast<double>(t) - g + 43200 + ReferenceDate));
        mark.date = local.date();
        mark.firstOfMonth = mark.date.day() == 1;
        mark.weekend = mark.date.dayOfWeek() >= 6;
        if (static_cast<double>(t) != startDate && t != last) {
            // A sparse axis labels month starts only; otherwise a label needs more than 14 points
            // above the last one and stays clear of the end label.
            if (sparse)
                mark.labelled = mark.firstOfMonth;
            else
                mark.labelled =
                    (anyLabel ? mark.y > lastLabel + 14 : mark.y > 0) && mark.y + 14 < height - 30;
        }
        if (mark.labelled) {
            lastLabel = mark.y;
            anyLabel = true;
        }
        marks.push_back(mark);
    }
    return marks;
}

double TimelineLayout::minHeight(bool listMode, int documents, int assignments, double zoom, double startDate,
                                 double endDate)
{
    if (listMode)
        return 500;
    double h = 24.0 * documents + 60 + 24.0 * assignments;
    // 10 documents and 2 assignments ask for 348 points; 100 days at zoom 0.5 raise that to 760.
    // At 0.11 or less the days ask for nothing, the same limit as in dayMarks.
    if (zoom > 0.11)
        h = std::max(h, zoom * std::max(0.0, (endDate - startDate) / Day * 14 + 60 + 60));
    h = std::max(h, 300.0);
    return std::min(h, MaxHeight);
}

QString TimelineLayout::dayLabelText(const QDate &date, const QLocale &locale, bool longStyle,
                                     const QFont &font, double width)
{
    QStringList formats;
    if (longStyle) {
        const QString noWeekday =
            withoutField(locale.dateFormat(QLocale::LongFormat), QStringLiteral("d{4}"));
        formats << noWeekday << QString(noWeekday).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"))
                << locale.dateFormat(QLocale::ShortFormat);
    } else {
        const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
        formats << shortFormat << withoutField(shortFormat, QStringLiteral("y+"));
    }
    QString text;
    for (const QString &format : formats) {
        text = locale.toString(date, format);
        if (sizeWithFont(text, font).width() <= width)
            break;
    }
    return text;
}
