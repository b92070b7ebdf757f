#include "PaneFactory.h"

#include "FakePDFView.h"
#include "PanesLog.h"

PaneFactory::PaneFactory()
{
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
