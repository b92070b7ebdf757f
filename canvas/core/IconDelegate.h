#pragma once
#include <QImage>
#include <QPointF>
#include <QString>

#include "UniversalTimecode.h"

class QFont;
class QPainter;

// Draws the margin label of one paragraph of a web or universal note from its pane position. A
// browser pane adopts it; the page text view holds it without owning it. Main thread.
class IconDelegate
{
public:
    virtual ~IconDelegate() = default;

    virtual QImage iconForPage(int page) = 0;
    virtual QString toolTipForPage(int page) = 0;
    // Draws the label for `timecode` with `painter` (the page text view's, page coordinates) at
    // `atPoint`, in a box `lineHeight` high, in `font` or the smaller `twoLineFont`.
    virtual void renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(QPainter &in,
                                                                         const UniversalTimecode &timecode,
                                                                         const QPointF &atPoint,
                                                                         double lineHeight, const QFont &font,
                                                                         const QFont &twoLineFont) = 0;
};
