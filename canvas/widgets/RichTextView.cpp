/*
 * Lays a transparent view over an editable text view: it draws the margin labels, takes mouse,
 * key, wheel and drop events for the page, and keeps highlighter marks. The text lives in the
 * document of m_altText, while times and marks live in m_stamps, in columns indexed by character
 * position. Both must agree in length, and code that reads them checks or clamps first. An edit is
 * noted when the document reports it, and replaceRange() then repaints just the labels it can have
 * moved. Commands, undo steps and playback requests go to m_currentNote, which may be null.
 */
#include "RichTextView.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "CanvasLog.h"
#include "CharacterStamps.h"
#include "ExclusionTextLayout.h"
#include "IconDelegate.h"
#include "MarginLabelText.h"
#include "NoteUndoLists.h"
#include "PageTextSearch.h"
#include "PropertyList.h"
#include "RichTextViewOwner.h"
#include "SplitRowNavigator.h"
#include "StampLookups.h"
#include "StringDrawing.h"
#include "TextChange.h"

namespace {
// Marks our extra selection among those of the editable text view.
constexpr int kPlaybackSelectionProperty = QTextFormat::UserProperty + 0x5151;
// Width of the label column that the drawing pass repaints.
constexpr double kLabelColumnWidth = 60.0;
// Labels end this far from the left edge.
constexpr double kLabelRightEdge = 42.0;
// How far a paragraph's label may reach above or below its first line (its date above it).
constexpr double kLabelReach = 30.0;
// How far a label's drawn text may reach right of kLabelRightEdge (its last glyph's overhang).
constexpr double kLabelOverhang = 6.0;
// No line is taller than this (points): a line whose top lies this far above a rectangle ends
// above it.
constexpr double kTallestLine = 2000.0;

const QColor kMarkedBackground(255, 255, 0, 128);

// One count for all views in the process, atomic so that it can be raised from more than one
// thread.
std::atomic<int> redrawCounter{0};

// The font that draws on `device`, `scale` times as large as `font` does on `view`: a point size
// means more device pixels on a printer than on the screen.
QFont fontAsOn(const QFont &font, const QWidget *view, const QPaintDevice *device, qreal scale = 1)
{
    // A pixel-sized font is only multiplied: 10 pixels at scale 4 gives 40. A point size is also
    // corrected for resolution: 12 points at scale 12.5, from 96 to 1200 dots per inch, gives 12 *
    // 12.5 * 96 / 1200 = 12 points again.
    if (!device || (scale == 1 && device->logicalDpiY() == view->logicalDpiY()))
        return font;
    QFont scaled(font);
    if (font.pointSizeF() > 0)
        scaled.setPointSizeF(font.pointSizeF() * scale * view->logicalDpiY() / device->logicalDpiY());
    else
        scaled.setPixelSize(std::max(1, qRound(font.pixelSize() * scale)));
    return scaled;
}

// One line of label text in `box` (view units). On a printer the painter carries the page's
// scale: the text is set at its printed size with only the translation left, since PDF readers
// piece words together badly from a small font magnified by the page transform.
void drawLabelText(QPainter &painter, const QWidget *view, const QFont &font, const QRectF &box,
                   const QString &text)
{
    // The horizontal scale stands for both directions, so the transform must scale evenly and not
    // rotate. With scale 4 and translation (100, 50), a box at (10, 20) is drawn at (40, 80) under
    // the translation alone and lands at (140, 130), just where the full transform would put it.
    const QTransform world = painter.worldTransform();
    const qreal scale = world.m11();
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    if (!world.isScaling() && painter.device()->logicalDpiY() == view->logicalDpiY()) {
        painter.setFont(font);
        painter.drawText(box, flags, text);
        return;
    }
    painter.save();
    painter.setWorldTransform(QTransform::fromTranslate(world.dx(), world.dy()));
    painter.setFont(fontAsOn(font, view, painter.device(), scale));
    painter.drawText(QRectF(box.topLeft() * scale, box.size() * scale), flags, text);
    painter.restore();
}

// A drag the page takes: text, file names or an image.
bool isAcceptedDrag(const QMimeData *mime)
{
    return mime && (mime->hasText() || mime->hasUrls() || mime->hasImage());
}

// Hands a drop to the editable text's own drop handling. Sending the event would not do: the
// application routes every drop to the widget that took the drag, which is the page view itself.
struct TextDropForwarder : QTextEdit
{
    static void forward(QTextEdit *edit, QDropEvent *event)
    {
        // dropEvent is protected in QTextEdit; naming it through a derived struct gives access,
        // and the pointer still has the base class's type. The call through it is virtual, so an
        // override in the actual text view runs. No object of this struct is created.
        void (QTextEdit::*handler)(QDropEvent *) = &TextDropForwarder::dropEvent;
        (edit->*handler)(event);
    }
};

// QUndoStack keeps an open group (macro) as its last command without counting it as done, and
// answers canRedo() false while one is open; that is the only case where a command lies beyond
// the index and cannot be redone.
bool hasOpenUndoGroup(const QUndoStack *stack)
{
    return !stack->canRedo() && stack->count() > stack->index();
}

QFont courier(int pixelSize)
{
    // Sized in pixels, so the font has no point size and fontAsOn() takes its pixel branch for the
    // margin fonts.
    QFont f(QStringLiteral("Courier"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(pixelSize);
    return f;
}

// The result also covers any gap between the two: {5, 1} and {10, 2} give {5, 7}. An empty range
// still counts by its location, which is how a stroke that starts on a line break keeps its
// anchor.
CharacterRange unite(CharacterRange a, CharacterRange b)
{
    const int start = std::min(a.location, b.location);
    const int end = std::max(a.end(), b.end());
    return {start, end - start};
}
} // namespace

const QString RichTextView::PasteboardType = QStringLiteral("WharlowTextWithLinks");
// validateMenuItem() compares these two names with an action's objectName, so a menu must give its
// Undo and Redo actions exactly these names.
const QString RichTextView::UndoActionName = QStringLiteral("undo:");
const QString RichTextView::RedoActionName = QStringLiteral("redo:");

// The line cache is given a function instead of a document pointer, so it follows whatever text
// view setAltText() installs later.
RichTextView::RichTextView(QWidget *parent)
    : UIView(parent), m_marginFont(courier(10)), m_twoLineMarginFont(courier(8)),
      m_regularFont(QStringLiteral("Helvetica")), m_lines([this] { return document(); })
{
    m_regularFont.setPointSizeF(18);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);
    setAcceptDrops(true);
    setCursor(Qt::IBeamCursor);
}

RichTextView::~RichTextView() = default;

// Everything tied to the former text view is let go before the new one is wired: its navigator,
// its edit connection, a pending label repaint and the cached lines. The connection is made to the
// document the text view has now; if that document is replaced, this must be called again or edits
// go unheard. Null detaches the view.
void RichTextView::setAltText(QTextEdit *altText)
{
    if (m_navigator) {
        delete m_navigator;
        m_navigator = nullptr;
    }
    m_altText = altText;
    if (altText)
        m_navigator = new SplitRowNavigator(altText);
    disconnect(m_documentEdits);
    m_labelEditAt = -1;
    if (altText)
        m_documentEdits = connect(altText->document(), &QTextDocument::contentsChange, this,
                                  [this](int from, int, int added) {
                                      noteEditForLabels(from, added);
                                      m_lines.dropFrom(from);
                                  });
    clearLineHeightCache();
    update();
}

void RichTextView::setHighlighter(bool on)
{
    m_highlighter = on;
    updateCursor();
}

// Qt keeps child widgets in stacking order with the topmost last. The search therefore runs from
// the end and skips children that are not widgets, such as timers and layouts; the first widget
// met decides.
bool RichTextView::isFrontmost() const
{
    const QWidget *parent = parentWidget();
    if (!parent)
        return false;
    const QObjectList &siblings = parent->children();
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        if ((*it)->isWidgetType())
            return *it == this;
    }
    return false;
}

