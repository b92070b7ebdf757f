// The application on a Wayland desktop of its own (a compositor started here), on Qt's Wayland
// platform rather than through the X11 compatibility server.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "BlurbDialog.h"
#include "ClassListWindow.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "TimelineView.h"
#include "WaylandSession.h"

#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Runs one test of this suite in a process of its own on the session's Wayland platform. The
// platform is named without a fallback, so a child that could not use it does not start at all.
struct ChildRun
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

ChildRun runOnWayland(const WaylandSession &session, const QString &test)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QString::fromLatin1(AppTest::RootVariable));
    for (const QString &entry : session.clientEnvironment()) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(eq), entry.mid(eq + 1));
    }
    environment.insert(QStringLiteral("TQ_ACCEPTANCE_CHILD"), QStringLiteral("1"));
    // The child makes its private folders under this one; its sockets' paths must stay short.
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test,
                                                          QStringLiteral("--gtest_also_run_disabled_tests")});
    ChildRun run;
    run.finished = child.waitForStarted(20000) &&
                   QTest::qWaitFor([&child] { return child.state() == QProcess::NotRunning; }, 240000);
    if (!run.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromLocal8Bit(child.readAll());
    return run;
}

// The compositor's answer to one command over its socket (SWAYSOCK); empty when it failed.
QByteArray compositor(const QStringList &arguments)
{
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), arguments);
    if (!swaymsg.waitForFinished(10000) || swaymsg.exitStatus() != QProcess::NormalExit ||
        swaymsg.exitCode() != 0) {
        qWarning() << "the compositor refused" << arguments << swaymsg.readAllStandardOutput()
                   << swaymsg.readAllStandardError();
        return {};
    }
    return swaymsg.readAllStandardOutput();
}

// This process's windows that the compositor shows, each by the place of its contents on the
// output. A pop-up is part of its parent there, not a window of its own.
QList<QRect> ownWindowsOnOutput()
{
    const QJsonDocument tree =
        QJsonDocument::fromJson(compositor({QStringLiteral("-t"), QStringLiteral("get_tree")}));
    QList<QRect> found;
    std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
        if (node.value(QLatin1String("pid")).toInteger() == QCoreApplication::applicationPid() &&
            node.value(QLatin1String("visible")).toBool()) {
            const QJsonObject frame = node.value(QLatin1String("rect")).toObject();
            const QJsonObject content = node.value(QLatin1String("window_rect")).toObject();
            found << QRect(
                frame.value(QLatin1String("x")).toInt() + content.value(QLatin1String("x")).toInt(),
                frame.value(QLatin1String("y")).toInt() + content.value(QLatin1String("y")).toInt(),
                content.value(QLatin1String("width")).toInt(),
                content.value(QLatin1String("height")).toInt());
        }
        for (const char *key : {"nodes", "floating_nodes"})
            for (const QJsonValue &child : node.value(QLatin1String(key)).toArray())
                walk(child.toObject());
    };
    walk(tree.object());
    return found;
}

// Titles of this process's windows that the compositor marks urgent (asking for the user's eye).
QStringList ownUrgentWindows()
{
    const QJsonDocument tree =
        QJsonDocument::fromJson(compositor({QStringLiteral("-t"), QStringLiteral("get_tree")}));
    QStringList found;
    std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
        if (node.value(QLatin1String("pid")).toInteger() == QCoreApplication::applicationPid() &&
            node.value(QLatin1String("urgent")).toBool())
            found << node.value(QLatin1String("name")).toString();
        for (const char *key : {"nodes", "floating_nodes"})
            for (const QJsonValue &child : node.value(QLatin1String(key)).toArray())
                walk(child.toObject());
    };
    walk(tree.object());
    return found;
}

