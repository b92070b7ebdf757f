#pragma once
#include <QString>

#include <optional>

// The arithmetic of a book pane's pages: the page index as the pane's time, the page typed into
// its page field, and which pages carry their ink overlay around the current page. Pure; any
// thread.
namespace BookPageMath {

// How the pages are laid out; the numbers are stored nowhere.
enum DisplayMode
{
    SinglePage = 0,
    SinglePageContinuous = 1,
    TwoUp = 2,
    TwoUpContinuous = 3,
};

// The page index a time shows: below 0 the first page, at or beyond pageCount the last, and a
// fraction truncated (3.9 shows index 3). Null for a book without pages or a time that is no
// number.
std::optional<int> pageForTime(double time, int pageCount);

// The page index for the 1-based number typed into the page field ("12" is index 11), clamped
// as pageForTime does; line breaks and spaces around the number are ignored. Null when the
// text holds no number or the book has no pages.
std::optional<int> pageForFieldText(const QString &text, int pageCount);

// Pages [first, last) whose ink overlays are placed in the view.
struct PageWindow
{
    int first = 0;
    int last = 0;
    bool operator==(const PageWindow &) const = default;
};
// Single page: the current page; two-up: the pair that holds it (starting on an even index);
// continuous: up to 10 pages before and 9 after; printing: every page.
PageWindow overlayWindow(DisplayMode mode, int currentPage, int pageCount, bool printing = false);

} // namespace BookPageMath
