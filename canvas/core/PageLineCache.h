#pragma once
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

#include "CharacterRange.h"

class QTextBlock;
class QTextDocument;

// One entry of the line caches: a paragraph's first line, in page coordinates.
struct ParagraphEntry
{
    QRectF lineRect;          // first line of the paragraph, page coordinates
    CharacterRange lineRange; // the paragraph's characters without its line break
    quint64 wrappedLineNumber = 0;
    double lineHeight = 0; // set in the drawing cache only
    QString toString() const;
};

// The laid-out lines of the page's text in page coordinates, for the margin labels and the paper's
// rules: the first blocks of the text, in block order, one paragraph entry per block and the page y
// of each of their lines' tops (after the page margin at index 0, and with the bottom of the text
// once the last block is in). They reach down only as far as a reader has asked, and an edit drops
// only the blocks from the edited one on: typing far down a long text reads the lines of a block or
// two again, not of everything above it. Owned by the page text view; main thread.
class PageLineCache
{
public:
    // The document whose layout is read, asked each time (null: none).
    explicit PageLineCache(std::function<QTextDocument *()> document);

    // Where the page puts the text's layout: its origin lies at (margin + indent, margin).
    void setPlacement(double margin, double indent);

    void clear();
    // Drops the cached blocks from the one holding `position` on (the text changed there).
    void dropFrom(int position);
    // Clears the caches when the lines were laid out again as a whole since they were filled: a
    // new width, default font, document margin, layout or placement.
    void check();
    // The caches down to the end of the text, laid out whole.
    void fill();
    // The caches down to at least page y `limit` (200 more), or to the first block not laid out.
    void fillTo(double limit);
    // Page y of the top of line `line`; below the text, the last line's height on. `textLength`
    // is the text's length in characters.
    double originForLine(int line, int textLength);
    // Found among the cached lines, which are laid out and cached down to `y` first.
    int lineAtOrAbove(double y);

    const QList<double> &tops() const { return m_tops; }
    const QList<ParagraphEntry> &paragraphs() const { return m_paragraphs; }
    // The caches reach the end of the text.
    bool complete() const { return m_complete; }

    // How far the document is laid out. The page's own layout lays a long text out as it is read
    // (or in the background); any other lays out all of it when asked.
    static void ensureLayout(QTextDocument *document);
    // Down to layout y `layoutY`.
    static void ensureLayoutTo(QTextDocument *document, double layoutY);
    static void ensureWholeLayout(QTextDocument *document);
    // The first block not laid out yet; invalid when the whole text is.
    static QTextBlock firstBlockNotLaidOut(QTextDocument *document);

private:
    // Adds the blocks after those cached down to page y `limit` (-1: all of them, laid out whole).
    void extend(double limit);

    // What the cached lines were laid out for, apart from the text itself.
    struct Basis
    {
        const void *layout = nullptr;
        double width = -1;
        double documentMargin = -1;
        QFont font;
        double margin = 0;
        double indent = 0;
        bool operator==(const Basis &) const = default;
    };

    const std::function<QTextDocument *()> m_document;
    double m_margin = 8.0;
    double m_indent = 50.0;
    QList<double> m_tops;
    QList<ParagraphEntry> m_paragraphs;
    QList<qsizetype> m_blockFirstLine; // per cached block: index of its first line's top
    bool m_complete = false;
    Basis m_basis;
};
