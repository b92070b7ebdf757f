#pragma once
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include "CharacterRange.h"
#include "LineHeightSource.h"
#include "PageLineCache.h"
#include "StampColumn.h"
#include "UIView.h"
#include "UniversalTimecode.h"

class CharacterStamps;
class IconDelegate;
class QAction;
class QMenu;
class QTextBlock;
class QTextDocument;
class QTextEdit;
class QTimer;
class RichTextViewOwner;
class SplitRowNavigator;
class TextChange;

// One margin label as the drawing pass places it (page coordinates).
struct MarginLabel
{
    int entry = 0;     // index into the drawing paragraph cache
    int character = 0; // first character of the paragraph
    QString text;      // time, "Pg n" or wall-clock time; empty for icon labels
    QString date;      // second line with the date (wall-clock labels); may be empty
    QRectF box;        // where `text` is drawn
    QRectF dateBox;    // where `date` is drawn
    bool byIconDelegate = false;
    QPointF delegatePoint; // where the icon delegate draws (universal notes)
    double height = 0;     // label box height
};

// The page view that lies over the note's editable text: margin time labels, the playback
// highlight, word clicks, the highlighter pen, geometry for ink, photos and paper, find and copy.
// It holds no text: the editable text view (altText) and its layout answer every text question.
// Owned by the note's page; main thread.
//
// Page coordinates: from the view's top-left corner, y downward. The editable text's layout
// origin lies at (margin + indent, margin).
class RichTextView : public UIView, public LineHeightSource
{
    Q_OBJECT
public:
    // Pasteboard type of text with the per-character universal time codes.
    static const QString PasteboardType;

    explicit RichTextView(QWidget *parent = nullptr);
    ~RichTextView() override;

    // --- set-up ---
    void setAltText(QTextEdit *altText);
    QTextEdit *altText() const { return m_altText; }
    void setCurrentNote(RichTextViewOwner *note) { m_currentNote = note; }
    RichTextViewOwner *currentNote() const { return m_currentNote; }
    // Receiver of the link commands (the note).
    void setOwner(RichTextViewOwner *owner) { m_owner = owner; }
    RichTextViewOwner *owner() const { return m_owner; }
    // The note's own stamp arrays; never copied. The view writes only the low byte of
    // `highlighting` (highlighter marks).
    void setCharacterStamps(CharacterStamps *stamps) { m_stamps = stamps; }
    CharacterStamps *characterStamps() const { return m_stamps; }
    void setIconDelegate(IconDelegate *delegate) { m_iconDelegate = delegate; }
    IconDelegate *iconDelegate() const { return m_iconDelegate; }
    // The icon delegate's tool tip for the margin label under `at` (view coordinates); empty
    // where there is none.
    QString marginToolTipAt(const QPointF &at);

    bool highlighter() const { return m_highlighter; }
    void setHighlighter(bool on);
    bool marginOnly() const { return m_marginOnly; }
    void setMarginOnly(bool on);
    bool bookMode() const { return m_bookMode; }
    void setBookMode(bool on) { m_bookMode = on; }
    bool webMode() const { return m_webMode; }
    void setWebMode(bool on) { m_webMode = on; }
    bool universalMode() const { return m_universalMode; }
    void setUniversalMode(bool on) { m_universalMode = on; }
    bool showSystemTime() const { return m_showSystemTime; }
    void setShowSystemTime(bool on) { m_showSystemTime = on; }
    bool disableTextSizing() const { return m_disableTextSizing; }
    void setDisableTextSizing(bool on) { m_disableTextSizing = on; }
    double MIN_HEIGHT() const { return m_minHeight; }
    void setMIN_HEIGHT(double height) { m_minHeight = height; }
    double margin() const { return m_margin; }
    void setMargin(double margin)
    {
        m_margin = margin;
        m_lines.setPlacement(m_margin, m_indent);
    }
    double indent() const { return m_indent; }
    void setIndent(double indent)
    {
        m_indent = indent;
        m_lines.setPlacement(m_margin, m_indent);
    }

    const QFont &marginFont() const { return m_marginFont; }
    const QFont &twoLineMarginFont() const { return m_twoLineMarginFont; }
    const QFont &regularFont() const { return m_regularFont; }
    void updateFontTo(const QFont &font);

    // The editable text as plain text, one unit per stamp (paragraphs joined by "\n").
    QString text() const;
    // The page view holds no text: the argument is ignored and the view only redraws.
    void setText(const QString &ignored);
    // Counts redraws process-wide; for diagnostics only.
    static void updateRedrawCount();
    static int redrawCount();