void RichTextView::updateCursor()
{
    if (m_highlighter)
        setCursor(Qt::IBeamCursor);
    else if (isFrontmost())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

bool RichTextView::event(QEvent *event)
{
    // Raising or lowering a view changes which one is frontmost.
    if (event->type() == QEvent::ZOrderChange || event->type() == QEvent::ParentChange)
        updateCursor();
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // An empty tip falls through to the base class, which handles the event in its usual way.
        const QString tip = marginToolTipAt(help->pos());
        if (!tip.isEmpty()) {
            QToolTip::showText(help->globalPos(), tip, this);
            return true;
        }
    }
    return UIView::event(event);
}

QString RichTextView::marginToolTipAt(const QPointF &at)
{
    if (!m_iconDelegate || !m_stamps || at.x() >= kLabelColumnWidth)
        return {};
    // A browser pane's label: the page icon in the line's box says which page it was.
    for (const MarginLabel &label : marginLabelsInRect(QRectF(0, at.y() - 30, kLabelColumnWidth, 60))) {
        // The label search returns neighbours well outside the rectangle asked for, so the pointer
        // is tested against each label's own box. A label at y 100 with height 22 answers from 100
        // up to, but not including, 122.
        if (!label.byIconDelegate || at.y() < label.delegatePoint.y() ||
            at.y() >= label.delegatePoint.y() + label.height ||
            label.character >= m_stamps->universalTCs.size())
            continue;
        return m_iconDelegate->toolTipForPage(m_stamps->universalTCs.at(label.character).urlIndex);
    }
    return {};
}

void RichTextView::setText(const QString &)
{
    // The argument is dropped: the text belongs to the text view's document and is not replaced
    // from here.
    qCDebug(lcCanvas) << "Pointless...";
    update();
}

void RichTextView::updateRedrawCount()
{
    ++redrawCounter;
}

int RichTextView::redrawCount()
{
    return redrawCounter.load();
}

void RichTextView::setMarginOnly(bool on)
{
    m_marginOnly = on;
    update();
}

void RichTextView::updateFontTo(const QFont &font)
{
    // Stored for defaultLineHeight(); nothing is laid out or repainted here.
    m_regularFont = font;
}

QTextDocument *RichTextView::document() const
{
    return m_altText ? m_altText->document() : nullptr;
}

