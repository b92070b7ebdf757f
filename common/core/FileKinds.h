#pragma once
#include <QString>

class QFile;

// File-kind tests by extension (the text after the last dot of a name). Each listed word is
// searched for anywhere in the extension, ignoring case, so "aif" also matches "aiff". Pure.
bool IsAudioFile(const QString &extension);
bool IsAudioOrCafFile(const QString &extension);
bool IsVideoFile(const QString &extension);
bool IsNoteFile(const QString &extension);
bool IsPDFFile(const QString &extension);

// The running system's version as major + minor / 100 (10.15 on Linux, so every branch meant for a
// newer system is taken). Cached after the first call.
float OSVersionNumber();
// The same rule applied to a version text such as "Version 10.14 (Build 18A391)".
float OSVersionNumberFromText(const QString &versionText);

// Octal number of a fixed-width tar header field: stops at NUL or after width bytes, skips spaces,
// digits are not validated. 0 for width < 1 or a leading NUL.
qint64 ParseOctalField(const char *field, int width);

// Reads exactly `length` bytes into data, looping over short reads; false when the file ends or
// fails first (a truncated archive member).
bool ReadFully(QFile &file, char *data, qint64 length);
