/*
 * Takes pen input in widget coordinates, converts it to ink coordinates and passes it to the
 * DrawingModel, whose redraw requests come back through a handler and end in paintEvent. Mouse and
 * tablet handlers share penDown, penDragged and penUp; with the text tool on, a release places a
 * text box instead of ending a stroke. Text boxes are child widgets kept in a list here and tied
 * to characters of the page text. Their anchors are recorded first, shifted on each text
 * replacement, and used to move the boxes once the text has been laid out again.
 */
#include "Drawing.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTabletEvent>
#include <QTextEdit>
#include <cmath>

#include "AnchorTextView.h"
#include "CanvasLog.h"
#include "DrawingOwner.h"
#include "MDTextView.h"
#include "TextForDrawing.h"

Drawing::Drawing(QWidget *parent) : UIView(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    // A null rectangle asks for the whole layer. Otherwise toAlignedRect rounds outward, so partly
    // covered pixels are redrawn too: a span from 10.4 to 20.2 becomes 10 to 21.
    m_model.setNeedsDisplayHandler([this](const QRectF &inkRect) {
        if (inkRect.isNull())
            update();
        else
            update(m_model.geometry().inkToView(inkRect).toAlignedRect());
    });
    // Pulsing strokes are drawn on the next redraws, which this timer keeps coming.
    m_pulseTimer.setSingleShot(true);
    m_pulseTimer.setInterval(150);
    connect(&m_pulseTimer, &QTimer::timeout, this, [this] { update(); });
    // Proximity events go to the application: they tell the stylus eraser from the pen tip.
    if (qApp)
        qApp->installEventFilter(this);
}

Drawing::~Drawing()
{
    if (qApp)
        qApp->removeEventFilter(this);
    // The handler captures this layer, and the model outlives the destructor body as a member, so
    // it is cut off before the widget is torn down.
    m_model.setNeedsDisplayHandler({});
}

// The layer and the model each hold the pointer, so both are set together; null detaches the note
// from both.
void Drawing::setCurrentNote(DrawingOwner *note)
{
    m_note = note;
    m_model.setOwner(note);
}

// Going through setText rather than setting only the model's flag also moves the existing boxes
// into editing for the text tool and out of it for the others.
void Drawing::setTool(InkTool tool)
{
    m_model.setTool(tool);
    setText(tool == InkTool::Text);
}

void Drawing::setText(bool on)
{
    m_model.setTextFlag(on);
    for (TextForDrawing *box : std::as_const(m_textDrawings))
        box->setEditing(on);
}

void Drawing::setEditable(bool editable)
{
    // The text tool still has the last word: passing true opens the boxes for editing only while
    // that tool is on. The model's flag is not changed.
    const bool editing = editable && m_model.text();
    for (TextForDrawing *box : std::as_const(m_textDrawings))
        box->setEditing(editing);
}

void Drawing::setDrawThrough(bool on)
{
    m_drawThrough = on;
    // The attribute lets mouse events pass to whatever lies below, for the child boxes as well.
    // Turning draw-through off makes the boxes editable again only if the text tool is selected.
    setAttribute(Qt::WA_TransparentForMouseEvents, on);
    setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
    setEditable(!on);
}

void Drawing::setScale(float scale)
{
    // Scale is used as a divisor in this class, so zero and negative values are refused.
    if (scale == m_model.geometry().scale || scale <= 0)
        return;
    m_model.geometry().scale = scale;
    update();
    for (TextForDrawing *box : std::as_const(m_textDrawings)) {
        box->setScale(scale);
        // The frame is derived from the box's native rectangle, not by stretching the current
        // whole-pixel frame.
        box->setGeometry(m_model.geometry().boxFrameFromNative(box->nativeRect()).toRect());
        box->setScale(scale);
        box->doLayout();
    }
}

void Drawing::setOffset(float offset)
{
    m_model.geometry().offset = offset;
    update();
}

void Drawing::setOffsetCorrection(float correction)
{
    m_model.geometry().offsetCorrection = correction;
    update();
}

