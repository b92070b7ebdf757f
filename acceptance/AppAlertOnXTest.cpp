// An alert over a note window on an X server: its pixels hold its text on the screen, in the
// framebuffer the server keeps (Xvfb writes it to a file). A screen read back through the X server
// (GetImage on the root window) can answer black for a window lying over a note window even though
// the screen holds it: that is what screenshots saw, not what the screen shows.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"

#include "KVQNote.h"
#include "XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace AppTest;
using namespace acceptance;

namespace {

QString framebufferFolder(const QString &root)
{
    return root + QStringLiteral("/screen");
}

// How much of `area` of the screen is light (the alert's background) and how much dark (its text).
struct Ink
{
    int light = 0;
    int dark = 0;
    int all = 0;
};

Ink inkIn(const QImage &screen, const QRect &area)
{
    Ink ink;
    const QRect inside = area.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const int grey = qGray(screen.pixel(x, y));
            ink.light += grey > 200 ? 1 : 0;
            ink.dark += grey < 100 ? 1 : 0;
            ++ink.all;
        }
    return ink;
}

} // namespace

TEST(AppAlertOnXTest, AnAlertOverANoteHoldsItsTextOnTheScreen)
{
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    ASSERT_TRUE(QDir().mkpath(framebufferFolder(root)));
    XvfbServer server(QSize(1280, 800), framebufferFolder(root));
    if (!server.isRunning())
        GTEST_SKIP() << "no X server: " << str(server.error());
    QString output;
    EXPECT_TRUE(launchOnX(QStringLiteral("AppAlertOnXTest.DISABLED_SaveAlertOverTheNote"), root,
                          server.display(), false, &output))
        << str(output);
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << str(output);
}

// Run only as the child above, on the X server: a note whose save fails shows its alert over the
// note window.
TEST(AppAlertOnXTest, DISABLED_SaveAlertOverTheNote)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ModalWatcher watcher;
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }));
    KVQNote *note = newNoteFromPicker(subjectListWindow(), QStringLiteral("Basic Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    typeIntoNote(window, QStringLiteral("Waves on a string"));
    // The user saves where nothing can be written (a folder of the system's, where no file may be
    // made even by the administrator).
    const QString saved = QStringLiteral("/proc/Waves.tonequill");
    watcher.expect(QStringLiteral("save panel"), ModalWatcher::fileDialog(), ModalWatcher::chooseFile(saved));
    std::optional<Ink> ink;
    QRect alertArea;
    watcher.expect(QStringLiteral("save alert"),
                   ModalWatcher::alertContaining(QStringLiteral("could not be saved")), [&](QWidget *alert) {
                       // Inside the frame's border: the window as it lies on the screen (no window
                       // manager here), one pixel in.
                       alertArea = alert->geometry().adjusted(1, 1, -1, -1);
                       Ink seen;
                       // The alert's first picture reaches the screen once the server has its
                       // window mapped; until then the framebuffer there holds whatever was below.
                       waitFor([&] {
                           seen = inkIn(XvfbServer::framebuffer(framebufferFolder(privateRoot())), alertArea);
                           return seen.all > 0 && seen.light * 2 > seen.all && seen.dark >= 50;
                       });
                       ink = seen;
                       ModalWatcher::pressButton(QStringLiteral("OK"))(alert);
                   });
    QString why;
    ASSERT_TRUE(chooseMenu(window, {QStringLiteral("File"), QStringLiteral("Save As…")}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return ink.has_value(); }))
        << "no alert came: " << str(watcher.alerts.join('\n')) << " edited " << note->isDocumentEdited()
        << " " << str(watcher.unexpected.join('\n'));
    EXPECT_TRUE(window->geometry().contains(alertArea)) << "the alert does not lie over the note window";
    EXPECT_GT(ink->light * 2, ink->all)
        << "the alert's area on the screen is dark: " << ink->dark << " dark and " << ink->light
        << " light of " << ink->all << " pixels";
    EXPECT_GE(ink->dark, 50) << "the alert's text is not on the screen";
}
