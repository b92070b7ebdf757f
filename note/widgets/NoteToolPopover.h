#pragma once
#include <QObject>
#include <QPointer>

class InkFontControls;
class InkToolPanel;
class KVQNote;
class NotePage;
class QColor;
class QFont;
class QTextEdit;
class QWidget;

// The drawing-tools popover of a note window: the page's ink tool panel and the font pop-ups of
// text boxes, in a frameless tool window over the tool-mode segments (inside the note window on
// Wayland). It also applies the pen's colour and font to a focused text box and the pen to the
// book panes. Owned by the note window, whose child the popover widget is; main thread.
class NoteToolPopover : public QObject
{
    Q_OBJECT
public:
    // window: the note window (the popover's parent); anchor: the tool-mode segments it is placed
    // against. None is owned.
    NoteToolPopover(QWidget *window, KVQNote *note, NotePage *page, QWidget *anchor);

    // The popover; visible exactly while the note is in drawing mode and its window is shown.
    QWidget *popover() const { return m_popover; }
    InkToolPanel *inkTools() const;
    InkFontControls *drawingFontControls() const { return m_fontControls; }

    void showPopover(bool show);
    // Follows the anchor after the window moved or was laid out again; nothing while hidden.
    void placePopover();
    void layOutToolPopover();

    // --- pen settings (the ink layer's requests) ---
    // The ink colour goes to a focused text box (never to the note text).
    void changeColor();
    // Pen colour and width for ink on the pane's PDF pages.
    void forwardPenSettings();
    // The font of the pop-ups goes to a focused text box.
    void drawingFontChange();
    // A selected text box shows its font and colour in the tool controls.
    void setDrawingFontColor(const QFont &font, const QColor &color);

    // A text box of the ink layer that has the focus in `window`; null for the note text.
    static QTextEdit *focusedTextBox(const QWidget *window);

private:
    QWidget *m_window;
    QPointer<KVQNote> m_note;
    NotePage *m_page;
    QWidget *m_anchor;
    QWidget *m_popover = nullptr;      // top-level tool window, owned through its Qt parent (the window)
    QPointer<InkToolPanel> m_inkTools; // the page's panel, shown in the popover
    InkFontControls *m_fontControls = nullptr;
};
