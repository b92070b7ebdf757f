#include "WebPanes.h"

#include <QObject>

#include "KVQNote.h"
#include "PaneFactory.h"
#include "SimpleWebView.h"

void registerWebPanes(PaneFactory &factory)
{
    // Web notes: the browser pane. Until a window takes it as its child, the pane goes with its
    // note.
    factory.setMaker(NotePaneKind::Web, [](KVQNote &note) -> NotePane * {
        auto *pane = new SimpleWebView(&note);
        QObject::connect(&note, &QObject::destroyed, pane, [pane] {
            if (!pane->parent())
                delete pane;
        });
        return pane;
    });
}
