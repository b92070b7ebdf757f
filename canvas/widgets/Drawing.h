#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "DrawingModel.h"
#include "UIView.h"

class AnchorTextView;
class DrawingOwner;
class TextForDrawing;
class QTabletEvent;

// The ink layer of a note page: a transparent view over the page text and photos that turns mouse
// and tablet input into strokes, places text boxes, draws the ink into its own transparent image
// (so the eraser never clears paper or text) and answers click-to-seek. Strokes, groups and undo
// steps live in its DrawingModel. Owned by the note's page; main thread.
class Drawing : public UIView
{
    Q_OBJECT
public:
    explicit Drawing(QWidget *parent = nullptr);
    ~Drawing() override;

    DrawingModel &model() { return m_model; }
    const DrawingModel &model() const { return m_model; }

    // The note; cleared by the note before it closes.
    void setCurrentNote(DrawingOwner *note);
    DrawingOwner *currentNote() const { return m_note; }

    // Tool flags; setTool clears them all first.
    void setTool(InkTool tool);
    InkTool tool() const { return m_model.tool(); }
    // The text-box tool: every box follows it into or out of editing.
    void setText(bool on);
    void setEditable(bool editable);
    void setDrawThrough(bool on);
    bool drawThrough() const { return m_drawThrough; }
    void setMustBeTop(bool on) { m_mustBeTop = on; }
    bool mustBeTop() const { return m_mustBeTop; }
    void setLineWidth(float width) { m_model.setLineWidth(width); }
    float lineWidth() const { return m_model.lineWidth(); }
    void setColor(const QColor &color) { m_model.setColor(InkColor::fromQColor(color)); }
    QColor color() const { return m_model.color().toQColor(); }
    void setUniversalMode(bool on) { m_model.setUniversalMode(on); }
    void setFillColor(const std::optional<QColor> &color) { m_fillColor = color; }

    float scale() const { return m_model.geometry().scale; }
    void setScale(float scale);
    void setOffset(float offset);
    float offset() const { return m_model.geometry().offset; }
    void setOffsetCorrection(float correction);
    float offsetCorrection() const { return m_model.geometry().offsetCorrection; }

    const QList<TextForDrawing *> &textDrawings() const { return m_textDrawings; }
    void addText(TextForDrawing *box);
    void removeText(TextForDrawing *box);
    // Anchors to the page text: the stroke groups' (DrawingModel) and the text boxes', each box on
    // the character nearest its left edge at its middle. With `onlyUnanchored`, items that have a
    // valid anchor keep it.
    void recordCharacterIndexAndOffsetsIn(const AnchorTextView &view, bool onlyUnanchored = false);
    // `removed` units at `from` replaced by `added`: anchors after the range shift with the text,
    // those inside a removed range become invalid and their items stay where they are.
    void textReplacedInRange(int from, int removed, int added);
    // After the text was laid out: each box with a valid anchor moves by the distance its anchor
    // character's bottom moved since it was recorded, so it stays with its line.
    void moveTextBoxesToAnchorsIn(const AnchorTextView &view);
    // Keeps an undo record alive for the life of the layer and returns it for the note's list.
    UndoItem *registerUndoRecord(std::unique_ptr<UndoItem> record);

    // The DrawingRecord: strokes and text boxes.
    QVariantMap representation() const;
    // Adds the record's strokes and boxes to those held. Damaged parts are skipped and reported
    // (false, reason in errorText); everything readable is loaded.
    bool loadRepresentation(const QVariantMap &record, QString *errorText = nullptr);
    void cleanupForReuse();

    void setPlayTime(float seconds) { m_model.setPlayTime(seconds); }
    // Click-to-seek with a page point (page coordinates, top-down).
    bool touchesADrawing(const QPointF &point);
    bool middleTouchesADrawing(const QPointF &point);
    bool touchesADrawingWithOffsetMiddleClickTestOnly(const QPointF &point, float offsetSeconds,
                                                      bool middleClick, bool testOnly);
    void adjustTimecodeForDeletedAudio(float seconds) { m_model.adjustTimecodeForDeletedAudio(seconds); }
    void truncateTimecodesAfter(float seconds) { m_model.truncateTimecodesAfter(seconds); }
    void convertToUniversalTimecodesFromAudioWithUrlIndex(bool fromWeb, bool fromAudio, int urlIndex);

    void setNeedsDisplay() override { update(); }
    // Draws the strokes meeting `rect` (view coordinates) as paths on a printer's painter, in the
    // colours the layer uses now; text boxes are not included.
    void printInRect(QPainter &painter, const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isTopmost() const;
    // Pen-down and drag refusals; true when the model should get the event.
    bool acceptsPenAt(const char *what);
    void penDown(const QPointF &viewPoint);
    void penDragged(const QPointF &viewPoint);
    void penUp(const QPointF &viewPoint);
    void placeTextBox(const QPointF &viewPoint);
    StrokeColorMode colorMode() const;

    DrawingModel m_model;
    DrawingOwner *m_note = nullptr;
    QList<TextForDrawing *> m_textDrawings;
    std::vector<std::unique_ptr<UndoItem>> m_undoRecords;
    bool m_mustBeTop = true;
    bool m_drawThrough = false;
    bool m_tabletDown = false;
    std::optional<QColor> m_fillColor;
    QImage m_ink; // the ink alone, transparent where there is none
    QTimer m_pulseTimer;
};
