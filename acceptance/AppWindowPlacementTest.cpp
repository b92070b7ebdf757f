// Windows on the screen: on a screen smaller than a note window, the note picker, new note windows
// and the bookmark editor open fully on it, new note windows step aside from the ones before instead of
// covering them, and a note reopened with a frame larger than the screen opens whole on it. Run as
// a launch of its own on a small screen. On the usual screen a new note opens a step down and
// right of the note it was made from, wherever the user had moved that one.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "BookTestFiles.h"
#include "ModalWatcher.h"
#include "PrivateSessionBus.h"
#include "XDisplayHand.h"
#include "XvfbServer.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace AppTest;

namespace {

// A screen lower and narrower than a new note window (1090 x 700).
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 640;

std::string frameText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

} // namespace

TEST(AppWindowPlacementTest, DISABLED_OnASmallScreen)
{
    QWidget *list = subjectList().window();
    ASSERT_TRUE(list->screen());
    const QRect area = list->screen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(kScreenWidth, kScreenHeight)) << "not the small screen";
    EXPECT_TRUE(area.contains(list->frameGeometry())) << frameText(list->frameGeometry());

    // The note picker, taller than this screen, fits on it too, and scrolls to every button:
    // Cancel closes it.
    ASSERT_TRUE(clickMenuItem(list, QStringLiteral("newDocument:")));
    QWidget *picker = controller()->documentSelector()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    EXPECT_TRUE(area.contains(picker->frameGeometry())) << frameText(picker->frameGeometry());
    auto *scroll = picker->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    QPushButton *cancel = nullptr;
    for (QPushButton *button : picker->findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Cancel"))
            cancel = button;
    ASSERT_TRUE(cancel);
    scroll->ensureWidgetVisible(cancel);
    EXPECT_TRUE(scroll->viewport()->rect().contains(
        QRect(cancel->mapTo(scroll->viewport(), QPoint(0, 0)), cancel->size())));
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->isVisible(); }));

    KVQNote *first = newNoteFromPicker(list);
    ASSERT_TRUE(first);
    const QRect firstFrame = windowOf(first)->frameGeometry();
    EXPECT_TRUE(area.contains(firstFrame)) << frameText(firstFrame);

    KVQNote *second = newNoteFromPicker(windowOf(first));
    ASSERT_TRUE(second);
    const QRect secondFrame = windowOf(second)->frameGeometry();
    EXPECT_TRUE(area.contains(secondFrame)) << frameText(secondFrame);
    EXPECT_GE((secondFrame.topLeft() - firstFrame.topLeft()).manhattanLength(), 20)
        << "the second window covers the first: " << frameText(secondFrame);
    KVQNote *third = newNoteFromPicker(windowOf(second));
    ASSERT_TRUE(third);
    const QRect thirdFrame = windowOf(third)->frameGeometry();
    EXPECT_TRUE(area.contains(thirdFrame)) << frameText(thirdFrame);
    for (const QRect &earlier : {firstFrame, secondFrame})
        EXPECT_GE((thirdFrame.topLeft() - earlier.topLeft()).manhattanLength(), 20)
            << "the third window covers another: " << frameText(thirdFrame) << " over " << frameText(earlier);

    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(windowOf(second), {"Links", "Bookmarks", "Edit Bookmarks…"}, &why))
        << why.toStdString();
    QWidget *editor = app()->mainMenu()->globalBookmarkEditorWindow();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    EXPECT_TRUE(area.contains(editor->frameGeometry())) << frameText(editor->frameGeometry());
    for (QAbstractButton *button : editor->findChildren<QAbstractButton *>()) {
        if (!button->isVisible())
            continue;
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_TRUE(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
    }
    editor->close();
    closeAllNotes();

    // A note saved from a window larger than this screen (a larger screen's) opens whole on it.
    KVQNote *large = newNoteFromPicker(list);
    ASSERT_TRUE(large);
    windowOf(large)->resize(1400, 1000);
    const QString saved = documentsFolder() + QStringLiteral("/Large window.tonequill");
    acceptance::ModalWatcher watcher;
    watcher.expect(QStringLiteral("save panel"), acceptance::ModalWatcher::fileDialog(),
                   acceptance::ModalWatcher::chooseFile(saved));
    ASSERT_TRUE(acceptance::chooseMenu(windowOf(large), {"File", "Save As…"}, &why)) << why.toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo(saved).isFile() && !large->isDocumentEdited(); }, 60000))
        << "not saved; unexpected: " << watcher.unexpected.join('\n').toStdString();
    closeAllNotes();
    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    QWidget *reopened = windowOf(openNotes().first());
    ASSERT_TRUE(reopened && QTest::qWaitForWindowExposed(reopened));
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(reopened->frameGeometry()); }, 60000))
        << frameText(reopened->frameGeometry());
    closeAllNotes();
}