    // --- sizing ---
    // Sets the geometry; a new width re-runs processText().
    void setFrame(const QRect &frame);
    // Resizes to the text and clears the line caches: for changes that move lines without
    // editing the text (width, fonts, photos).
    void processText();
    // After an edit: resizes to the text like processText() but keeps the line caches, which
    // drop the edited blocks by themselves, and repaints the margin labels' column only. The
    // arguments are ignored.
    void replaceRange(CharacterRange range, const QString &with);
    void initialProcessText();
    // Lays out the whole text now (printing reads every line), not as the screen needs it.
    void ensureWholeLayout() const;
    double textHeight() const;
    double viewableTextHeight() const;
    double lowestCharLocation() const;

    // --- geometry (page coordinates) ---
    // {i, 1} for the character at the point, {i, 0} when it is a line break, {0, 0} on empty text.
    CharacterRange touchesAWord(const QPointF &point) const;
    int closestCharacter(const QPointF &point) const;
    int closestEOLCharacter(const QPointF &point) const { return closestCharacter(point); }
    QPointF locationForCharacter(int index) const;
    QPointF locationForBottomOfCharacter(int index) const;
    double offsetForIndex(int index) const;
    int indexForOffset(double y) const;

    // --- find, copy, completion ---
    CharacterRange searchForString(const QString &string);
    CharacterRange searchForNext(const QString &string);
    CharacterRange searchForPrev(const QString &string);
    void selectAll();
    void clearSelection();
    CharacterRange selectedText() const { return m_selectedText; }
    void setSelectedText(CharacterRange range) { m_selectedText = range; }
    CharacterRange selectionRangeBeforeSearch() const { return m_selectionRangeBeforeSearch; }
    void setSelectionRangeBeforeSearch(CharacterRange range) { m_selectionRangeBeforeSearch = range; }
    // Puts selectedText on the clipboard as plain text and as PasteboardType.
    void copy();
    // The PasteboardType property list of a range: one dictionary per UTF-16 unit.
    QVariantList textWithLinks(CharacterRange range) const;
    QStringList completions(int position) const;

    // --- line caches and margin labels ---
    // The caches copy the laid-out lines of the text's first blocks, down as far as a reader asked;
    // an edit of the text drops the blocks from the edited one on, anything else that moves lines
    // (width, fonts, photos) clears them here or through processText().
    void clearLineHeightCache();
    // The caches down to the end of the text, laid out whole.
    void fillLineHeightCache();
    // The caches down to at least page y `limit` (200 more), or to the first block not laid out.
    void fillDrawingLineHeightCacheTo(double limit);
    double originForLine(int line) override;
    // Found among the cached lines, which are laid out and cached down to `y` first.
    int lineAtOrAbove(double y) override;
    double defaultLineHeight() const override;
    // Page y of the lines' tops: index 0 the page margin, n the top of line n - 1 of the text, and
    // once the caches reach the end, the bottom of the last line.
    const QList<double> &drawingLineHeightCache() const { return m_lines.tops(); }
    // One entry per block, for the blocks the caches reach.
    const QList<ParagraphEntry> &drawingParagraphCache() const { return m_lines.paragraphs(); }
    // The labels the drawing pass draws for the dirty rectangle (page coordinates).
    QList<MarginLabel> marginLabelsInRect(const QRectF &dirty);
    // Draws labels in the view's text colour; the screen and the printer draw through this.
    void drawMarginLabels(QPainter &painter, const QList<MarginLabel> &labels);

    // --- word touch, playback highlight, highlighter pen ---
    CharacterRange wordRangeForCharacter(int index) const;
    // Colours the word containing range.location blue, after taking the colour off the word
    // coloured before; length 0 only takes it off. Drawn as an extra selection of the editable
    // text, so the text and its stamps never change.
    void setHighlight(CharacterRange range);
    CharacterRange highlight() const { return m_highlight; }
    bool checkForWordTouch(const QPointF &point) { return checkForWordTouchWithOffset(point, 0); }
    bool checkForWordTouchWithOffset(const QPointF &point, double offset);
    void doJumpBack();
    bool jumpBackPending() const;
    void handleMarginTouch(const QPointF &point);
    void startHighlighting(const QPointF &point);
    void updateHighlighting(const QPointF &point);
    void stopHighlighting(const QPointF &point);
    void highlightWordContaining(int index);
    void removeHighlightingForWordContaining(int index);
    void applyHighlightingInRange(CharacterRange range);
    void applyHighlighting();
    void highlightSelected();

