#pragma once
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "DrawingPacket.h"
#include "InkColor.h"
#include "InkGeometry.h"
#include "StrokeGroup.h"
#include "UndoItem.h"

class AnchorTextView;
class DrawingOwner;
class QPainter;
class UserDefaults;

// The drawing tool choice, the index of the tool panel's segments.
enum class InkTool
{
    Caligraphy = 0,
    Pen = 1,
    StraightLine = 2,
    Eraser = 3,
    Square = 4,
    Circle = 5,
    Arrow = 6,
    Text = 7,
};

// The ink of one page (or one PDF page): strokes, their groups, pen gestures in ink coordinates,
// the eraser, the layer's own undo steps, the stored strokes, drawing, the playback pulse and
// click-to-seek on strokes. The `Drawing` view owns it and feeds it input; text boxes live in the
// view. It is itself the undo item it pushes on the note's list, once per step. Main thread.
class DrawingModel : public UndoItem
{
public:
    // Steps kept; older ones are dropped.
    static constexpr int MaxUndoSteps = 100;
    // Above this many groups a layer is stored in the brief form.
    static constexpr int FullFormGroupLimit = 10000;

    DrawingModel();
    ~DrawingModel() override;

    void setOwner(DrawingOwner *owner) { m_owner = owner; }
    DrawingOwner *owner() const { return m_owner; }
    // Asked to redraw an ink rectangle; a null rectangle means the whole layer.
    void setNeedsDisplayHandler(std::function<void(const QRectF &)> handler)
    {
        m_needsDisplay = std::move(handler);
    }

    // Tool flags; `setTool` clears them all and sets the one the tool names.
    void setTool(InkTool tool);
    InkTool tool() const;
    bool caligraphy() const { return m_caligraphy; }
    void setCaligraphy(bool on) { m_caligraphy = on; }
    bool deleting() const { return m_deleting; }
    void setDeleting(bool on) { m_deleting = on; }
    bool tabletDeleting() const { return m_tabletDeleting; }
    void setTabletDeleting(bool on) { m_tabletDeleting = on; }
    bool straightLine() const { return m_straightLine; }
    void setStraightLine(bool on) { m_straightLine = on; }
    bool square() const { return m_square; }
    void setSquare(bool on) { m_square = on; }
    bool circle() const { return m_circle; }
    void setCircle(bool on) { m_circle = on; }
    bool arrow() const { return m_arrow; }
    void setArrow(bool on) { m_arrow = on; }
    bool text() const { return m_text; }
    void setTextFlag(bool on) { m_text = on; }

    float lineWidth() const { return m_lineWidth; }
    void setLineWidth(float width) { m_lineWidth = width; }
    InkColor color() const { return m_color; }
    void setColor(const InkColor &color) { m_color = color; }
    bool universalMode() const { return m_universalMode; }
    void setUniversalMode(bool on) { m_universalMode = on; }
    InkGeometry &geometry() { return m_geometry; }
    const InkGeometry &geometry() const { return m_geometry; }
    QRectF extremes() const { return m_extremes; }
    void setExtremes(const QRectF &extremes) { m_extremes = extremes; }
    void updateExtremes(const QPointF &inkPoint);
    float playTime() const { return m_playTime; }

    // Pen input in ink coordinates. Refusals that depend on the view (draw-through, topmost, text
    // tool) are decided by the view before it calls these.
    void penDown(const QPointF &ink);
    void penDragged(const QPointF &ink);
    void penUp(const QPointF &ink);
    bool gestureActive() const { return m_gestureActive; }

    void addDrawingPacketUsingRedo(DrawingPacket *stroke, bool usingRedo);
    void removeDrawingPacketUsingUndo(DrawingPacket *stroke, bool usingUndo);
    // One eraser step along the segment from `from` to `at`.
    void deleteAtFrom(const QPointF &at, const QPointF &from);
    // Takes ownership of a stroke made elsewhere (tests, imports) and returns it, not yet filed.
    DrawingPacket *adoptPacket(std::unique_ptr<DrawingPacket> packet);

    // UndoItem: one pen gesture or eraser gesture per step. Undo with nothing done and redo with
    // nothing ahead do nothing: the note may hold more entries than the steps kept here.
    void undo() override;
    void redo() override;
    bool canUndo() const { return m_undoIndex >= 0; }
    bool canRedo() const { return m_undoIndex < int(m_undoAddStack.size()) - 1; }
    int undoIndex() const { return m_undoIndex; }
    int undoStepCount() const { return int(m_undoAddStack.size()); }

    // Stored strokes: the "ex." numbers and "strokeGroups" (or "briefStrokeGroups" above the limit).
    // Text boxes are added by the view.
    QVariantMap representation() const;
    // Adds the stored groups to those already held. Damaged group records are skipped and reported
    // (false, reason in errorText); everything readable is still loaded.
    bool loadRepresentation(const QVariantMap &record, QString *errorText = nullptr);
    // A stored ink record (with the view's text boxes) that holds no stroke and no text box: its
    // numbers and empty lists only. A record with anything else is kept as it is.
    static bool isEmptyRecord(const QVariantMap &record);
    void cleanupForReuse();