QString RichTextView::text() const
{
    QTextDocument *doc = document();
    if (!doc)
        return {};
    // One separator is swapped for one newline, so an index into this string is also a position in
    // the document and in the stamp columns. Searches, word ranges and highlighting rely on that.
    QString raw = doc->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

int RichTextView::textLength() const
{
    QTextDocument *doc = document();
    // A document counts the separator that ends its last paragraph, so an empty one has a count of
    // 1 and a length of 0 here.
    return doc ? doc->characterCount() - 1 : 0;
}

bool RichTextView::isLineBreakAt(int index) const
{
    QTextDocument *doc = document();
    // Positions outside the text count as breaks, so a hit past the last character is treated as
    // touching nothing.
    if (!doc || index < 0 || index >= textLength())
        return true;
    const QChar c = doc->characterAt(index);
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\n');
}

void RichTextView::ensureLayout() const
{
    PageLineCache::ensureLayout(document());
}

void RichTextView::ensureWholeLayout() const
{
    PageLineCache::ensureWholeLayout(document());
}

int RichTextView::characterAtLayoutPoint(const QPointF &layoutPoint) const
{
    QTextDocument *doc = document();
    if (!doc)
        return 0;
    ensureLayout();
    // A fuzzy hit gives the nearest position even beside the text. The clamp turns a miss (-1)
    // into 0, and the result may equal textLength(), one past the last character, so callers that
    // index with it must check.
    const int i = doc->documentLayout()->hitTest(layoutPoint, Qt::FuzzyHit);
    return std::clamp(i, 0, textLength());
}

QRectF RichTextView::lineRectForCharacter(int i) const
{
    // Only as much is laid out as this character needs. The result is in document coordinates, so
    // callers add m_margin, and it is null when there is no document, line or valid index. For
    // another kind of layout, blockBoundingRect() is called for its side effect of laying out the
    // block.
    QTextDocument *doc = document();
    if (!doc || i < 0)
        return {};
    const QTextBlock block = doc->findBlock(i);
    if (auto *layout = qobject_cast<ExclusionTextLayout *>(doc->documentLayout()))
        layout->ensureLaidOutThrough(i);
    else if (block.isValid())
        doc->documentLayout()->blockBoundingRect(block);
    const QTextLayout *tl = block.isValid() ? block.layout() : nullptr;
    if (!tl || tl->lineCount() == 0)
        return {};
    const QTextLine line = tl->lineForTextPosition(i - block.position());
    if (!line.isValid())
        return {};
    return line.rect().translated(tl->position());
}

// --- sizing ---

void RichTextView::setFrame(const QRect &frame)
{
    if (frame == geometry())
        return;
    // Compared before setGeometry(), which makes the two widths equal. Only a new width changes
    // the line breaks, so a new height alone needs no fresh layout.
    const bool widthChanged = frame.width() != width();
    setGeometry(frame);
    if (widthChanged)
        processText();
}

void RichTextView::processText()
{
    // The height comes first because textHeight() brings the layout up to date; the cached lines
    // and label widths are then dropped so that the repaint measures afresh.
    resize(width(), int(std::ceil(textHeight())));
    clearLineHeightCache();
    m_labelWidths.clear();
    m_labelEditAt = -1; // everything is repainted
    update();
}

void RichTextView::replaceRange(CharacterRange, const QString &)
{
    // This has to come before the repaint below: with sizing on, textHeight() lays the text out
    // again, and labelsChangedByEdit() then compares the new positions with those noted before the
    // edit.
    resize(width(), int(std::ceil(textHeight())));
    // The view draws the margin labels alone, and an edit moves at most the labels in their
    // column; the text view repaints the text that changed. Repainting the whole view would draw
    // everything under it again (it is transparent), the paper's rules included, at every key.
    // The column stops where the text view begins: the labels end well before it, and a strip of
    // the text view down the page would draw every line the strip crosses.
    update(labelsChangedByEdit());
}

void RichTextView::noteEditForLabels(int from, int added)
{
    QTextDocument *doc = document();
    const QTextBlock block = doc ? doc->findBlock(from) : QTextBlock();
    // A second edit before the column is repainted, or one over several paragraphs: the labels
    // from the first one down.
    if (m_labelEditAt >= 0 || !block.isValid() || !block.contains(from + added)) {
        // The smallest position wins: edits at 120 and then 40 leave 40. The noted top of the next
        // paragraph no longer describes the state before both edits, so everything from there to
        // the bottom is repainted.
        m_labelEditAt = m_labelEditAt < 0 ? from : std::min(m_labelEditAt, from);
        m_labelNextTopKnown = false;
        return;
    }
    m_labelEditAt = from;
    m_labelNextTopKnown = true;
    // Not laid out again yet: where the next paragraph was before the edit.
    const QTextBlock next = block.next();
    // -1 records that the edited paragraph was the last one or that the next had no layout.
    m_labelNextTop = next.isValid() && next.layout() ? next.layout()->position().y() : -1;
}

QRect RichTextView::labelsChangedByEdit()
{
    const int width = labelColumnRepaintWidth();
    // Reading the edit also clears it, so the next one starts a fresh note. Without a pending edit
    // the first line stays null and the whole column is returned.
    const int at = std::exchange(m_labelEditAt, -1);
    QTextDocument *doc = document();
    const QTextBlock block = doc && at >= 0 ? doc->findBlock(at) : QTextBlock();
    const QRectF first =
        block.isValid() && !m_disableTextSizing ? lineRectForCharacter(block.position()) : QRectF();
    if (first.isNull())
        return QRect(0, 0, width, height());
    // A paragraph's label is drawn beside its first line, reaching a little above and below it
    // (the date above the time). The labels below move only when the next paragraph did; a label
    // showing the date also depends on the paragraphs before it.
    const double top = m_margin + first.top() - kLabelReach;
    // A next paragraph not laid out again yet may still move.
    const QTextBlock next = block.next();
    const QTextBlock due = PageLineCache::firstBlockNotLaidOut(doc);
    const bool nextKept = next.isValid() && (!due.isValid() || next.position() < due.position()) &&
                          next.layout()->position().y() == m_labelNextTop;
    // The labels below are kept in two cases: a next paragraph that is laid out and has the same
    // top as before, or no next paragraph now and none noted before.
    const bool belowKept =
        m_labelNextTopKnown && !m_showSystemTime && (next.isValid() ? nextKept : m_labelNextTop < 0);
    const double bottom = belowKept ? m_margin + first.bottom() + kLabelReach : height();
    // With a margin of 0 and a first line from 100 to 120, the rectangle runs from 70 to 150 when
    // the rest is kept, and otherwise from 70 to the bottom of the view.
    return QRect(0, int(std::floor(top)), width, int(std::ceil(bottom - std::floor(top))));
}

int RichTextView::labelColumnRepaintWidth() const
{
    const int column = int(std::ceil(kLabelColumnWidth));
    if (!m_altText || !window() || m_altText->window() != window())
        return column;
    // Both origins are taken in the shared window, since the two views need not be parent and
    // child. The result stays between 48 and 60: a text view starting at 52 gives 52, one at 30
    // gives 48 so that no label is cut, and one at 80 gives 60.
    const int textLeft = m_altText->viewport()->mapTo(window(), QPoint()).x() - mapTo(window(), QPoint()).x();
    return std::clamp(textLeft, int(std::ceil(kLabelRightEdge + kLabelOverhang)), column);
}

void RichTextView::initialProcessText()
{
    qCDebug(lcCanvas) << "Initial Process Text";
    clearLineHeightCache();
    // The page's own layout hears of every change that moves a line (text, formats, width, fonts,
    // photos) and lays out again only what changed; another layout is told the whole text changed.
    QTextDocument *doc = document();
    if (doc && !qobject_cast<ExclusionTextLayout *>(doc->documentLayout()))
        doc->markContentsDirty(0, doc->characterCount());
    ensureLayout();
}

double RichTextView::textHeight() const
{
    if (textLength() == 0)
        return m_minHeight;
    if (!m_disableTextSizing)
        ensureLayout();
    // Read after the layout is brought up to date. m_altText is set here, since without it the
    // length is 0 and the first return is taken.
    return m_altText->height();
}

double RichTextView::viewableTextHeight() const
{
    if (textLength() == 0 || m_disableTextSizing)
        return m_minHeight;
    const QRectF r = lineRectForCharacter(textLength() - 1);
    // The bottom of the last character's line in document coordinates, without m_margin.
    return r.isNull() ? m_minHeight : r.bottom();
}

double RichTextView::lowestCharLocation() const
{
    if (!document() || textLength() == 0)
        return 0;
    return lineRectForCharacter(textLength() - 1).bottom();
}

// --- geometry ---

CharacterRange RichTextView::touchesAWord(const QPointF &point) const
{
    // In spite of the name, the range holds one character: {i, 1} on text, and {i, 0} on a line
    // break or past the end. Callers test the length to tell a hit from a miss.
    if (textLength() == 0)
        return {0, 0};
    double x = point.x() - m_margin - m_indent;
    // A point in the label column counts as the start of its line. If margin and indent add up to
    // 60, a click at x 20 gives -40 and is moved to 1.
    if (x <= 0)
        x = 1.0;
    const int i = characterAtLayoutPoint(QPointF(x, point.y() - m_margin));
    return {i, isLineBreakAt(i) ? 0 : 1};
}

int RichTextView::closestCharacter(const QPointF &point) const
{
    return characterAtLayoutPoint(QPointF(point.x() - m_margin - m_indent, point.y() - m_margin));
}

QPointF RichTextView::locationForCharacter(int index) const
{
    const QRectF r = m_disableTextSizing ? QRectF() : lineRectForCharacter(index);
    // x is where the text column starts, not the character's own x; only y depends on the index.
    // Without a line rectangle, y falls back to the margin.
    return {m_margin + m_indent, m_margin + (r.isNull() ? 0 : r.top())};
}

QPointF RichTextView::locationForBottomOfCharacter(int index) const
{
    const QRectF r = m_disableTextSizing ? QRectF() : lineRectForCharacter(index);
    return {m_margin + m_indent, m_margin + (r.isNull() ? 0 : r.bottom())};
}

double RichTextView::offsetForIndex(int index) const
{
    if (m_disableTextSizing)
        return m_margin;
    const int len = textLength();
    // An index past the end means the last character. For an empty text this gives -1, whose null
    // rectangle leads to the plain margin.
    if (index >= len)
        index = len - 1;
    const QRectF r = lineRectForCharacter(index);
    return m_margin + (r.isNull() ? 0 : r.top());
}

int RichTextView::indexForOffset(double y) const
{
    const int i = characterAtLayoutPoint(QPointF(1.0, y - m_margin));
    // Past the last character the answer is the text's length, so it works as an insertion
    // position but not as an index to read.
    return (i < 0 || i >= textLength()) ? textLength() : i;
}

// --- find, copy, completion ---

CharacterRange RichTextView::searchForString(const QString &string)
{
    const QString t = text();
    // The start stays at m_selectionRangeBeforeSearch, not at the last match, so a search repeated
    // with a longer string begins from the same place. If nothing follows, the search wraps to the
    // start of the text; if nothing is found at all, the old selection stays.
    CharacterRange r =
        PageTextSearch::searchForward(t, string, m_selectionRangeBeforeSearch.location, int(t.size()));
    if (r.length == 0)
        r = PageTextSearch::searchForward(t, string, 0, int(t.size()));
    if (r.length > 0)
        m_selectedText = r;
    update();
    return r;
}

CharacterRange RichTextView::searchForNext(const QString &string)
{
    const QString t = text();
    // Moving the start to the end of the current match is what makes repeated calls advance.
    m_selectionRangeBeforeSearch = {m_selectedText.end(), 0};
    CharacterRange r =
        PageTextSearch::searchForward(t, string, m_selectionRangeBeforeSearch.location, int(t.size()));
    if (r.length == 0)
        r = PageTextSearch::searchForward(t, string, 0, int(t.size()));
    if (r.length > 0)
        m_selectedText = r;
    update();
    return r;
}

CharacterRange RichTextView::searchForPrev(const QString &string)
{
    const QString t = text();
    const int start = m_selectedText.location;
    m_selectionRangeBeforeSearch = {start, 0};
    // The part before the selection is searched first, then the part from the selection's start to
    // the end of the text. That second part includes the current match.
    CharacterRange r = PageTextSearch::searchBackward(t, string, 0, start);
    if (r.length == 0)
        r = PageTextSearch::searchBackward(t, string, start, int(t.size()));
    if (r.length > 0)
        m_selectedText = r;
    update();
    return r;
}

void RichTextView::selectAll()
{
    // A view that shows just the margin has no selection of its own to extend, so the note selects
    // instead.
    if (m_marginOnly) {
        if (m_currentNote)
            m_currentNote->selectAll();
        return;
    }
    m_selectedText = {0, textLength()};
    m_selectionRangeBeforeSearch = {0, 0};
    update();
}

void RichTextView::clearSelection()
{
    m_selectedText = {0, 0};
    update();
}

QVariantList RichTextView::textWithLinks(CharacterRange range) const
{
    const QString t = text();
    const int start = std::clamp(range.location, 0, int(t.size()));
    const int end = std::clamp(range.end(), start, int(t.size()));
    QVariantList out;
    for (int i = start; i < end; ++i) {
        // Outside universal notes the universal array does not follow edits and may be shorter
        // than the text: such a character gets the empty record.
        QVariantMap entry;
        if (m_stamps && i < m_stamps->universalTCs.size())
            entry = m_stamps->universalTCs.at(i).representation();
        else
            entry = MakeEmptyUniversalTimecode().representation();
        // Each record carries one UTF-16 unit, matching the stamp columns; a character made of a
        // surrogate pair is spread over two records.
        entry.insert(QStringLiteral("c"), QString(t.at(i)));
        out << entry;
    }
    return out;
}

void RichTextView::copy()
{
    qCDebug(lcCanvas) << "Copy from richtextview";
    const QString t = text();
    const int start = std::clamp(m_selectedText.location, 0, int(t.size()));
    const int end = std::clamp(m_selectedText.end(), start, int(t.size()));
    auto *mime = new QMimeData;
    // Plain text is set before the richer form is tried, so a failure there still leaves something
    // to paste.
    mime->setText(t.mid(start, end - start));
    QString error;
    const QByteArray plist = PropertyList::toXml(textWithLinks({start, end - start}), &error);
    if (plist.isEmpty())
        qCWarning(lcCanvas) << "copy: text with links not written" << error;
    else
        mime->setData(PasteboardType, plist);
    // The clipboard takes ownership of the data object.
    QApplication::clipboard()->setMimeData(mime);
}

QStringList RichTextView::completions(int position) const
{
    return PageTextSearch::completions(text(), position);
}

// --- line caches ---

void RichTextView::clearLineHeightCache()
{
    m_lines.clear();
}

void RichTextView::fillLineHeightCache()
{
    m_lines.fill();
}

void RichTextView::fillDrawingLineHeightCacheTo(double limit)
{
    m_lines.fillTo(limit);
}

double RichTextView::originForLine(int line)
{
    return m_lines.originForLine(line, textLength());
}

int RichTextView::lineAtOrAbove(double y)
{
    return m_lines.lineAtOrAbove(y);
}

double RichTextView::defaultLineHeight() const
{
    const double size =
        m_regularFont.pointSizeF() > 0 ? m_regularFont.pointSizeF() : m_regularFont.pixelSize();
    // The default 18 point font gives 22. A font set in pixels has no point size, so its pixel
    // size is used.
    return size + 4.0;
}

// --- margin labels ---

QList<MarginLabel> RichTextView::marginLabelsInRect(const QRectF &dirty)
{
    QList<MarginLabel> labels;
    const int len = textLength();
    // Stamps may lag behind the text. A column shorter than the text yields no labels at all,
    // which keeps every later lookup by character inside charTimecodes.
    if (!m_stamps || len > m_stamps->charTimecodes.size()) {
        qCDebug(lcCanvas) << "Skipped redraw because" << len << "vs"
                          << (m_stamps ? m_stamps->charTimecodes.size() : 0);
        return labels;
    }
    const double top = dirty.top();
    const double bottom = dirty.bottom();
    m_lines.check();
    // Lines are measured only a little past the rectangle, so painting the top of a long note does
    // not lay out the rest.
    if (m_lines.tops().isEmpty() || (!m_lines.complete() && m_lines.tops().last() < bottom))
        m_lines.fillTo(bottom + 200);

    // The entries' tops grow with their index: the first one near the rectangle is looked up.
    const QList<ParagraphEntry> &paragraphs = m_lines.paragraphs();
    // The search starts far enough up that a very tall line reaching into the area is not missed:
    // for a rectangle at 5000 it begins at tops of 2740 or more. The loop then drops those that
    // end too early. It needs the entries sorted by top.
    const auto near =
        std::lower_bound(paragraphs.cbegin(), paragraphs.cend(), top - 260 - kTallestLine,
                         [](const ParagraphEntry &e, double y) { return e.lineRect.top() < y; });
    for (int j = int(near - paragraphs.cbegin()); j < paragraphs.size(); ++j) {
        const ParagraphEntry &e = paragraphs.at(j);
        if (e.lineRect.top() > bottom + 260)
            break;
        // Label heights stay between 10 and 22: a line of 40 gives 22, one of 18 stays 18, and one
        // of 6 gives 16.
        double h = std::min(22.0, e.lineHeight);
        if (h < 10.0)
            h = 16.0;
        const int p = e.lineRange.location;
        const QRectF r = e.lineRect;
        if (r.bottom() < top - 260 || r.top() > bottom + 260)
            continue;
        // Empty paragraphs get no label.
        if (p >= len || isLineBreakAt(p))
            continue;

        MarginLabel label;
        label.entry = j;
        label.character = p;
        label.height = h;
        if (m_universalMode && !m_showSystemTime) {
            // drawMarginLabels() reads universalTCs at this index without a test of its own, so a
            // label must not be handed out for a missing record.
            if (p >= m_stamps->universalTCs.size()) {
                qCDebug(lcCanvas) << "What?" << p;
                continue;
            }
            label.byIconDelegate = true;
            label.delegatePoint = QPointF(2.0, r.y());
            labels << label;
            continue;
        }
        if (m_showSystemTime) {
            const double s = p < m_stamps->systemTimecodes.size() ? m_stamps->systemTimecodes.at(p) : 0;
            label.text = MarginLabelText::wallClockTime(s);
            if (!label.text.isEmpty()) {
                const QString date = MarginLabelText::wallClockDate(s);
                bool sameAsEarlier = false;
                // The date goes only where the day changes. It is compared with the nearest
                // earlier paragraph longer than one character, skipping the empty ones between; if
                // there is no such paragraph, the date is shown.
                for (int k = j - 1; k >= 0; --k) {
                    const ParagraphEntry &earlier = paragraphs.at(k);
                    if (earlier.lineRange.length > 1) {
                        const int q = earlier.lineRange.location;
                        const double es =
                            q < m_stamps->systemTimecodes.size() ? m_stamps->systemTimecodes.at(q) : 0;
                        sameAsEarlier = MarginLabelText::wallClockDate(es) == date;
                        break;
                    }
                }
                if (!sameAsEarlier)
                    label.date = date;
            }
        } else {
            label.text =
                MarginLabelText::forRecordingTime(CharTimecodeAt(m_stamps->charTimecodes, p), m_bookMode);
        }
        if (label.text.isEmpty())
            continue;
        const double w = labelWidth(label.text);
        // Labels are right-aligned: a width of 30 starts at 12. One too wide for the column, say
        // 45, would start at -3 and is moved to 1.
        double x = kLabelRightEdge - w;
        if (x <= 0)
            x = 1.0;
        // Centres a 22 high box on the line and lowers it by 4: a line at y 100 gives 104 when 22
        // high and 114 when 42 high.
        const double boxTop = r.y() + 4 + (r.height() - 22) / 2;
        label.box = QRectF(x, boxTop, m_indent, h);
        if (!label.date.isEmpty()) {
            // The time gives way by one and the date goes 10 above it, in the space kLabelReach
            // allows for when a label is repainted.
            label.box.translate(0, 1);
            label.dateBox = QRectF(x - 2, label.box.top() - 10, m_indent, h);
        }
        labels << label;
    }
    return labels;
}

double RichTextView::labelWidth(const QString &text)
{
    // Measuring lays the text out in a document of its own; the labels on screen are painted
    // again at every key, and the same few times recur down the page.
    if (const auto known = m_labelWidths.constFind(text); known != m_labelWidths.cend())
        return *known;
    // The key is the text alone, so the widths hold for one margin font; processText() empties the
    // table too. When full it is simply cleared and fills again with the labels in use.
    if (m_labelWidths.size() >= MaxKnownLabelWidths)
        m_labelWidths.clear();
    const double w = sizeWithFont(text, m_marginFont).width();
    m_labelWidths.insert(text, w);
    return w;
}

void RichTextView::paintEvent(QPaintEvent *event)
{
    updateCursor();
    QRectF dirty = event->rect();
    // Just the label column is drawn here; the text view paints the text itself. For the labels,
    // only the top and bottom of this rectangle matter.
    dirty.setWidth(kLabelColumnWidth);
    const QList<MarginLabel> labels = marginLabelsInRect(dirty);
    if (labels.isEmpty())
        return;
    QPainter painter(this);
    drawMarginLabels(painter, labels);
}

void RichTextView::drawMarginLabels(QPainter &painter, const QList<MarginLabel> &labels)
{
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor color = palette().color(QPalette::WindowText);
    for (const MarginLabel &label : labels) {
        if (label.byIconDelegate) {
            if (m_iconDelegate) {
                // Saved around each call so that a pen, font or transform set by the delegate does
                // not carry over to the next label.
                painter.save();
                // The label's index was checked when the list was built, so a list must be drawn
                // before the stamps change. The fonts are fitted to the painter's device because
                // it may be a printer.
                m_iconDelegate->renderTimecodeInForAtPointWithLineHeightFontTwoLineFont(
                    painter, m_stamps->universalTCs.at(label.character), label.delegatePoint, label.height,
                    fontAsOn(m_marginFont, this, painter.device()),
                    fontAsOn(m_twoLineMarginFont, this, painter.device()));
                painter.restore();
            }
            continue;
        }
        painter.setPen(color);
        drawLabelText(painter, this, m_marginFont, label.box, label.text);
        if (!label.date.isEmpty())
            drawLabelText(painter, this, m_marginFont, label.dateBox, label.date);
    }
    painter.restore();
}

// --- playback highlight ---

CharacterRange RichTextView::wordRangeForCharacter(int index) const
{
    return PageTextSearch::wordRangeForCharacter(text(), index);
}

void RichTextView::showPlaybackSelection(CharacterRange range)
{
    // The colour is an extra selection of the text view, not a character format, so the document
    // and its undo history stay untouched. Our own entry is found by its property and replaced,
    // and the others are kept. An empty range just removes it.
    if (!m_altText)
        return;
    QList<QTextEdit::ExtraSelection> selections = m_altText->extraSelections();
    selections.removeIf(
        [](const QTextEdit::ExtraSelection &s) { return s.format.boolProperty(kPlaybackSelectionProperty); });
    if (range.length > 0) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(document());
        s.cursor.setPosition(range.location);
        s.cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
        s.format.setForeground(QColor(0, 0, 255));
        s.format.setProperty(kPlaybackSelectionProperty, true);
        selections << s;
    }
    m_altText->setExtraSelections(selections);
}