// The seat's pointer, driven through the compositor as a user's hand would drive it: it goes to
// `at` on the output, or presses and lets go of its left button where it is.
bool pointerTo(QPoint at)
{
    return !compositor({QStringLiteral("seat"), QStringLiteral("seat0"), QStringLiteral("cursor"),
                        QStringLiteral("set"), QString::number(at.x()), QString::number(at.y())})
                .isEmpty();
}
bool pointerClick()
{
    for (const QString &step : {QStringLiteral("press"), QStringLiteral("release")})
        if (compositor({QStringLiteral("seat"), QStringLiteral("seat0"), QStringLiteral("cursor"), step,
                        QStringLiteral("button1")})
                .isEmpty())
            return false;
    return true;
}

// Notes the window and the place in it (the surface's own coordinates) of each press that reaches
// the application, so a click at a known point of the output shows where a window lies there.
class PressProbe : public QObject
{
public:
    PressProbe() { qApp->installEventFilter(this); }
    ~PressProbe() override { qApp->removeEventFilter(this); }

    int hovers = 0; // pointer arrivals and moves in `hovered`, the last at `hoveredAt`
    QPointer<QWindow> hovered;
    QPoint hoveredAt;
    int presses = 0;
    QPointer<QWindow> window;
    QPoint at;

    // Clicks at `onOutput` and answers where the surface that took the press has its top-left
    // corner on the output; nullopt when no press came. Before the click the pointer is seen to
    // reach `expected` (for a while), at `expectedAt` in it when given: the compositor routes it
    // only by what it has finished showing, which may still be an earlier layout.
    std::optional<QPoint> originOfWindowAt(QPoint onOutput, QWindow *expected,
                                           std::optional<QPoint> expectedAt = std::nullopt)
    {
        hovered = expected;
        // The compositor picks the surface under the pointer when the pointer moves; a surface that
        // grows under a still pointer is not entered. So the pointer moves again until it is seen
        // where it should be (a busy machine can take seconds to show a new layout).
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int hoversBefore = hovers;
            if (!pointerTo(onOutput + QPoint(1, 1)) || !pointerTo(onOutput))
                return std::nullopt;
            if (QTest::qWaitFor(
                    [&] { return hovers > hoversBefore && (!expectedAt || hoveredAt == *expectedAt); }, 1000))
                break;
        }
        const int before = presses;
        if (!pointerClick() || !QTest::qWaitFor([&] { return presses > before; }, 10000))
            return std::nullopt;
        return onOutput - at;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWindowType())
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::Enter && watched == hovered) {
            hoveredAt = static_cast<QEnterEvent *>(event)->position().toPoint();
            ++hovers;
        }
        if (event->type() == QEvent::MouseMove && watched == hovered) {
            hoveredAt = static_cast<QMouseEvent *>(event)->position().toPoint();
            ++hovers;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            window = static_cast<QWindow *>(watched);
            at = static_cast<QMouseEvent *>(event)->position().toPoint();
            ++presses;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Where an item popover goes beside its anchor (both on the output): on the anchor's right where it
// fits, else on its left, level with the anchor's middle, always inside the output.
QPoint besideAnchor(const QRect &anchor, const QSize &size, const QRect &output)
{
    QPoint at(anchor.right() + 1, anchor.center().y() - size.height() / 2);
    if (at.x() + size.width() > output.right())
        at.setX(anchor.left() - size.width());
    at.setX(std::clamp(at.x(), output.left(), std::max(output.left(), output.right() - size.width())));
    at.setY(std::clamp(at.y(), output.top(), std::max(output.top(), output.bottom() - size.height())));
    return at;
}

} // namespace

TEST(AppWaylandTest, MainRoadRunsOnTheWaylandPlatform)
{
    WaylandSession session;
    if (!session.start())
        GTEST_SKIP() << "no Wayland session on this machine: " << session.error().toStdString();

    const ChildRun run =
        runOnWayland(session, QStringLiteral("MainRoadTest.FirstNoteRecordedSavedReopenedAndRestored"));
    EXPECT_TRUE(run.finished) << "the main road did not end on Wayland";
    EXPECT_EQ(run.exitCode, 0) << run.output.right(6000).toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test")))
        << run.output.right(3000).toStdString();
}

