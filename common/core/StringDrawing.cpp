/*
 * Measures a string by laying it out in a temporary QTextDocument, and draws one directly through
 * QPainter. The black variant hands over to the coloured one, so both share the same clipping and
 * wrapping.
 */
#include "StringDrawing.h"

#include "SharedParagraphStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

QSizeF sizeWithFont(const QString &string, const QFont &font)
{
    QTextDocument document;
    // The default margin would otherwise be counted into the measured size on all sides.
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setPlainText(string);
    if (const auto style = SharedParagraphStyle::style()) {
        QTextCursor cursor(&document);
        cursor.select(QTextCursor::Document);
        cursor.mergeBlockFormat(*style);
    }
    // No text width: lines break only at paragraph ends, as an unbounded layout would.
    document.setTextWidth(-1);
    QSizeF size = document.documentLayout()->documentSize();
    // An empty document still holds one block, so the height stays that of an empty line.
    if (string.isEmpty())
        size.setWidth(0);
    return size;
}

void drawInRectWithFont(QPainter &painter, const QString &string, const QRectF &rect, const QFont &font)
{
    drawInRectWithFontColor(painter, string, rect, font, QColor(Qt::black));
}

void drawInRectWithFontColor(QPainter &painter, const QString &string, const QRectF &rect, const QFont &font,
                             const QColor &color)
{
    painter.save();
    // Intersecting keeps a clip the caller has already set; restore() brings back clip, font and
    // pen.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, string);
    painter.restore();
}