void RichTextView::setHighlight(CharacterRange range)
{
    const int len = textLength();
    const int i = len > range.location && range.location >= 0 ? range.location : 0;
    // Taking the colour off only drops the extra selection: the text itself was never changed.
    showPlaybackSelection({0, 0});
    // The length is only tested for zero; otherwise the whole word around the location is
    // coloured. An empty range or a location outside the text clears the highlight and keeps just
    // a position.
    if (range.length == 0 || len <= range.location || range.location < 0) {
        m_highlight = {i, 0};
        return;
    }
    const CharacterRange w = wordRangeForCharacter(i);
    if (w.length == 0) {
        m_highlight = {w.location, 0};
        return;
    }
    // A word that spans the whole text is not coloured. The colour is already off by now, while
    // m_highlight keeps its former value.
    if (w.length >= len) {
        qCDebug(lcCanvas) << "Preventing complete coloring";
        return;
    }
    qCDebug(lcCanvas) << "Highlighting" << w.location << w.end();
    showPlaybackSelection(w);
    m_highlight = w;
}

// --- word touch ---

bool RichTextView::checkForWordTouchWithOffset(const QPointF &point, double offset)
{
    const CharacterRange r = touchesAWord(point);
    qCDebug(lcCanvas) << "CheckforWordTouch at" << point << offset;
    // Reports false on a line break or past the end, which lets the mouse handlers pass the touch
    // to the note instead.
    if (r.length == 0)
        return false;
    setHighlight({r.location, 1});
    update();
    if (m_currentNote)
        m_currentNote->loadTimeForCharacterWithOffset(r.location, offset);
    return true;
}

