/*
 * Implements an editable text box on an ink layer: an MDTextView beside a close button and a move
 * handle. Edits and drags change the widget's geometry first, and updateNativeRect then derives
 * from it the unscaled frame that representation() stores. When the layer has a current note,
 * edits and drags also put a TextDrawingChange on that note's undo list, while m_loading keeps
 * text set by code out of it. Deleting and restoring both go through undo(), which toggles the
 * box's place on the page.
 */
#include "TextForDrawing.h"

#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <cmath>

#include "CanvasLog.h"
#include "Drawing.h"
#include "DrawingOwner.h"
#include "InkGeometry.h"
#include "MDTextView.h"
#include "TextDrawingChange.h"

namespace {
constexpr int ButtonSize = 20; // close button and move handle keep this size at every scale
}

TextForDrawing::TextForDrawing(const QRect &frame, Drawing *home) : QWidget(home), m_home(home)
{
    // A hidden widget gets its resize event only when it is shown, so doLayout does not run from
    // here before the child widgets exist.
    setGeometry(frame);
    m_text = new MDTextView(this);
    m_del = new QToolButton(this);
    m_del->setAutoRaise(true);
    m_del->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_del->setToolTip(tr("Delete"));
    connect(m_del, &QToolButton::clicked, this, &TextForDrawing::deleteText);
    m_iv = new QLabel(this);
    m_iv->setPixmap(style()->standardIcon(QStyle::SP_TitleBarNormalButton).pixmap(ButtonSize, ButtonSize));
    m_iv->setCursor(Qt::SizeAllCursor);
    connect(m_text->editor(), &QTextEdit::textChanged, this, &TextForDrawing::textDidChange);
    connect(m_text->editor(), &QTextEdit::selectionChanged, this,
            &TextForDrawing::textViewDidChangeSelection);
    connect(m_text, &MDTextView::fontApplied, this, &TextForDrawing::fixSizes);
    // The baseline for the first edit: textDidChange records this as the text to return to.
    m_previousText = plainText();
    doLayout();
    setEditing(true);
}

TextForDrawing::~TextForDrawing() = default;

QString TextForDrawing::plainText() const
{
    return m_text->editor()->toPlainText();
}

void TextForDrawing::setPlainTextSilently(const QString &text)
{
    // setPlainText emits textChanged before it returns, so the flag has to be up during the call
    // to make textDidChange skip it.
    m_loading = true;
    m_text->editor()->setPlainText(text);
    m_loading = false;
    // Without this, the next edit would record the text from before this call as its undo state.
    m_previousText = text;
    fixSizes();
    updateNativeRect();
}

