#pragma once
// The roles the note's own code asks of its side pane, by name: each is null for no pane, or for a
// pane without the role.
#include "NoteBookPane.h"
#include "NotePane.h"
#include "NotePrintPane.h"
#include "NoteTabsPane.h"
#include "NoteVideoPane.h"
#include "NoteWebPane.h"

namespace NotePaneRoles {

inline NoteBookPane *book(NotePane *pane)
{
    return paneRole<NoteBookPane>(pane);
}
inline NoteVideoPane *video(NotePane *pane)
{
    return paneRole<NoteVideoPane>(pane);
}
inline NoteWebPane *web(NotePane *pane)
{
    return paneRole<NoteWebPane>(pane);
}
inline NoteTabsPane *tabs(NotePane *pane)
{
    return paneRole<NoteTabsPane>(pane);
}
inline NotePrintPane *print(NotePane *pane)
{
    return paneRole<NotePrintPane>(pane);
}

} // namespace NotePaneRoles
