#include "NoteUndoLists.h"

#include <QUndoCommand>
#include <QUndoStack>

#include "NoteLog.h"

namespace {
// The undo manager's entry for one step of the own lists. Pushed after the step was done, so its
// first redo does nothing.
class HandleUndoCommand : public QUndoCommand
{
public:
    explicit HandleUndoCommand(NoteUndoLists *lists) : m_lists(lists) {}
    void undo() override
    {
        m_done = false;
        if (m_lists)
            m_lists->handleUndo(true);
    }
    void redo() override
    {
        if (m_done)
            return;
        m_done = true;
        if (m_lists)
            m_lists->handleUndo(false);
    }

private:
    QPointer<NoteUndoLists> m_lists;
    bool m_done = true;
};
} // namespace

NoteUndoLists::NoteUndoLists(QObject *parent) : QObject(parent) {}

void NoteUndoLists::addUndo(UndoItem *item)
{
    if (!item)
        return;
    m_unAutosavedChanges = true;
    m_undoList.append(item);
    m_redoList.clear();
    qCDebug(lcNote) << "change done";
    if (m_undoManager)
        m_undoManager->push(new HandleUndoCommand(this));
    emit changed();
}

void NoteUndoLists::undo()
{
    m_unAutosavedChanges = true;
    if (m_undoList.isEmpty())
        return;
    UndoItem *item = m_undoList.takeLast();
    item->undo();
    m_redoList.append(item);
    emit changed();
}

void NoteUndoLists::redo()
{
    m_unAutosavedChanges = true;
    if (m_redoList.isEmpty())
        return;
    UndoItem *item = m_redoList.takeLast();
    item->redo();
    m_undoList.append(item);
    emit changed();
}

void NoteUndoLists::handleUndo(bool undoing)
{
    if (undoing) {
        qCDebug(lcNote) << "isundoing";
        undo();
    } else {
        qCDebug(lcNote) << "isredoing";
        redo();
    }
}
