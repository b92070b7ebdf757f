/*
 * Keeps the note's own undo and redo lists in step with a QUndoStack that also holds other
 * commands. addUndo records a finished step and pushes a HandleUndoCommand for it; when the stack
 * undoes or redoes that command, it comes back through handleUndo and moves one item between the
 * lists. The commands carry no item, so both sides must run in the same order.
 */
#include "NoteUndoLists.h"

#include <QUndoStack>

#include "Document.h"
#include "NoteLog.h"

namespace {
// The undo manager's entry for one step of the own lists. Pushed after the step was done, so its
// first redo does nothing.
class HandleUndoCommand : public DocumentUndoCommand
{
public:
    // m_done starts true because QUndoStack::push calls redo at once; undo clears it, so the next
    // redo gets through.
    HandleUndoCommand(NoteUndoLists *lists, bool changesDocument, bool mark)
        : DocumentUndoCommand(changesDocument), m_lists(lists), m_mark(mark)
    {
    }
    // The step is the no-op mark: undoing or redoing it changes nothing the user sees.
    bool isMark() const { return m_mark; }
    void undo() override
    {
        m_done = false;
        if (m_lists)
            m_lists->handleUndo(true, changesDocument());
    }
    void redo() override
    {
        if (m_done)
            return;
        m_done = true;
        if (m_lists)
            m_lists->handleUndo(false, changesDocument());
    }

private:
    QPointer<NoteUndoLists> m_lists;
    bool m_mark = false;
    bool m_done = true;
};

bool isMark(const QUndoCommand *command)
{
    // Commands of other classes, and a null command, fail the cast and count as real steps.
    const auto *step = dynamic_cast<const HandleUndoCommand *>(command);
    return step && step->isMark();
}
} // namespace

NoteUndoLists::NoteUndoLists(QObject *parent) : QObject(parent) {}

void NoteUndoLists::addUndo(UndoItem *item, bool changesDocument)
{
    if (!item)
        return;
    if (changesDocument)
        m_unAutosavedChanges = true;
    m_undoList.append(item);
    // The stack likewise drops its undone commands on push, so both forget the same steps.
    m_redoList.clear();
    qCDebug(lcNote) << "change done";
    if (m_undoManager)
        m_undoManager->push(new HandleUndoCommand(this, changesDocument, item == &m_undoNothing));
    if (changesDocument)
        emit changed();
}

void NoteUndoLists::undo(bool changesDocument)
{
    if (changesDocument)
        m_unAutosavedChanges = true;
    if (m_undoList.isEmpty())
        return;
    UndoItem *item = m_undoList.takeLast();
    item->undo();
    m_redoList.append(item);
    if (changesDocument)
        emit changed();
}

void NoteUndoLists::redo(bool changesDocument)
{
    if (changesDocument)
        m_unAutosavedChanges = true;
    if (m_redoList.isEmpty())
        return;
    UndoItem *item = m_redoList.takeLast();
    item->redo();
    m_undoList.append(item);
    if (changesDocument)
        emit changed();
}

void NoteUndoLists::undoStep(QUndoStack *stack)
{
    if (!stack)
        return;
    // With index 5, marks at 4 and 3 and an edit at 2, step becomes 2 and three undos bring the
    // index to 2.
    int step = stack->index() - 1;
    while (step >= 0 && isMark(stack->command(step)))
        --step;
    // Nothing but marks below: one of them, as before.
    if (step < 0) {
        stack->undo();
        return;
    }
    // canUndo ends the loop when the stack refuses, as while a macro is open; the index would then
    // never move.
    while (stack->canUndo() && stack->index() > step)
        stack->undo();
}

void NoteUndoLists::redoStep(QUndoStack *stack)
{
    if (!stack)
        return;
    int step = stack->index();
    while (step < stack->count() && isMark(stack->command(step)))
        ++step;
    if (step >= stack->count()) {
        stack->redo();
        return;
    }
    // With index 2, a mark at 2 and an edit at 3, two redos bring the index to 4.
    while (stack->canRedo() && stack->index() <= step)
        stack->redo();
}

void NoteUndoLists::handleUndo(bool undoing, bool changesDocument)
{
    if (undoing) {
        qCDebug(lcNote) << "isundoing";
        undo(changesDocument);
    } else {
        qCDebug(lcNote) << "isredoing";
        redo(changesDocument);
    }
}