void Drawing::addText(TextForDrawing *box)
{
    if (!m_textDrawings.contains(box))
        m_textDrawings.append(box);
    // Its anchor was not kept up while it was off the page.
    box->setHasValidStoredLocation(false);
}

void Drawing::recordCharacterIndexAndOffsetsIn(const AnchorTextView &view, bool onlyUnanchored)
{
    m_model.recordCharacterIndexAndOffsetsIn(view, onlyUnanchored);
    if (view.disableTextSizing())
        return;
    for (TextForDrawing *box : std::as_const(m_textDrawings)) {
        if (onlyUnanchored && box->hasValidStoredLocation())
            continue;
        // The character is looked up in page coordinates, at the box's left edge and half its
        // height. Its bottom is kept as oldY, the reference from which moveTextBoxesToAnchorsIn
        // measures how far the line has moved.
        const QRectF f = m_model.geometry().viewToInk(QRectF(box->geometry()));
        const int c = view.closestEOLCharacter(QPointF(f.x(), f.center().y()));
        box->setCharIndex(c);
        box->setOldY(float(view.locationForBottomOfCharacter(c).y()));
        box->setHasValidStoredLocation(true);
    }
}

void Drawing::textReplacedInRange(int from, int removed, int added)
{
    m_model.textReplacedInRange(from, removed, added);
    // Replacing 5 units at 10 with 2 turns an anchor at 20 into 17 and one at 15 into 12,
    // invalidates one at 12 and leaves one at 9 alone. A pure insertion also shifts an anchor
    // exactly at the insertion point.
    for (TextForDrawing *box : std::as_const(m_textDrawings)) {
        if (box->charIndex() >= from + removed)
            box->setCharIndex(box->charIndex() + added - removed);
        else if (box->charIndex() >= from && removed > 0)
            box->setHasValidStoredLocation(false);
    }
}

void Drawing::moveTextBoxesToAnchorsIn(const AnchorTextView &view)
{
    if (view.disableTextSizing())
        return;
    const int length = view.textLength();
    const float s = scale();
    for (TextForDrawing *box : std::as_const(m_textDrawings)) {
        // The index is checked against the present text length, because an anchor past the end has
        // no character to ask for its position.
        if (!box->hasValidStoredLocation() || box->charIndex() < 0 || box->charIndex() >= length)
            continue;
        const float dy = float(view.locationForBottomOfCharacter(box->charIndex()).y()) - box->oldY();
        // The frame moves in whole pixels; oldY takes only what was moved, so a remainder is
        // carried to the next layout instead of being lost.
        const int pixels = int(std::lround(dy * s));
        // At scale 2, a line that sinks by 0.2 gives 0.4 and no move, with oldY untouched. Another
        // 0.2 makes 0.8, so the box moves one pixel and oldY grows by 0.5.
        if (pixels == 0)
            continue;
        box->move(box->x(), box->y() + pixels);
        box->setOldY(box->oldY() + float(pixels) / s);
        box->updateNativeRect();
    }
}

// Only takes the box off the list; the widget is neither hidden nor deleted, so it can be put back
// with addText.
void Drawing::removeText(TextForDrawing *box)
{
    m_textDrawings.removeOne(box);
}

UndoItem *Drawing::registerUndoRecord(std::unique_ptr<UndoItem> record)
{
    // The vector owns each record through its own heap pointer, so the raw pointers handed out
    // stay valid when the vector grows.
    m_undoRecords.push_back(std::move(record));
    return m_undoRecords.back().get();
}

QVariantMap Drawing::representation() const
{
    QVariantMap record = m_model.representation();
    QVariantList boxes;
    for (const TextForDrawing *box : m_textDrawings)
        boxes.append(box->representation());
    record.insert(QStringLiteral("textDrawings"), boxes);
    return record;
}

