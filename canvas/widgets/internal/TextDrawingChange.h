#pragma once
#include <QPointer>
#include <QRect>
#include <QString>
#include <optional>

#include "UndoItem.h"

class TextForDrawing;

// One undoable change of a text box: its text before a change (a text change) or its frame before
// a move. Owned by the box's ink layer, which keeps it for as long as the note's lists may hold it.
// Main thread.
class TextDrawingChange : public UndoItem
{
public:
    static std::unique_ptr<TextDrawingChange> withTextPrevious(TextForDrawing *box, const QString &previous);
    static std::unique_ptr<TextDrawingChange> withTextPosition(TextForDrawing *box, const QRect &frame);

    void undo() override;
    void redo() override;

    const std::optional<QString> &txt() const { return m_txt; }
    TextForDrawing *target() const { return m_target; }
    QRect position() const { return m_position; }

private:
    std::optional<QString> m_txt;      // text before the change; none for a move
    std::optional<QString> m_redoText; // text that undo replaced
    QPointer<TextForDrawing> m_target;
    QRect m_position; // frame before the move
    QRect m_movedTo;  // frame that undo replaced
};
