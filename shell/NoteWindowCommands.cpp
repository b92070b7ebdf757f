#include "NoteWindowCommands.h"

#include <QAction>
#include <QTextEdit>
#include <QUndoStack>

#include "AudioBarsController.h"
#include "BookmarkEditors.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MakerAddresses.h"
#include "MenuRouter.h"
#include "NoteArrangement.h"
#include "NoteAudio.h"
#include "NoteBookmarks.h"
#include "NoteCommandTable.h"
#include "NoteCommands.h"
#include "NoteFind.h"
#include "NoteFindBar.h"
#include "NotePage.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteStorage.h"
#include "NoteToolPopover.h"
#include "NoteTopBar.h"
#include "NoteUndoLists.h"
#include "NoteUniversalCopy.h"
#include "NoteVideoPane.h"
#include "NoticeActions.h"
#include "RichTextView.h"
#include "ShellServices.h"
#include "SupportMail.h"
#include "UserDefaults.h"

namespace {

// What a command can reach; every pointer is set when a row runs.
struct Front
{
    KVQNoteWindow *window;
    KVQNote *note;
    NotePage *page;
};

using Run = void (*)(const Front &, QAction *);

struct Row
{
    const char *command;
    Run run;
};

// A command of the note's commands face without arguments.
template <auto method> void onCommands(const Front &front, QAction *)
{
    (front.note->commands().*method)();
}

// A transport or page command, weighed by the note's command table.
template <NoteCommand command> void onCommand(const Front &front, QAction *)
{
    front.note->commands().performCommand(command);
}

// The item's title without its mnemonic marker: the value of the value menus ("150").
QString valueOf(QAction *item)
{
    return item->text().remove(QLatin1Char('&'));
}

// The clipboard commands and Select All work on the focused text.
template <void (QTextEdit::*method)()> void onText(const Front &front, QAction *)
{
    if (QTextEdit *text = front.window->editedText())
        (text->*method)();
}

// The page view when it is in front and takes the keys (the selection and highlighter modes,
// no text box being edited); null otherwise.
RichTextView *pageViewInFront(const Front &front)
{
    const NoteMode mode = front.page->mode();
    if (mode != NoteMode::Selection && mode != NoteMode::Highlight)
        return nullptr;
    if (NoteToolPopover::focusedTextBox(front.window))
        return nullptr;
    return front.page->playText();
}

// Copy and Select All of the page view when it is in front: its own selection (the last match or
// the whole text), copied with each character's pane position; else those of the focused text.
template <void (RichTextView::*pageMethod)(), void (QTextEdit::*textMethod)()>
void onPageViewOrText(const Front &front, QAction *item)
{
    if (RichTextView *pageView = pageViewInFront(front))
        (pageView->*pageMethod)();
    else
        onText<textMethod>(front, item);
}

// Record: a recording video note's pane starts and ends its takes (of a camera or the screen),
// as its record button does; every other note records sound.
void recordMenuItem(const Front &front, QAction *)
{
    if (NoteVideoPane *video = paneRole<NoteVideoPane>(front.note->panes().svv);
        video && video->recordMode()) {
        video->recordPauseToggle();
        return;
    }
    front.note->audio().recordMenuItem();
}

const Row kRows[] = {
    // Note menu: modes, paper, text and drawing settings.
    {"selectionMode:", [](const Front &f, QAction *) { f.note->setMode(NoteMode::Selection); }},
    {"textMode:", [](const Front &f, QAction *) { f.note->setMode(NoteMode::Text); }},
    {"drawingMode:", [](const Front &f, QAction *) { f.note->setMode(NoteMode::Drawing); }},
    {"highlightMode:", [](const Front &f, QAction *) { f.note->setMode(NoteMode::Highlight); }},
    {"cameraMode:", [](const Front &f, QAction *) { f.note->setMode(NoteMode::Camera); }},
    {"setBackgroundYellow:", [](const Front &f, QAction *) { f.page->setPlainBackgroundStyle(0); }},
    {"setBackgroundLined:", [](const Front &f, QAction *) { f.page->setPlainBackgroundStyle(1); }},
    {"setBackgroundGraph:", [](const Front &f, QAction *) { f.page->setPlainBackgroundStyle(2); }},
    {"setBackgroundBlank:", [](const Front &f, QAction *) { f.page->setPlainBackgroundStyle(3); }},
    {"setBackgroundFile:", [](const Front &f, QAction *) { f.page->setBackgroundFile(); }},
    {"makeRichText:", [](const Front &f, QAction *) { f.note->storage().makeRichText(); }},
    {"useSelectedFontForNewNotes:", [](const Front &f, QAction *) { f.page->useSelectedFontForNewNotes(); }},
    {"smoothDrawings:", [](const Front &f, QAction *) { f.window->smoothDrawings(); }},
    {"showSystemTime:", onCommands<&NoteCommands::showSystemTimeToggle>},
    {"wrapToPage:", [](const Front &f, QAction *) { f.window->arrangement()->toggleWrapToPage(); }},
    {"resetWidthMatchingPreference:", onCommands<&NoteCommands::resetWidthMatchingPreference>},
    {"automaticallyAddSelectedTextToNotes:", onCommands<&NoteCommands::automaticallyAddSelectedTextToNotes>},
    {"setFontSize:", [](const Front &f, QAction *item) { f.page->setFontSize(valueOf(item)); }},

    // Edit menu.
    {"undo:",
     [](const Front &f, QAction *) {
         NoteUndoLists::undoStep(f.note->undoManager());
     }},
    {"redo:",
     [](const Front &f, QAction *) {
         NoteUndoLists::redoStep(f.note->undoManager());
     }},
    {"cut:", onText<&QTextEdit::cut>},
    {"copy:", onPageViewOrText<&RichTextView::copy, &QTextEdit::copy>},
    {"paste:", onText<&QTextEdit::paste>},
    {"selectAll:", onPageViewOrText<&RichTextView::selectAll, &QTextEdit::selectAll>},
    // The item's data is the find panel tag (1 show, 2 next, 3 previous); none shows the row.
    {"performFindPanelAction:",
     [](const Front &f, QAction *item) {
         const int tag = item->data().toInt();
         f.window->find()->performFindPanelAction(tag > 0 ? tag : 1);
     }},
    {"searchForNext:", [](const Front &f, QAction *) { f.window->find()->searchForNext(); }},
    {"searchForPrev:", [](const Front &f, QAction *) { f.window->find()->searchForPrev(); }},
    {"searchForSelection:", [](const Front &f, QAction *) { f.window->find()->searchForSelection(); }},
    {"scrollToSelection:", [](const Front &f, QAction *) { f.window->find()->scrollToSelection(); }},
    {"highlightSelected:", [](const Front &f, QAction *) { f.window->find()->highlightSelected(f.window); }},
    {"completeWord:", [](const Front &f, QAction *) { f.window->completeWord(); }},
    // Re-stamp Selection, as the clock button of the top bar.
    {"clock:", [](const Front &f, QAction *) { f.window->topBar()->clockPressed(); }},
    {"symbol:", onCommands<&NoteCommands::symbol>},

    // Audio and video menus: each goes to the note's own form for its kind.
    {"recordMenuItem:", recordMenuItem},
    {"playMenuItem:", onCommand<NoteCommand::PlayMenuItem>},
    {"ffwdPressed:", onCommand<NoteCommand::FfwdPressed>},
    {"rwdPressed:", onCommand<NoteCommand::RwdPressed>},
    {"ffwd3Pressed:", onCommand<NoteCommand::Ffwd3Pressed>},
    {"rwd3Pressed:", onCommand<NoteCommand::Rwd3Pressed>},
    {"automaticallyAmplify:", [](const Front &f, QAction *) { f.note->audio().automaticallyAmplify(); }},
    {"hideVolume:", [](const Front &f, QAction *) { f.note->audio().hideVolume(); }},
    {"setPlaybackSpeed:", [](const Front &f, QAction *item) { f.note->audio().setPlaybackSpeed(valueOf(item)); }},
    {"exportVideo:", onCommands<&NoteCommands::exportVideo>},
    {"addAudioFromAFile:", [](const Front &f, QAction *) { f.window->bars()->addAudioFromAFile(); }},
    {"exportAudioFile:", [](const Front &f, QAction *) { f.window->bars()->exportAudioFile(); }},
    {"editAudio:", [](const Front &f, QAction *) { f.window->bars()->editAudio(); }},

    // Book and browser menus (they reach the note's pane; without one they do nothing).
    {"forwardPage:", onCommand<NoteCommand::ForwardPage>},
    {"backwardPage:", onCommand<NoteCommand::BackwardPage>},
    {"findInPDF:", onCommands<&NoteCommands::findInPDF>},
    {"printBook:", onCommands<&NoteCommands::printBook>},
    {"showPageCounter:", onCommands<&NoteCommands::toggleShowPageCounter>},
    {"zoomIn:", onCommands<&NoteCommands::zoomIn>},
    {"zoomOut:", onCommands<&NoteCommands::zoomOut>},
    {"back:", onCommands<&NoteCommands::back>},
    {"forward:", onCommands<&NoteCommands::forward>},
    {"pausePlayWebVideo:", onCommands<&NoteCommands::pausePlayWebVideo>},
    {"advanceWebVideo:", onCommands<&NoteCommands::advanceWebVideo>},
    {"rewindWebVideo:", onCommands<&NoteCommands::rewindWebVideo>},

    // History and bookmark menus (the note's browsing pane; without one they do nothing). A list
    // that cannot be stored says why.
    {"addBookmark:", [](const Front &f, QAction *) { f.note->bookmarks().addBookmark(); }},
    {"addClassBookmark:",
     [](const Front &f, QAction *) {
         QString error;
         if (!f.note->bookmarks().addClassBookmark(&error) && !error.isEmpty())
             f.note->presentError(error);
     }},
    {"addGlobalBookmark:",
     [](const Front &f, QAction *) {
         QString error;
         if (!f.note->bookmarks().addGlobalBookmark(&error) && !error.isEmpty())
             f.note->presentError(error);
     }},
    {"editHistory:", [](const Front &f, QAction *) { BookmarkEditors::editNoteList(f.window, *f.note, true); }},
    {"editNoteBookmarks:",
     [](const Front &f, QAction *) { BookmarkEditors::editNoteList(f.window, *f.note, false); }},
    {"editClassBookmarks:", [](const Front &f, QAction *) { BookmarkEditors::editClassBookmarks(*f.note); }},
    {"newTab:", [](const Front &f, QAction *) { f.note->bookmarks().newTab(); }},
    {"closeTab:", [](const Front &f, QAction *) { f.note->bookmarks().closeTab(); }},

    // Help menu: a note window's Support Website is the maker's support page (with no note in
    // front, the home page).
    {"supportWebsite:",
     [](const Front &, QAction *) {
         NoticeActions::openAddress(ShellServices::standard(),
                                    MakerAddresses::supportPage(UserDefaults::standard()));
     }},
    // The front note's own error report, with its files, time and pane.
    {"reportBug:",
     [](const Front &f, QAction *) {
         const QString body = f.note->errorReportText(
             SupportMail::systemInformationBody(SupportMail::osVersionText(), SupportMail::appVersionText()));
         const QString address = MakerAddresses::supportEmailAddress(UserDefaults::standard());
         ShellServices::standard().openUrl(SupportMail::mailURL(address, QStringLiteral("Mac-Error-Report"), body));
     }},

    // File menu: closing goes through the window (its close asks the note's question).
    {"performClose:", [](const Front &f, QAction *) { f.window->close(); }},
    {"printDocument:", [](const Front &f, QAction *) { f.window->printDocument(); }},
    {"exportAsPDF:", [](const Front &f, QAction *) { f.window->exportAsPDF(); }},
    {"exportTextWithTimecodes:", [](const Front &f, QAction *) { f.note->storage().exportTextWithTimecodes(); }},
    {"saveToiCloud:", [](const Front &f, QAction *) { f.note->storage().saveToiCloud(); }},
    {"createUniversalCopy:", [](const Front &f, QAction *) { f.note->universalCopy().createUniversalCopy(); }},
};

const Row *rowFor(const QString &command)
{
    for (const Row &row : kRows) {
        if (command == QLatin1String(row.command))
            return &row;
    }
    return nullptr;
}

} // namespace