bool Drawing::loadRepresentation(const QVariantMap &record, QString *errorText)
{
    QString strokeError;
    bool ok = m_model.loadRepresentation(record, &strokeError);
    QStringList reasons;
    if (!ok)
        reasons << strokeError;
    // A record without this key is accepted as one with no boxes; only a value of another type
    // counts as damage. The strokes were loaded before this, so a bad list does not cost them.
    const QVariant boxesValue = record.value(QStringLiteral("textDrawings"));
    if (boxesValue.isValid() && boxesValue.typeId() != QMetaType::QVariantList) {
        ok = false;
        reasons << QStringLiteral("The drawing's text box list is damaged.");
    }
    int skipped = 0;
    for (const QVariant &value : boxesValue.toList()) {
        // The 100 by 100 frame is a placeholder; the real one is set below from the native
        // rectangle that the record supplies.
        auto *box = new TextForDrawing(QRect(0, 0, 100, 100), this);
        QString boxError;
        if (value.typeId() != QMetaType::QVariantMap || !box->loadRepresentation(value.toMap(), &boxError)) {
            // Can be deleted directly, since it has not joined the list yet.
            delete box;
            ++skipped;
            continue;
        }
        box->setEditing(m_model.text());
        // Place from the native rectangle at this layer's scale.
        box->setScale(scale());
        box->setGeometry(m_model.geometry().boxFrameFromNative(box->nativeRect()).toRect());
        box->doLayout();
        box->show();
        m_textDrawings.append(box);
    }
    if (skipped > 0) {
        ok = false;
        qCWarning(lcCanvas) << "drawing record:" << skipped << "damaged text boxes skipped";
        reasons << QStringLiteral("%1 damaged text boxes could not be read.").arg(skipped);
    }
    // Written only on failure; after a clean load the caller's string keeps its old content.
    if (errorText && !ok)
        *errorText = reasons.join(QLatin1Char(' '));
    update();
    return ok;
}

void Drawing::cleanupForReuse()
{
    m_model.cleanupForReuse();
    // Boxes stay alive (the note's undo lists may still name them) but leave the page.
    for (TextForDrawing *box : std::as_const(m_textDrawings))
        box->hide();
    m_textDrawings.clear();
    update();
}

bool Drawing::touchesADrawing(const QPointF &point)
{
    return touchesADrawingWithOffsetMiddleClickTestOnly(point, 0, false, false);
}

bool Drawing::middleTouchesADrawing(const QPointF &point)
{
    return touchesADrawingWithOffsetMiddleClickTestOnly(point, 0, true, false);
}

// Strokes are tried before boxes and the first hit wins. With testOnly a box hit is reported
// without moving the note's time; otherwise the note goes to the time stored in the box.
bool Drawing::touchesADrawingWithOffsetMiddleClickTestOnly(const QPointF &point, float offsetSeconds, bool,
                                                           bool testOnly)
{
    if (m_model.touchesStrokeWithOffsetTestOnly(point, offsetSeconds, testOnly))
        return true;
    for (TextForDrawing *box : std::as_const(m_textDrawings)) {
        // A box's frame is in this layer's widget coordinates; the point, like the strokes, is
        // in page coordinates.
        if (!m_model.geometry().viewToInk(QRectF(box->geometry())).contains(point))
            continue;
        if (testOnly)
            return true;
        if (m_note) {
            // A universal time, when the box has one, takes precedence over its plain timecode.
            if (box->universalTC())
                m_note->setUniversalTimecode(*box->universalTC());
            else
                m_note->setTimecode(box->timecode());
        }
        return true;
    }
    return false;
}

void Drawing::convertToUniversalTimecodesFromAudioWithUrlIndex(bool fromWeb, bool fromAudio, int urlIndex)
{
    m_model.convertToUniversalTimecodesFromAudioWithUrlIndex(fromWeb, fromAudio, urlIndex);
    // Each universal time is computed from the box's plain timecode, which is left as it is.
    for (TextForDrawing *box : std::as_const(m_textDrawings))
        box->setUniversalTC(DrawingModel::universalRecordFor(box->timecode(), fromWeb, fromAudio, urlIndex));
}

StrokeColorMode Drawing::colorMode() const
{
    StrokeColorMode mode;
    if (m_note) {
        mode.standardColors = m_note->onPDF() || m_note->onYellow();
        mode.forceLight = m_note->printing();
        mode.darkAppearance = m_note->darkAppearance();
    } else {
        // Without a note the palette decides: a window colour with lightness below 128, on a scale
        // of 0 to 255, counts as dark.
        mode.darkAppearance = palette().color(QPalette::Window).lightness() < 128;
    }
    return mode;
}

