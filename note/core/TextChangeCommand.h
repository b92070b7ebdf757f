#pragma once
#include <QPointer>
#include <QUndoCommand>

#include "TextChange.h"

class TextStamping;

// The undo manager's entry for one text change: undo applies it backwards, redo forwards. The
// change was already made when the command is pushed, so its first redo does nothing. Owned by
// the undo stack; main thread.
class TextChangeCommand : public QUndoCommand
{
public:
    TextChangeCommand(TextStamping *stamping, const TextChange &change);
    void undo() override;
    void redo() override;
    const TextChange &change() const { return m_change; }

private:
    QPointer<TextStamping> m_stamping;
    TextChange m_change;
    bool m_done = true;
};
