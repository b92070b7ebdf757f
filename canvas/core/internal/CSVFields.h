#pragma once
#include <QString>

// Readers of the comma-separated number texts in stored strokes and note properties. Each takes
// one field off the front of the text. Stateless; any thread.
//
// A field ends at the first comma; the field and its comma are removed. An empty field (a comma
// at the front) is taken off too and comes back as an empty, non-null string, so reading goes on
// with the next field. No field at all (empty text) gives a null string. A field that starts with
// a double quote runs to the closing quote (a backslash escapes the next character) and takes the
// comma after the quote with it.
QString PopCSVField(QString &text);
// The next field as a number: the default when there is no field, -1 for an empty field, the
// leading numeric text otherwise (0 when there is none).
float PopCSVFloat(QString &text, float defaultValue);
int PopCSVInt(QString &text, int defaultValue);
