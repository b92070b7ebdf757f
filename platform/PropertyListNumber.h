#pragma once

class QVariant;

// Whether a value read from a property list (or kept in the user defaults) counts as a number:
// an integer or real of any width, or a boolean, since the format's number type holds all three
// and older files wrote flags either way. Callers that want a quantity (a date, a duration)
// leave booleans out themselves. Pure; any thread.
namespace PropertyListNumber {
bool isNumber(const QVariant &value);
} // namespace PropertyListNumber