bool RichTextView::jumpBackPending() const
{
    return m_jumpBack && m_jumpBack->isActive();
}

void RichTextView::cancelJumpBack()
{
    if (m_jumpBack)
        m_jumpBack->stop();
}

void RichTextView::doJumpBack()
{
    cancelJumpBack();
    qCDebug(lcCanvas) << "Jumping back";
    // Repeats the touch at the stored press point rather than at the pointer, with -10 as the
    // offset the note applies to the time.
    checkForWordTouchWithOffset(m_jumpLocation, -10.0);
}

void RichTextView::handleMarginTouch(const QPointF &point)
{
    if (m_highlighter) {
        if (m_stamps)
            m_wasHighlighted = m_stamps->highlighting;
        startHighlighting(point);
    } else {
        update();
        checkForWordTouch(point);
    }
}

void RichTextView::mousePressEvent(QMouseEvent *event)
{
    if (m_marginOnly || event->button() != Qt::LeftButton) {
        // Ignored so that the press goes on to the parent widget.
        event->ignore();
        return;
    }
    m_selectedText = {0, 0};
    m_selectionRangeBeforeSearch = {0, 0};
    // The design takes the press four points below the pointer.
    const QPointF p = event->position() + QPointF(0, 4.0);
    m_jumpLocation = p;
    update();
    if (m_highlighter) {
        if (m_stamps)
            m_wasHighlighted = m_stamps->highlighting;
        startHighlighting(p);
        return;
    }
    if (!m_jumpBack) {
        m_jumpBack = new QTimer(this);
        m_jumpBack->setSingleShot(true);
        connect(m_jumpBack, &QTimer::timeout, this, &RichTextView::doJumpBack);
    }
    // Three outcomes follow from this timer: holding still lets it fire doJumpBack(), a drag stops
    // it, and a release before it fires stops it and touches again at the release point. A new
    // press restarts it.
    m_jumpBack->start(JumpBackDelay);
    if (!checkForWordTouch(p) && m_currentNote)
        m_currentNote->processTouch(p);
}

void RichTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_marginOnly || !(event->buttons() & Qt::LeftButton))
        return;
    if (m_highlighter) {
        updateHighlighting(event->position());
        return;
    }
    cancelJumpBack(); // a drag never jumps back
    update();
}

void RichTextView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF q = event->position();
    if (m_marginOnly) {
        if (q.x() > m_indent)
            return;
    }
    if (m_highlighter && !m_marginOnly) {
        stopHighlighting(q);
        update();
        return;
    }
    // If the timer is no longer pending, the press already jumped back or became a drag, and a
    // second touch would undo that.
    if (jumpBackPending()) {
        cancelJumpBack();
        if (!checkForWordTouch(q) && m_currentNote)
            m_currentNote->processTouch(q);
    }
    update();
}

// --- highlighter pen ---

CharacterRange RichTextView::strokeRange(const QPointF &point) const
{
    // The stroke is the span between anchor and pointer: an anchor of {10, 1} and a hit of {25, 1}
    // give {10, 16}. Over a line break the closest character stands in.
    CharacterRange hit = touchesAWord(point);
    if (hit.length == 0)
        hit = {closestCharacter(point), 1};
    return unite(hit, m_highlightAnchor);
}

void RichTextView::startHighlighting(const QPointF &point)
{
    const CharacterRange hit = touchesAWord(point);
    // The anchor stays fixed for the whole stroke. Its former mark also decides whether the stroke
    // adds or removes marks.
    m_highlightAnchor = hit;
    int i = hit.location;
    if (hit.length == 0) {
        i = closestCharacter(point);
        m_highlightAnchor = {i, 0};
    }
    // Formats are refreshed 20 characters to either side so that whole words are covered: a hit at
    // 50 gives {30, 41}.
    m_areaNeedingHighlightUpdate = {std::max(0, i - 20), hit.length + 40};
    updateHighlighting(point);
    if (m_currentNote) {
        m_currentNote->setHasEdited(true);
        m_currentNote->setHasContent(true);
    }
}

void RichTextView::setMarkRange(CharacterRange range, bool add)
{
    // Changes the stamps alone; the visible background is set by markWord() and
    // applyHighlightingInRange(). Bits outside HighlightMask are kept and the range is clipped to
    // the column. m_stamps must not be null, which the callers check.
    StampColumn<int> &flags = m_stamps->highlighting;
    for (int k = std::max(0, range.location); k < range.end() && k < flags.size(); ++k)
        flags.set(k, (flags.at(k) & ~CharacterStamps::HighlightMask) | (add ? 1 : 0));
}

void RichTextView::updateHighlighting(const QPointF &point)
{
    if (!m_stamps)
        return;
    const CharacterRange r = strokeRange(point);
    // The area grows over the stroke and does not shrink, so words given up when the pointer turns
    // back lose their background too.
    m_areaNeedingHighlightUpdate =
        unite(m_areaNeedingHighlightUpdate, {std::max(0, r.location - 20), r.length + 40});
    const bool removing = HighlighterMarkAt(m_wasHighlighted, m_highlightAnchor.location) != 0;
    qCDebug(lcCanvas) << "Stuff:" << m_highlightAnchor.location << "/" << textLength() << "Range is"
                      << r.location << r.length;
    // Every update starts again from the marks as they were before the stroke.
    StampColumn<int> &flags = m_stamps->highlighting;
    // The copy is used only while it is as long as the column. After an edit in between, its marks
    // would land on the wrong characters.
    if (m_wasHighlighted.size() == flags.size())
        flags = m_wasHighlighted;
    // When removing, the character before the range and the word at its start are cleared as well,
    // so that applyHighlightingInRange() does not spread a leftover mark over the word again.
    if (removing && r.location >= 1 && flags.size() >= r.location) {
        setMarkRange({r.location - 1, 1}, false);
        removeHighlightingForWordContaining(r.location);
    }
    setMarkRange(r, !removing);
    if (removing && r.end() < textLength()) {
        // A removal takes the mark off the character after the range and its word too, so no
        // half-marked word is left at either end.
        setMarkRange({r.end(), 1}, false);
        removeHighlightingForWordContaining(r.end());
    }
    applyHighlightingInRange(m_areaNeedingHighlightUpdate);
}

