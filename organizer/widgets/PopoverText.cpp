#include "PopoverText.h"

#include <QFocusEvent>
#include <QKeyEvent>

PopoverText::PopoverText(QWidget *parent, bool returnEnds) : QPlainTextEdit(parent), m_returnEnds(returnEnds)
{
    setTabChangesFocus(true);
}

void PopoverText::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (m_returnEnds && enter && !(event->modifiers() & Qt::ShiftModifier)) {
        emit returnPressed();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PopoverText::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    if (event->reason() != Qt::MouseFocusReason)
        moveCursor(QTextCursor::End);
}
