// The note's commands: each works on its note's panes, window and flags through the note's public
// face, so the note itself carries none of them.
#include "NoteCommands.h"

#include <QCoreApplication>
#include <QTextCharFormat>

#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "NoteAudio.h"
#include "NoteBookmarks.h"
#include "NoteKindFlags.h"
#include "NoteLog.h"
#include "NotePane.h"
#include "NotePaneRoles.h"
#include "NotePanes.h"
#include "NoteSeeking.h"
#include "NoteStorage.h"
#include "NoteTransport.h"
#include "NoteUniversalCopy.h"
#include "TextStamping.h"
#include "UserDefaults.h"

using namespace NotePaneRoles;

// The page counter flag comes from the note's kind, not from its panes, so it is passed in
// separately.
NoteCommandPanes NoteCommands::commandPanes() const
{
    return m_note.panes().commandPanes(m_note.kind().showPageCounter());
}

// The panes are weighed anew on each call, so a command follows whatever the note shows at that
// moment. The dispatch names a single target. The page counter steps from its own current time,
// whereas video, book and web step from the note's timecode: at timecode 12 a step of 1 sends the
// pane to 13.
void NoteCommands::performCommand(NoteCommand command)
{
    const NotePanes &panes = m_note.panes();
    const NoteCommandDispatch to = dispatchNoteCommand(command, commandPanes());
    switch (to.target) {
    case NoteCommandTarget::PageCounter:
        // The counter never goes below page 0 itself; a paper book without its counter pane
        // has nothing to step.
        if (panes.fpv)
            panes.fpv->setCurrentTime(panes.fpv->currentTime() + to.step);
        break;
    case NoteCommandTarget::Video:
        // A step of 0 stands for the play toggle, not for a seek to the present time.
        if (to.step == 0) {
            if (NoteVideoPane *v = video(panes.svv))
                v->playPauseToggle();
        } else
            panes.svv->setCurrentTime(m_note.timecode() + to.step);
        break;
    // Book and Web use their pane directly, counting on the table to choose them only when
    // commandPanes reports that pane. Changing what commandPanes reports changes what is
    // dereferenced here.
    case NoteCommandTarget::Book:
        panes.spv->setCurrentTime(m_note.timecode() + to.step);
        break;
    case NoteCommandTarget::Web:
        panes.swv->setCurrentTime(m_note.timecode() + to.step);
        break;
    // Only the sign of the step matters here: positive goes forward, anything else back. How far
    // is up to the tabs pane.
    case NoteCommandTarget::Universal:
        if (NoteTabsPane *t = tabs(panes.suv); t && to.step > 0)
            t->ffwdPressed();
        else if (t)
            t->rwdPressed();
        break;
    // The audio transport takes no step, so the command itself selects the call. The page commands
    // mean nothing to it and fall through to no action.
    case NoteCommandTarget::Document:
        switch (command) {
        case NoteCommand::FfwdPressed:
            m_note.audio().ffwdPressed();
            break;
        case NoteCommand::RwdPressed:
            m_note.audio().rwdPressed();
            break;
        case NoteCommand::Ffwd3Pressed:
            m_note.audio().ffwd3Pressed();
            break;
        case NoteCommand::Rwd3Pressed:
            m_note.audio().rwd3Pressed();
            break;
        case NoteCommand::PlayMenuItem:
            m_note.audio().playMenuItem();
            break;
        case NoteCommand::ForwardPage:
        case NoteCommand::BackwardPage:
            break;
        }
        break;
    case NoteCommandTarget::Nothing:
        break;
    }
}

// The text goes after the window's selection if it reports an end, and otherwise, with a negative
// end or no window, at the end of the note. Without a window the typing format is a default one.
void NoteCommands::insertHighlightedText(const QString &text)
{
    KVQNoteWindowInterface *window = m_note.noteWindow();
    int position = int(m_note.plainText().size());
    QTextCharFormat format;
    if (window) {
        if (const int end = window->textSelectionEnd(); end >= 0)
            position = end;
        format = window->typingFormat();
    }
    // `end` is a position in the text as it is after the insertion, so the caret can be placed
    // there only once the text is in.
    const int end = m_note.textStamping()->insertHighlightedText(text, position, format);
    if (window) {
        window->resizetmpv();
        window->placeCaretAt(end);
    }
}

void NoteCommands::updateMode()
{
    // Before the first switch there is no mode to apply again.
    if (m_note.currentMode() != NoteMode::Initial)
        m_note.setMode(m_note.currentMode());
}

void NoteCommands::changeMode(int selectedSegment)
{
    if (const std::optional<NoteMode> mode = noteModeForSegment(selectedSegment))
        m_note.setMode(*mode);
}

// The panes are asked one after another, not as alternatives, and a null answer from a role lookup
// skips that call. The universal pane is asked in both roles, since it may act as a web pane or as
// a book.
void NoteCommands::findInPDF()
{
    const NotePanes &panes = m_note.panes();
    if (NoteBookPane *b = book(panes.spv))
        b->focusSearchField();
    if (NoteWebPane *w = web(panes.swv)) {
        w->showSearchField();
        w->focusSearchField();
    }
    if (NoteWebPane *w = web(panes.suv))
        w->showSearchField();
    if (NoteBookPane *b = book(panes.suv))
        b->findInPDF();
}

