#pragma once
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QVariantMap>

#include "UniversalTimecode.h"

class UndoItem;

// What an ink layer needs of the note that owns it: time, undo list, seeking and the page's state.
// The note implements it and clears the layer's pointer (setOwner(nullptr)) before it closes.
// Main thread.
class DrawingOwner
{
public:
    virtual ~DrawingOwner() = default;

    // The note's current time in seconds; -1 when there is none.
    virtual double timecode() const = 0;
    // The pane position of a universal note (property-list dictionary form).
    virtual UniversalTimecode currentUniversalTime() const = 0;
    // Pushes one step on the note's undo list and clears its redo list. The item stays owned by the
    // ink layer (the layer, a text box or a text box's change record) and outlives the note's lists.
    virtual void addUndo(UndoItem *item) = 0;
    virtual void setHasEdited(bool edited) = 0;
    virtual void setHasContent(bool hasContent) = 0;
    // A pen-up in the page margin while another layer lies on top; page coordinates.
    virtual void processMarginTouch(const QPointF &pagePoint) = 0;
    // Apply the tool panel's font and colour to the text box being edited.
    virtual void drawingFontChange() = 0;
    virtual void changeColor() = 0;
    // Show a text box's font and colour in the tool panel; changes nothing else.
    virtual void setDrawingFontColor(const QFont &font, const QColor &color) = 0;

    virtual bool onPDF() const = 0;    // the paper is a PDF background
    virtual bool onYellow() const = 0; // the paper is the yellow pad
    virtual bool printing() const = 0; // this layer belongs to a copy being printed
    // Dark appearance of the application (black ink is then shown white on lined paper).
    virtual bool darkAppearance() const = 0;

    // Scroll the page so that the rectangle (ink coordinates) is visible.
    virtual void scrollRectToVisible(const QRectF &inkRect) = 0;
    // Seek to a recording time in seconds; the note subtracts the user's seek offset.
    virtual void setTimecode(double seconds) = 0;
    virtual void setUniversalTimecode(const UniversalTimecode &universalTimecode) = 0;
};
