/*
 * Picks the closed tab's right neighbour, or the new last tab: closing tab 2 of 0 to 2 gives 1.
 */
#include "TabStripMath.h"

#include <algorithm>

int TabStripMath::indexAfterRemoving(int removed, int countAfter)
{
    if (countAfter <= 0)
        return -1;
    return std::clamp(removed, 0, countAfter - 1);
}
