#include "UniversalPanes.h"

#include <QObject>

#include "KVQNote.h"
#include "PaneFactory.h"
#include "UniversalLog.h"
#include "UniversalTabbedView.h"
#include "WebEngineStartup.h"

void registerUniversalPanes(PaneFactory &factory)
{
    // Universal notes: the pane of mixed tabs. Until a window takes it as its child, the pane goes
    // with its note.
    factory.setMaker(NotePaneKind::Universal, [](KVQNote &note) -> NotePane * {
        // The pane is a browser pane whose first tab starts the web engine. Whoever makes a
        // universal note asks first and tells the user; this is the last stop before the engine
        // would end the process.
        if (!WebEngineStartup::mayStart()) {
            qCWarning(lcUniversal) << "universal pane not made: the web engine may not start";
            return nullptr;
        }
        auto *pane = new UniversalTabbedView(&note);
        QObject::connect(&note, &QObject::destroyed, pane, [pane] {
            if (!pane->parent())
                delete pane;
        });
        return pane;
    });
}
