#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <limits>

// Lookups of a string in a list whose elements are strings or URLs (QUrl, compared by path).
// Stateless; callable from any thread on lists that thread owns.

// "No index": the largest signed 64-bit value, as answered by a failed lookup.
inline constexpr qint64 NSNotFound = std::numeric_limits<qint64>::max();

// Index of the first element equal to string; an element holding a QUrl matches when its path
// equals string. NSNotFound when none matches or the list is empty.
qint64 indexOfStringEqualTo(const QVariantList &array, const QString &string);
qint64 indexOfStringEqualTo(const QStringList &array, const QString &string);

// Removes the first element equal to string (URL elements are never matched here) and answers
// true; false, with the list unchanged, when none matches.
bool removeStringEqualTo(QVariantList &array, const QString &string);
bool removeStringEqualTo(QStringList &array, const QString &string);
