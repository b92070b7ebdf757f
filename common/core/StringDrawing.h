#pragma once
#include <QRectF>
#include <QSizeF>
#include <QString>

class QColor;
class QFont;
class QPainter;

// Measuring and drawing short strings (time labels, captions) in one font. Needs a
// QGuiApplication (fonts); main thread.

// The size of string laid out unwrapped in font, one line per paragraph, with
// SharedParagraphStyle applied when it exists. Points; an empty string has width 0.
QSizeF sizeWithFont(const QString &string, const QFont &font);

// Draws string inside rect (wrapped at word boundaries, clipped to rect) in font, opaque black.
void drawInRectWithFont(QPainter &painter, const QString &string, const QRectF &rect, const QFont &font);
// The same in color.
void drawInRectWithFontColor(QPainter &painter, const QString &string, const QRectF &rect, const QFont &font,
                             const QColor &color);
