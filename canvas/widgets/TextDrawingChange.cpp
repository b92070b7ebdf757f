/*
 * Undoes and redoes a single text edit or move of a text box. Whether m_txt holds a value decides
 * which of the two a record is. undo first saves the box's current state and redo puts that state
 * back, so redo has no effect before an undo.
 */
#include "TextDrawingChange.h"

#include "TextForDrawing.h"

std::unique_ptr<TextDrawingChange> TextDrawingChange::withTextPrevious(TextForDrawing *box,
                                                                       const QString &previous)
{
    auto change = std::make_unique<TextDrawingChange>();
    change->m_txt = previous;
    change->m_target = box;
    return change;
}

std::unique_ptr<TextDrawingChange> TextDrawingChange::withTextPosition(TextForDrawing *box,
                                                                       const QRect &frame)
{
    auto change = std::make_unique<TextDrawingChange>();
    change->m_position = frame;
    change->m_target = box;
    return change;
}

void TextDrawingChange::undo()
{
    // The QPointer turns null once the box is destroyed, and the record then does nothing.
    if (!m_target)
        return;
    if (m_txt) {
        m_redoText = m_target->plainText();
        m_target->setPlainTextSilently(*m_txt);
    } else {
        m_movedTo = m_target->geometry();
        m_target->setGeometry(m_position);
        m_target->updateNativeRect();
        // The stored anchor belongs to the place the box has just left.
        m_target->setHasValidStoredLocation(false);
    }
}

void TextDrawingChange::redo()
{
    if (!m_target)
        return;
    if (m_txt) {
        if (m_redoText)
            m_target->setPlainTextSilently(*m_redoText);
    } else if (m_movedTo.isValid()) {
        m_target->setGeometry(m_movedTo);
        m_target->updateNativeRect();
        m_target->setHasValidStoredLocation(false);
    }
}
