#pragma once
#include <QAbstractTextDocumentLayout>
#include <QList>
#include <QRectF>

class PhotoTextContainer;
class QPaintDevice;
class QTextLine;

// A text document layout that flows lines around rectangles (the page's photos): a row that
// meets a rectangle at an edge gets a shorter line, a row that meets it in the middle is split
// into two lines at the same y. Set on the note's text document; keeps a QTextEdit over the
// document fully editable. Main thread.
//
// Coordinates are document coordinates (the text view's viewport without scrolling). Each
// block's QTextLayout position is (0, block top); its lines are placed relative to that.
//
// Changes (edits, formats, width, rectangles, the line rule) only mark the text from where they
// begin as due; it is laid out once, when anything of the layout is next read (the document's
// size, a block's rectangle, a hit test, drawing) or at the next turn of the event loop. So a run
// of changes, such as a window building itself around a long note, costs one pass, not one each.
class ExclusionTextLayout : public QAbstractTextDocumentLayout
{
    Q_OBJECT
public:
    explicit ExclusionTextLayout(QTextDocument *document);

    // Makes a layout for `document`, installs it and sets the paint device (the text view's
    // viewport) used for font metrics. Install again after the view's setDocument().
    static ExclusionTextLayout *install(QTextDocument *document, QPaintDevice *device);

    // Rectangles the text keeps clear of, in document coordinates; everything is laid out again.
    void setExclusionRects(const QList<QRectF> &rects);
    const QList<QRectF> &exclusionRects() const { return m_rects; }
    // The line rule asked for each row's fragment (which also moves anchored photos and stroke
    // groups to follow their lines); the exclusion rectangles still apply within its answer. Not
    // owned; null (the default) lays rows out against the rectangles alone. Relays out everything.
    // Partial relayouts after an edit restart the rule's walk at the changed block, so anchors
    // must already be shifted for the edit when the layout runs (the note shifts them before it
    // changes the text). A pass that moves a photo lays the rows from the photo down once more.
    // The rule is asked only while the layout runs; it may go once it is taken away here.
    void setLineRule(PhotoTextContainer *rule);
    PhotoTextContainer *lineRule() const { return m_rule; }
    // Pieces of a row narrower than this (points) stay empty.
    static constexpr qreal MinimumPieceWidth = 20.0;
    // Passes at most, after the first, that lay out rows again around photos the pass moved.
    static constexpr int MaxPhotoPasses = 3;

    // The position reached by moving from `position` to the nearest row below (down) or above,
    // keeping the document x `x`. Rows are told apart by y, so in a split row this lands in the
    // piece nearest x. -1 when there is no such row.
    int positionForVerticalMove(int position, bool down, qreal x) const;

    // Lays out what changes have made due; nothing when nothing is.
    void ensureLaidOut() const;
    // Whether changes wait to be laid out.
    bool isLayoutDue() const { return m_dueFrom >= 0; }

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    struct Piece
    {
        qreal left;
        qreal right;
        qreal width() const { return right - left; }
    };
    // Marks the text from `from` due, with the changed units ending at `changedEnd`.
    void invalidate(int from, int changedEnd);
    void relayoutFrom(int from, int changedEnd);
    // Lays out `block` and those after it (past `changedEnd`, until a block's top stays put).
    void layoutBlocksFrom(const QTextBlock &first, int changedEnd);
    // Lays out one block with its top at `top`; answers its bottom.
    qreal layoutBlock(const QTextBlock &block, qreal top);
    QList<Piece> freePieces(qreal top, qreal height, qreal left, qreal right) const;
    // The free pieces of the row at `top` whose first character is `index`.
    QList<Piece> rowPieces(int index, qreal top, qreal height, qreal left, qreal right);
    qreal blockBottom(const QTextBlock &block) const;
    qreal availableWidth() const;
    qreal margin() const;

    QList<QRectF> m_rects;
    PhotoTextContainer *m_rule = nullptr;
    QSizeF m_size;
    // The text due from this position (-1: none); the changed units end this many units before
    // the end of the text, which keeps the end right as later edits before it shift it.
    int m_dueFrom = -1;
    int m_dueEndFromBack = 0;
    bool m_flushPosted = false;
};
