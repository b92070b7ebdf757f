#pragma once
#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QList>
#include <QRectF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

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
// begin as due: an edit the units it changed (the blocks after them keep their lines while their
// tops stay put), a change of everything the whole text from there to its end (the tail). An edit
// above a tail still waiting costs its own blocks, not the text between it and the tail. Due text
// is laid out from the top down, only as far as a reader needs it: a
// block's rectangle lays out through that block, a hit test or a drawing down to its point or
// clip, the document's size its first EagerHeight points. The rest is laid out in slices of about
// SliceMilliseconds at later turns of the event loop, so a long note shows its first screen
// without waiting for its last; until then the document's size is an estimate that grows or
// shrinks to the true one (documentSizeChanged says so). A run of changes, such as a window
// building itself around a note, still costs one pass, not one each.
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

    // Lays out all that changes have made due; nothing when nothing is.
    void ensureLaidOut() const;
    // Lays out due text until the text above document y `y` is laid out (all of it when the
    // text ends above `y`).
    void ensureLaidOutTo(qreal y) const;
    // Lays out due text through the block that holds `position`.
    void ensureLaidOutThrough(int position) const;
    // Whether changes wait to be laid out, in whole or in part.
    bool isLayoutDue() const { return m_dueFrom >= 0 || m_tailFrom >= 0; }
    // The first block whose lines are not laid out for the text as it is (the blocks before it
    // are); invalid when none is.
    QTextBlock firstDueBlock() const;
    // Points of due text that reading the document's size lays out at once, from the top.
    static constexpr qreal EagerHeight = 3000.0;
    // About this long each slice of the text laid out in the background takes, milliseconds.
    static constexpr int SliceMilliseconds = 8;

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    // Lays out through `block`, except for a block below the laid-out text (a caret put at the
    // end of a long text asks for one): that one answers the place it had in an earlier pass, or
    // gets lines of the full width at its estimated place when it has none, so that its
    // characters have an x at once. Readers that need its true place call ensureLaidOutThrough.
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
    // How far a pass lays out: it stops before the first block that starts at or below `y` and
    // after `position`, or once `nanoseconds` have gone by (-1: no limit), having laid out at
    // least one block.
    struct Reach
    {
        qreal y;
        int position;
        qint64 nanoseconds = -1;
    };
    // Marks the text from `from` due, with the changed units ending at `changedEnd`, and asks
    // for a slice at the next turn of the event loop.
    void invalidate(int from, int changedEnd);
    // Marks the text from `from` due without asking for anything; a `changedEnd` at the end of the
    // text makes it the tail.
    void markDue(int from, int changedEnd);
    // The first block whose top is at or below document y `y` among those laid out (the blocks
    // before the first due one); the first due block (invalid when none) when none is.
    QTextBlock firstLaidOutBlockFrom(qreal y) const;
    void layOutDue(const Reach &reach) const;
    void layOutSlice();
    // Answers whether the pass stopped at its reach, leaving text due.
    bool relayoutFrom(int from, int changedEnd, const Reach &reach);
    // Lays out `block` and those after it (past `changedEnd`, until a block's top stays put), as
    // far as `reach`; answers the block it stopped before, invalid when it went to the end or
    // reached a block that kept its place (whose top goes to `keptTop`, when given).
    // When the first block laid out holds the last edit, `changedTop` goes down to where that
    // block may look different.
    QTextBlock layoutBlocksFrom(const QTextBlock &first, int changedEnd, const Reach &reach,
                                qreal *keptTop = nullptr, qreal *changedTop = nullptr);
    // Asks for a repaint of the document's rows from `top` to `bottom` (infinite: to its end).
    void emitUpdate(qreal top, qreal bottom);
    // Lays out one block with its top at `top`; answers its bottom.
    qreal layoutBlock(const QTextBlock &block, qreal top);
    // Lays out the block that holds the last edit (laid out before, its top unchanged) and answers
    // the document y from which it may look different: the first of its rows that moved, was
    // re-broken, holds or follows the edit, or had its extra formats (a spelling mark) changed.
    qreal layoutEditedBlock(const QTextBlock &block, qreal top, qreal *changedFrom);
    // Forgets the last edit's place and formats: everything is laid out and repainted again.
    void forgetEdit();
    QList<Piece> freePieces(qreal top, qreal height, qreal left, qreal right) const;
    // The free pieces of the row at `top` whose first character is `index`.
    QList<Piece> rowPieces(int index, qreal top, qreal height, qreal left, qreal right);
    qreal blockBottom(const QTextBlock &block) const;
    // Lines of the full width for a block below the laid-out text, at its estimated place; the
    // pass that reaches it lays it out for real.
    void layoutProvisionally(const QTextBlock &block);
    qreal availableWidth() const;
    qreal margin() const;

    QList<QRectF> m_rects;
    PhotoTextContainer *m_rule = nullptr;
    QSizeF m_size;
    QSizeF m_toldSize; // the size documentSizeChanged last told
    // The text due from this position (-1: none); the changed units end this many units before
    // the end of the text, which keeps the end right as later edits before it shift it.
    int m_dueFrom = -1;
    int m_dueEndFromBack = 0;
    // The text from this position to its end has no lines for the text as it is (-1: none).
    int m_tailFrom = -1;
    bool m_slicePosted = false;
    // The first position of the edits made since their block was last laid out (-1: none), told
    // by the document before it merges in the format changes its highlighters make at once.
    int m_editAt = -1;
    int m_toldEditAt = -1;
    int m_toldEditEnd = -1; // where the text it put in ends
    // In the block of the last edit (null: none yet): that block keeps its shaped glyphs, which
    // its repaint and the caret then use instead of shaping the paragraph again; no other block
    // keeps them. Its extra formats as it was last laid out are kept with it (when known).
    QTextCursor m_glyphsKept;
    // That block as it was last laid out (its rows by their text and place, its top and its extra
    // formats), when known: a highlighter that sets a block's formats drops its rows.
    struct Row
    {
        int start;
        int length;
        QRectF rect;
        qreal natural;
        bool operator==(const Row &) const = default;
    };
    bool m_keptKnown = false;
    qreal m_keptTop = 0;
    QList<Row> m_keptRows;
    QList<QTextLayout::FormatRange> m_keptFormats;
    // Whether `block` is the one that keeps its glyphs.
    bool isKept(const QTextBlock &block) const;
    QElapsedTimer m_passClock; // runs while a pass with a time limit lays out
};
