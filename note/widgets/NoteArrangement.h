#pragma once
#include <QObject>
#include <QPointer>

#include "KVQNoteWindowInterface.h"

class KVQNoteWindow;
class NoteSplitView;
class QWidget;

// Where a note window shows its side pane and how wide the window may be: the page alone, pane
// and page side by side or stacked in a split view (pane first), the pane collapsed or the page
// collapsed, and "wrap to page", which holds the window at the printed page's width. Its state is
// the window's content widget and the split views' dividers; nothing is stored here. Owned by the
// note window (a child of it); main thread.
class NoteArrangement : public QObject
{
    Q_OBJECT
public:
    using PaneArrangement = KVQNoteWindowInterface::PaneArrangement;

    explicit NoteArrangement(KVQNoteWindow &window);

    PaneArrangement paneArrangement() const;
    // Pane left, page right; the window widens for both unless a stored arrangement is restored.
    void horizontal();
    // Pane on top, page below.
    void vertical();
    // Only a video pane goes into a window of its own; with any other pane (or none) nothing moves.
    void windowed();
    // The pane's share of the window width side by side, of the split's height stacked; -1 when
    // there is no divider.
    double dividerFraction() const;
    void setDividerFraction(double fraction);
    // The note's pane came or went after the window was built: show it beside the page or remove it.
    void paneChanged();
    // Takes the note's pane widget (hidden, not yet arranged); true when it changed.
    bool attachPane();
    // Gives the pane back to the note's pane maker, which owns it (the window is going).
    void releasePane();

    // Makes `widget` the window's content; the former content stays a hidden child of the window.
    void placeCentral(QWidget *widget);
    // Puts the pane and the page container into a split view (pane first).
    void fillSplit(NoteSplitView *split);

    // The side pane's widget, when the note's pane is one; null otherwise.
    QWidget *sidePane() const { return m_pane; }
    NoteSplitView *splitview() const { return m_splitview; }
    NoteSplitView *splitviewHorizontal() const { return m_splitviewHorizontal; }
    // Divider of the current split view in pixels from the left or top; 0 without a split.
    int dividerPosition() const;
    void setDividerPosition(int position);
    // The rule applied to divider drags (see NoteWindowLayout::constrainSplitPosition). Side by
    // side, a drag that collapses the page lends the note's tool modes to a book pane's strip and
    // the next drag that leaves room for the page takes them back.
    int constrainSplitPosition(const NoteSplitView *split, int proposed);
    // The stacked split's first divider to `points` (not rounded first: 0.5 is not 0), through
    // the same rule; nothing without a divider.
    void setStackedDividerPosition(double points);
    void lendToolModes();
    // relayOut false: only back into the page container (the window is going).
    void takeBackToolModes(bool relayOut = true);

    // Collapse or give back the page beside (or below) a browser pane, and the browser itself;
    // nothing without a pane.
    void minimizeNotes();
    void minimizeBrowser();

    // Window width while the page is printed to its width ("wrap to page").
    bool wrapToPage() const { return m_wrapToPage; }
    void setWrapToPage(bool on);
    // The Wrap to Page command. Off: the window takes the printed page's width and keeps it; on:
    // the flag is cleared and the window stays as it is.
    void toggleWrapToPage();
    // Minimum and maximum width for the arrangement and the wrap flag.
    void updateSizeLimits();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void composeForWebPages();
    KVQNoteWindow &m_window;
    QPointer<QWidget> m_videoWindow;      // the video pane's own window; child window of the note window
    NoteSplitView *m_splitview = nullptr; // child of the window
    NoteSplitView *m_splitviewHorizontal = nullptr; // child of the window
    QPointer<QWidget> m_pane;
    QPointer<QWidget> m_textureMarker; // hidden GL child of a window that shows web pages
    bool m_wrapToPage = false;
};