    // Draws the strokes meeting the ink rectangle, then the pulsing ones; the painter's origin is
    // the layer's top left. True while strokes still pulse (the view then redraws in 0.15 s).
    bool renderInContextInRect(QPainter &painter, const QRectF &inkRect, const StrokeColorMode &mode);
    // The same strokes as paths straight on the painter (a printer), without the pulse. An eraser
    // cannot clear a printed page, so each stroke is clipped by the erasers stacked above it.
    void printInContextInRect(QPainter &painter, const QRectF &inkRect, const StrokeColorMode &mode);

    // Playback follow: strokes made in (t, t + 0.4) start an eight-frame pulse.
    void setPlayTime(float seconds);
    // Click-to-seek on the nearest stroke within 20 units (ink coordinates). A hit at distance 0
    // counts. In test-only mode only answers.
    bool touchesStrokeWithOffsetTestOnly(const QPointF &ink, float offsetSeconds, bool testOnly);

    // Cutting the recording: times move back by `seconds`, never below 0; -1 (no time) stays -1.
    void adjustTimecodeForDeletedAudio(float seconds);
    void truncateTimecodesAfter(float seconds);
    void convertToUniversalTimecodesFromAudioWithUrlIndex(bool fromWeb, bool fromAudio, int urlIndex);
    // The record a time code becomes when the note turns universal (see the conversion above).
    static UniversalTimecode universalRecordFor(double timecode, bool fromWeb, bool fromAudio, int urlIndex);
    // A stored ink layer (strokes and "textDrawings") with every stroke's and text box's record
    // rebuilt as the conversion above does, for a copy of the note; `layer` itself and the live
    // layer it came from stay as they are. Damaged stroke groups are left out, as on any load.
    static QVariantMap universalRepresentation(const QVariantMap &layer, bool fromWeb, bool fromAudio,
                                               int urlIndex);

    // Moves group `index` vertically so that its anchor's bottom lies at newY (page y): its strokes
    // move by newY - oldY in place (undo steps keep referring to the same strokes) and the group
    // keeps its anchor and validity with oldY = newY. Null, changing nothing, for an index out of
    // range, a group without strokes or one already there.
    StrokeGroup *rescaleStrokeGroupToNewAnchorCharacterLocation(int index, float newY);

    // Anchors the groups to the page text: a group without a valid anchor, or (unless
    // `onlyUnanchored`) one whose character lies within the last 20 of the text, takes the
    // character nearest its top left and that character's bottom. The groups are then kept in
    // ascending anchor order, the order in which the text layout walks them. Nothing while the
    // view does not size its text.
    void recordCharacterIndexAndOffsetsIn(const AnchorTextView &view, bool onlyUnanchored = false);
    // `removed` units at `from` replaced by `added`: anchors after the range shift with the text,
    // anchors inside a removed range become invalid (the group stays until anchored again).
    void textReplacedInRange(int from, int removed, int added);

    const QList<DrawingPacket *> &strokes() const { return m_strokes; }
    const std::vector<std::unique_ptr<StrokeGroup>> &strokeGroups() const { return m_strokeGroups; }
    const QList<DrawingPacket *> &highlighted() const { return m_highlighted; }
    // Strokes kept alive (on the page, in undo steps or being drawn).
    std::size_t poolSize() const { return m_pool.size(); }

    // Tool panel preferences: the tool to start with ("lastDrawingTool", pen kinds only) and stroke
    // smoothing ("doNotSmoothDrawings", absent = smoothing on).
    static InkTool initialTool(const UserDefaults &defaults);
    static void rememberTool(UserDefaults &defaults, InkTool tool);
    static void updateDrawingSmoothing(const UserDefaults &defaults);
    static void smoothDrawings(UserDefaults &defaults);
    // Entering drawing mode: adds blank lines to the note text until its last character reaches
    // `target` (page y). Bounded: stops after maxRounds, or when a round does not move the text
    // down. Returns the rounds run.
    static int addBlankLinesUntil(double target, const std::function<double()> &lowestCharLocation,
                                  const std::function<void()> &addSomeEndlines, int maxRounds = 2000);

    // The message stored under "strokeGroups" for readers that know only the full form.
    static const QVariantList &upgradeMessageGroups();

private:
    void dragStep(const QPointF &ink);
    void openUndoStep();
    void ensureStep();
    void needsDisplay(const QRectF &inkRect = QRectF());
    void collectGarbage();
    DrawingPacket *currentStroke() const;

    DrawingOwner *m_owner = nullptr;
    std::function<void(const QRectF &)> m_needsDisplay;
    PacketPool m_pool;
    QList<DrawingPacket *> m_strokes;
    std::vector<std::unique_ptr<StrokeGroup>> m_strokeGroups;
    QList<DrawingPacket *> m_highlighted;
    float m_playTime = -10;
    QRectF m_extremes = QRectF(-1, -1, 0, 0);
    DrawingPacket *m_newStroke = nullptr;
    bool m_gestureActive = false;
    bool m_gestureErasing = false;

    bool m_caligraphy = false;
    bool m_deleting = false;
    bool m_tabletDeleting = false;
    bool m_straightLine = false;
    bool m_square = false;
    bool m_circle = false;
    bool m_arrow = false;
    bool m_text = false;
    bool m_mouseUp = false;
    bool m_universalMode = false;

    QPointF m_lastLoc;
    QPointF m_mouseDownPoint;
    std::vector<QList<DrawingPacket *>> m_undoAddStack;
    std::vector<QList<DrawingPacket *>> m_undoDelStack;
    int m_undoIndex = -1;
    float m_lineWidth = 2;
    InkColor m_color;
    InkGeometry m_geometry;
};