void Drawing::paintEvent(QPaintEvent *event)
{
    const QRect dirty = event->rect();
    if (m_model.strokes().isEmpty() && m_model.highlighted().isEmpty()) {
        // No ink: nothing to draw and no layer-sized buffer to hold (every page of a book shown
        // once keeps its layer, and filling a fresh buffer costs a page turn tens of milliseconds).
        m_ink = QImage();
        if (m_fillColor) {
            QPainter painter(this);
            painter.fillRect(dirty, *m_fillColor);
        }
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = size() * dpr;
    if (m_ink.size() != pixels) {
        // A new QImage has undefined pixels. That does not show, because each paint clears the
        // dirty rectangle before drawing in it and copies only that rectangle to the widget.
        m_ink = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_ink.setDevicePixelRatio(dpr);
    }
    {
        // The inner block ends this painter before the image is used as a source below.
        QPainter ink(&m_ink);
        ink.setClipRect(dirty);
        // Source mode replaces the old ink with transparent pixels; filling with transparent in
        // SourceOver mode would change nothing.
        ink.setCompositionMode(QPainter::CompositionMode_Source);
        ink.fillRect(dirty, Qt::transparent);
        ink.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const QRectF inkRect = m_model.geometry().viewToInk(QRectF(dirty));
        // The timer is single shot, so redraws go on only as long as each paint reports that
        // another is needed.
        if (m_model.renderInContextInRect(ink, inkRect, colorMode()))
            m_pulseTimer.start();
    }
    QPainter painter(this);
    if (m_fillColor)
        painter.fillRect(dirty, *m_fillColor);
    // The source rectangle is in image pixels, the target in widget units: at a ratio of 2, a
    // dirty rectangle at (10, 20) sized 30 by 40 reads from (20, 40), sized 60 by 80.
    painter.drawImage(dirty, m_ink, QRectF(QPointF(dirty.topLeft()) * dpr, QSizeF(dirty.size()) * dpr));
}

void Drawing::printInRect(QPainter &painter, const QRectF &rect)
{
    m_model.printInContextInRect(painter, m_model.geometry().viewToInk(rect), colorMode());
}

// Looks only at stacking order, so a hidden sibling on top still counts. Child windows such as
// dialogs are passed over because they are not stacked inside the parent, and children that are
// not widgets are skipped.
bool Drawing::isTopmost() const
{
    const QWidget *parent = parentWidget();
    if (!parent)
        return true;
    // The last child widget in stacking order is the one on top.
    const QObjectList &children = parent->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (auto *w = qobject_cast<const QWidget *>(*it)) {
            if (w->isWindow())
                continue;
            return w == this;
        }
    }
    return true;
}

// With the text tool on, presses and drags are refused because the box is placed on release. The
// `what` text is used only for the log.
bool Drawing::acceptsPenAt(const char *what)
{
    if (m_drawThrough || m_model.text())
        return false;
    if (m_mustBeTop && !isTopmost()) {
        qCDebug(lcCanvas) << "Rejecting" << what;
        return false;
    }
    return true;
}

void Drawing::penDown(const QPointF &viewPoint)
{
    if (!acceptsPenAt("mousedown"))
        return;
    m_model.penDown(m_model.geometry().viewToInk(viewPoint));
}

void Drawing::penDragged(const QPointF &viewPoint)
{
    if (!acceptsPenAt("drag"))
        return;
    m_model.penDragged(m_model.geometry().viewToInk(viewPoint));
}

// Does not use acceptsPenAt, since a release still has work to do in two cases where that refuses:
// placing a text box, and passing a margin touch to the note when the layer is covered.
void Drawing::penUp(const QPointF &viewPoint)
{
    if (m_drawThrough)
        return;
    if (m_model.text()) {
        placeTextBox(viewPoint);
        return;
    }
    if (m_mustBeTop && !isTopmost()) {
        const InkGeometry &g = m_model.geometry();
        // The margin is 50 units wide before scaling: at scale 2, a release at x 90 gives 45 and
        // counts, while x 100 gives 50 and does not.
        if (viewPoint.x() / g.scale < 50 && m_note)
            m_note->processMarginTouch(
                QPointF(viewPoint.x() / g.scale, (viewPoint.y() + g.offsetCorrection) / g.scale));
        return;
    }
    m_model.penUp(m_model.geometry().viewToInk(viewPoint));
}