// The subject pane and an item popover, opened by clicks of the compositor's pointer as a user
// opens them: each is a pop-up of the window it opens from, which the compositor shows at the place
// beside its anchor that the application chose, and keys typed reach its fields.
TEST(AppWaylandTest, SubjectPaneAndItemPopoverArePopUpsBesideTheirAnchors)
{
    WaylandSession session(QSize(1280, 800), WaylandSession::Seat::PointerAndKeyboard);
    if (!session.start())
        GTEST_SKIP() << "no Wayland session with a pointer on this machine: "
                     << session.error().toStdString();

    const ChildRun run =
        runOnWayland(session, QStringLiteral("AppWaylandTest.DISABLED_PopUpsOfTheSubjectList"));
    EXPECT_TRUE(run.finished) << "the pop-ups' run did not end on Wayland";
    EXPECT_EQ(run.exitCode, 0) << run.output.right(6000).toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test")))
        << run.output.right(3000).toStdString();
}

// Notes opened one after another from the note picker: each new window comes to the front, and
// none of the program's windows is left asking for attention.
TEST(AppWaylandTest, NewWindowsMarkNoneOfTheOthersUrgent)
{
    WaylandSession session(QSize(1280, 800), WaylandSession::Seat::PointerAndKeyboard);
    if (!session.start())
        GTEST_SKIP() << "no Wayland session with a pointer on this machine: "
                     << session.error().toStdString();

    const ChildRun run = runOnWayland(session, QStringLiteral("AppWaylandTest.DISABLED_NewNoteWindows"));
    EXPECT_TRUE(run.finished) << "the new windows' run did not end on Wayland";
    EXPECT_EQ(run.exitCode, 0) << run.output.right(6000).toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test")))
        << run.output.right(3000).toStdString();
}

// Run by the test above in the Wayland session.
TEST(AppWaylandTest, DISABLED_NewNoteWindows)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        GTEST_SKIP() << "runs on Qt's Wayland platform only";
    using acceptance::subjectListWindow;
    using acceptance::waitFor;

    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; })) << "no subject list";
    QWidget *list = subjectListWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    // The user acts once the compositor has given the list its place and size.
    QList<QRect> windows;
    ASSERT_TRUE(waitFor(
        [&] {
            return (windows = ownWindowsOnOutput()).size() == 1 && windows.first().size() == list->size();
        },
        60000));
    const QPoint listAt = windows.first().topLeft();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // The first from the subject pane's New Note (the pane opened by a click on the subject's
        // row), the others from the File menu's.
        KVQNote *note = nullptr;
        if (n == 1) {
            ClassTableView *table = ClassListWindow::theClassListWindow().classTable();
            ASSERT_GE(table->rowCount(), 1);
            const QPoint rowCenter =
                table->viewport()->mapTo(list, table->visualItemRect(table->item(0, 0)).center());
            PressProbe probe;
            ASSERT_TRUE(probe.originOfWindowAt(listAt + rowCenter, list->windowHandle(), rowCenter))
                << "the row took no press";
            ASSERT_TRUE(waitFor([] {
                return AppTest::subjectList().popover() && AppTest::subjectList().popover()->isVisible();
            })) << "no subject pane";
            note = AppTest::newNoteFromSubjectPane(QStringLiteral("Record Audio"));
        } else {
            note = AppTest::newNoteFromPicker(list);
        }
        ASSERT_TRUE(note) << "no new note";
        // The picker closes and the note's window is the one the compositor shows in front.
        ASSERT_TRUE(waitFor([&] { return ownWindowsOnOutput().size() == n + 1; }, 60000))
            << ownWindowsOnOutput().size() << " windows shown";
        ASSERT_TRUE(waitFor(
            [&] { return QGuiApplication::focusWindow() == AppTest::windowOf(note)->windowHandle(); }, 60000))
            << "the new note's window has not the keyboard";
        (void)QTest::qWaitFor([] { return !ownUrgentWindows().isEmpty(); }, 1500); // a mark may come late
        EXPECT_EQ(ownUrgentWindows(), QStringList());
    }
}

