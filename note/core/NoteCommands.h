#pragma once
#include <QElapsedTimer>
#include <QString>

#include "NoteCommandTable.h"
#include "NoteCommandValidation.h"

class KVQNote;
class QColor;

// The note's commands, reached as note->commands(): what the menus, keys, top bar and panes ask
// of a note beyond its storage and recordings. The transport and page commands weighed by the
// note's panes, find, print, zoom and history of the side pane, the pen the book panes draw with,
// the view toggles, the re-stamp button, the symbol panel, text chosen in a pane, and the menu
// validation of the note's commands. Owned by its note and lives as long as it; main thread.
class NoteCommands
{
public:
    explicit NoteCommands(KVQNote &note) : m_note(note) {}
    NoteCommands(const NoteCommands &) = delete;
    NoteCommands &operator=(const NoteCommands &) = delete;

    // Transport and page commands by the table of NoteCommandTable.
    void performCommand(NoteCommand command);

    // Text chosen in a side pane: inserted after the end of the text's selection, framed by empty
    // lines and stamped with the present times; the caret ends after it.
    void insertHighlightedText(const QString &text);

    // Applies the current mode again (the universal pane showed another tab).
    void updateMode();
    // The tool-mode segments chose a segment (noteModeForSegment); one outside 0..4 changes
    // nothing.
    void changeMode(int selectedSegment);

    void findInPDF();
    // Prints the side pane's book (a web or universal pane prints nothing yet).
    void printBook();
    void zoomIn();
    void zoomOut();
    void forward();
    void back();
    void exportVideo();
    void captureImage();
    // The web pane answers none of the web-video commands: they do nothing.
    void advanceWebVideo() {}
    void rewindWebVideo() {}
    void pausePlayWebVideo() {}
    // Switches to text mode first, then opens the text system's find panel with that action.
    void performFindPanelAction(int action);

    // View toggles.
    void toggleShowPageCounter(); // the "showPageCounter:" command
    void resetWidthMatchingPreference();
    // Turns on or off the copying of text selected in a web page into the note ("automaticallyCopy").
    void automaticallyAddSelectedTextToNotes();
    void showSystemTimeToggle(); // the "showSystemTime:" command

    // Pen settings the ink layer has taken: the book and universal panes draw on PDF pages with
    // the same pen. inkTool is the InkTool segment (0 fountain pen .. 7 text box).
    void changeColor(const QColor &color);
    void brushChange(double lineWidth);
    void changeDrawingMode(int inkTool);

    // The page scrolled. distanceFromPageBottom: points between the lower edge of the visible part
    // and the bottom of the page. Drawing and camera modes near the bottom lengthen the page with
    // blank lines, at most once per kEndlineInterval.
    void boundsDidChangeNotification(double distanceFromPageBottom, bool printing = false);
    static constexpr double kEndlineReach = 100; // points
    static constexpr int kEndlineIntervalMs = 50;

    // The re-stamp button: in text mode with a non-empty selection (UTF-16 units) the selected
    // units take the note's current time and wall-clock time, and with a universal pane its
    // position too; the answer is then empty. Otherwise nothing changes and the answer is the
    // explanation for the note's kind (web or universal pane, PDF or book pane, audio or video),
    // or empty for a note with none of these.
    QString clock(bool textMode, int location, int length);

    // The symbol panel, in text mode; the first time ever, a hint too.
    void symbol();

    // What the note knows for menu validation; the window adds what only it knows.
    NoteMenuState menuState() const;
    NoteMenuAnswer validateMenuItem(const QString &actionName, const QString &itemTitle,
                                    const NoteMenuState &state) const;

private:
    NoteCommandPanes commandPanes() const;

    KVQNote &m_note;
    QElapsedTimer m_lastEndlineAdded; // invalid until blank lines were first added
};
