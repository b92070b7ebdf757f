// The note's bookmark and web commands: adding the shown page to the note's, the subject's or the
// global list, the subject's list for the menus, the pane's tabs and its lists for their editors.
// Each works on its note's panes and menu host through the note's public face.
#include "NoteBookmarks.h"

#include "BookmarkLists.h"
#include "KVQNote.h"
#include "NoteMenuHost.h"
#include "NotePane.h"
#include "NotePaneRoles.h"
#include "NotePanes.h"
#include "NoteUndoLists.h"
#include "NoteWebPane.h"
#include "recordingUndoCatcher.h"

using namespace NotePaneRoles;

namespace {

// The pane whose page the bookmark commands take: the universal pane when the note has one.
NoteWebPane *browsingPane(NotePane *universal, NotePane *webPane)
{
    if (NoteWebPane *u = web(universal))
        return u;
    return web(webPane);
}

} // namespace

QVariantList NoteBookmarks::classBookmarks()
{
    const QString folder = m_note.classPath();
    if (folder.isEmpty()) {
        m_hasClassBookmarks = false;
        return {};
    }
    // A file another machine wrote that is not here yet: the subject commands wait for it. An
    // unreadable file shows as an empty list; adding to it reports it rather than replacing it.
    const BookmarkLists::Result stored = BookmarkLists::readSubjectBookmarks(folder);
    m_hasClassBookmarks = stored.status != BookmarkLists::Status::NotReady;
    return stored.list;
}

bool NoteBookmarks::hasClassBookmarks() const
{
    return m_hasClassBookmarks;
}

bool NoteBookmarks::hasWebPane() const
{
    return browsingPane(m_note.panes().suv, m_note.panes().swv) != nullptr;
}

QVariantMap NoteBookmarks::currentPageEntry() const
{
    const NoteWebPane *pane = browsingPane(m_note.panes().suv, m_note.panes().swv);
    if (!pane || pane->currentURL().isEmpty())
        return {};
    return BookmarkLists::entry(pane->currentTitle(), pane->currentURL());
}

void NoteBookmarks::addBookmark()
{
    NoteWebPane *pane = browsingPane(m_note.panes().suv, m_note.panes().swv);
    const QVariantMap entry = currentPageEntry();
    if (!pane || entry.isEmpty())
        return;
    QVariantList bookmarks = pane->bookmarks();
    bookmarks << entry;
    pane->setBookmarks(bookmarks);
    if (m_note.menuHost())
        m_note.menuHost()->updateBookmarks(bookmarks);
    // Marks the note edited, and keeps an undo from reaching back across the addition.
    m_note.undoLists()->addUndo(m_note.undoLists()->undoNothing());
}

bool NoteBookmarks::addClassBookmark(QString *errorText)
{
    const QVariantMap entry = currentPageEntry();
    const QString folder = m_note.classPath();
    if (entry.isEmpty() || folder.isEmpty())
        return false;
    QVariantList list;
    if (!BookmarkLists::changeSubjectBookmarks(
            folder, [&](QVariantList &stored) { stored << entry; }, &list, errorText))
        return false;
    m_hasClassBookmarks = true;
    if (m_note.menuHost())
        m_note.menuHost()->updateClassBookmarks(list);
    return true;
}

bool NoteBookmarks::addGlobalBookmark(QString *errorText)
{
    const QVariantMap entry = currentPageEntry();
    if (entry.isEmpty())
        return false;
    if (!BookmarkLists::changeGlobalBookmarks(
            m_note.defaults(), [&](QVariantList &stored) { stored << entry; }, nullptr, errorText))
        return false;
    if (m_note.menuHost())
        m_note.menuHost()->updateGlobalBookmarks();
    return true;
}

void NoteBookmarks::newTab()
{
    for (NotePane *p : {m_note.panes().swv, m_note.panes().suv}) {
        if (NoteWebPane *w = web(p))
            w->newTab();
    }
}

void NoteBookmarks::closeTab()
{
    for (NotePane *p : {m_note.panes().swv, m_note.panes().suv}) {
        if (NoteWebPane *w = web(p))
            w->closeCurrentTab();
    }
}

QVariantList NoteBookmarks::paneBookmarks() const
{
    const NoteWebPane *pane = browsingPane(m_note.panes().suv, m_note.panes().swv);
    return pane ? pane->bookmarks() : QVariantList();
}

QVariantList NoteBookmarks::paneHistory() const
{
    const NoteWebPane *pane = browsingPane(m_note.panes().suv, m_note.panes().swv);
    return pane ? pane->historyList() : QVariantList();
}

void NoteBookmarks::setPaneBookmarks(const QVariantList &bookmarks)
{
    NoteWebPane *pane = browsingPane(m_note.panes().suv, m_note.panes().swv);
    if (!pane)
        return;
    pane->setBookmarks(bookmarks);
    m_note.undoLists()->addUndo(m_note.undoLists()->undoNothing());
}

void NoteBookmarks::setPaneHistory(const QVariantList &history)
{
    NoteWebPane *pane = browsingPane(m_note.panes().suv, m_note.panes().swv);
    if (!pane)
        return;
    pane->setHistoryList(history);
    m_note.undoLists()->addUndo(m_note.undoLists()->undoNothing());
}
