// Windows on the screen: on a screen smaller than a note window, the note picker, new note windows
// and the bookmark editor open fully on it, new note windows step aside from the ones before instead of
// covering them, and a note reopened with a frame larger than the screen opens whole on it. Run as
// a launch of its own on a small screen. On the usual screen a new note opens a step down and
// right of the note it was made from, wherever the user had moved that one.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>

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
