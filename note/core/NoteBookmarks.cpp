#include "NoteBookmarks.h"

#include "KVQNote.h"

QVariantList NoteBookmarks::classBookmarks()
{
    return m_note.classBookmarks();
}

bool NoteBookmarks::hasClassBookmarks() const
{
    return m_note.hasClassBookmarks();
}

QVariantMap NoteBookmarks::currentPageEntry() const
{
    return m_note.currentPageEntry();
}

void NoteBookmarks::addBookmark()
{
    m_note.addBookmark();
}

bool NoteBookmarks::addClassBookmark(QString *errorText)
{
    return m_note.addClassBookmark(errorText);
}

bool NoteBookmarks::addGlobalBookmark(QString *errorText)
{
    return m_note.addGlobalBookmark(errorText);
}

void NoteBookmarks::newTab()
{
    m_note.newTab();
}

void NoteBookmarks::closeTab()
{
    m_note.closeTab();
}

QVariantList NoteBookmarks::paneBookmarks() const
{
    return m_note.paneBookmarks();
}

QVariantList NoteBookmarks::paneHistory() const
{
    return m_note.paneHistory();
}

void NoteBookmarks::setPaneBookmarks(const QVariantList &bookmarks)
{
    m_note.setPaneBookmarks(bookmarks);
}

void NoteBookmarks::setPaneHistory(const QVariantList &history)
{
    m_note.setPaneHistory(history);
}

bool NoteBookmarks::hasWebPane() const
{
    return m_note.hasWebPane();
}
