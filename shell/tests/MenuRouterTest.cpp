/*
 * Checks how a menu command finds the object that carries it out. A command is the object name of
 * its action, such as "saveDocument:", and the router offers it to the front window, then the
 * note, then the application's responders. A receiver takes it by having a slot of that name or by
 * claiming it through MenuCommandTable, and its validation decides whether a trigger runs. The
 * fakes record what reached them; the last test drives the same path through a real MainMenu.
 */
#include "MenuRouter.h"

#include "MainMenu.h"
#include "MenuCommandTable.h"
#include "UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A note window that takes some commands and validates them like a note does.
class FakeWindow : public QObject
{
    Q_OBJECT
public:
    QStringList received;
    bool recording = false;
    double seekOffset = 2;
public slots:
    // The slots here differ in their parameters on purpose: one takes the action, the next takes
    // nothing, and the fakes below take a QObject. The router has to serve each form.
    void ffwdPressed(QAction *) { received << "ffwdPressed"; }
    void saveDocument() { received << "saveDocument(window)"; }
    void setSeekOffset(QAction *) { received << "setSeekOffset"; }
    // Found by name, like the commands. Only two commands get special treatment; the rest,
    // saveDocument: among them, are enabled.
    bool validateMenuItem(QAction *item)
    {
        if (item->objectName() == "ffwdPressed:")
            return !recording;
        if (item->objectName() == "setSeekOffset:") {
            // The value sits in the item's title: "2" equals the offset 2 and is checked, "0" is
            // not.
            item->setChecked(item->text().toDouble() == seekOffset);
            return true;
        }
        return true;
    }
};

class FakeNote : public QObject
{
    Q_OBJECT
public:
    QStringList received;
public slots:
    // The same command as in the window, with another text, so a test can see which of the two got
    // it.
    void saveDocument() { received << "saveDocument(note)"; }
    // Records the sender's name to show that the action itself is passed along. That is why the
    // expected text repeats "printDocument:".
    void printDocument(QObject *sender) { received << "printDocument:" + sender->objectName(); }
};

class FakeDelegate : public QObject
{
    Q_OBJECT
public:
    QStringList received;
public slots:
    void newDocument(QObject *) { received << "newDocument"; }
};

// Takes the commands of its table while it is open; every other command by its methods.
class FakeTable : public QObject, public MenuCommandTable
{
    Q_OBJECT
public:
    bool open = true;
    bool enabled = true;
    QStringList received;
    // Claims a single command, and only while open, so that the lookup can be switched off without
    // removing the receiver.
    bool takesCommand(const QString &command) const override { return open && command == "playMenuItem:"; }
    bool validateCommand(QAction *item) override
    {
        // Set even when the answer is no, so the check mark proves that this validation ran.
        item->setChecked(true);
        return enabled;
    }
    bool runCommand(QAction *item) override
    {
        received << item->objectName();
        return true;
    }
public slots:
    void zoomIn() { received << "zoomIn(method)"; }
};

// The parent owns the action and frees it. It has to be checkable, since isChecked() stays false
// on an action that is not.
QAction *commandAction(const QString &command, QObject *parent)
{
    auto *action = new QAction(command, parent);
    action->setObjectName(command);
    action->setCheckable(true);
    return action;
}

} // namespace

TEST(MenuRouterTest, CommandsGoToTheFirstReceiverThatTakesThem)
{
    FakeWindow window;
    FakeNote note;
    FakeDelegate delegate;
    MenuRouter router;
    router.setAppResponders({&delegate});
    QObject owner;

    // Both have saveDocument, so the window gets it; printDocument exists only in the note, and
    // newDocument only in the delegate.
    router.setFrontResponders(&window, &note);
    EXPECT_TRUE(router.trigger(commandAction("saveDocument:", &owner)));
    EXPECT_TRUE(router.trigger(commandAction("printDocument:", &owner)));
    EXPECT_TRUE(router.trigger(commandAction("newDocument:", &owner)));
    EXPECT_EQ(window.received, QStringList{"saveDocument(window)"});
    EXPECT_EQ(note.received, QStringList{"printDocument:printDocument:"});
    EXPECT_EQ(delegate.received, QStringList{"newDocument"});

    // Nobody takes it: disabled, and triggering does nothing.
    QAction *unknown = commandAction("noSuchCommand:", &owner);
    EXPECT_FALSE(router.validate(unknown));
    EXPECT_FALSE(unknown->isEnabled());
    EXPECT_FALSE(router.trigger(unknown));

    // A closed window leaves the chain by itself; its commands then reach the note.
    auto *closing = new FakeWindow;
    router.setFrontResponders(closing, &note);
    delete closing;
    EXPECT_TRUE(router.trigger(commandAction("saveDocument:", &owner)));
    EXPECT_EQ(note.received.last(), "saveDocument(note)");
    // Only the deleted window had this command, so the search ends without a target.
    EXPECT_EQ(router.targetFor("ffwdPressed:"), nullptr);
}

