#pragma once
#include <QPointF>

#include "CharacterRange.h"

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
};
