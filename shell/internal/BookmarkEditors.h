#pragma once

class KVQNote;
class MainMenu;
class QWidget;
class UserDefaults;

// Opens the bookmark list editors for the menus: the global list's editor (Edit Bookmarks…), a
// subject's editor, and a note's own history and bookmarks as sheets on its window; and has the
// menus rebuilt after every change an editor stored. Main thread.
class BookmarkEditors
{
public:
    // Gives the menu its global editor over the "bookmarks" default; menu and defaults are not
    // owned and stay for the run of the application.
    static void registerWithMenu(MainMenu &menu, UserDefaults &defaults);

    // The note's history (or its bookmarks) in an editor sheet on noteWindow; nothing when the
    // note has no browsing pane. The note's saves wait while the sheet is up.
    static void editNoteList(QWidget *noteWindow, KVQNote &note, bool history);
    // The editor of the subject holding the note; nothing when the note is in no subject.
    static void editClassBookmarks(const KVQNote &note);
};