TEST(AppWindowPlacementTest, ANewNoteOpensAStepDownAndRightOfTheNoteItWasMadeFrom)
{
    KVQNote *first = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(first);
    QWidget *firstWindow = windowOf(first);
    const QRect area = firstWindow->screen()->availableGeometry();
    // The user moves the note away from the screen's corner, leaving room for the next one.
    const QSize size = firstWindow->frameGeometry().size();
    const QPoint moved = area.topLeft() + QPoint(std::clamp(area.width() - size.width() - 48, 0, 300),
                                                 std::clamp(area.height() - size.height() - 48, 0, 200));
    ASSERT_NE(moved, area.topLeft()) << "no room to move the note on this screen";
    firstWindow->move(moved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstWindow->frameGeometry().topLeft() == moved; }));
    firstWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(firstWindow));

    KVQNote *second = newNoteFromPicker(firstWindow);
    ASSERT_TRUE(second);
    const QRect secondFrame = windowOf(second)->frameGeometry();
    EXPECT_EQ(secondFrame.topLeft(), firstWindow->frameGeometry().topLeft() + QPoint(24, 24))
        << frameText(secondFrame);
    EXPECT_TRUE(area.contains(secondFrame)) << frameText(secondFrame);
    closeAllNotes();
}

TEST(AppWindowPlacementTest, WindowsOpenFullyOnASmallScreenAndASecondOneStepsAside)
{
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    const QString screens = root + QStringLiteral("/screens.json");
    ASSERT_TRUE(writeBytes(screens, QStringLiteral("{\"screens\":[{\"name\":\"Small\",\"x\":0,\"y\":0,"
                                                   "\"width\":%1,\"height\":%2,\"logicalDpi\":96,"
                                                   "\"logicalBaseDpi\":96,\"dpr\":1}]}")
                                        .arg(kScreenWidth)
                                        .arg(kScreenHeight)
                                        .toUtf8()));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(RootVariable), root);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AppWindowPlacementTest.DISABLED_OnASmallScreen"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 120000);
    if (!finished)
        child.kill();
    child.waitForFinished(5000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << output.toStdString();
}

namespace {

// The window as the user sees it on the X server's screen: its contents and the frame the window
// manager says it drew around them (_NET_FRAME_EXTENTS: title bar and borders, without the
// invisible edges it grabs for resizing); the contents alone before it has framed the window.
QRect frameOnServer(Display *display, QWidget *window)
{
    const ::Window client = ::Window(window->winId());
    XWindowAttributes attributes{};
    ::Window child = 0;
    int x = 0;
    int y = 0;
    if (!XGetWindowAttributes(display, client, &attributes) ||
        !XTranslateCoordinates(display, client, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return {};
    QRect frame(x, y, attributes.width, attributes.height);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, client, extents, 0, 4, False, XA_CARDINAL, &type, &format, &items, &left,
                           &data) == Success &&
        data && format == 32 && items == 4) {
        const auto *sides = reinterpret_cast<const long *>(data);
        frame.adjust(-int(sides[0]), -int(sides[2]), int(sides[1]), int(sides[3]));
    }
    if (data)
        XFree(data);
    return frame;
}

bool windowManagerRuns(Display *display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char *data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          AnyPropertyType, &type, &format, &items, &left, &data) == Success &&
                       items > 0;
    if (data)
        XFree(data);
    return found;
}

} // namespace