void NoteCommands::printBook()
{
    // The book pane prints its PDF with highlights and ink, the web pane its shown page, the
    // universal pane its shown tab; each after its own print panel.
    const NotePanes &panes = m_note.panes();
    // The loop does not stop at the first match: a note with two printing panes prints both.
    for (NotePane *p : {panes.spv, panes.swv, panes.suv}) {
        if (NotePrintPane *printing = print(p))
            printing->printDocument();
    }
}

void NoteCommands::zoomIn()
{
    // Both panes are zoomed if both act as web panes; a universal pane in another role is left
    // alone.
    for (NotePane *p : {m_note.panes().swv, m_note.panes().suv}) {
        if (NoteWebPane *w = web(p))
            w->zoomIn();
    }
}

void NoteCommands::zoomOut()
{
    for (NotePane *p : {m_note.panes().swv, m_note.panes().suv}) {
        if (NoteWebPane *w = web(p))
            w->zoomOut();
    }
}

// Concerns the web pane alone. A universal pane's history is reached through performCommand
// instead.
void NoteCommands::forward()
{
    if (NoteWebPane *w = web(m_note.panes().swv))
        w->forward();
}

void NoteCommands::back()
{
    if (NoteWebPane *w = web(m_note.panes().swv))
        w->back();
}

void NoteCommands::exportVideo()
{
    if (NoteVideoPane *v = video(m_note.panes().svv))
        v->exportVideo();
}

void NoteCommands::captureImage()
{
    if (KVQNoteWindowInterface *window = m_note.noteWindow())
        window->importPhotoFromVideo();
}

void NoteCommands::performFindPanelAction(int action)
{
    // The mode is set only when it differs, so a repeated find does not apply text mode again. It
    // is switched even when there is no window to show the panel.
    if (m_note.currentMode() != NoteMode::Text)
        m_note.setMode(NoteMode::Text);
    if (KVQNoteWindowInterface *window = m_note.noteWindow())
        window->performFindPanelAction(action);
}

void NoteCommands::toggleShowPageCounter()
{
    NoteKindFlags &kind = m_note.kind();
    kind.setShowPageCounter(!kind.showPageCounter());
    // The margin shows pages in both directions.
    kind.setBookMode();
}

// Any non-zero value counts as on, the same test menuState uses: 5 becomes 0, and the next call
// stores 1.
void NoteCommands::automaticallyAddSelectedTextToNotes()
{
    UserDefaults &ud = m_note.defaults();
    const QString key = QStringLiteral("automaticallyCopy");
    ud.setIntegerForKey(ud.integerForKey(key) != 0 ? 0 : 1, key);
}

// The first call stores 1000, and later calls alternate between 1001 and 1000. Any other stored
// value, say 7, is removed, so the call after that starts again at 1000. The menu item is checked
// only at 1000.
void NoteCommands::resetWidthMatchingPreference()
{
    UserDefaults &ud = m_note.defaults();
    const QString key = QStringLiteral("matchWidths");
    if (!ud.contains(key)) {
        ud.setIntegerForKey(1000, key);
        return;
    }
    const qint64 value = ud.integerForKey(key);
    if (value == 1000)
        ud.setIntegerForKey(1001, key);
    else if (value == 1001)
        ud.setIntegerForKey(1000, key);
    else
        ud.removeObjectForKey(key);
}

void NoteCommands::showSystemTimeToggle()
{
    NoteKindFlags &kind = m_note.kind();
    kind.setShowSystemTime(!kind.showSystemTime());
    qCInfo(lcNote) << "Playtext is showing system time?" << kind.showSystemTime();
}

// The color is passed on and not kept here, so a pane that has no book role at this moment will
// not get it later from this class. The same holds for the line width and the ink tool below.
void NoteCommands::changeColor(const QColor &color)
{
    for (NotePane *p : {m_note.panes().spv, m_note.panes().suv}) {
        if (NoteBookPane *b = book(p))
            b->setDrawingColor(color);
    }
}

void NoteCommands::brushChange(double lineWidth)
{
    for (NotePane *p : {m_note.panes().spv, m_note.panes().suv}) {
        if (NoteBookPane *b = book(p))
            b->setLineWidth(lineWidth);
    }
}

void NoteCommands::changeDrawingMode(int inkTool)
{
    for (NotePane *p : {m_note.panes().spv, m_note.panes().suv}) {
        if (NoteBookPane *b = book(p))
            b->setInkTool(inkTool);
    }
}

