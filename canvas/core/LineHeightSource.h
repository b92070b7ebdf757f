#pragma once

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
};