TEST(MenuRouterTest, TheReceiverValidatesAndSetsCheckMarks)
{
    FakeWindow window;
    MenuRouter router;
    // No note is set; an empty place in the chain is passed over.
    router.setFrontResponders(&window, nullptr);
    QObject owner;

    QAction *ffwd = commandAction("ffwdPressed:", &owner);
    window.recording = true;
    EXPECT_FALSE(router.validate(ffwd));
    EXPECT_FALSE(router.trigger(ffwd)); // a shortcut of a disabled command does nothing
    EXPECT_TRUE(window.received.isEmpty());
    window.recording = false;
    EXPECT_TRUE(router.trigger(ffwd));
    EXPECT_EQ(window.received, QStringList{"ffwdPressed"});

    QAction *two = commandAction("setSeekOffset:", &owner);
    two->setText("2");
    QAction *zero = commandAction("setSeekOffset:", &owner);
    zero->setText("0");
    // The return value is of no interest here; the call is made for the check mark it sets.
    router.validate(two);
    router.validate(zero);
    EXPECT_TRUE(two->isChecked());
    EXPECT_FALSE(zero->isChecked());
}

TEST(MenuRouterTest, ATableReceiverAnswersItsOwnCommands)
{
    FakeNote note;
    FakeTable table;
    MenuRouter router;
    router.setFrontResponders(nullptr, &note);
    router.setAppResponders({&table});
    QObject owner;

    QAction *play = commandAction("playMenuItem:", &owner);
    // The table object has no slot playMenuItem, so it can only be found through takesCommand().
    EXPECT_EQ(router.targetFor("playMenuItem:"), &table);
    table.enabled = false;
    EXPECT_FALSE(router.trigger(play)); // its own validation decides
    EXPECT_TRUE(play->isChecked());
    table.enabled = true;
    EXPECT_TRUE(router.trigger(play));
    EXPECT_TRUE(router.trigger(commandAction("zoomIn:", &owner))); // not in the table: by its methods
    EXPECT_EQ(table.received, (QStringList{"playMenuItem:", "zoomIn(method)"}));

    table.open = false; // e.g. no note window in front: nobody takes it
    EXPECT_EQ(router.targetFor("playMenuItem:"), nullptr);
    EXPECT_FALSE(router.validate(play));
}

TEST(MenuRouterTest, MenusValidateAsTheyOpenAndRouteToTheFrontNote)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.ini"));
    MainMenu menu(defaults, nullptr, {});
    menu.audioBecameMain();
    QAction *ffwd = menu.actionForCommand("ffwdPressed:");
    QAction *save = menu.actionForCommand("saveDocument:");
    ASSERT_TRUE(ffwd && save);

    // No note in front: the note's commands are disabled, the menus' own are not.
    emit menu.audioMenu()->aboutToShow();
    EXPECT_FALSE(ffwd->isEnabled());
    // Commands the menu answers itself, so they stay enabled with nothing in front.
    const QStringList own{"editBookmarks:", "clearGlobalHistory:"};
    for (const QString &command : own) {
        SCOPED_TRACE(command.toStdString());
        QAction *action = menu.actionForCommand(command);
        ASSERT_TRUE(action);
        EXPECT_TRUE(menu.router()->validate(action));
    }
    // Opening the menu disabled the command, and Qt ignores the shortcut of a disabled action.
    // Closing the menu enables it again, and the router validates anew when it is triggered.
    emit menu.audioMenu()->aboutToHide();
    EXPECT_TRUE(ffwd->isEnabled()); // the shortcut reaches the router again

    FakeWindow window;
    menu.setFrontNote(&window, nullptr);
    window.recording = true;
    emit menu.audioMenu()->aboutToShow();
    EXPECT_FALSE(ffwd->isEnabled());
    // Has to come before the triggers below: QAction::trigger() does nothing on a disabled action,
    // so the command would not reach the router.
    emit menu.audioMenu()->aboutToHide();
    window.recording = false;
    ffwd->trigger();
    save->trigger();
    EXPECT_EQ(window.received, (QStringList{"ffwdPressed", "saveDocument(window)"}));
}

#include "MenuRouterTest.moc"
