#pragma once
#include <QByteArray>
#include <QString>

class QTextDocument;

// RTF to and from a QTextDocument: fonts, sizes, bold, italic, underline, text and background
// colours, alignment, indents, tab stops, \uN and \'hh. Paragraphs map to blocks, so the
// document's text reads back unit for unit (blocks joined by "\n") and each character keeps its
// stamps. Stateless; any thread (on documents that thread owns).
class RTFCodec
{
public:
    // The whole document as RTF (ASCII; everything else escaped).
    static QByteArray write(const QTextDocument &document);
    // Replaces the document's contents. False (document left empty, reason in errorText) on data
    // that is not RTF, is nested too deeply or ends inside a group.
    static bool read(const QByteArray &rtf, QTextDocument &document, QString *errorText = nullptr);
    // The text alone, for previews: paragraphs and line breaks as "\n", tabs kept. Never fails:
    // what was read before a fault (a file cut short, nesting too deep) is kept, and data that is
    // not RTF gives nothing.
    static QString plainText(const QByteArray &rtf);
    // Text for an RTF body: "\", "{", "}" escaped, tabs and line breaks as control words, every
    // unit outside printable ASCII as \uN with a "?" fallback.
    static QByteArray escapeText(const QString &text);
};
