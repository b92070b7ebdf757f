#pragma once
#include <QPointF>

// The page text view's geometry that anchored items are recorded against: points are page
// coordinates (y down, text starting at the margin). The page text view's owner adapts it; a
// test can answer from a table. Main thread.
class AnchorTextView
{
public:
    virtual ~AnchorTextView() = default;
    // Index of the character nearest the point in the laid-out text.
    virtual int closestEOLCharacter(const QPointF &point) const = 0;
    // Bottom of the character's first line plus the view's margin of 8; y = 8 when the character
    // has no laid-out line.
    virtual QPointF locationForBottomOfCharacter(int index) const = 0;
    virtual bool disableTextSizing() const = 0;
    // Length of the editable note text in UTF-16 units.
    virtual int textLength() const = 0;
};