// On a screen of 1024x640 with a real window manager, whose title bars the windows do not hold:
// the subject list, the picker, new note windows and a video note each lie whole on the screen,
// title bar included, and a note made from the subject pane steps aside from the one already
// open. The file name typed into an open panel with the keyboard, a key every 40 ms while the
// program is busy, reaches the panel whole. Run as a launch of its own on that screen.
TEST(AppWindowPlacementTest, WindowsLieWholeWithTheirTitleBarsUnderAWindowManager)
{
    const QString manager = QStandardPaths::findExecutable(QStringLiteral("mutter"));
    if (manager.isEmpty())
        GTEST_SKIP() << "no window manager to run (mutter is not installed)";
    XvfbServer server(QSize(kScreenWidth, kScreenHeight));
    if (!server.isRunning())
        GTEST_SKIP() << "no X server: " << server.error().toStdString();
    PrivateSessionBus bus;
    QString why;
    if (!bus.start(&why))
        GTEST_SKIP() << "no session bus for the window manager: " << why.toStdString();
    // Under /tmp itself: the launch's single-instance socket lies in it, and its path must stay short.
    const QString root = QStringLiteral("/tmp/tq-wm-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(QDir().mkpath(root));
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    QProcess wm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
    wm.setProcessEnvironment(env);
    wm.setProcessChannelMode(QProcess::MergedChannels);
    wm.start(manager, {QStringLiteral("--x11"), QStringLiteral("--replace"), QStringLiteral("--sm-disable")});
    const auto endManager = qScopeGuard([&] {
        wm.terminate();
        if (!wm.waitForFinished(5000)) {
            wm.kill();
            wm.waitForFinished(5000);
        }
    });
    ASSERT_TRUE(wm.waitForStarted(10000));
    XDisplayHand probe(server.display());
    ASSERT_TRUE(probe.isOpen());
    if (!QTest::qWaitFor(
            [&] { return windowManagerRuns(probe.connection()) || wm.state() == QProcess::NotRunning; },
            60000) ||
        wm.state() == QProcess::NotRunning)
        GTEST_SKIP() << "the window manager did not start: " << wm.readAll().right(2000).toStdString();
    QString output;
    EXPECT_TRUE(
        acceptance::launchOnX(QStringLiteral("AppWindowPlacementTest.DISABLED_WholeUnderAWindowManager"),
                              root, server.display(), false, &output))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.right(3000).toStdString();
}

// Run only as the child above, on that screen.
TEST(AppWindowPlacementTest, DISABLED_WholeUnderAWindowManager)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    XDisplayHand hand(qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(hand.isOpen());
    Display *display = hand.connection();
    const QRect screen(0, 0, kScreenWidth, kScreenHeight);
    ASSERT_TRUE(acceptance::waitFor([] { return acceptance::subjectListWindow() != nullptr; }));
    QWidget *list = acceptance::subjectListWindow();
    // Framed by the window manager, whole on the screen: the title bar above the contents too.
    const auto whole = [&](QWidget *window, const char *what) {
        SCOPED_TRACE(what);
        QRect frame;
        const bool framed = acceptance::waitFor(
            [&] {
                frame = frameOnServer(display, window);
                return frame.height() > window->height() && screen.contains(frame);
            },
            60000);
        EXPECT_TRUE(framed) << what << ": frame " << frameText(frame) << ", contents "
                            << frameText(window->geometry());
        return frame;
    };
    whole(list, "the subject list");

    ASSERT_TRUE(clickMenuItem(list, QStringLiteral("newDocument:")));
    QWidget *picker = controller()->documentSelector()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
    whole(picker, "the picker");
    picker->hide();

    KVQNote *first = newNoteFromPicker(list);
    ASSERT_TRUE(first);
    const QRect firstFrame = whole(windowOf(first), "a note");
    // From the subject pane: a step aside from the note, not over it.
    ASSERT_FALSE(openFirstSubjectPane().isEmpty());
    KVQNote *second = newNoteFromSubjectPane(QStringLiteral("Basic Note"));
    ASSERT_TRUE(second);
    const QRect secondFrame = whole(windowOf(second), "a note from the subject pane");
    EXPECT_GE((secondFrame.topLeft() - firstFrame.topLeft()).manhattanLength(), 20)
        << "on top of the open note: " << frameText(secondFrame);
    {
        // Without a camera the video note says so; its one-time notices are answered.
        acceptance::ModalWatcher watcher;
        watcher.always(QStringLiteral("inputs notice"),
                       acceptance::ModalWatcher::alertContaining(QStringLiteral("multiple video")),
                       acceptance::ModalWatcher::pressButton(QStringLiteral("OK")));
        watcher.always(QStringLiteral("high quality notice"),
                       acceptance::ModalWatcher::alertContaining(QStringLiteral("High quality")),
                       acceptance::ModalWatcher::pressButton(QStringLiteral("OK")));
        KVQNote *video = newNoteFromPicker(windowOf(second), QStringLiteral("Record Video"));
        ASSERT_TRUE(video);
        whole(windowOf(video), "a video note");
        closeAllNotes();
    }

    // A book imported through the picker: its file's name typed into the open panel, a key every
    // 40 ms from another hand, while the program is held up for 150 ms in every 200.
    // The panel opens in the user's home, where the book and two of like name lie.
    const QString book = QDir::homePath() + QStringLiteral("/handout.pdf");
    ASSERT_TRUE(writeBook(book, 1));
    for (const char *other : {"handbook.pdf", "hands.pdf"})
        ASSERT_TRUE(writeBook(QDir::homePath() + QLatin1Char('/') + QLatin1String(other), 1));
    QTimer busy;
    busy.setInterval(200);
    QObject::connect(&busy, &QTimer::timeout, [] {
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 150) {
        }
    });
    std::thread typist;
    std::atomic<bool> typed{false};
    const auto joinTypist = qScopeGuard([&] {
        if (typist.joinable())
            typist.join();
    });
    whenModal(
        [&](QWidget *panel) {
            if (!acceptance::waitFor([&] { return QGuiApplication::focusWindow() == panel->windowHandle(); }))
                return;
            busy.start();
            const QString server = qEnvironmentVariable("DISPLAY");
            typist = std::thread([server, &typed] {
                XDisplayHand keyboard(server);
                QStringList keys;
                for (const QChar c : QStringLiteral("handout.pdf"))
                    keys << (c == QLatin1Char('.') ? QStringLiteral("period") : QString(c));
                keys << QStringLiteral("Return");
                for (const QString &key : std::as_const(keys)) {
                    keyboard.typeKeys({key});
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
                typed = true;
            });
        },
        "QFileDialog");
    const int before = int(openNotes().size());
    ASSERT_TRUE(clickPickerButton(list, QStringLiteral("Import PDF or eBook")));
    const bool opened = acceptance::waitFor([&] { return openNotes().size() > before; });
    busy.stop();
    if (!opened)
        for (QWidget *modal = QApplication::activeModalWidget(); modal;
             modal = QApplication::activeModalWidget())
            modal->close();
    ASSERT_TRUE(opened) << "the typed name did not open the book";
    EXPECT_TRUE(typed);
    EXPECT_EQ(openNotes().constLast()->displayName(), QStringLiteral("handout"));

    // The user clicks another program's window, then opens a book from another program (a file
    // manager, a terminal): its note comes to the front, in front of that window.
    closeAllNotes();
    const ::Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 300, 200, 320, 200, 0, 0,
                                               WhitePixel(display, DefaultScreen(display)));
    XMapWindow(display, other);
    XSync(display, False);
    const auto otherFramed = [&] {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, other, &root, &parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        XWindowAttributes shown{};
        return parent != root && XGetWindowAttributes(display, other, &shown) &&
               shown.map_state == IsViewable;
    };
    ASSERT_TRUE(acceptance::waitFor(otherFramed)) << "the other window was not framed";
    XWindowAttributes attributes{};
    ::Window child = 0;
    int x = 0, y = 0;
    XGetWindowAttributes(display, other, &attributes);
    XTranslateCoordinates(display, other, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XRaiseWindow(display, other);
    XSync(display, False);
    hand.click(QPoint(x + attributes.width / 2, y + attributes.height / 2));
    ASSERT_TRUE(acceptance::waitFor([] { return QGuiApplication::focusWindow() == nullptr; }))
        << "the other window did not take the click";
    const QString lecture = documentsFolder() + QStringLiteral("/lecture.pdf");
    ASSERT_TRUE(writeBook(lecture, 1));
    const int beforeLaunch = int(openNotes().size());
    const Launch later = launchProgram(privateRoot(), 60000, {}, {lecture});
    ASSERT_TRUE(later.finished) << later.errors.toStdString();
    ASSERT_TRUE(acceptance::waitFor([&] { return openNotes().size() > beforeLaunch; })) << "no note came";
    QWidget *front = windowOf(openNotes().constLast());
    ASSERT_TRUE(front);
    EXPECT_TRUE(acceptance::waitFor([&] { return QGuiApplication::focusWindow() == front->windowHandle(); }))
        << "the note opened from another program is not in front";
    XDestroyWindow(display, other);
    XSync(display, False);
    closeAllNotes();
}
