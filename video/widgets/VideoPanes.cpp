#include "VideoPanes.h"

#include <QObject>

#include "KVQNote.h"
#include "PaneFactory.h"
#include "SimpleVideoView.h"

void registerVideoPanes(PaneFactory &factory)
{
    // Until a window takes it as its child, the pane goes with its note.
    factory.setMaker(NotePaneKind::Video, [](KVQNote &note) -> NotePane * {
        auto *pane = new SimpleVideoView(&note);
        QObject::connect(&note, &QObject::destroyed, pane, [pane] {
            if (!pane->parent())
                delete pane;
        });
        return pane;
    });
}
