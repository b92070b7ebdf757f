#include "WidthMatching.h"

double WidthMatching::difference(double recordedWidth, double fraction, double recordedHeight,
                                 double viewWidth, double viewHeight)
{
    // A short page scrolls to the same place at any width.
    if (!(recordedWidth > 0.0) || !(fraction > 0.0) || !(recordedHeight > 10.0 * viewHeight))
        return 0.0;
    return recordedWidth - viewWidth;
}

WidthMatching::Action WidthMatching::actionFor(double difference, bool zoomed, int preference)
{
    if (difference == 0.0 || zoomed || preference == kNever)
        return Action::Nothing;
    if (preference == kAlways)
        return Action::Match;
    return preference == 0 ? Action::Ask : Action::Nothing;
}