TextChange RichTextView::makeHighlightChange(CharacterRange a, const StampColumn<int> &replacedFlags) const
{
    // Both sides of the change hold the same text and times; just the highlighting differs, with
    // the caller's earlier flags on the replaced side. The range must lie within the text, and
    // both the document and the stamps must exist.
    TextChange change;
    change.setLocation(a.location);
    QTextCursor c(document());
    c.setPosition(a.location);
    c.setPosition(a.end(), QTextCursor::KeepAnchor);
    const QTextDocumentFragment fragment(c);
    change.setReplaced(fragment);
    change.setWith(fragment);
    const CharacterStamps &s = *m_stamps;
    change.setReplacedTimecodes(s.charTimecodes.mid(a.location, a.length));
    change.setReplacedSystemTimecodes(s.systemTimecodes.mid(a.location, a.length));
    change.setReplacedHighlighting(replacedFlags.mid(a.location, a.length));
    change.setWithTimecodes(s.charTimecodes.mid(a.location, a.length));
    change.setWithSystemTimecodes(s.systemTimecodes.mid(a.location, a.length));
    change.setWithHighlighting(s.highlighting.mid(a.location, a.length));
    if (m_universalMode) {
        change.setReplacedUniversal(s.universalTCs.mid(a.location, a.length));
        change.setWithUniversal(s.universalTCs.mid(a.location, a.length));
    }
    return change;
}

CharacterRange RichTextView::changedRange(CharacterRange range, const StampColumn<int> &before) const
{
    // The marks a stroke changes reach past its range (the character before it, whole words at
    // both ends); the undo step covers every changed mark so that undo restores them all.
    const StampColumn<int> &now = m_stamps->highlighting;
    const int len = int(std::min<qsizetype>(textLength(), now.size()));
    int start = std::clamp(range.location, 0, len);
    int end = std::clamp(range.end(), start, len);
    // For a stroke of {10, 5}, a mark that changed at 8 widens the result to {8, 7}. When the two
    // columns differ in length they cannot be compared, and the clipped range is returned as it
    // is.
    if (before.size() == now.size()) {
        for (int k = 0; k < len; ++k) {
            if (before.at(k) != now.at(k)) {
                start = std::min(start, k);
                end = std::max(end, k + 1);
            }
        }
    }
    return {start, end - start};
}

void RichTextView::stopHighlighting(const QPointF &point)
{
    if (!m_stamps)
        return;
    // The marks themselves were set by the updates during the stroke; what is left is to record
    // one undo step against the copy from before it. A stroke over nothing records none.
    const StampColumn<int> before =
        m_wasHighlighted.size() == m_stamps->highlighting.size() ? m_wasHighlighted : m_stamps->highlighting;
    const CharacterRange a = changedRange(strokeRange(point), before);
    if (a.length > 0 && m_currentNote)
        m_currentNote->registerTextChange(makeHighlightChange(a, before));
}

void RichTextView::highlightWordContaining(int index)
{
    markWord(wordRangeForCharacter(index));
}

void RichTextView::markWord(CharacterRange w)
{
    if (!m_stamps)
        return;
    // The mark is stored first and the background is merged after, leaving the word's other
    // character formats alone.
    setMarkRange(w, true);
    const int len = textLength();
    const int end = std::min(w.end(), len);
    if (w.location < 0 || w.location >= end)
        return;
    QTextCursor c(document());
    c.setPosition(w.location);
    c.setPosition(end, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setBackground(kMarkedBackground);
    c.mergeCharFormat(f);
}

void RichTextView::removeHighlightingForWordContaining(int index)
{
    // Takes away the stored mark only; the background goes when applyHighlightingInRange() next
    // covers the word.
    if (m_stamps)
        setMarkRange(wordRangeForCharacter(index), false);
}

void RichTextView::applyHighlightingInRange(CharacterRange range)
{
    QTextDocument *doc = document();
    if (!doc || !m_stamps)
        return;
    const int len = textLength();
    const int start = std::clamp(range.location, 0, len);
    const int end = std::clamp(range.end(), start, len);
    QTextCursor c(doc);
    // One edit block makes all the format changes a single step of the document.
    c.beginEditBlock();
    // Take the marked background off the range, fragment by fragment, keeping other formats.
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int fs = std::max(start, fragment.position());
            const int fe = std::min(end, fragment.position() + fragment.length());
            // Any background in the range is taken off, whatever its colour; the loop further down
            // puts back the marked ones.
            if (fs >= fe || !fragment.charFormat().hasProperty(QTextFormat::BackgroundBrush))
                continue;
            QTextCharFormat f = fragment.charFormat();
            f.clearBackground();
            c.setPosition(fs);
            c.setPosition(fe, QTextCursor::KeepAnchor);
            c.setCharFormat(f);
        }
    }
    const QString t = text(); // read once: the loop below only changes formats
    int coveredUntil = -1;
    for (int k = start; k < end && k < m_stamps->highlighting.size(); ++k) {
        if (k < coveredUntil || (m_stamps->highlighting.at(k) & CharacterStamps::HighlightMask) == 0)
            continue;
        // One marked character marks its whole word. With a mark at 12 in a word from 10 to 15,
        // markWord() covers {10, 5} and the loop skips on to 15. The word may reach outside the
        // range asked for.
        const CharacterRange w = PageTextSearch::wordRangeForCharacter(t, k);
        markWord(w);
        coveredUntil = w.end();
    }
    c.endEditBlock();
    ensureLayout();
}

void RichTextView::applyHighlighting()
{
    applyHighlightingInRange({0, textLength()});
}

void RichTextView::highlightSelected()
{
    if (!m_currentNote || !m_stamps)
        return;
    const int len = int(std::min<qsizetype>(textLength(), m_stamps->highlighting.size()));
    // The note's selection is used here, not m_selectedText. Its first character decides for all
    // of it: if that one is marked, the marks come off, otherwise they are added.
    const CharacterRange r = m_currentNote->selectedRange();
    const int start = std::clamp(r.location, 0, len);
    const CharacterRange a{start, std::clamp(r.end(), start, len) - start};
    if (a.length == 0)
        return;
    // Copied before any mark changes, since the undo step is built from the difference.
    const StampColumn<int> before = m_stamps->highlighting;
    const bool removing = HighlighterMarkAt(m_stamps->highlighting, a.location) != 0;
    if (removing && a.location >= 1)
        setMarkRange({a.location - 1, 1}, false);
    setMarkRange(a, !removing);
    if (removing && a.end() < len)
        setMarkRange({a.end(), 1}, false);
    update();
    m_currentNote->clearSelection();
    m_currentNote->registerTextChange(makeHighlightChange(changedRange(a, before), before));
}

// --- commands passed on to the note ---

void RichTextView::find()
{
    qCDebug(lcCanvas) << "Find action";
    if (m_currentNote)
        m_currentNote->find();
}

void RichTextView::printDocument()
{
    if (m_currentNote)
        m_currentNote->printDocument();
}

