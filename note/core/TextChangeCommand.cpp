#include "TextChangeCommand.h"

#include "TextStamping.h"

namespace {
// The undo stack offers a command to the one on top for merging only when both answer this id.
constexpr int kTypingId = 0x54797065;
} // namespace

TextChangeCommand::TextChangeCommand(TextStamping *stamping, const TextChange &change, int typingGroup)
    : m_stamping(stamping), m_change(change), m_typingGroup(typingGroup)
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

int TextChangeCommand::id() const
{
    return m_typingGroup > 0 ? kTypingId : -1;
}

bool TextChangeCommand::mergeWith(const QUndoCommand *other)
{
    const auto *next = dynamic_cast<const TextChangeCommand *>(other);
    if (!next || m_typingGroup == 0 || next->m_typingGroup != m_typingGroup || !m_done)
        return false;
    if (!m_change.absorb(next->m_change))
        return false;
    // Typed and taken back again: the step is gone.
    if (m_change.withLength() == 0 && m_change.replacedLength() == 0)
        setObsolete(true);
    return true;
}
