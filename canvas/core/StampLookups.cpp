/*
 * Reads single entries of the per-character stamp columns. The lookups share one bounds test, so
 * an index outside a column gives a neutral answer instead of an invalid access.
 */
#include "StampLookups.h"

#include <algorithm>

#include "CharacterStamps.h"

namespace {
template <typename T> bool inside(const StampColumn<T> &a, int i)
{
    return i >= 0 && i < a.size();
}
} // namespace

CharacterRange PaddedCharacterRange(int location, int length)
{
    // The length grows by 40 even when the start is clamped, and the end is not limited to the
    // text: location 5 with length 10 gives start 0 and length 50.
    return {std::max(0, location - 20), length + 40};
}

double CharTimecodeAt(const StampColumn<double> &timecodes, int i)
{
    return inside(timecodes, i) ? timecodes.at(i) : -1.0;
}

double AudioTimecodeAt(const StampColumn<UniversalTimecode> &universal, int i)
{
    return inside(universal, i) ? universal.at(i).audiotimecode : -1.0;
}

bool FirstFlagInWindowIsMarked(const StampColumn<int> &flags, int i, int n)
{
    if (n < 1)
        return false;
    // The first index inside the column decides, and later marks do not count: i = -2 with n = 5
    // looks at index 0 alone.
    for (int k = std::max(0, i); k < i + n; ++k) {
        if (inside(flags, k))
            return (flags.at(k) & CharacterStamps::HighlightMask) != 0;
    }
    return false;
}

int HighlighterMarkAt(const StampColumn<int> &flags, int i)
{
    return inside(flags, i) ? flags.at(i) & CharacterStamps::HighlightMask : 0;
}

bool ItalicFlagAt(const StampColumn<int> &flags, int i)
{
    return inside(flags, i) && (flags.at(i) & CharacterStamps::ItalicFlag);
}

bool BoldFlagAt(const StampColumn<int> &flags, int i)
{
    return inside(flags, i) && (flags.at(i) & CharacterStamps::BoldFlag);
}
