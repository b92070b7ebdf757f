#pragma once
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

class QTextDocument;

// What RTFCodec writes of a document, copied out of it: plain values that any thread may read
// while the document goes on changing on its own. Made on the document's thread.
struct RichTextSnapshot
{
    // One run of text of one character format (a fragment of the document).
    struct Run
    {
        int position = 0; // into `text`
        int length = 0;
        QString family;
        double pointSize = 12.0;
        bool bold = false;
        bool italic = false;
        bool underline = false;
        bool hasForeground = false;
        bool hasBackground = false;
        QRgb foreground = 0;
        QRgb background = 0;
    };
    // One paragraph (a block) and its runs, runs[firstRun, firstRun + runCount).
    struct Paragraph
    {
        int alignment = 0; // Qt::Alignment, horizontal part
        double leftMargin = 0;
        double rightMargin = 0;
        double textIndent = 0;
        QList<double> tabPositions;
        qsizetype firstRun = 0;
        qsizetype runCount = 0;
    };
    QString text; // the document's raw text: a run's position is its document position
    QString defaultFamily;
    QList<Paragraph> paragraphs;
    QList<Run> runs;

    // The document's text as MyDocument::plainText gives it: each paragraph's runs, the paragraphs
    // joined by "\n".
    QString plainText() const;
};

// RTF to and from a QTextDocument: fonts, sizes, bold, italic, underline, text and background
// colours, alignment, indents, tab stops, \uN and \'hh. Paragraphs map to blocks, so the
// document's text reads back unit for unit (blocks joined by "\n") and each character keeps its
// stamps. Stateless; any thread (on documents that thread owns).
class RTFCodec
{
public:
    // The whole document as RTF (ASCII; everything else escaped).
    static QByteArray write(const QTextDocument &document);
    // What write() needs of the document; on the document's thread, and quick (formats are read
    // once per run, the text is one copy).
    static RichTextSnapshot snapshot(const QTextDocument &document);
    // The same RTF as write() gives for the document the snapshot was taken of; any thread.
    static QByteArray write(const RichTextSnapshot &snapshot);
    // Replaces the document's contents. False (document left empty, reason in errorText) on data
    // that is not RTF, is nested too deeply or ends inside a group.
    static bool read(const QByteArray &rtf, QTextDocument &document, QString *errorText = nullptr);
    // The text alone, for previews: paragraphs and line breaks as "\n", tabs kept. Never fails:
    // what was read before a fault (a file cut short, nesting too deep) is kept, and data that is
    // not RTF gives nothing.
    static QString plainText(const QByteArray &rtf);
    // Text for an RTF body: "\", "{", "}" escaped, tabs and line breaks as control words, every
    // unit outside printable ASCII as \uN with a "?" fallback.
    static QByteArray escapeText(QStringView text);
};
