#pragma once
#include <QString>
#include <span>

// The transport and page commands of a note and where each goes, by the panes the note has.
// Pure; any thread.

enum class NoteCommand
{
    FfwdPressed,  // "ffwdPressed:"
    RwdPressed,   // "rwdPressed:"
    Ffwd3Pressed, // "ffwd3Pressed:"
    Rwd3Pressed,  // "rwd3Pressed:"
    PlayMenuItem, // "playMenuItem:"
    ForwardPage,  // "forwardPage:"
    BackwardPage, // "backwardPage:"
};

// Who answers a command.
enum class NoteCommandTarget
{
    PageCounter, // the paper book's page counter steps
    Video,       // the video pane seeks or toggles play
    Book,        // the PDF pane steps a page
    Web,         // the web pane steps its URL list
    Universal,   // the universal pane pages or goes through its history
    Document,    // the audio transport of the note document
    Nothing,
};

// What the note has that the commands can concern.
struct NoteCommandPanes
{
    bool pageCounterShown = false; // showPageCounter, whatever other pane there is
    bool video = false;
    bool book = false;
    bool web = false;
    bool universal = false;
};

// One row of the table: the target tried in order page counter, video, book, web (the first
// whose pane exists wins), and what answers when none applies. `step` is what the pane target
// adds to the note's time: seconds for video, pages or URL-list entries otherwise; 0 for a
// toggle. A target of Nothing in a column means that column does not take the command.
struct NoteCommandRule
{
    NoteCommand command;
    const char *action; // the menu action's name
    NoteCommandTarget pageCounter;
    double pageCounterStep;
    NoteCommandTarget video;
    double videoStep;
    NoteCommandTarget book;
    double bookStep;
    NoteCommandTarget web;
    double webStep;
    NoteCommandTarget otherwise; // Document, Universal (when the note has one) or Nothing
};

struct NoteCommandDispatch
{
    NoteCommandTarget target = NoteCommandTarget::Nothing;
    double step = 0; // added to the target's current time; 0 for a toggle
};

std::span<const NoteCommandRule> noteCommandRules();
const NoteCommandRule &noteCommandRule(NoteCommand command);
// The action name ("ffwdPressed:") of a command, and the command of a name; false when unknown.
QString noteCommandAction(NoteCommand command);
bool noteCommandFromAction(const QString &action, NoteCommand *command);
// Where the command goes for a note with these panes. A universal "otherwise" needs the universal
// pane; without it the answer is Nothing.
NoteCommandDispatch dispatchNoteCommand(NoteCommand command, const NoteCommandPanes &panes);
