#pragma once
#include <QRectF>
#include <QString>

// The text form of a stored frame: x, y, width and height with six decimals, joined by commas
// without blanks ("12.000000,40.500000,300.000000,20.000000"). Always the C locale; pure.

QString TextFromRect(const QRectF &rect);

// Reads x up to the first comma, y up to the second, width up to the third and height from the
// rest. Each part is read leniently (leading blanks skipped, reading stops at the first character
// that cannot continue a number); an unreadable or missing part is 0, as is a part that reads as
// infinity or NaN.
QRectF RectFromText(const QString &text);

// RectFromText with width and height each raised to at least 10 (a photo's smallest frame).
QRectF PhotoRectFromText(const QString &text);
