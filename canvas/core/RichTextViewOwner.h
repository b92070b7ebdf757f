#pragma once
#include <QPointF>
#include <QUndoStack>

#include "CharacterRange.h"

class QAbstractScrollArea;
class QAction;
class QColor;
class QKeyEvent;
class RichTextView;
class TextChange;

// What the page text view needs of the note that owns it: seeking, clicks beside words, the
// selection in the current tool mode, edited flags and the undo manager for highlighter marks.
// The note implements it and clears the view's pointer before it closes. Main thread.
class RichTextViewOwner
{
public:
    virtual ~RichTextViewOwner() = default;

    // Seek to the recording time of character `index` plus `offset` seconds; the note subtracts
    // the user's seek offset and never goes below 0.
    virtual void loadTimeForCharacterWithOffset(int index, double offset) = 0;
    // A touch-tool click that is not on a word (page coordinates): ink first, then photos.
    virtual void processTouch(const QPointF &pagePoint) = 0;
    // The editable text's selection in typing mode, else the page view's own selection.
    virtual CharacterRange selectedRange() const = 0;
    virtual void clearSelection() = 0;
    virtual void setHasEdited(bool edited) = 0;
    virtual void setHasContent(bool hasContent) = 0;
    // Registers one already applied change with the note's undo manager; undo and redo run it
    // backwards and forwards through the note's text-change routine.
    virtual void registerTextChange(const TextChange &change) = 0;
    // Select all of the editable text (typing mode).
    virtual void selectAll() = 0;

    // Commands the page view passes on. The defaults do nothing, so a note answers only those it
    // offers.
    virtual void find() {}
    virtual void printDocument() {}
    virtual void keyDown(QKeyEvent *) {}
    virtual void changeColor(const QColor &) {}
    // The page's scroll area; wheel events over the page view go to it. Null when there is none.
    virtual QAbstractScrollArea *sv() const { return nullptr; }
    // The note's undo manager (a document answers its own undoManager()); null when none.
    virtual QUndoStack *noteUndoManager() const { return nullptr; }
    virtual void undo()
    {
        if (QUndoStack *stack = noteUndoManager())
            stack->undo();
    }
    virtual void redo()
    {
        if (QUndoStack *stack = noteUndoManager())
            stack->redo();
    }
    // Menu items other than undo and redo.
    virtual bool validateMenuItem(QAction *) const { return false; }
    // Link commands of the page view's menu; `sender` is the page view.
    virtual void openLink(RichTextView *) {}
    virtual void openLinkInNewTab(RichTextView *) {}
    virtual void copyLinkFromSelected(RichTextView *) {}
    virtual void pasteLink(RichTextView *) {}
};