// Run by the test above in the Wayland session; on another platform there is nothing to see.
TEST(AppWaylandTest, DISABLED_PopUpsOfTheSubjectList)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        GTEST_SKIP() << "runs on Qt's Wayland platform only";
    using acceptance::findButton;
    using acceptance::subjectListWindow;
    using acceptance::waitFor;

    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; })) << "no subject list";
    QWidget *list = subjectListWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    // The compositor lays the list out (a tiling desktop fills the output with it); the user acts
    // once the window has taken that size.
    QList<QRect> windows;
    ASSERT_TRUE(waitFor(
        [&] {
            return (windows = ownWindowsOnOutput()).size() == 1 && windows.first().size() == list->size();
        },
        60000))
        << "the compositor lists " << windows.size() << " windows of the application";
    const QPoint listAt = windows.first().topLeft();
    const QRect output = list->screen()->availableGeometry();
    PressProbe probe;

    // A click on the first subject's row opens its pane.
    ClassListWindow &lists = ClassListWindow::theClassListWindow();
    ClassTableView *table = lists.classTable();
    ASSERT_GE(table->rowCount(), 1);
    const QRect row = table->visualItemRect(table->item(0, 0));
    const QPoint rowCenter = table->viewport()->mapTo(list, row.center());
    ASSERT_TRUE(probe.originOfWindowAt(listAt + rowCenter, list->windowHandle(), rowCenter))
        << "the row took no press";
    ASSERT_TRUE(waitFor([&] { return lists.popover() && lists.popover()->isVisible(); }))
        << "no subject pane";
    QWidget *pane = lists.popover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane)) << "the compositor did not show the pane";
    EXPECT_EQ(pane->windowType(), Qt::Popup);
    EXPECT_EQ(pane->windowHandle()->transientParent(), list->windowHandle());
    windows = ownWindowsOnOutput();
    EXPECT_EQ(windows.size(), 1) << "the pane is a window of its own, not a pop-up of the list's";

    // It lies where the list's rule puts it beside the row for the place the compositor gave the
    // list on the output: a click at its search field's place there lands in the field.
    const QRect rowOnOutput(listAt + table->viewport()->mapTo(list, QPoint(0, row.top())),
                            QSize(table->viewport()->width(), row.height()));
    QMenuBar *menuBar = lists.menuBar();
    const QRect menuOnOutput(listAt + menuBar->mapTo(list, QPoint(0, 0)), menuBar->size());
    const QPoint paneAt = ClassListWindow::popoverFrame(rowOnOutput, listAt.x(), menuOnOutput.bottom() + 1,
                                                        pane->size(), output)
                              .topLeft();
    QLineEdit *search = lists.proj()->documentSearch();
    const std::optional<QPoint> shownAt =
        probe.originOfWindowAt(paneAt + search->mapTo(pane, search->rect().center()), pane->windowHandle());
    ASSERT_TRUE(shownAt) << "nothing took the press at the search field's place";
    EXPECT_EQ(probe.window, pane->windowHandle()) << "the press landed in another window";
    EXPECT_EQ(*shownAt, paneAt) << "pane shown at " << shownAt->x() << "," << shownAt->y() << " instead of "
                                << paneAt.x() << "," << paneAt.y();
    ASSERT_TRUE(pane->isVisible()) << "the click closed the pane";
    EXPECT_TRUE(search->hasFocus());
    // The list fills the output: the pane lies over it, clear of the row it came from and of its
    // menu bar.
    const QRect paneOnOutput(*shownAt, pane->size());
    EXPECT_TRUE(output.contains(paneOnOutput));
    EXPECT_FALSE(paneOnOutput.intersects(rowOnOutput)) << "the pane covers its row";
    EXPECT_FALSE(paneOnOutput.intersects(menuOnOutput)) << "the pane covers the menu bar";

    // Keys go to the window that holds the compositor's keyboard focus; they reach the pane's field.
    QWindow *keyed = QGuiApplication::focusWindow();
    ASSERT_TRUE(keyed == pane->windowHandle() || keyed == list->windowHandle())
        << "the keyboard is with " << (keyed ? keyed->objectName().toStdString() : std::string("no window"));
    for (const char key : QByteArray("cells"))
        QTest::keyClick(keyed, key);
    EXPECT_EQ(search->text(), QStringLiteral("cells"));

    // New Memo opens the memo popover beside the button: a pop-up of the pane.
    QWidget *newMemo = findButton(pane, QStringLiteral("New Memo"));
    ASSERT_TRUE(newMemo);
    const QRect anchor(*shownAt + newMemo->mapTo(pane, QPoint(0, 0)), newMemo->size());
    ASSERT_TRUE(probe.originOfWindowAt(anchor.center(), pane->windowHandle()));
    TimelineView *timeline = lists.proj()->tlv();
    ASSERT_TRUE(waitFor([&] { return timeline->blurbDialog() && timeline->blurbDialog()->isShown(); }))
        << "no memo popover";
    BlurbDialog *memo = timeline->blurbDialog();
    QWidget *popover = memo->popover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover)) << "the compositor did not show the memo popover";
    EXPECT_EQ(popover->windowType(), Qt::Popup);
    EXPECT_EQ(popover->windowHandle()->transientParent(), pane->windowHandle());
    EXPECT_EQ(ownWindowsOnOutput().size(), 1) << "the memo popover is a window of its own";
    const QPoint memoAt = besideAnchor(anchor, popover->size(), output);
    QDateTimeEdit *date = memo->date();
    const std::optional<QPoint> memoShownAt =
        probe.originOfWindowAt(memoAt + date->mapTo(popover, date->rect().center()), popover->windowHandle());
    ASSERT_TRUE(memoShownAt) << "nothing took the press at the memo's date";
    EXPECT_EQ(probe.window, popover->windowHandle()) << "the press landed in another window";
    EXPECT_EQ(*memoShownAt, memoAt) << "memo popover shown at " << memoShownAt->x() << "," << memoShownAt->y()
                                    << " instead of " << memoAt.x() << "," << memoAt.y();
    EXPECT_TRUE(memo->isShown()) << "the click closed the memo popover";
}

