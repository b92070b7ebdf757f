#pragma once

// Whether the newer browser pane widens (or narrows) the window to the page width a stamped
// position was taken at, and the user default "matchWidths" behind it: absent or 0 ask,
// kAlways always match, kNever never. Pure; any thread.
struct WidthMatching
{
    static constexpr int kAlways = 1000;
    static constexpr int kNever = 1001;

    enum class Action
    {
        Nothing,
        Ask,
        Match,
    };

    // The window's width change for a position taken at `recordedWidth` on a page `recordedHeight`
    // high at scroll fraction `fraction`, shown now in a view `viewWidth` by `viewHeight`: 0 when
    // there is nothing to match (no width or fraction, a page not much longer than the view).
    static double difference(double recordedWidth, double fraction, double recordedHeight, double viewWidth,
                             double viewHeight);
    static Action actionFor(double difference, bool zoomed, int preference);
};
