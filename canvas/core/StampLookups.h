#pragma once
#include "CharacterRange.h"
#include "StampColumn.h"
#include "UniversalTimecode.h"

// Reads of the per-character stamp arrays that tolerate an index outside the array (index < 0 or
// >= count): times answer -1, flags answer 0 or false.

CharacterRange PaddedCharacterRange(int location, int length);
double CharTimecodeAt(const StampColumn<double> &timecodes, int i);
double AudioTimecodeAt(const StampColumn<UniversalTimecode> &universal, int i);
// Whether the first index of [i, i + n) inside the array carries a highlighter mark.
bool FirstFlagInWindowIsMarked(const StampColumn<int> &flags, int i, int n);
int HighlighterMarkAt(const StampColumn<int> &flags, int i);
bool ItalicFlagAt(const StampColumn<int> &flags, int i);
bool BoldFlagAt(const StampColumn<int> &flags, int i);
