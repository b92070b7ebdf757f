#include "BookmarkEditors.h"

#include "KVQNote.h"
#include "MainMenu.h"
#include "NoteBookmarks.h"
#include "UrlListEditor.h"
#include "UrlListStore.h"
#include "WindowPlacement.h"

#include <QCoreApplication>
#include <QPointer>

void BookmarkEditors::registerWithMenu(MainMenu &menu, UserDefaults &defaults)
{
    UserDefaults *store = &defaults;
    menu.setBookmarkEditorFactory([store](const QVariantList &) -> QWidget * {
        return new UrlListEditor(UrlListStore::global(*store));
    });
    QPointer<MainMenu> target(&menu);
    UrlListEditor::setListChangedHook([target](UrlListStore::Kind kind) {
        if (!target)
            return;
        if (kind == UrlListStore::Kind::Global)
            target->updateGlobalBookmarks(); // also shows the stored list in the global editor
        // The front note publishes its own and its subject's lists again.
        target->updateHistory();
    });
}

void BookmarkEditors::editNoteList(QWidget *noteWindow, KVQNote &note, bool history)
{
    if (!note.bookmarks().hasWebPane())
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
        [noteWindow, &store, title](std::function<void()> done) {
            UrlListEditor::presentSheet(noteWindow, std::move(store), title, std::move(done));
        });
}

void BookmarkEditors::editClassBookmarks(const KVQNote &note)
{
    const QString folder = note.classPath();
    if (folder.isEmpty())
        return;
    bool made = false;
    UrlListEditor *editor = UrlListEditor::showEditorFor(folder, &made);
    // Placed once, as it first shows; shown again, it stays where the user left it.
    if (made && editor)
        WindowPlacement::placeOnScreen(editor->window());
}
