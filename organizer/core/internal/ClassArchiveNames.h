#pragma once
#include <QString>

// Small name helpers beside the subject list. Pure functions; any thread.

// True when path's extension (after the last dot of its file name) is exactly "classarchive".
bool IsClassArchive(const QString &path);

// The longest common prefix of a and b, compared by UTF-16 code unit. When either text is null
// the answer is b. The result goes to the organizer's debug log.
QString LongestCommonPrefix(const QString &a, const QString &b);
