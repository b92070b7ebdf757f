#pragma once

// A side pane of tabs mixing web pages, PDFs, files and video (the universal pane): it pages
// through the shown tab and tells the menus which kind of tab is shown. Implemented by the
// universal pane (which also has the web and book roles for its tabs); main thread.
class NoteTabsPane
{
public:
    virtual ~NoteTabsPane() = default;

    // Next or previous PDF page, else history.
    virtual void ffwdPressed() {}
    virtual void rwdPressed() {}
    // Tells the note's menuHost() which kind of tab is shown.
    virtual void updateMenus() {}
};
