#include "MSplitView.h"

// Qt numbers a handle by the pane after it, so divider i is handle i + 1.
void MSplitView::setPositionOfDividerAtIndex(int position, int index)
{
    if (index < 0 || index + 1 >= count())
        return;
    moveSplitter(position, index + 1);
}

int MSplitView::minPossiblePositionOfDividerAtIndex(int index) const
{
    if (index < 0 || index + 1 >= count())
        return 0;
    int min = 0;
    int max = 0;
    getRange(index + 1, &min, &max);
    return min;
}