void RichTextView::changeColor(const QColor &color)
{
    if (m_currentNote)
        m_currentNote->changeColor(color);
}

void RichTextView::undo()
{
    qCDebug(lcCanvas) << "rtf undo";
    if (m_currentNote)
        m_currentNote->undo();
}

void RichTextView::redo()
{
    qCDebug(lcCanvas) << "rtf redo";
    if (m_currentNote)
        m_currentNote->redo();
}

void RichTextView::undoCleanly()
{
    std::fputs("Undoing cleanly\n", stdout);
    QUndoStack *stack = m_currentNote ? m_currentNote->noteUndoManager() : nullptr;
    if (!stack)
        return;
    // QUndoStack refuses to undo while a group is open. Each endMacro() closes one level, so
    // nested groups take several turns.
    while (hasOpenUndoGroup(stack))
        stack->endMacro();
    NoteUndoLists::undoStep(stack);
}

void RichTextView::redoCleanly()
{
    QUndoStack *stack = m_currentNote ? m_currentNote->noteUndoManager() : nullptr;
    if (!stack)
        return;
    while (hasOpenUndoGroup(stack))
        stack->endMacro();
    NoteUndoLists::redoStep(stack);
}

bool RichTextView::validateMenuItem(QAction *item) const
{
    if (!m_currentNote)
        return false;
    const QUndoStack *stack = m_currentNote->noteUndoManager();
    // Undo and Redo are answered from the stack itself; any other action, or a null one, is left
    // to the note.
    if (item && item->objectName() == UndoActionName)
        return stack && stack->canUndo();
    if (item && item->objectName() == RedoActionName)
        return stack && stack->canRedo();
    return m_currentNote->validateMenuItem(item);
}

void RichTextView::performClose()
{
    // A view that is its own window is left open.
    if (QWidget *w = window(); w && w != this)
        w->close();
}

void RichTextView::keyPressEvent(QKeyEvent *event)
{
    if (m_currentNote)
        m_currentNote->keyDown(event);
    // Accepted even without a note, so that the key does not travel on to the parent widgets.
    event->accept();
}

void RichTextView::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}

void RichTextView::wheelEvent(QWheelEvent *event)
{
    QAbstractScrollArea *scroll = m_currentNote ? m_currentNote->sv() : nullptr;
    if (!scroll) {
        // Without a scroll area the event is left for the parent.
        event->ignore();
        return;
    }
    QWidget *target = scroll->viewport();
    const QPointF at = target->mapFromGlobal(event->globalPosition());
    // A new event is needed because the position must be in the viewport's coordinates.
    // sendEvent() returns after the event is handled, so a local object will do.
    QWheelEvent forwarded(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                          event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                          event->source(), event->pointingDevice());
    QCoreApplication::sendEvent(target, &forwarded);
    event->accept();
}

// --- dragging onto the page ---

void RichTextView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event); // an enter is a move that starts here
}

void RichTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!isAcceptedDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // The drop is a copy whatever the source proposed, so the source keeps its data.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void RichTextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    qCDebug(lcCanvas) << "Dragging exited";
    event->accept();
}

void RichTextView::dropEvent(QDropEvent *event)
{
    // The editable text takes the drop (stamped insertion or photo) at the same page point.
    if (!m_altText) {
        event->ignore();
        return;
    }
    QWidget *target = m_altText->viewport();
    // Mapped through the screen, since the two views have different origins.
    const QPointF at = target->mapFromGlobal(mapToGlobal(event->position()));
    QDropEvent forwarded(at, Qt::CopyAction, event->mimeData(), event->buttons(), event->modifiers());
    forwarded.setDropAction(Qt::CopyAction);
    // Cleared first, so that isAccepted() afterwards tells what the text view decided; the answer
    // is then passed back to the drag's source.
    forwarded.setAccepted(false);
    TextDropForwarder::forward(m_altText, &forwarded);
    if (forwarded.isAccepted()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// --- link commands ---

void RichTextView::willOpenMenuWithEvent(QMenu *menu, QEvent *)
{
    if (!menu)
        return;
    // Read before anything is added, so that the new items go in front of the entries the menu
    // already had.
    const QList<QAction *> existing = menu->actions();
    for (int i = 0; i < existing.size(); ++i)
        qCDebug(lcCanvas).noquote()
            << QStringLiteral("Opening menu with %1=%2").arg(i).arg(existing.at(i)->text());

    struct Item
    {
        QString title;
        void (RichTextView::*command)();
    };
    const Item items[] = {{QStringLiteral("Open Link"), &RichTextView::openLink},
                          {QStringLiteral("Open Link In New Tab"), &RichTextView::openLinkInNewTab},
                          {QStringLiteral("Copy Link"), &RichTextView::copyLinkFromSelected}};
    bool onLink = false;
    if (m_altText && m_stamps) {
        const int at = m_altText->textCursor().selectionStart();
        // The character at the start of the text view's selection decides. A negative urlIndex
        // means no link, and a position beyond the column counts as none.
        onLink = at >= 0 && at < m_stamps->universalTCs.size() && m_stamps->universalTCs.at(at).urlIndex >= 0;
    }
    // Each item goes in before the same first action, which keeps the three in the order listed
    // above. In an empty menu, null makes insertAction() append.
    QAction *before = existing.isEmpty() ? nullptr : existing.first();
    for (const Item &item : items) {
        auto *action = new QAction(item.title, menu);
        action->setShortcut(QKeySequence());
        action->setEnabled(onLink);
        connect(action, &QAction::triggered, this, item.command);
        menu->insertAction(before, action);
    }
}

void RichTextView::openLink()
{
    if (m_owner)
        m_owner->openLink(this);
}

void RichTextView::openLinkInNewTab()
{
    if (m_owner)
        m_owner->openLinkInNewTab(this);
}

void RichTextView::copyLinkFromSelected()
{
    if (m_owner)
        m_owner->copyLinkFromSelected(this);
}

void RichTextView::pasteLink()
{
    if (m_owner)
        m_owner->pasteLink(this);
}

void RichTextView::selectClosestText(const QPointF &pagePoint)
{
    m_selectedText = {0, 0};
    m_selectionRangeBeforeSearch = {0, 0};
    qCDebug(lcCanvas) << "OpenLink";
    if (!m_altText || textLength() == 0)
        return;
    double x = pagePoint.x() - m_margin - m_indent;
    // A click in the label column is taken as one at the start of the line.
    if (x <= 0)
        x = 1.0;
    // Limited to the last character, so that index + 1 is still a valid cursor position. The one
    // character selected here is what willOpenMenuWithEvent() looks at to see whether there is a
    // link.
    const int index =
        std::clamp(characterAtLayoutPoint(QPointF(x, pagePoint.y() - m_margin)), 0, textLength() - 1);
    QTextCursor c(document());
    c.setPosition(index);
    c.setPosition(index + 1, QTextCursor::KeepAnchor);
    m_altText->setTextCursor(c);
}