void TextForDrawing::setEditing(bool editing)
{
    m_editing = editing;
    m_text->editor()->setReadOnly(!editing);
    m_text->editor()->setTextInteractionFlags(editing ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    m_del->setVisible(editing);
    m_iv->setVisible(editing);
    // Outside editing mode clicks fall through to the ink layer.
    setAttribute(Qt::WA_TransparentForMouseEvents, !editing);
    update();
}

void TextForDrawing::setScale(float scale)
{
    // A zero or negative scale falls back to 1, which keeps the left margin from collapsing or
    // going negative.
    m_scale = scale > 0 ? scale : 1;
    m_text->setScale(m_scale);
    fixSizes();
}

void TextForDrawing::doLayout()
{
    // The text's left margin grows with the scale although the button does not: at scale 2 the
    // text starts 40 pixels in, beside a button still 20 wide.
    const int left = int(std::lround(ButtonSize * m_scale));
    m_text->editor()->setGeometry(left, 0, std::max(0, width() - left), height());
    m_del->setGeometry(0, 0, ButtonSize, ButtonSize);
    m_iv->setGeometry(0, std::max(0, height() - ButtonSize), ButtonSize, ButtonSize);
}

void TextForDrawing::fixSizes()
{
    const int layerWidth = m_home ? m_home->width() : width();
    const int w = std::max(0, layerWidth - x());
    const int left = int(std::lround(ButtonSize * m_scale));
    QTextDocument *doc = m_text->editor()->document();
    // The wrapping width must be set before the height is read, because it decides the number of
    // lines. With a layer 600 wide, the box at x 100 and scale 1, the box becomes 500 wide and the
    // text wraps at 480.
    doc->setTextWidth(std::max(1, w - left));
    const int h = std::max(ButtonSize, int(std::ceil(doc->size().height())));
    setGeometry(x(), y(), w, h);
    // Called directly because a hidden widget receives no resize event yet, and an unchanged size
    // sends none at all.
    doLayout();
}

void TextForDrawing::updateNativeRect()
{
    InkGeometry g;
    // The layer's scale takes precedence; m_scale serves only when there is no layer.
    g.scale = m_home ? m_home->scale() : m_scale;
    m_nativeRect = g.nativeFromBoxFrame(QRectF(geometry()));
}

QVariantMap TextForDrawing::representation() const
{
    TextBoxRecord record;
    record.nativeRect = m_nativeRect;
    record.textString = plainText();
    record.fontName = m_text->targetFontName();
    record.fontSize = float(m_text->targetFontSize());
    record.color = m_text->textColor();
    record.timecode = m_timecode;
    record.charIndex = m_charIndex;
    record.oldY = m_oldY;
    record.universalTC = m_universalTC;
    qCDebug(lcCanvas) << "Saved frame of" << m_nativeRect;
    return record.representation();
}

bool TextForDrawing::loadRepresentation(const QVariantMap &map, QString *errorText)
{
    TextBoxRecord record;
    if (!record.initWithRepresentation(map, errorText))
        return false;
    m_nativeRect = record.nativeRect;
    InkGeometry g; // placed unscaled; the layer applies its scale afterwards
    setGeometry(g.boxFrameFromNative(m_nativeRect).toRect());
    qCDebug(lcCanvas) << "Loaded frame of" << geometry();
    // A record without text leaves the box's text, font, colour and timecodes as they are; the
    // anchor fields below are taken over in both cases.
    if (record.textString) {
        m_loading = true;
        m_text->editor()->setPlainText(*record.textString);
        m_loading = false;
        m_text->setTextColor(record.color);
        m_text->setFontNamed(record.fontName, record.fontSize);
        m_timecode = record.timecode;
        m_universalTC = record.universalTC;
    }
    m_previousText = plainText();
    m_charIndex = record.charIndex;
    m_oldY = record.oldY;
    // Judged by the presence of the key rather than by the value of charIndex, so an anchor at
    // index 0 counts too.
    m_hasValidStoredLocation = map.contains(QStringLiteral("anchorChar"));
    qCDebug(lcCanvas) << "Text after=" << plainText();
    // Refits the widget only; m_nativeRect keeps the frame as it was stored.
    fixSizes();
    return true;
}

void TextForDrawing::undo()
{
    qCDebug(lcCanvas) << "TextForDrawing undo";
    if (!m_home)
        return;
    // Whichever state the box is in, the call moves it to the other. That lets one object undo
    // both its creation and its deletion, and lets redo() simply call undo().
    if (m_onPage) {
        m_onPage = false;
        hide();
        m_home->removeText(this);
    } else {
        m_onPage = true;
        m_home->addText(this);
        show();
    }
}

void TextForDrawing::redo()
{
    qCDebug(lcCanvas) << "TextForDrawing redo";
    undo();
}

void TextForDrawing::deleteText()
{
    qCDebug(lcCanvas) << "Delete this text";
    // undo() toggles, so calling it for a box already off the page would bring it back.
    if (!m_onPage)
        return;
    // Takes the box off the page now; listing the box itself afterwards makes the next undo put it
    // back.
    undo();
    if (m_home && m_home->currentNote())
        m_home->currentNote()->addUndo(this);
}

void TextForDrawing::addPositionUndo()
{
    if (!m_home || !m_home->currentNote())
        return;
    // Captures the frame as it is at this moment, so the call has to come before the move.
    UndoItem *change = m_home->registerUndoRecord(TextDrawingChange::withTextPosition(this, geometry()));
    m_home->currentNote()->addUndo(change);
}

void TextForDrawing::textDidChange()
{
    if (m_loading)
        return;
    fixSizes();
    if (m_home && m_home->currentNote()) {
        // The editor already holds the new text here; m_previousText still has the one from before
        // the change.
        UndoItem *change =
            m_home->registerUndoRecord(TextDrawingChange::withTextPrevious(this, m_previousText));
        m_home->currentNote()->addUndo(change);
    }
    // Updated only after the record is made, or the undo step would hold the new text.
    m_previousText = plainText();
    updateNativeRect();
}

void TextForDrawing::textViewDidChangeSelection()
{
    if (!m_home || !m_home->currentNote())
        return;
    // The tool panel shows the name the box stores, not the installed face it is drawn in.
    QFont stored(m_text->targetFontName());
    stored.setPointSizeF(m_text->targetFontSize());
    m_home->currentNote()->setDrawingFontColor(stored, m_text->textColor().toQColor());
}

void TextForDrawing::mousePressEvent(QMouseEvent *event)
{
    if (!m_editing) {
        // An ignored press travels on to the parent widget, the ink layer.
        event->ignore();
        return;
    }
    m_lastPoint = event->globalPosition().toPoint();
    m_dragging = true;
    addPositionUndo();
    event->accept();
}

void TextForDrawing::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_editing || !m_dragging)
        return;
    // Global coordinates, because local ones shift along with the box while it is dragged.
    const QPoint now = event->globalPosition().toPoint();
    if (now == m_lastPoint)
        return;
    move(pos() + (now - m_lastPoint));
    m_lastPoint = now;
    // Put down somewhere else: the next recording anchors it there.
    m_hasValidStoredLocation = false;
}

void TextForDrawing::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    // During the drag only the widget moves; the unscaled frame catches up here.
    updateNativeRect();
}

void TextForDrawing::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    doLayout();
}
