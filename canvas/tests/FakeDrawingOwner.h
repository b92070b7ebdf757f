/*
 * Stands in for the note behind an ink layer, so that tests can set what the layer reads and
 * inspect what it asks for. Getters return plain fields that a test may change at any time, and
 * requests are mostly appended to lists or counted. The undo and redo lists hold borrowed
 * pointers, so their items must outlive any call to undo or redo.
 */
#pragma once
#include <QList>
#include <QPointF>

#include "DrawingOwner.h"
#include "UndoItem.h"

// A note stand-in for ink tests: records what the layer asks of it and keeps an undo list that
// behaves like the note's (undo with nothing to undo does nothing).
class FakeDrawingOwner : public DrawingOwner
{
public:
    double currentTime = -1;
    UniversalTimecode universal;
    QList<UndoItem *> undoList;
    QList<UndoItem *> redoList;
    QList<double> seeks;
    QList<UniversalTimecode> universalSeeks;
    QList<QPointF> marginTouches;
    QList<QRectF> scrolls;
    bool edited = false;
    bool content = false;
    int fontChanges = 0;
    int colorChanges = 0;
    bool pdf = false, yellow = false, print = false, dark = false;

    double timecode() const override { return currentTime; }
    UniversalTimecode currentUniversalTime() const override { return universal; }
    // A new entry makes the undone steps stale, so redo is emptied. Repeated items are kept, one
    // entry per call.
    void addUndo(UndoItem *item) override
    {
        undoList.append(item);
        redoList.clear();
    }
    void setHasEdited(bool e) override { edited = e; }
    void setHasContent(bool c) override { content = c; }
    void processMarginTouch(const QPointF &p) override { marginTouches.append(p); }
    void drawingFontChange() override { ++fontChanges; }
    void changeColor() override { ++colorChanges; }
    void setDrawingFontColor(const QFont &, const QColor &) override {}
    bool onPDF() const override { return pdf; }
    bool onYellow() const override { return yellow; }
    bool printing() const override { return print; }
    bool darkAppearance() const override { return dark; }
    void scrollRectToVisible(const QRectF &r) override { scrolls.append(r); }
    // Records the request without moving currentTime.
    void setTimecode(double s) override { seeks.append(s); }
    void setUniversalTimecode(const UniversalTimecode &u) override { universalSeeks.append(u); }

    void undo()
    {
        if (undoList.isEmpty())
            return;
        // The item leaves the list before it runs, so anything it records during its own undo
        // shows up as an extra entry.
        UndoItem *item = undoList.takeLast();
        item->undo();
        redoList.append(item);
    }
    void redo()
    {
        if (redoList.isEmpty())
            return;
        UndoItem *item = redoList.takeLast();
        item->redo();
        undoList.append(item);
    }
};
