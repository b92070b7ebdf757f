#include "TextChangeCommand.h"

#include "TextStamping.h"

TextChangeCommand::TextChangeCommand(TextStamping *stamping, const TextChange &change)
    : m_stamping(stamping), m_change(change)
{
    setText(QStringLiteral("Typing"));
}

void TextChangeCommand::undo()
{
    m_done = false;
    if (m_stamping)
        m_stamping->undoTextChange(m_change, true);
}

void TextChangeCommand::redo()
{
    if (m_done)
        return;
    m_done = true;
    if (m_stamping)
        m_stamping->undoTextChange(m_change, false);
}
