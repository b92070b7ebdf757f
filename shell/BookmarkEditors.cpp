#include "BookmarkEditors.h"

#include "KVQNote.h"
#include "MainMenu.h"
#include "NoteBookmarks.h"
#include "ShellAlerts.h"
#include "ShellLog.h"
#include "UrlListStore.h"
#include "WebModule.h"
#include "WindowPlacement.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace {

// The menu rebuilt after an editor's change; set once at start-up.
QPointer<MainMenu> &menuToUpdate()
{
    static QPointer<MainMenu> menu;
    return menu;
}

// The editors live in the web module: the first editor opened loads it and has it tell the menu
// of every change an editor stores. Null, with the user told, when the module cannot be loaded.
const WebModuleTable *editorModule()
{
    static bool hooked = false;
    QString reason;
    const WebModuleTable *web = WebModule::table(&reason);
    if (!web) {
        qCWarning(lcShell) << "bookmark editor not shown: no web module";
        ShellAlerts::show(reason);
        return nullptr;
    }
    if (!hooked) {
        hooked = true;
        web->setBookmarkListChangedHook([](bool global) {
            MainMenu *target = menuToUpdate();
            if (!target)
                return;
            if (global)
                target->updateGlobalBookmarks(); // also shows the stored list in the global editor
            // The front note publishes its own and its subject's lists again.
            target->updateHistory();
        });
    }
    return web;
}

} // namespace

void BookmarkEditors::registerWithMenu(MainMenu &menu, UserDefaults &defaults)
{
    UserDefaults *store = &defaults;
    menuToUpdate() = &menu;
    menu.setBookmarkEditorFactory([store](const QVariantList &) -> QWidget * {
        const WebModuleTable *web = editorModule();
        return web ? web->makeGlobalBookmarkEditor(*store) : nullptr;
    });
}

void BookmarkEditors::editNoteList(QWidget *noteWindow, KVQNote &note, bool history)
{
    if (!note.bookmarks().hasWebPane())
        return;
    const WebModuleTable *web = editorModule();
    if (!web)
        return;
    QPointer<KVQNote> owner(&note);
    auto store = UrlListStore::note(history ? note.bookmarks().paneHistory() : note.bookmarks().paneBookmarks(),
                                    [owner, history](const QVariantList &list) {
                                        if (!owner)
                                            return;
                                        if (history)
                                            owner->bookmarks().setPaneHistory(list);
                                        else
                                            owner->bookmarks().setPaneBookmarks(list);
                                    });
    const QString title = history ? QCoreApplication::translate("BookmarkEditors", "History")
                                  : QCoreApplication::translate("BookmarkEditors", "Note Bookmarks");
    note.performActivityWithSynchronousWaitingUsingBlock(
        [web, noteWindow, &store, title](std::function<void()> done) {
            web->presentBookmarkSheet(noteWindow, std::move(store), title, std::move(done));
        });
}

void BookmarkEditors::editClassBookmarks(const KVQNote &note)
{
    const QString folder = note.classPath();
    if (folder.isEmpty())
        return;
    const WebModuleTable *web = editorModule();
    if (!web)
        return;
    bool made = false;
    QWidget *editor = web->showSubjectBookmarkEditor(folder, &made);
    // Placed once, as it first shows; shown again, it stays where the user left it.
    if (made && editor)
        WindowPlacement::placeOnScreen(editor->window());
}
