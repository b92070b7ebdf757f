#pragma once
#include <QPointer>
#include <QUndoCommand>

#include "TextChange.h"

class TextStamping;

// The undo manager's entry for one text change: undo applies it backwards, redo forwards. The
// change was already made when the command is pushed, so its first redo does nothing. A command of
// a typing group takes in the next change of the same group when that continues it, so the group
// undoes as one step. Owned by the undo stack; main thread.
class TextChangeCommand : public QUndoCommand
{
public:
    // typingGroup: the typing group the change belongs to; 0 for any other edit.
    TextChangeCommand(TextStamping *stamping, const TextChange &change, int typingGroup = 0);
    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;
    const TextChange &change() const { return m_change; }

private:
    QPointer<TextStamping> m_stamping;
    TextChange m_change;
    int m_typingGroup;
    bool m_done = true;
};