void Drawing::placeTextBox(const QPointF &viewPoint)
{
    const float s = scale();
    const int boxHeight = int(std::lround(40 * s));
    const int x = int(std::lround(viewPoint.x()));
    const int bottom = int(std::lround(viewPoint.y()));
    // The release point becomes the bottom left corner. At scale 1.5, a release at (100, 200)
    // gives a box 60 high with its top at 140, reaching to the layer's right edge; past that edge
    // the width is held at 0.
    auto *box = new TextForDrawing(QRect(x, bottom - boxHeight, std::max(0, width() - x), boxHeight), this);
    box->show();
    box->updateNativeRect();
    box->doLayout();
    box->setScale(s);
    if (m_note) {
        // Stamped with the note's current time, which a later click on the box seeks to.
        box->setTimecode(float(m_note->timecode()));
        if (m_model.universalMode())
            box->setUniversalTC(m_note->currentUniversalTime());
    }
    box->fixSizes();
    box->setEditing(true);
    m_textDrawings.append(box);
    box->text()->editor()->setFocus();
    // The note is told last, when the box is already in the list and its editor has been given the
    // focus.
    if (m_note) {
        m_note->drawingFontChange();
        m_note->changeColor();
        m_note->addUndo(box);
    }
}

void Drawing::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_drawThrough) {
        // An ignored mouse event goes on to the parent widget, so the other buttons stay available
        // to the page.
        event->ignore();
        return;
    }
    penDown(event->position());
    event->accept();
}

void Drawing::mouseMoveEvent(QMouseEvent *event)
{
    // Move events carry no single button, so the set of held buttons is tested instead.
    if (!(event->buttons() & Qt::LeftButton) || m_drawThrough) {
        event->ignore();
        return;
    }
    penDragged(event->position());
    event->accept();
}

void Drawing::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_drawThrough) {
        event->ignore();
        return;
    }
    penUp(event->position());
    event->accept();
}

void Drawing::tabletEvent(QTabletEvent *event)
{
    if (m_drawThrough) {
        event->ignore();
        return;
    }
    const bool eraserEnd = event->pointerType() == QPointingDevice::PointerType::Eraser;
    switch (event->type()) {
    case QEvent::TabletPress:
        // Set again on each press, so the right end of the stylus is used even if no proximity
        // event came before.
        m_model.setTabletDeleting(eraserEnd);
        m_tabletDown = true;
        penDown(event->position());
        break;
    case QEvent::TabletMove:
        // A hovering stylus sends moves as well; only those after a press belong to a stroke.
        if (m_tabletDown)
            penDragged(event->position());
        break;
    case QEvent::TabletRelease:
        if (m_tabletDown)
            penUp(event->position());
        m_tabletDown = false;
        break;
    default:
        break;
    }
    // Accepted, so no mouse event is made from it as well.
    event->accept();
}

// Installed on the application, this sees events meant for other objects too, so it does little
// more than compare the type. It consumes nothing itself and leaves the result to the base class.
bool Drawing::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::TabletEnterProximity) {
        auto *tablet = static_cast<QTabletEvent *>(event);
        m_model.setTabletDeleting(tablet->pointerType() == QPointingDevice::PointerType::Eraser);
    } else if (event->type() == QEvent::TabletLeaveProximity) {
        m_model.setTabletDeleting(false);
    }
    return UIView::eventFilter(watched, event);
}

void Drawing::keyPressEvent(QKeyEvent *event)
{
    // Keys belong to the page below.
    event->ignore();
}

void Drawing::resizeEvent(QResizeEvent *event)
{
    UIView::resizeEvent(event);
    // Boxes keep their distance from the top edge and reach the new right edge.
    for (TextForDrawing *box : std::as_const(m_textDrawings))
        box->fixSizes();
    update();
}