// The File menu opened by clicks of the compositor's pointer on its title, first in a note
// window's menu bar, then in the subject list's: each time it is a pop-up of the window whose bar
// was clicked, and shows under the title that was clicked.
TEST(AppWaylandTest, MenusOpenAtTheTitleClicked)
{
    WaylandSession session(QSize(1280, 800), WaylandSession::Seat::PointerAndKeyboard);
    if (!session.start())
        GTEST_SKIP() << "no Wayland session with a pointer on this machine: "
                     << session.error().toStdString();

    const ChildRun run = runOnWayland(session, QStringLiteral("AppWaylandTest.DISABLED_MenusOfTwoWindows"));
    EXPECT_TRUE(run.finished) << "the menus' run did not end on Wayland";
    EXPECT_EQ(run.exitCode, 0) << run.output.right(6000).toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test")))
        << run.output.right(3000).toStdString();
}

// Run by the test above in the Wayland session.
TEST(AppWaylandTest, DISABLED_MenusOfTwoWindows)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        GTEST_SKIP() << "runs on Qt's Wayland platform only";
    using acceptance::subjectListWindow;
    using acceptance::waitFor;

    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; })) << "no subject list";
    QWidget *list = subjectListWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    KVQNote *note = AppTest::newNoteFromPicker(list);
    ASSERT_TRUE(note) << "no new note";
    QWidget *noteWindow = AppTest::windowOf(note);
    // Both windows where the compositor shows them (found by their titles), once it has laid them
    // out and they have taken the sizes it gave them.
    const auto placeOf = [](QWidget *window) -> std::optional<QPoint> {
        const QJsonDocument tree =
            QJsonDocument::fromJson(compositor({QStringLiteral("-t"), QStringLiteral("get_tree")}));
        std::optional<QPoint> found;
        QString title = window->windowTitle().remove(QStringLiteral("[*]"));
        if (title.isEmpty())
            title = QGuiApplication::applicationDisplayName();
        std::function<void(const QJsonObject &)> walk = [&](const QJsonObject &node) {
            if (node.value(QLatin1String("pid")).toInteger() == QCoreApplication::applicationPid() &&
                node.value(QLatin1String("visible")).toBool() &&
                node.value(QLatin1String("name")).toString().remove(QLatin1Char('*')) == title) {
                const QJsonObject frame = node.value(QLatin1String("rect")).toObject();
                const QJsonObject content = node.value(QLatin1String("window_rect")).toObject();
                if (content.value(QLatin1String("width")).toInt() == window->width() &&
                    content.value(QLatin1String("height")).toInt() == window->height())
                    found = QPoint(
                        frame.value(QLatin1String("x")).toInt() + content.value(QLatin1String("x")).toInt(),
                        frame.value(QLatin1String("y")).toInt() + content.value(QLatin1String("y")).toInt());
            }
            for (const char *key : {"nodes", "floating_nodes"})
                for (const QJsonValue &child : node.value(QLatin1String(key)).toArray())
                    walk(child.toObject());
        };
        walk(tree.object());
        return found;
    };
    std::optional<QPoint> noteAt;
    std::optional<QPoint> listAt;
    ASSERT_TRUE(waitFor(
        [&] {
            noteAt = placeOf(noteWindow);
            listAt = placeOf(list);
            return ownWindowsOnOutput().size() == 2 && noteAt && listAt && *noteAt != *listAt;
        },
        60000))
        << ownWindowsOnOutput().size() << " windows shown: "
        << compositor({QStringLiteral("-t"), QStringLiteral("get_tree")}).right(3000).toStdString();

    PressProbe probe;
    for (QWidget *window : {noteWindow, list}) {
        SCOPED_TRACE(window == list ? "the subject list" : "the note window");
        const QPoint windowAt = *placeOf(window);
        QMenuBar *bar = AppTest::menuBarOf(window);
        ASSERT_TRUE(bar);
        QMenu *file = nullptr;
        ASSERT_TRUE(AppTest::menuBarItem(bar, QStringLiteral("newDocument:"), &file));
        const QRect title = bar->actionGeometry(file->menuAction());
        const QPoint titleInWindow = bar->mapTo(window, title.center());
        ASSERT_TRUE(probe.originOfWindowAt(windowAt + titleInWindow, window->windowHandle(), titleInWindow))
            << "the title took no press";
        ASSERT_TRUE(waitFor([&] { return file->isVisible() && file->windowHandle()->isExposed(); }))
            << "the File menu did not open";
        EXPECT_EQ(file->windowHandle()->transientParent(), window->windowHandle())
            << "the menu is a pop-up of another window";
        // The pointer over the menu's first line, where it lies under the title, is in the menu.
        const QPoint underTitle = windowAt + bar->mapTo(window, title.bottomLeft()) + QPoint(0, 1);
        const QPoint inMenu(12, file->actionGeometry(file->actions().first()).center().y());
        probe.hovered = file->windowHandle();
        bool there = false;
        for (int attempt = 0; attempt < 20 && !there; ++attempt) {
            const int before = probe.hovers;
            ASSERT_TRUE(pointerTo(underTitle + inMenu + QPoint(1, 1)) && pointerTo(underTitle + inMenu));
            there = QTest::qWaitFor(
                [&] { return probe.hovers > before && probe.hovered == file->windowHandle(); }, 1000);
        }
        EXPECT_TRUE(there) << "the menu is not under the title clicked";
        file->hide();
        ASSERT_TRUE(waitFor([&] { return !file->isVisible(); }));
    }
}
