#pragma once
#include <QtGlobal>

// Where the text lines of the page lie, for the paper's rules: the page text view implements it.
// Main thread.
class LineHeightSource
{
public:
    virtual ~LineHeightSource() = default;
    // The regular text font's point size plus 4.
    virtual double defaultLineHeight() const = 0;
    // Page y (downward from the page view's top) of the top of text line `line`.
    virtual double originForLine(int line) = 0;
    // A line whose top is at or above page y `y` with no line between it and `y` but those
    // sharing its row, or the first line: where the rules of a rectangle far down a long page
    // begin, rather than at the first line.
    virtual int lineAtOrAbove(double y)
    {
        Q_UNUSED(y);
        return 0;
    }
};
