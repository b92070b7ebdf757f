#pragma once
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class KVQNote;
class MSearchField;
class MovableView;
class NotePane;
class QPainter;
class QPushButton;
class QToolButton;
class QWidget;
class UISegmentedControl;

// The frame a side pane is built in: the tool strip across its top (a back and forward control at
// the left, the side-by-side and stacked layout buttons at the right end; the pane adds its own
// tools to it), the search row (a search field and "Find Next", which the pane places) and the
// display timer that the pane's fields follow. Each pane that has a strip holds one: the frame is
// a child of its pane and its widgets are the pane's children (the strip may be lent elsewhere by
// the pane). Main thread.
class PaneFrame : public QObject
{
    Q_OBJECT
public:
    static constexpr int kToolSectionHeight = 42;
    static constexpr int kSearchRowHeight = 24;
    static constexpr int kTickInterval = 100; // ms

    // Builds the strip and the search row in pane. A click on a layout button marks it in
    // notePane (NotePane::horizontal, vertical) and then arranges note's window that way.
    PaneFrame(QWidget *pane, NotePane *notePane, KVQNote *note);

    // The strip: null once deleted (a pane deletes a lent strip itself).
    QWidget *strip() const;
    UISegmentedControl *directions() const { return m_directions; }
    QToolButton *horizontalButton() const { return m_horizontal; }
    QToolButton *verticalButton() const { return m_vertical; }
    MSearchField *search() const { return m_search; }
    QPushButton *findNextButton() const { return m_findNext; }

    // Marks the chosen layout button: side by side, or stacked.
    void showLayout(bool sideBySide);
    // A pane inside a tab shows no layout buttons of its own.
    void setLayoutButtonsVisible(bool visible);
    // Places the strip's own controls on a strip `width` wide.
    void layOutStripControls(int width);

    // The display timer: `tick` every kTickInterval while it runs.
    void startTicks();
    void endTicks();
    bool ticking() const { return m_ticks.isActive(); }

    // A 40 x 40 picture for a strip button, drawn by draw: the panes need no image files.
    static QIcon drawnIcon(const std::function<void(QPainter &)> &draw);

signals:
    void backPressed();
    void forwardPressed();
    void tick();

private:
    NotePane *m_notePane = nullptr; // the pane that holds this frame
    QPointer<KVQNote> m_note;
    QPointer<MovableView> m_strip;
    UISegmentedControl *m_directions = nullptr;
    QToolButton *m_horizontal = nullptr;
    QToolButton *m_vertical = nullptr;
    MSearchField *m_search = nullptr;
    QPushButton *m_findNext = nullptr;
    QTimer m_ticks;
};
