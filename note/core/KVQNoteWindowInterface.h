#pragma once
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>

#include "NoteMode.h"

// What the note asks of its window half: layout, arrangement and the visible side of a mode
// switch. Implemented by the note window; every operation does nothing by default so a note
// without a window (tests, a copy being printed) needs none. Main thread.
//
// Frames here are in the stored form of the property list: origin at the bottom left of the
// screen, y up. The window converts them to and from its own coordinates at its edge.
class KVQNoteWindowInterface
{
public:
    // Where the side pane is shown (no separate field holds this: it is the window's state).
    enum PaneArrangement
    {
        PageOnly = 0,
        SideBySide = 1, // pane left, page right
        Stacked = 2,    // pane on top, page below
        Windowed = 3,   // the video pane in its own window, the page alone in the note window
    };

    virtual ~KVQNoteWindowInterface() = default;

    // Lays the page container out again for its current size.
    virtual void resizetmpv() {}
    // Restacks the page layers and the tool controls for a tool mode (also shows the drawing-tools
    // popover in drawing mode and closes it otherwise, and selects the mode's segment).
    virtual void applyMode(NoteMode /*mode*/) {}

    // Window frame, bottom-left origin; empty when there is no window.
    virtual QRectF windowFrame() const { return {}; }
    virtual void setWindowFrame(const QRectF & /*frame*/) {}
    // Size of the main screen's frame; empty when unknown.
    virtual QSizeF screenSize() const { return {}; }

    // Arrangement and divider. The fraction is the pane's share: of the window width side by
    // side, of the stacked split's height stacked; -1 when there is no divider.
    virtual PaneArrangement paneArrangement() const { return PageOnly; }
    virtual void horizontal() {}
    virtual void vertical() {}
    virtual void windowed() {}
    virtual double dividerFraction() const { return -1; }
    virtual void setDividerFraction(double /*fraction*/) {}
    // The stacked split's first divider to `points` from its top, answered by the split's rule
    // as a drag there would be; nothing while the stacked split holds no pane and page.
    virtual void setStackedDividerPosition(double /*points*/) {}
    // A pane was made or went away after the window was built: show or remove it.
    virtual void paneChanged() {}
    // After a stored frame and arrangement were put back: lay the page out for the new size and
    // move ink and photos to their recorded anchors.
    virtual void layOutAfterRestore() {}

    // The page view's modes that follow the note kind and the note's settings.
    virtual void setBookMode(bool /*on*/) {}
    virtual void setWebMode(bool /*on*/) {}
    virtual void setUniversalMode(bool /*on*/) {}
    virtual void setShowSystemTime(bool /*on*/) {}
    // The page counter's title changed in the note (loading).
    virtual void pageCounterTitleChanged() {}

    // Commands that need widgets.
    virtual void performFindPanelAction(int /*action*/) {} // the text system's find panel
    virtual void importPhotoFromVideo() {}                 // the shown pane becomes a photo
    // Where text chosen in a side pane goes (NoteCommands::insertHighlightedText): the end of the
    // editable text's selection (-1 without one), in its typing format; afterwards the caret goes
    // to `position` and is brought into sight.
    virtual int textSelectionEnd() const { return -1; }
    virtual QTextCharFormat typingFormat() const { return {}; }
    virtual void placeCaretAt(int /*position*/) {}
    virtual void showCharacterPanel() {}                   // the symbol picker's palette
    virtual void showAlert(const QString & /*message*/) {} // application-modal, one "OK" button
    virtual void bringToFront() {}
    // The appearance changed: dark images for the text tools and the text mode segment.
    virtual void themeChanged(bool /*dark*/) {}
};