NoteWindowCommands::NoteWindowCommands(MenuRouter *router, QObject *parent)
    : QObject(parent), m_router(router)
{
}

KVQNoteWindow *NoteWindowCommands::frontWindow() const
{
    if (!m_router)
        return nullptr;
    for (QObject *receiver : m_router->chain())
        if (auto *window = qobject_cast<KVQNoteWindow *>(receiver))
            return window;
    return nullptr;
}

bool NoteWindowCommands::takesCommand(const QString &command) const
{
    return frontWindow() && rowFor(command);
}

bool NoteWindowCommands::validateCommand(QAction *item)
{
    KVQNoteWindow *window = frontWindow();
    KVQNote *note = window ? window->note() : nullptr;
    if (!item || !note)
        return false;
    const NoteMenuAnswer answer =
        note->commands().validateMenuItem(item->objectName(), item->text(), window->menuState());
    if (answer.checked) {
        item->setCheckable(true);
        item->setChecked(*answer.checked);
    }
    if (!answer.title.isEmpty())
        item->setText(answer.title);
    if (answer.removeItem)
        item->setVisible(false);
    return answer.enabled;
}

bool NoteWindowCommands::runCommand(QAction *item)
{
    KVQNoteWindow *window = frontWindow();
    const Row *row = item ? rowFor(item->objectName()) : nullptr;
    if (!window || !window->note() || !row)
        return false;
    row->run(Front{window, window->note(), window->page()}, item);
    return true;
}
