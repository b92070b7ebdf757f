#pragma once
#include <QString>

// Checks and cleaning for names that come from the user or from another device (subject names,
// renames, file names typed into a save sheet, components of synced item names). A safe name is
// one path component that stays where it is put: not empty, no "/", no leading "." (so neither
// "." nor ".."), no control characters. Pure; callable from any thread.
bool IsSafeItemName(const QString &name);

// The typed name made safe: control characters removed, "/" turned into "-", leading dots and
// blanks removed. Empty when nothing usable is left; the caller refuses that.
QString CleanedItemName(const QString &typed);
