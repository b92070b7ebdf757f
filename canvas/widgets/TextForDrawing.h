#pragma once
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "Drawing.h"
#include "TextBoxRecord.h"
#include "UndoItem.h"
#include "UniversalTimecode.h"

class MDTextView;
class QLabel;
class QToolButton;

// A movable block of plain text on an ink layer, stamped with the recording time at which it was
// made. Its geometry is kept unscaled (`nativeRect`) so it follows the page scale. A child of its
// ink layer for its whole life; deleting only takes it off the page, and the box itself is the
// undo item of its creation and deletion. Main thread.
class TextForDrawing : public QWidget, public UndoItem
{
    Q_OBJECT
public:
    TextForDrawing(const QRect &frame, Drawing *home);
    ~TextForDrawing() override;

    MDTextView *text() const { return m_text; }
    QString plainText() const;
    // Replaces the whole text without recording an undo step (loading, undo and redo).
    void setPlainTextSilently(const QString &text);

    bool editing() const { return m_editing; }
    void setEditing(bool editing);
    void setScale(float scale);
    void doLayout();
    // Fits the height to the text, keeps the top edge and reaches the layer's right edge.
    void fixSizes();
    void updateNativeRect();

    QVariantMap representation() const;
    // Reads a stored box into this one, already a child of its layer. False on a damaged record
    // (reason in errorText); the box is then left as made.
    bool loadRepresentation(const QVariantMap &record, QString *errorText = nullptr);

    // Toggle the box on and off the page.
    void undo() override;
    void redo() override;
    bool isOnPage() const { return m_onPage; }
    // The close button: off the page, undoable.
    void deleteText();
    void addPositionUndo();

    double timecode() const { return m_timecode; }
    void setTimecode(double timecode) { m_timecode = timecode; }
    QRectF nativeRect() const { return m_nativeRect; }
    void setNativeRect(const QRectF &rect) { m_nativeRect = rect; }
    const std::optional<UniversalTimecode> &universalTC() const { return m_universalTC; }
    void setUniversalTC(const std::optional<UniversalTimecode> &utc) { m_universalTC = utc; }
    float oldY() const { return m_oldY; }
    void setOldY(float y) { m_oldY = y; }
    int charIndex() const { return m_charIndex; }
    void setCharIndex(int index) { m_charIndex = index; }
    // The anchor (charIndex, oldY) describes where the box is now. Not stored: a box read with an
    // anchor starts valid, a new box starts without one, and moving the box by hand clears it.
    bool hasValidStoredLocation() const { return m_hasValidStoredLocation; }
    void setHasValidStoredLocation(bool valid) { m_hasValidStoredLocation = valid; }
    Drawing *home() const { return m_home; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void textDidChange();
    void textViewDidChangeSelection();

    MDTextView *m_text = nullptr;
    QPoint m_lastPoint; // global position during a drag
    QToolButton *m_del = nullptr;
    double m_timecode = 0;
    std::optional<UniversalTimecode> m_universalTC;
    bool m_editing = true;
    bool m_dragging = false;
    bool m_loading = false;
    bool m_onPage = true;
    QString m_previousText; // text after the last change made in the box
    QPointer<Drawing> m_home;
    QLabel *m_iv = nullptr; // the move handle
    QRectF m_nativeRect;
    float m_scale = 1;
    float m_oldY = 0;
    int m_charIndex = 0;
    bool m_hasValidStoredLocation = false;
};
