/*
 * Fills the one table through which the application reaches the module's parts. Web and universal
 * panes share a factory that is made on the first request for a pane, so loading the library does
 * not register them yet. The table itself is built once, with the library's static objects, and
 * handed out by const reference.
 */
#include "WebModuleParts.h"

#include "WebModule.h"

#include "EpubBookConverter.h"
#include "KVQNote.h"
#include "PaneFactory.h"
#include "SiteVideoView.h"
#include "UniversalPanes.h"
#include "UrlListEditor.h"
#include "UrlListStore.h"
#include "WebPanes.h"

#include <utility>

namespace {

// The web and universal panes' makers, as the panes register them.
PaneFactory &webPaneFactory()
{
    static PaneFactory *factory = [] {
        auto *made = new PaneFactory; // lives as long as the process, as the module does
        registerWebPanes(*made);
        registerUniversalPanes(*made);
        return made;
    }();
    return *factory;
}

// Defined above the table, whose initialiser takes its address: objects of one source file are
// constructed in the order they stand.
EpubBookConverter bookConverter;

const WebModuleTable table = [] {
    WebModuleTable t;
    t.version = WebModuleTable::Version;
    t.makeWebPane = [](KVQNote &note) { return webPaneFactory().makePane(note, NotePaneKind::Web); };
    t.makeUniversalPane = [](KVQNote &note) {
        return webPaneFactory().makePane(note, NotePaneKind::Universal);
    };
    t.bookConverter = &bookConverter;
    t.makeGlobalBookmarkEditor = [](UserDefaults &defaults) -> QWidget * {
        return new UrlListEditor(UrlListStore::global(defaults));
    };
    t.presentBookmarkSheet = [](QWidget *window, std::unique_ptr<UrlListStore> store, const QString &title,
                                std::function<void()> done) {
        UrlListEditor::presentSheet(window, std::move(store), title, std::move(done));
    };
    t.showSubjectBookmarkEditor = [](const QString &folder, bool *made) -> QWidget * {
        return UrlListEditor::showEditorFor(folder, made);
    };
    t.setBookmarkListChangedHook = [](std::function<void(bool global)> hook) {
        // The list's kind is reduced to a flag, true for the global list. An empty hook is
        // accepted and simply not called.
        UrlListEditor::setListChangedHook([hook = std::move(hook)](UrlListStore::Kind kind) {
            if (hook)
                hook(kind == UrlListStore::Kind::Global);
        });
    };
    t.makeWebVideoView = [](QWidget *parent) -> WebVideoView * { return new SiteVideoView(parent); };
    return t;
}();

} // namespace

const WebModuleTable &webModuleTable()
{
    return table;
}
