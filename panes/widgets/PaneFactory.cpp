#include "PaneFactory.h"

#include "FakePDFView.h"
#include "KVQNote.h"
#include "PanesLog.h"
#include "SimplePDFView.h"

PaneFactory::PaneFactory()
{
    // Book notes: the PDF pane. Until a window takes it as its child, the pane goes with its note.
    setMaker(NotePaneKind::Book, [](KVQNote &note) -> NotePane * {
        auto *pane = new SimplePDFView(&note);
        QObject::connect(&note, &QObject::destroyed, pane, [pane] {
            if (!pane->parent())
                delete pane;
        });
        return pane;
    });
    // Paper books: the page counter.
    setMaker(NotePaneKind::PageCounter, [](KVQNote &note) { return FakePDFView::makeForNote(note); });
}

void PaneFactory::setMaker(NotePaneKind kind, Maker maker)
{
    if (maker)
        m_makers[kind] = std::move(maker);
    else
        m_makers.erase(kind);
}

NotePane *PaneFactory::makePane(KVQNote &note, NotePaneKind kind)
{
    const auto it = m_makers.find(kind);
    if (it == m_makers.end()) {
        qCDebug(lcPanes) << "no maker for pane kind" << int(kind);
        return nullptr;
    }
    NotePane *pane = it->second(note);
    if (!pane)
        qCWarning(lcPanes) << "pane of kind" << int(kind) << "could not be made";
    return pane;
}
