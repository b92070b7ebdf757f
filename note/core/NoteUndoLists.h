#pragma once
#include <QList>
#include <QObject>
#include <QPointer>

#include "recordingUndoCatcher.h"

#include <QUndoStack>
class UndoItem;

// The note's own undo and redo lists of UndoItem steps (ink, text boxes, photos, pane highlights,
// bookmarks, the no-op mark). Each step done is also registered with the document's undo manager,
// so its undo and redo walk text changes and these steps in one chronological order. The lists do
// not own their items: each part of the note pushes itself once per step and lives as long as the
// note. Owned by the note; main thread.
class NoteUndoLists : public QObject
{
    Q_OBJECT
public:
    explicit NoteUndoLists(QObject *parent = nullptr);

    void setUndoManager(QUndoStack *undoManager) { m_undoManager = undoManager; }

    // Records a step that has just been done: appended to the undo list, redo list emptied.
    // changesDocument false: the step is a mark that changes nothing a save writes (opening a note),
    // so neither it nor its undo marks the note edited or due for an autosave.
    void addUndo(UndoItem *item, bool changesDocument = true);
    // Undo (redo) the last step of the own lists; nothing when the list is empty.
    void undo(bool changesDocument = true);
    void redo(bool changesDocument = true);
    // Undo (redo) on the note's undo manager as the Edit menu does: the no-op marks (a take
    // starting or ending, opening, a bookmark) are passed over on the way to the nearest step that
    // changes something, so one undo never seems to do nothing while there is an edit to take back.
    // Only marks left: one of them, as the manager would.
    static void undoStep(QUndoStack *stack);
    static void redoStep(QUndoStack *stack);
    // The undo manager's action for the own lists.
    void handleUndo(bool undoing, bool changesDocument = true);

    // Empties both lists (revert); the undo manager's entries are the caller's to remove.
    void clear()
    {
        m_undoList.clear();
        m_redoList.clear();
    }

    recordingUndoCatcher *undoNothing() { return &m_undoNothing; }
    void addBlankUndo() { addUndo(&m_undoNothing); }

    const QList<UndoItem *> &undoList() const { return m_undoList; }
    const QList<UndoItem *> &redoList() const { return m_redoList; }
    bool unAutosavedChanges() const { return m_unAutosavedChanges; }
    void setUnAutosavedChanges(bool on) { m_unAutosavedChanges = on; }

signals:
    // A step that changes the note was done, undone or redone.
    void changed();

private:
    QPointer<QUndoStack> m_undoManager;
    QList<UndoItem *> m_undoList; // last = most recent
    QList<UndoItem *> m_redoList; // last = most recent
    recordingUndoCatcher m_undoNothing;
    bool m_unAutosavedChanges = false;
};
