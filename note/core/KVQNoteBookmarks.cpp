// The note's bookmark and web commands: opening an address in its browsing pane, adding the shown
// page to the note's, the subject's or the global list, and the pane's tabs.
#include "KVQNote.h"

#include "BookmarkLists.h"
#include "NoteLog.h"
#include "NoteMenuHost.h"
#include "NotePane.h"
#include "NotePanes.h"
#include "NoteUndoLists.h"
#include "NoteWebPane.h"
#include "recordingUndoCatcher.h"

namespace {

NoteWebPane *web(NotePane *pane)
{
    return paneRole<NoteWebPane>(pane);
}

// The pane whose page the bookmark commands take: the universal pane when the note has one.
NoteWebPane *browsingPane(NotePane *universal, NotePane *webPane)
{
    // A universal pane that does not act as a web pane falls through to the web pane, so null
    // means that neither can browse.
    if (NoteWebPane *u = web(universal))
        return u;
    return web(webPane);
}

} // namespace

bool KVQNote::hasWebPane() const
{
    return browsingPane(m_panes.suv, m_panes.swv) != nullptr;
}

QVariantMap KVQNote::currentPageEntry() const
{
    const NoteWebPane *pane = browsingPane(m_panes.suv, m_panes.swv);
    // The empty map stands for "no page to add", both without a pane and with a pane that has no
    // address yet; the add commands test for it.
    if (!pane || pane->currentURL().isEmpty())
        return {};
    return BookmarkLists::entry(pane->currentTitle(), pane->currentURL());
}

void KVQNote::openWebURL(const QString &url)
{
    for (NotePane *p : {m_panes.swv, m_panes.suv}) {
        if (NoteWebPane *w = web(p))
            w->openAddress(url);
    }
}

void KVQNote::addBookmark()
{
    NoteWebPane *pane = browsingPane(m_panes.suv, m_panes.swv);
    const QVariantMap entry = currentPageEntry();
    if (!pane || entry.isEmpty())
        return;
    // The list is taken as a copy, extended and set back whole. No check for duplicates is made
    // here, so the same page can be added twice.
    QVariantList bookmarks = pane->bookmarks();
    bookmarks << entry;
    pane->setBookmarks(bookmarks);
    if (m_menuHost)
        m_menuHost->updateBookmarks(bookmarks);
    // Marks the note edited, and keeps an undo from reaching back across the addition.
    undoLists()->addUndo(undoLists()->undoNothing());
}

bool KVQNote::addClassBookmark(QString *errorText)
{
    const QVariantMap entry = currentPageEntry();
    const QString folder = classPath();
    // Returns false with errorText untouched: having no page or no subject folder is not reported
    // as an error.
    if (entry.isEmpty() || folder.isEmpty())
        return false;
    QVariantList list;
    // The entry is appended to the stored list handed to the callback, not to a copy kept by the
    // note; the resulting list comes back for the menu.
    if (!BookmarkLists::changeSubjectBookmarks(
            folder, [&](QVariantList &stored) { stored << entry; }, &list, errorText))
        return false;
    m_hasClassBookmarks = true;
    if (m_menuHost)
        m_menuHost->updateClassBookmarks(list);
    return true;
}

bool KVQNote::addGlobalBookmark(QString *errorText)
{
    const QVariantMap entry = currentPageEntry();
    if (entry.isEmpty())
        return false;
    // Unlike addBookmark, this adds no undo step, since the list lives in the user defaults and
    // not in the note.
    if (!BookmarkLists::changeGlobalBookmarks(
            defaults(), [&](QVariantList &stored) { stored << entry; }, nullptr, errorText))
        return false;
    if (m_menuHost)
        m_menuHost->updateGlobalBookmarks();
    return true;
}

void KVQNote::newTab()
{
    // Goes to both panes rather than through browsingPane; whichever does not act as a web pane is
    // skipped.
    for (NotePane *p : {m_panes.swv, m_panes.suv}) {
        if (NoteWebPane *w = web(p))
            w->newTab();
    }
}

void KVQNote::closeTab()
{
    for (NotePane *p : {m_panes.swv, m_panes.suv}) {
        if (NoteWebPane *w = web(p))
            w->closeCurrentTab();
    }
}

QVariantList KVQNote::paneBookmarks() const
{
    const NoteWebPane *pane = browsingPane(m_panes.suv, m_panes.swv);
    return pane ? pane->bookmarks() : QVariantList();
}

QVariantList KVQNote::paneHistory() const
{
    const NoteWebPane *pane = browsingPane(m_panes.suv, m_panes.swv);
    return pane ? pane->historyList() : QVariantList();
}

void KVQNote::setPaneBookmarks(const QVariantList &bookmarks)
{
    NoteWebPane *pane = browsingPane(m_panes.suv, m_panes.swv);
    if (!pane)
        return;
    // Replaces the whole list. The empty undo step records the change in the note, but the menus
    // are not updated from here.
    pane->setBookmarks(bookmarks);
    undoLists()->addUndo(undoLists()->undoNothing());
}

void KVQNote::setPaneHistory(const QVariantList &history)
{
    NoteWebPane *pane = browsingPane(m_panes.suv, m_panes.swv);
    if (!pane)
        return;
    // Handled as in setPaneBookmarks: whole list replaced, one undo step that does nothing.
    pane->setHistoryList(history);
    undoLists()->addUndo(undoLists()->undoNothing());
}
