// The main menu's commands reach a receiver along the chain the application builds: the front
// note's window, its note, the application delegate, the notice actions, the application object
// and the menu itself.
#include "AppDelegate.h"
#include "AppMain.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MainMenu.h"
#include "MenuRouter.h"
#include "NoteMenuCommands.h"
#include "NoticeActions.h"
#include "ShellTestSupport.h"
#include "Upgrader.h"
#include "UserDefaults.h"

#include "HttpsFetcherFake.h"

#include <QAction>
#include <QMenu>
#include <QMetaMethod>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Commands of panes and windows that this build does not have. Each still reaches nobody, so the
// menu shows it disabled.
const QSet<QString> kNotBuiltYet = {
    // Web pane: tabs, its history and bookmark editors, bookmarks of the shown page, page video.
    QStringLiteral("newTab:"),
    QStringLiteral("closeTab:"),
    QStringLiteral("editHistory:"),
    QStringLiteral("addBookmark:"),
    QStringLiteral("editNoteBookmarks:"),
    QStringLiteral("addClassBookmark:"),
    QStringLiteral("editClassBookmarks:"),
    QStringLiteral("addGlobalBookmark:"),
    // Web pane: the choice to copy text selected in the page into the note.
    QStringLiteral("automaticallyAddSelectedTextToNotes:"),
    // Printing of a note and of a book pane's PDF.
    QStringLiteral("printDocument:"),
    QStringLiteral("printBook:"),
    // The universal copy of a note (needs the universal pane).
    QStringLiteral("createUniversalCopy:"),
};

// Every command of every menu, the kind menus that are out of the bar included, in menu order.
QStringList allCommands(const MainMenu &menu)
{
    QStringList commands;
    QList<QMenu *> pending{menu.rootMenu(),    menu.audioMenu(),   menu.videoMenu(),    menu.bookMenu(),
                           menu.browserMenu(), menu.historyMenu(), menu.bookMarksMenu()};
    QSet<QMenu *> seen;
    while (!pending.isEmpty()) {
        QMenu *current = pending.takeFirst();
        if (seen.contains(current))
            continue;
        seen.insert(current);
        for (QAction *action : current->actions()) {
            if (action->menu())
                pending << action->menu();
            else if (!action->isSeparator() && !action->objectName().isEmpty() &&
                     !commands.contains(action->objectName()))
                commands << action->objectName();
        }
    }
    return commands;
}

// The application object is the one receiver a test cannot make (there is a QApplication
// already): its commands are read from its class.
bool appMainTakes(const QString &command)
{
    const QByteArray name = MenuRouter::slotNameFor(command).toLatin1();
    const QMetaObject &meta = AppMain::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.name() == name &&
            (method.parameterCount() == 0 ||
             (method.parameterCount() == 1 && method.parameterType(0) == qMetaTypeId<QAction *>())))
            return true;
    }
    return false;
}

struct Kind
{
    const char *name;
    KVQNoteRequest request;
};

KVQNoteRequest requestFor(bool KVQNoteRequest::*flag)
{
    KVQNoteRequest request;
    if (flag)
        request.*flag = true;
    return request;
}

class MenuWiringTest : public ::testing::Test
{
protected:
    MenuWiringTest()
        : defaults(dir.filePath("defaults.ini")), upgrader(fetcher, defaults, services),
          notices(defaults, services, upgrader), menu(defaults, nullptr, {}),
          delegate(std::make_unique<AppDelegate>(&defaults)), fileCommands(menu.router(), delegate.get())
    {
        delegate->setDocumentController(&controller);
        // As the application sets them up; the application object itself is read from its class.
        menu.setAppResponders({delegate.get(), &fileCommands, &notices});
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    ShellServices services{[](const QUrl &) { return true; },
                           [](const QString &, const QStringList &) { return 0; }};
    FakeFetcher fetcher;
    Upgrader upgrader;
    NoticeActions notices;
    RecordingController controller;
    MainMenu menu;
    std::unique_ptr<AppDelegate> delegate;
    NoteMenuCommands fileCommands;
};

} // namespace

TEST_F(MenuWiringTest, EveryCommandHasATakerForEveryKindOfNote)
{
    const QStringList commands = allCommands(menu);
    ASSERT_GT(commands.size(), 80);
    const Kind kinds[] = {
        {"audio", requestFor(nullptr)},
        {"text", requestFor(&KVQNoteRequest::textOnly)},
        {"paper book", requestFor(&KVQNoteRequest::offlineBook)},
        {"video", requestFor(&KVQNoteRequest::videoRecording)},
        {"web", requestFor(&KVQNoteRequest::web)},
        {"universal", requestFor(&KVQNoteRequest::universal)},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        KVQNote note(kind.request);
        {
            KVQNoteWindow window(&note);
            menu.setFrontNote(&window, &note);
            QStringList untaken;
            for (const QString &command : commands) {
                const bool taken = menu.router()->targetFor(command) || appMainTakes(command);
                if (!taken && !kNotBuiltYet.contains(command))
                    untaken << command;
                if (taken && kNotBuiltYet.contains(command))
                    ADD_FAILURE() << command.toStdString() << " is taken now: take it off the list";
            }
            EXPECT_EQ(untaken, QStringList());
            menu.setFrontNote(nullptr, nullptr);
        }
    }
}
