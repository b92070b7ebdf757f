/*
 * Changes the note's kind and display flags and passes each change on to those that show it.
 * Setters store the flag first, then call the pane hook or the window, so whoever is told can
 * already read the new value. The window may be absent, in which case only the stored state
 * changes. The page counter's title moves between the counter pane and the flag kept here as the
 * pane comes and goes.
 */
#include "NoteKindFlags.h"

#include "KVQNote.h"
#include "KVQNoteWindowInterface.h"
#include "NoteBookPane.h"
#include "NoteKind.h"
#include "NotePane.h"
#include "NotePanes.h"

namespace {

// Null when the note's fpv pane is absent or lacks the book role.
NoteBookPane *counterBook(const KVQNote &note)
{
    return paneRole<NoteBookPane>(note.panes().fpv);
}

} // namespace

NoteKindFlags::NoteKindFlags(KVQNote &note, NoteHooks hooks) : m_note(note), m_hooks(std::move(hooks)) {}

void NoteKindFlags::setKind(const QString &kind)
{
    m_note.setFileExtension(kind);
    const QString type = NoteKind::fileTypeForKind(kind);
    // A kind without an identifier leaves the note's previous file type in place.
    if (!type.isEmpty())
        m_note.setFileType(type);
}

bool NoteKindFlags::isWebKind() const
{
    return NoteKind::isWebKind(m_note.fileExtension());
}

QString NoteKindFlags::kindFileType() const
{
    return NoteKind::fileTypeForKind(m_note.fileExtension());
}

void NoteKindFlags::setUniversalKind(bool webMode)
{
    m_note.setUniversalMode(true);
    // Web mode is only ever switched on here: a later call with false keeps it, and the window
    // gets the kept value.
    if (webMode)
        m_flags.webMode = true;
    if (KVQNoteWindowInterface *window = m_note.noteWindow()) {
        window->setWebMode(m_flags.webMode);
        window->setUniversalMode(true);
    }
}

void NoteKindFlags::setAudioMode(bool on)
{
    m_flags.audioMode = on;
    m_hooks.paneSetChanged();
    if (KVQNoteWindowInterface *window = m_note.noteWindow())
        window->resizetmpv();
}

void NoteKindFlags::setHideAudioControls(bool hide)
{
    m_flags.hideAudioControls = hide;
    relayoutTwice();
}

void NoteKindFlags::setShowPageCounter(bool show)
{
    m_flags.showPageCounter = show;
    // The panes hear of the counter before the two layout passes, so those passes work with the
    // updated set.
    m_hooks.paneSetChanged();
    relayoutTwice();
}

void NoteKindFlags::setShowSystemTime(bool on)
{
    m_flags.showSystemTime = on;
    if (KVQNoteWindowInterface *window = m_note.noteWindow())
        window->setShowSystemTime(on);
}

bool NoteKindFlags::isSubjectDraft() const
{
    return m_hooks.isSubjectDraft();
}

void NoteKindFlags::setBookMode()
{
    m_flags.bookMode = true;
    if (KVQNoteWindowInterface *window = m_note.noteWindow())
        window->setBookMode(true);
}

QString NoteKindFlags::offlineBookTitle() const
{
    NoteBookPane *counter = counterBook(m_note);
    // A showing counter pane has the last word, since its title may differ from the kept one.
    return counter ? counter->title() : m_flags.offlineBookTitle;
}

void NoteKindFlags::setOfflineBookTitle(const QString &title)
{
    m_flags.offlineBookTitle = title;
    if (NoteBookPane *counter = counterBook(m_note))
        counter->setTitle(title);
    if (KVQNoteWindowInterface *window = m_note.noteWindow())
        window->pageCounterTitleChanged();
}

void NoteKindFlags::pageCounterCame()
{
    // An empty kept title is not pushed, so the new pane keeps whatever title it has.
    if (NoteBookPane *counter = counterBook(m_note); counter && !m_flags.offlineBookTitle.isEmpty())
        counter->setTitle(m_flags.offlineBookTitle);
}

void NoteKindFlags::pageCounterWillGo()
{
    // Has to run while the pane is still in the note's panes; afterwards its title can no longer
    // be read.
    if (NoteBookPane *counter = counterBook(m_note))
        m_flags.offlineBookTitle = counter->title();
}

void NoteKindFlags::relayoutTwice()
{
    if (KVQNoteWindowInterface *window = m_note.noteWindow()) {
        window->resizetmpv();
        window->resizetmpv();
    }
}
