/*
 * Turns a recording position or a wall-clock moment into short label text, where an empty string
 * means there is nothing to show.
 */
#include "MarginLabelText.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace {
// 2001-01-01 00:00 UTC in seconds since the Unix epoch.
constexpr qint64 kReferenceEpoch = 978307200;

QDateTime localTime(double s)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround((kReferenceEpoch + s) * 1000.0)));
}
} // namespace

QString MarginLabelText::forRecordingTime(double t, bool bookMode)
{
    if (t < 0 || !std::isfinite(t))
        return {};
    if (bookMode)
        return QStringLiteral("Pg %1").arg(qint64(t) + 1);
    // Both parts are cut, not rounded: 125.9 gives m = 2 and sec = 5, so 02:05. There are no
    // hours, so 3725 reads 62:05.
    const qint64 m = qint64(t / 60);
    const qint64 sec = qint64(t - 60.0 * double(m));
    if (m == 0 && sec == 0)
        return {};
    return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'));
}

QString MarginLabelText::wallClockTime(double s)
{
    // Negated so that NaN also gives empty text.
    if (!(s > 0))
        return {};
    QString text = QLocale().toString(localTime(s).time(), QLocale::ShortFormat);
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}

QString MarginLabelText::wallClockDate(double s)
{
    if (!(s > 0))
        return {};
    return QLocale().toString(localTime(s).date(), QLocale::ShortFormat);
}
