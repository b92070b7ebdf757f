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
    HandleUndoCommand(NoteUndoLists *lists, bool changesDocument)
        : DocumentUndoCommand(changesDocument), m_lists(lists)
    {
    }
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
    bool m_done = true;
};
} // namespace

NoteUndoLists::NoteUndoLists(QObject *parent) : QObject(parent) {}

void NoteUndoLists::addUndo(UndoItem *item, bool changesDocument)
{
    if (!item)
        return;
    if (changesDocument)
        m_unAutosavedChanges = true;
    m_undoList.append(item);
    m_redoList.clear();
    qCDebug(lcNote) << "change done";
    if (m_undoManager)
        m_undoManager->push(new HandleUndoCommand(this, changesDocument));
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
