#include "UniversalPanes.h"

#include <QObject>

#include "KVQNote.h"
#include "PaneFactory.h"
#include "UniversalTabbedView.h"

void registerUniversalPanes(PaneFactory &factory)
{
    // Universal notes: the pane of mixed tabs. Until a window takes it as its child, the pane goes
    // with its note.
    factory.setMaker(NotePaneKind::Universal, [](KVQNote &note) -> NotePane * {
        auto *pane = new UniversalTabbedView(&note);
        QObject::connect(&note, &QObject::destroyed, pane, [pane] {
            if (!pane->parent())
                delete pane;
        });
        return pane;
    });
}