// Scrolls that NoteSeeking has asked to ignore stop at once. Every other scroll is reported as the
// user's, including those that add no lines because of the mode, the distance or printing.
void NoteCommands::boundsDidChangeNotification(double distanceFromPageBottom, bool printing)
{
    NoteSeeking *seeking = m_note.seeking();
    if (seeking->ignoreScrolling())
        return;
    seeking->userDidScroll();
    const NoteMode mode = m_note.currentMode();
    // The reach is inclusive: at 100 points from the bottom the page may still grow, at 101 it
    // does not.
    if (distanceFromPageBottom > kEndlineReach || printing ||
        (mode != NoteMode::Drawing && mode != NoteMode::Camera))
        return;
    // The timer is invalid before the first addition, so that one is never held back. After it, 50
    // ms elapsed is still too soon and 51 is enough, which keeps a burst of scroll events from
    // adding lines for each event.
    if (m_lastEndlineAdded.isValid() && m_lastEndlineAdded.elapsed() <= kEndlineIntervalMs)
        return;
    // A note that is closing gets no more text, though the interval starts again all the same.
    if (!m_note.storage().isClosing())
        m_note.textStamping()->addSomeEndlines();
    m_lastEndlineAdded.start();
}

QString NoteCommands::clock(bool textMode, int location, int length)
{
    const NotePanes &panes = m_note.panes();
    // An empty answer tells the caller that the selection was stamped and there is nothing to
    // explain. The last argument asks for the universal position only when that pane exists.
    if (textMode && length > 0) {
        m_note.textStamping()->restampRange(location, length, panes.suv != nullptr);
        return {};
    }
    using Kind = TextStamping::RestampKind;
    // The order decides for notes with several panes: a web or universal pane comes before a book,
    // and a book before audio or video. A note with both a web and a video pane thus gets the
    // website explanation.
    Kind kind = Kind::None;
    if (panes.suv || panes.swv)
        kind = Kind::Website;
    else if (panes.spv)
        kind = Kind::Page;
    else if (m_note.kind().audioMode() || panes.svv)
        kind = Kind::Time;
    return TextStamping::restampExplanation(kind);
}

void NoteCommands::symbol()
{
    m_note.setMode(NoteMode::Text);
    KVQNoteWindowInterface *window = m_note.noteWindow();
    if (window)
        window->showCharacterPanel();
    UserDefaults &ud = m_note.defaults();
    const QString key = QStringLiteral("sawSymbolInserter");
    // The presence of the key is what counts, not its value.
    if (!ud.contains(key)) {
        // Written before the hint shows, so a second note never shows it again.
        ud.setIntegerForKey(1, key);
        if (window)
            window->showAlert(QCoreApplication::translate(
                "KVQNote", "Click on a symbol to insert it. To add characters to a table, paste them "
                           "into the Edit box and hit return."));
    }
}

// Leaves reducingNoise, backgroundStyle, fontPointSize, selectionLength, smoothingDisabled and
// showingVolume at their defaults. The window must fill them in before validating, or "clock:",
// for one, stays disabled because the selection length is 0.
NoteMenuState NoteCommands::menuState() const
{
    KVQNote &n = m_note;
    const NotePanes &panes = n.panes();
    NoteMenuState s;
    s.wasPlainText = n.storage().wasPlainText();
    s.amplifying = n.transport()->amplifying();
    s.recording = n.audio().isRecording();
    s.seekOffset = n.seeking()->seekOffset();
    s.playbackSpeed = n.audio().playbackSpeed();
    s.hasSavedFile = !n.storage().TARSaveFileURL().isEmpty();
    s.mode = n.currentMode();
    s.showSystemTime = n.kind().showSystemTime();
    s.automaticallyCopy = n.defaults().integerForKey(QStringLiteral("automaticallyCopy")) != 0;
    s.universalPane = panes.suv;
    // A universal pane without the web role reports an empty URL, which turns the bookmark items
    // off.
    s.universalURL = web(panes.suv) ? web(panes.suv)->currentURL() : QString();
    s.webPane = panes.swv;
    s.webURL = web(panes.swv) ? web(panes.swv)->currentURL() : QString();
    s.videoPane = panes.svv;
    s.videoRecordMode = video(panes.svv) && video(panes.svv)->recordMode();
    s.hasClassBookmarks = n.bookmarks().hasClassBookmarks();
    s.classPath = n.classPath();
    s.hideAudioControls = n.kind().hideAudioControls();
    s.showPageCounter = n.kind().showPageCounter();
    // Left empty when the key is absent, so a missing preference stays distinct from a stored
    // number.
    if (n.defaults().contains(QStringLiteral("matchWidths")))
        s.matchWidths = n.defaults().integerForKey(QStringLiteral("matchWidths"));
    return s;
}

NoteMenuAnswer NoteCommands::validateMenuItem(const QString &actionName, const QString &itemTitle,
                                              const NoteMenuState &state) const
{
    qCDebug(lcNote) << "Asked to validate" << itemTitle;
    // The universal copy (NoteUniversalCopy) asks the note itself.
    if (actionName == QLatin1String("createUniversalCopy:")) {
        // This action is not in the name table, so passing it on would resolve it to Other and
        // leave it enabled regardless of what the universal copy allows.
        NoteMenuAnswer answer;
        answer.enabled = m_note.universalCopy().canCreateUniversalCopy();
        return answer;
    }
    return validateNoteMenuItem(actionName, itemTitle, state);
}
