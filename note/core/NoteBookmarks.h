#pragma once
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class KVQNote;

// The note's bookmark and web commands, reached as note->bookmarks(): the shown page of its
// browsing pane (the universal pane when it has one, else the web pane) into the pane's own list,
// the subject's "bookmarks.xml" or the global list, the pane's tabs, and its lists for their
// editors. It does that work itself on the note's panes (NoteBookmarks.cpp) and keeps whether the
// subject's list could be read. Owned by its note; main thread.
class NoteBookmarks
{
public:
    explicit NoteBookmarks(KVQNote &note) : m_note(note) {}
    NoteBookmarks(const NoteBookmarks &) = delete;
    NoteBookmarks &operator=(const NoteBookmarks &) = delete;

    // The subject's bookmark list ("bookmarks.xml" in classPath); sets hasClassBookmarks.
    QVariantList classBookmarks();
    bool hasClassBookmarks() const;
    // The shown page of the universal pane when the note has one, else of the web pane, as a
    // BookmarkEntry; empty when there is no page (no pane, or a blank tab).
    QVariantMap currentPageEntry() const;
    // The shown page added to the pane's own bookmarks (the menu shows it at once; the note is
    // edited), to the subject's "bookmarks.xml", or to the global list. The subject and global
    // forms answer false with the reason when the list cannot be read or written; a list that is
    // there but unreadable stays as it was.
    void addBookmark();
    bool addClassBookmark(QString *errorText = nullptr);
    bool addGlobalBookmark(QString *errorText = nullptr);
    void newTab();
    void closeTab();
    // The web pane's (else the universal pane's) own lists, for their editors; replacing one marks
    // the note edited, since the lists are saved with it.
    QVariantList paneBookmarks() const;
    QVariantList paneHistory() const;
    void setPaneBookmarks(const QVariantList &bookmarks);
    void setPaneHistory(const QVariantList &history);
    bool hasWebPane() const;

private:
    KVQNote &m_note;
    bool m_hasClassBookmarks = false; // false without a subject, or while its list is not here yet
};
