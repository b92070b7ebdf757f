#include "PopoverText.h"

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