    // --- commands passed on to the note (currentNote) ---
    void find();
    void printDocument();
    void changeColor(const QColor &color);
    // Through the note's undo manager.
    void undo();
    void redo();
    // Closes every open undo group of the note's undo manager first.
    void undoCleanly();
    void redoCleanly();
    // Undo and redo items (object names UndoActionName, RedoActionName) follow the note's undo
    // manager; the note answers for any other item.
    bool validateMenuItem(QAction *item) const;
    void performClose();
    static const QString UndoActionName; // "undo:"
    static const QString RedoActionName; // "redo:"

    // --- link commands ---
    // Puts "Open Link", "Open Link In New Tab" and "Copy Link" at the top of the menu; they are
    // disabled unless the character at the start of the editable text's selection carries a link
    // (a universal record with urlIndex 0 or more).
    void willOpenMenuWithEvent(QMenu *menu, QEvent *event);
    void openLink();
    void openLinkInNewTab();
    void copyLinkFromSelected();
    void pasteLink();
    // Empties the page view's selection and selects in the editable text the character under the
    // event's point.
    void selectClosestText(const QPointF &pagePoint);

    // Press-and-hold delay before the jump back, milliseconds.
    static constexpr int JumpBackDelay = 500;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;

private:
    QTextDocument *document() const;
    // How wide the label column is repainted after an edit: up to the text view's left edge.
    int labelColumnRepaintWidth() const;
    // The document told of an edit: what it may change of the labels is kept for the repaint.
    void noteEditForLabels(int from, int added);
    // The part of the label column the edits since the last repaint may have changed: the label
    // of the paragraph edited, and those below it when they moved; the whole column when unknown.
    QRect labelsChangedByEdit();
    int textLength() const;
    bool isLineBreakAt(int index) const;
    // The top of the text laid out; the page's layout lays out the rest of a long text as it is
    // read or in the background.
    void ensureLayout() const;
    int characterAtLayoutPoint(const QPointF &layoutPoint) const;
    // The rectangle of the line holding character i in layout coordinates; null when none.
    QRectF lineRectForCharacter(int i) const;
    void showPlaybackSelection(CharacterRange range);
    CharacterRange strokeRange(const QPointF &point) const;
    TextChange makeHighlightChange(CharacterRange range, const StampColumn<int> &replacedFlags) const;
    void setMarkRange(CharacterRange range, bool add);
    // Marks the word's characters and gives them the marked background.
    void markWord(CharacterRange word);
    CharacterRange changedRange(CharacterRange range, const StampColumn<int> &before) const;
    // The width of a margin label's text in the margin font, points; measured once.
    double labelWidth(const QString &text);
    static constexpr qsizetype MaxKnownLabelWidths = 4096;
    void cancelJumpBack();
    // I-beam with the highlighter pen; else the pointing hand only while the view is the
    // frontmost child of its parent; else no cursor of its own.
    void updateCursor();
    bool isFrontmost() const;

    QPointer<QTextEdit> m_altText;
    RichTextViewOwner *m_currentNote = nullptr;
    RichTextViewOwner *m_owner = nullptr;
    CharacterStamps *m_stamps = nullptr;
    IconDelegate *m_iconDelegate = nullptr;
    SplitRowNavigator *m_navigator = nullptr;

    CharacterRange m_highlight;
    double m_margin = 8.0;
    double m_indent = 50.0;
    bool m_marginOnly = false;
    QFont m_marginFont;
    QFont m_twoLineMarginFont;
    QFont m_regularFont;
    StampColumn<int> m_wasHighlighted;
    CharacterRange m_highlightAnchor;
    bool m_highlighter = true;
    QTimer *m_jumpBack = nullptr;
    QPointF m_jumpLocation;
    CharacterRange m_selectedText;
    CharacterRange m_selectionRangeBeforeSearch;
    double m_minHeight = 500.0;
    bool m_bookMode = false;
    bool m_showSystemTime = false;
    bool m_webMode = false;
    bool m_universalMode = false;
    CharacterRange m_areaNeedingHighlightUpdate;
    PageLineCache m_lines;
    QMetaObject::Connection m_documentEdits;
    // The first edit since the label column was last repainted for one (-1: none); whether it
    // stayed inside one paragraph, and the top of the paragraph after it before it (-1: none).
    int m_labelEditAt = -1;
    bool m_labelNextTopKnown = false;
    double m_labelNextTop = -1;
    QHash<QString, double> m_labelWidths; // label text -> width in the margin font
    bool m_disableTextSizing = false;
};
