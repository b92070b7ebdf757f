// The main menu's commands reach a receiver along the chain the application builds: the front
// note's window, its note, the application delegate, the notice actions, the application object
// and the menu itself.
#include "AppDelegate.h"
#include "AppMain.h"
#include "ClassList.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "MainMenu.h"
#include "MenuRouter.h"
#include "NoteArrangement.h"
#include "NoteCommands.h"
#include "NoteKindFlags.h"
#include "NoteMenuCommands.h"
#include "NotePage.h"
#include "NoteSubjectSaving.h"
#include "NoteToolPopover.h"
#include "NoteWindowCommands.h"
#include "NoticeActions.h"
#include "SaveToClassWindowController.h"
#include "ShellTestSupport.h"
#include "SpellCheckedTextView.h"
#include "UISegmentedControl.h"
#include "Upgrader.h"
#include "UserDefaults.h"

#include "HttpsFetcherFake.h"

#include <QAction>
#include <QMenu>
#include <QMetaMethod>
#include <QSet>
#include <QTest>
#include <QTextCursor>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

// Commands of panes and windows that this build does not have. Each still reaches nobody, so the
// menu shows it disabled.
const QSet<QString> kNotBuiltYet = {};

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

// Answers the close question with `answer` and counts the questions.
class AnsweringPanels : public DocumentPanels
{
public:
    CloseAnswer answer = CloseAnswer::Cancel;
    int asked = 0;
    CloseAnswer askSaveChanges(Document &) override
    {
        ++asked;
        return answer;
    }
    QUrl askSaveLocation(Document &, const QString &, const QString &) override { return {}; }
    void showAlert(const QString &, const QString &) override {}
};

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
          delegate(std::make_unique<AppDelegate>(&defaults)), fileCommands(menu.router(), delegate.get()),
          windowCommands(menu.router())
    {
        delegate->setDocumentController(&controller);
        // As the application sets them up; the application object itself is read from its class.
        menu.setAppResponders({&windowCommands, delegate.get(), &fileCommands, &notices});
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
    NoteWindowCommands windowCommands;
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

namespace {

// The item of a command, and for the value menus the one with that title.
QAction *itemFor(const MainMenu &menu, const QString &command, const QString &title = {})
{
    QList<QMenu *> pending{menu.rootMenu(), menu.audioMenu(), menu.videoMenu(), menu.bookMenu()};
    while (!pending.isEmpty()) {
        QMenu *current = pending.takeFirst();
        for (QAction *action : current->actions()) {
            if (action->menu())
                pending << action->menu();
            else if (action->objectName() == command && (title.isEmpty() || action->text() == title))
                return action;
        }
    }
    return nullptr;
}

} // namespace

// The commands run what they name, on the note in front, through the router as a menu click does.
TEST_F(MenuWiringTest, CommandsRunTheirOperationOnTheFrontNote)
{
    KVQNote note;
    auto window = std::make_unique<KVQNoteWindow>(&note);
    window->setAlertHandler([](const QString &) {});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    menu.setFrontNote(window.get(), &note);
    auto send = [this](const char *command, const QString &title = {}) {
        QAction *item = itemFor(menu, QLatin1String(command), title);
        if (!item)
            return false;
        return menu.router()->trigger(item);
    };

    // Edit menu: Complete Word on the note text, then undo and redo through the note.
    SpellCheckedTextView *text = window->page()->text();
    text->setAlertHandler([](const QString &) {});
    QTextCursor c = text->textCursor();
    c.setPosition(0);
    text->setTextCursor(c);
    text->minsertText(QStringLiteral("government gov"));
    ASSERT_TRUE(send("completeWord:"));
    EXPECT_TRUE(note.plainText().startsWith("government government\n"));
    ASSERT_TRUE(send("undo:"));
    EXPECT_TRUE(note.plainText().startsWith("government gov\n"));
    ASSERT_TRUE(send("redo:"));
    EXPECT_TRUE(note.plainText().startsWith("government government\n"));

    // Note and audio menus: the kind's toggles.
    const bool clock = note.kind().showSystemTime();
    ASSERT_TRUE(send("showSystemTime:"));
    EXPECT_NE(note.kind().showSystemTime(), clock);
    const bool hidden = note.kind().hideAudioControls();
    ASSERT_TRUE(send("hideVolume:"));
    EXPECT_NE(note.kind().hideAudioControls(), hidden);
    ASSERT_TRUE(send("setPlaybackSpeed:", QStringLiteral("150")));
    EXPECT_FLOAT_EQ(note.commands().menuState().playbackSpeed, 1.5f);

    // Wrap to Page: the printed width once, and it stays when the flag goes off.
    ASSERT_TRUE(send("wrapToPage:"));
    EXPECT_TRUE(window->arrangement()->wrapToPage());
    EXPECT_EQ(window->width(), 783);
    ASSERT_TRUE(send("wrapToPage:"));
    EXPECT_FALSE(window->arrangement()->wrapToPage());
    EXPECT_EQ(window->width(), 783);

    // A note never saved has nothing to revert to: the item is disabled and does nothing.
    EXPECT_FALSE(send("revertDocumentToSaved:"));
    EXPECT_FALSE(itemFor(menu, "revertDocumentToSaved:")->isEnabled());

    // Move to Subject opens the subject sheet in its moving form.
    ClassList subjects(dir.filePath("Documents"), &defaults);
    NoteSubjectSaving::forNote(&note, &subjects);
    ASSERT_TRUE(send("moveToSubject:"));
    ASSERT_NE(NoteSubjectSaving::forNote(&note)->saveToClass(), nullptr);
    EXPECT_TRUE(NoteSubjectSaving::forNote(&note)->saveToClass()->moving());

    // Close asks the edited untitled note's question: Cancel keeps window and note, Don't Save
    // closes both.
    AnsweringPanels panels;
    controller.setPanels(&panels);
    QPointer<KVQNoteWindow> closing = window.release();
    panels.answer = DocumentPanels::CloseAnswer::Cancel;
    ASSERT_TRUE(send("performClose:"));
    EXPECT_TRUE(QTest::qWaitFor([&panels] { return panels.asked == 1; }, 60000));
    ASSERT_FALSE(closing.isNull());
    EXPECT_TRUE(closing->isVisible());
    EXPECT_FALSE(note.isClosed());
    panels.answer = DocumentPanels::CloseAnswer::DontSave;
    ASSERT_TRUE(send("performClose:"));
    EXPECT_TRUE(QTest::qWaitFor([&closing] { return closing.isNull(); }, 60000));
    EXPECT_EQ(panels.asked, 2);
    EXPECT_TRUE(note.isClosed());
    controller.setPanels(nullptr);
    menu.setFrontNote(nullptr, nullptr);
    EXPECT_FALSE(send("moveToSubject:")); // nothing in front
}

// The Note menu's modes and paper reach the front window's note and page, and the paper items
// carry the page's paper as their check mark.
TEST_F(MenuWiringTest, NoteMenuReachesTheWindowsPartsAndChecksThePaper)
{
    KVQNote note;
    auto window = std::make_unique<KVQNoteWindow>(&note);
    window->setAlertHandler([](const QString &) {});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    menu.setFrontNote(window.get(), &note);
    auto send = [this](const char *command) {
        return menu.router()->trigger(itemFor(menu, QLatin1String(command)));
    };

    ASSERT_TRUE(send("drawingMode:"));
    EXPECT_EQ(note.currentMode(), NoteMode::Drawing);
    EXPECT_TRUE(window->toolPopover()->popover()->isVisible());
    ASSERT_TRUE(send("textMode:"));
    EXPECT_EQ(note.currentMode(), NoteMode::Text);

    ASSERT_TRUE(send("setBackgroundGraph:"));
    EXPECT_EQ(window->paperType()->selectedSegment(), 3);
    QAction *graph = itemFor(menu, QStringLiteral("setBackgroundGraph:"));
    QAction *lined = itemFor(menu, QStringLiteral("setBackgroundLined:"));
    EXPECT_TRUE(menu.router()->validate(graph));
    EXPECT_TRUE(graph->isChecked());
    EXPECT_TRUE(menu.router()->validate(lined));
    EXPECT_FALSE(lined->isChecked());
    menu.setFrontNote(nullptr, nullptr);
}

TEST_F(MenuWiringTest, OpenRoutesTheChosenFileAndACancelOpensNothing)
{
    QString chosen;
    fileCommands.setFileChooser([&chosen] { return chosen; });
    QAction *open = itemFor(menu, QStringLiteral("openDocument:"));
    ASSERT_TRUE(open);
    ASSERT_TRUE(menu.router()->trigger(open));
    EXPECT_TRUE(controller.made.isEmpty());

    chosen = dir.filePath("Lecture.tonequill");
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    AlertCollector alerts;
    ASSERT_TRUE(menu.router()->trigger(open));
    ASSERT_EQ(controller.made.size(), 1);
    EXPECT_EQ(controller.made.first().url.toLocalFile(), chosen);
}
