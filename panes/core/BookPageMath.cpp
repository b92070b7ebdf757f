/*
 * Turns times, typed page numbers and display modes into zero-based page indexes and half-open
 * page ranges, clamped to the book.
 */
#include "BookPageMath.h"

#include <algorithm>
#include <cmath>

namespace BookPageMath {

std::optional<int> pageForTime(double time, int pageCount)
{
    if (pageCount <= 0 || std::isnan(time))
        return std::nullopt;
    const double t = std::clamp(time, 0.0, double(pageCount - 1));
    return int(std::trunc(t));
}

std::optional<int> pageForFieldText(const QString &text, int pageCount)
{
    QString digits = text;
    digits.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    bool ok = false;
    const double number = digits.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // Typed pages count from 1: "3" gives index 2, "0" clamps to 0, and "2.7" truncates to 1.
    return pageForTime(number - 1.0, pageCount);
}

PageWindow overlayWindow(DisplayMode mode, int currentPage, int pageCount, bool printing)
{
    if (pageCount <= 0)
        return {};
    const int cur = std::clamp(currentPage, 0, pageCount - 1);
    if (printing)
        return {0, pageCount};
    switch (mode) {
    case SinglePage:
        return {cur, cur + 1};
    case TwoUp: {
        const int first = cur - cur % 2;
        return {first, std::min(first + 2, pageCount)};
    }
    default:
        // Up to ten pages before and nine after: of 100 pages, index 12 gives {2, 22} and index 3
        // gives {0, 13}.
        return {std::max(cur, 10) - 10, std::min(cur + 10, pageCount)};
    }
}

} // namespace BookPageMath
