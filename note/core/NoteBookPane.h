#pragma once
#include <QColor>
#include <QString>
#include <QVariantList>

class QWidget;

// A side pane that shows a book: a PDF or ePub (the book pane, and a universal pane's PDF tabs) or
// the paper-book page counter, which only has a title. Implemented by those panes; main thread.
class NoteBookPane
{
public:
    virtual ~NoteBookPane() = default;

    virtual bool openFile(const QString &) { return false; }
    virtual QString filePath() const { return {}; } // the open book; empty when none
    virtual int pageCount() const { return 0; }     // of the open book, for the note's error report
    virtual QVariantList highlights() const { return {}; }
    virtual void setHighlights(const QVariantList &) {}
    virtual QVariantList drawingsRepresentation() const { return {}; } // "BookDrawings"
    virtual void loadDrawingsRepresentation(const QVariantList &) {}
    virtual void focusSearchField() {}
    virtual void findInPDF() {}

    // Pen settings for ink on PDF pages.
    virtual void setDrawingColor(const QColor &) {}
    virtual void setLineWidth(double) {}
    // InkTool: 0 fountain pen, 1 pen, 2 line, 3 eraser, 4 square, 5 circle, 6 arrow, 7 text box.
    virtual void setInkTool(int) {}

    // Guest tools: the window lends the note's tool-mode control to the book pane while the note
    // page is collapsed beside it (the pane shows it in its strip), and takes it back, into its
    // own layout first, before lending null. Not owned by the pane.
    virtual void setGuestTools(QWidget *) {}
    virtual QWidget *guestTools() const { return nullptr; }

    // Page counter: the paper book's title.
    virtual QString title() const { return {}; }
    virtual void setTitle(const QString &) {}
};
