#pragma once
#include <QObject>
#include <QPointer>

#include "MenuCommandTable.h"

class KVQNoteWindow;
class MenuRouter;

// The menu commands of the front note window, each bound to the part of the window that answers
// it: the note, its page, the find row, the audio bars, the top bar, the arrangement or the window
// itself. They are validated by the note's rules with what only the window knows
// (KVQNoteWindow::menuState). The front window is read from the router's chain at the time of
// the command; without one the table takes nothing. An application responder placed before the
// others; main thread.
class NoteWindowCommands : public QObject, public MenuCommandTable
{
    Q_OBJECT
public:
    // router is not owned.
    explicit NoteWindowCommands(MenuRouter *router, QObject *parent = nullptr);

    // The note window at the front of the chain; null when none (the subject list is in front).
    KVQNoteWindow *frontWindow() const;

    // MenuCommandTable
    bool takesCommand(const QString &command) const override;
    bool validateCommand(QAction *item) override;
    bool runCommand(QAction *item) override;

private:
    QPointer<MenuRouter> m_router;
};
