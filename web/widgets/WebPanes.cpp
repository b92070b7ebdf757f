#include "WebPanes.h"

#include <QObject>

#include "KVQNote.h"
#include "PaneFactory.h"
#include "SimpleWebView.h"
#include "WebEngineStartup.h"
#include "WebLog.h"

void registerWebPanes(PaneFactory &factory)
{
    // Web notes: the browser pane. Until a window takes it as its child, the pane goes with its
    // note.
    factory.setMaker(NotePaneKind::Web, [](KVQNote &note) -> NotePane * {
        // Its first tab starts the web engine. Whoever makes a web note asks first and tells the
        // user; this is the last stop before the engine would end the process.
        if (!WebEngineStartup::mayStart()) {
            qCWarning(lcWeb) << "web pane not made: the web engine may not start";
            return nullptr;
        }
        auto *pane = new SimpleWebView(&note);
        QObject::connect(&note, &QObject::destroyed, pane, [pane] {
            if (!pane->parent())
                delete pane;
        });
        return pane;
    });
}
