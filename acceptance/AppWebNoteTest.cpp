// A web note in the running application: made from the subject pane, it browses pages that a
// loopback server gives, stamps what is typed with the page and the scroll position it was typed
// at (also the first page of a launch on an X server), brings them back on a click without
// counting them as new visits, and keeps its tabs, history and positions across a reopening.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "LoopbackHttpServer.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "ClassProj.h"
#include "ClassTableView.h"
#include "IconDelegate.h"
#include "NotePage.h"
#include "ProgressTextField.h"
#include "RichTextView.h"
#include "SimpleWebView.h"
#include "SpellCheckedTextView.h"
#include "TabButton.h"
#include "UserDefaults.h"
#include "XvfbServer.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextCursor>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWheelEvent>

using namespace AppTest;

namespace {

using AppWebNoteTest = AppFixture;

SimpleWebView *webPane(KVQNote *note)
{
    return note ? dynamic_cast<SimpleWebView *>(note->panes().swv) : nullptr;
}

bool idleAt(SimpleWebView *pane, const QString &url)
{
    return pane->currentURL() == url && !pane->currentTab()->isLoading();
}

} // namespace

TEST_F(AppWebNoteTest, TypingWhileBrowsingStampsPagesAndScrollAndAReopenedNoteKeepsThem)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/a", LoopbackHttpServer::page("Leaves", "<a id='next' href='/b'>cells</a>", 300));
    server.setPage("/b", LoopbackHttpServer::page("Cells", "<p>organelles</p>", 300));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::darkGreen);
    QByteArray iconData;
    QBuffer iconBuffer(&iconData);
    iconBuffer.open(QIODevice::WriteOnly);
    icon.save(&iconBuffer, "PNG");
    server.setPage("/favicon.ico", iconData, "image/png");

    // The subject pane's New Note, then "Note for Web Research".
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Note for Web Research"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    SimpleWebView *pane = webPane(note);
    ASSERT_TRUE(pane) << "the web note has no browser pane";
    EXPECT_TRUE(window->isAncestorOf(pane));
    ASSERT_TRUE(pane->isVisible());
    EXPECT_EQ(window->page()->playText()->iconDelegate(), static_cast<IconDelegate *>(pane))
        << "the pane draws the margin labels";

    // The address typed into the field loads; the user reads down the page and types.
    QTest::mouseClick(pane->urlField(), Qt::LeftButton);
    QTest::keyClicks(pane->urlField(), server.url("/a"));
    QTest::keyClick(pane->urlField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/a")); }, 60000));
    pane->currentTab()->page()->runJavaScript(
        "window.scrollTo(0, document.documentElement.scrollHeight * 0.4);");
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(pane->currentTime() - 0.4) < 0.01; }, 60000))
        << "time " << pane->currentTime();
    acceptance::typeIntoNote(window, QStringLiteral("Chlorophyll "));
    // The site's icon is kept for the margin.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane->positions().iconDictionary().contains("127.0.0.1"); }, 60000));
    EXPECT_FALSE(pane->iconForPage(0).isNull());
    // The visit is in the application's web history, listed under its day.
    {
        QAction *history = acceptance::menuItem(window, {"Links", "Web History"});
        ASSERT_TRUE(history && history->menu());
        const QString title = pane->currentTab()->title();
        const auto listed = [&] {
            for (QAction *day : history->menu()->actions())
                if (day->menu())
                    for (QAction *visit : day->menu()->actions())
                        if (visit->text() == title || visit->text() == server.url("/a"))
                            return true;
            return false;
        };
        EXPECT_TRUE(acceptance::waitFor(listed)) << "no visit of " << acceptance::str(title);
    }

    // A link on the page, then more typing at the top of the next page.
    pane->currentTab()->page()->runJavaScript("document.getElementById('next').click();");
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/b")); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->currentTime() == 1.0; }, 60000)) << pane->currentTime();
    acceptance::typeIntoNote(window, QStringLiteral("Mitochondria"));

    const int chlorophyll = int(note->plainText().indexOf(QStringLiteral("Chlorophyll")));
    const int mitochondria = int(note->plainText().indexOf(QStringLiteral("Mitochondria")));
    ASSERT_GE(chlorophyll, 0);
    ASSERT_GE(mitochondria, 0);
    const UniversalTimecode typedOnA = note->stamps().universalTCs.at(chlorophyll + 2);
    EXPECT_EQ(typedOnA.urlIndex, 0);
    EXPECT_NEAR(typedOnA.timecode, 0.4, 0.01);
    EXPECT_EQ(note->stamps().universalTCs.at(mitochondria + 2).urlIndex, 1);

    // Selection mode: a click on the first word shows its page at its scroll position again.
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Selection Mode"}, &why)) << why.toStdString();
    // The choice to copy text selected in a page into the note is a checked item of the Note menu.
    const QStringList autoCopy{"Note", "Add Selected Text to Notes Automatically"};
    ASSERT_TRUE(acceptance::chooseMenu(window, autoCopy, &why)) << why.toStdString();
    EXPECT_EQ(UserDefaults::standard().integerForKey("automaticallyCopy"), 1);
    ASSERT_TRUE(acceptance::chooseMenu(window, autoCopy, &why)) << why.toStdString();
    EXPECT_EQ(UserDefaults::standard().integerForKey("automaticallyCopy"), 0);
    acceptance::clickCharacter(window, chlorophyll + 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return idleAt(pane, server.url("/a")) &&
                   std::abs(pane->currentTab()->getCurrentTimecode() - typedOnA.timecode) < 0.01;
        },
        60000))
        << "the pane shows " << pane->currentURL().toStdString() << " at "
        << pane->currentTab()->getCurrentTimecode();

    // Save into the subject, close, reopen.
    const QString saved = QDir(subject).filePath(QStringLiteral("Reading notes.linkery"));
    // The note saved by an earlier run in this process would make this one "Reading notes 2".
    QFile::remove(saved);
    acceptance::ModalWatcher watcher;
    watcher.expect(
        QStringLiteral("save to subject"),
        acceptance::ModalWatcher::titled(QStringLiteral("Save to Subject")),
        acceptance::ModalWatcher::typeAndPress(QStringLiteral("Reading notes"), QStringLiteral("Save")));
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(saved) && !note->isDocumentEdited(); }, 60000))
        << "not saved; unexpected: " << watcher.unexpected.join('\n').toStdString();
    const QVariantList urlList = pane->positions().urlList();
    const QVariantList backItems =
        pane->representation().value("tabs").toList().first().toMap().value("backForwardsList").toList();
    QPointer<KVQNote> closing(note);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Close"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 60000));

    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    pane = webPane(note);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->positions().urlList(), urlList);
    EXPECT_TRUE(pane->positions().iconDictionary().contains("127.0.0.1"));
    EXPECT_EQ(window->page()->playText()->iconDelegate(), static_cast<IconDelegate *>(pane));
    ASSERT_EQ(pane->tabs().size(), 1);
    EXPECT_EQ(pane->currentTab()->history().count(), backItems.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/a")); }, 60000))
        << "the restored tab shows " << pane->currentURL().toStdString();
    EXPECT_EQ(pane->positions().urlList(), urlList) << "the restored page is not listed again";
    EXPECT_TRUE(pane->currentTab()->history().canGoBack()) << "the tab's history came back";

    // A click on the second word brings its page back.
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Note", "Selection Mode"}, &why)) << why.toStdString();
    acceptance::clickCharacter(window, int(note->plainText().indexOf(QStringLiteral("Mitochondria"))) + 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/b")); }, 60000))
        << "the pane shows " << pane->currentURL().toStdString();
    EXPECT_EQ(
        note->stamps().universalTCs.at(note->plainText().indexOf(QStringLiteral("Chlorophyll")) + 2).urlIndex,
        0);

    // Going back to the first word's page by a click is no new visit: the note is still as saved.
    acceptance::clickCharacter(window, int(note->plainText().indexOf(QStringLiteral("Chlorophyll"))) + 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return idleAt(pane, server.url("/a")) &&
                   std::abs(pane->currentTab()->getCurrentTimecode() - typedOnA.timecode) < 0.01;
        },
        60000))
        << "the pane shows " << pane->currentURL().toStdString() << " at "
        << pane->currentTab()->getCurrentTimecode();
    EXPECT_EQ(pane->positions().urlList(), urlList);
    EXPECT_FALSE(note->isDocumentEdited()) << "a click on a word edited the note";
    EXPECT_FALSE(window->isWindowModified());
}

// A reopened web note whose page moves on to another address by itself as it loads (its script
// puts a fresh mark into the address, as pages that count their visits do) is as it was saved:
// the new address is listed, so that what is written on the page is stamped with it, but nothing
// is edited until the user writes.
TEST_F(AppWebNoteTest, AReopenedNoteIsNotEditedByItsPageMovingOnByItself)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/counted",
                   LoopbackHttpServer::page("Counted",
                                            "<script>history.replaceState(null, '', location.pathname + "
                                            "'#visit=' + Date.now() + '-' + Math.random());</script>",
                                            50));
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Note for Web Research"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    SimpleWebView *pane = webPane(note);
    ASSERT_TRUE(pane);
    QTest::mouseClick(pane->urlField(), Qt::LeftButton);
    QTest::keyClicks(pane->urlField(), server.url("/counted"));
    QTest::keyClick(pane->urlField(), Qt::Key_Return);
    const auto counted = [&] {
        return pane->currentURL().startsWith(server.url("/counted#visit=")) &&
               !pane->currentTab()->isLoading() && pane->positions().indexOfURL(pane->currentURL()) >= 0;
    };
    ASSERT_TRUE(QTest::qWaitFor(counted, 60000)) << "the pane shows " << pane->currentURL().toStdString();
    acceptance::typeIntoNote(window, QStringLiteral("Osmosis "));

    const QString saved = QDir(subject).filePath(QStringLiteral("Counted notes.linkery"));
    // The note saved by an earlier run in this process would make this one "Counted notes 2".
    QFile::remove(saved);
    acceptance::ModalWatcher watcher;
    watcher.expect(
        QStringLiteral("save to subject"),
        acceptance::ModalWatcher::titled(QStringLiteral("Save to Subject")),
        acceptance::ModalWatcher::typeAndPress(QStringLiteral("Counted notes"), QStringLiteral("Save")));
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Save"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(saved) && !note->isDocumentEdited(); }, 60000))
        << "not saved; unexpected: " << watcher.unexpected.join('\n').toStdString();
    const QString savedAddress = pane->currentURL();
    const qsizetype listed = pane->positions().urlList().size();
    QPointer<KVQNote> closing(note);
    ASSERT_TRUE(acceptance::chooseMenu(window, {"File", "Close"}, &why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !closing; }, 60000));

    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    pane = webPane(note);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counted() && pane->currentURL() != savedAddress; }, 60000))
        << "the pane shows " << pane->currentURL().toStdString();
    EXPECT_EQ(pane->positions().urlList().size(), listed + 1) << "the page's new address is listed";
    EXPECT_FALSE(note->isDocumentEdited()) << "the page edited the note";
    EXPECT_FALSE(window->isWindowModified());

    // What the user writes now is stamped with the page's new address, and edits the note.
    acceptance::typeIntoNote(window, QStringLiteral("Diffusion"));
    const int written = int(note->plainText().indexOf(QStringLiteral("Diffusion")));
    ASSERT_GE(written, 0);
    EXPECT_EQ(note->stamps().universalTCs.at(written + 2).urlIndex, int(listed));
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->isDocumentEdited(); }, 60000));
}

namespace {

const char *const kFirstWebNoteTest = "DISABLED_FirstWebNoteOfALaunchStampsItsScrollPosition";

} // namespace

// The first web view of a launch on an X server with OpenGL gets no scroll reports from the
// engine; the tab still knows where its page is. Run as a launch of its own on a private X server.
TEST(AppWebNoteLaunchTest, TheFirstWebNoteOfALaunchStampsWhereItsPageIsScrolled)
{
    XvfbServer display(QSize(1600, 1000));
    if (!display.isRunning())
        GTEST_SKIP() << display.error().toStdString();
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });

    QString output;
    EXPECT_TRUE(
        acceptance::launchOnX(QStringLiteral("AppWebNoteLaunchTest.") + QLatin1String(kFirstWebNoteTest),
                              root, display.display(), true, &output))
        << output.toStdString();
}

// The launch on the X server: the wheel and Find in Page move the page, and what is typed after
// each is stamped where the page then is.
TEST(AppWebNoteLaunchTest, DISABLED_FirstWebNoteOfALaunchStampsItsScrollPosition)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/a", LoopbackHttpServer::page("Leaves", "<p>stomata</p>", 300));
    ASSERT_FALSE(openFirstSubjectPane().isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Note for Web Research"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    SimpleWebView *pane = webPane(note);
    ASSERT_TRUE(pane);
    QTest::mouseClick(pane->urlField(), Qt::LeftButton);
    QTest::keyClicks(pane->urlField(), server.url("/a"));
    QTest::keyClick(pane->urlField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/a")); }, 60000));

    // The wheel over the page, as a user reads down it.
    QWidget *page = pane->currentTab()->view()->focusProxy();
    if (!page)
        page = pane->currentTab()->view();
    const QWidget *shown = pane->currentTab()->view();
    QWidget *under = shown->childAt(shown->rect().center());
    if (under)
        page = under;
    const QPoint at = page->rect().center();
    const auto wheel = [&] {
        QWheelEvent event(at, page->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(page, &event);
    };
    for (int i = 0; i < 6; ++i)
        wheel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->currentTime() > 0.01; }, 60000))
        << "the scrolled page is still at " << pane->currentTime();
    acceptance::typeIntoNote(window, QStringLiteral("Guard cells "));
    const int guard = int(note->plainText().indexOf(QStringLiteral("Guard")));
    ASSERT_GE(guard, 0);
    EXPECT_GT(note->stamps().universalTCs.at(guard + 2).timecode, 0.01);

    // Find in Page brings a match far down into view.
    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(window, {"Browser", "Find in Page"}, &why)) << why.toStdString();
    QWidget *field = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit *>(field)) << "the search field does not have the keyboard";
    QTest::keyClicks(field, QStringLiteral("line 280"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->currentTime() > 0.8; }, 60000))
        << "the page is at " << pane->currentTime() << " after Find";
    acceptance::typeIntoNote(window, QStringLiteral("Xylem"));
    const int xylem = int(note->plainText().indexOf(QStringLiteral("Xylem")));
    ASSERT_GE(xylem, 0);
    EXPECT_GT(note->stamps().universalTCs.at(xylem + 2).timecode, 0.8);
    const QVariantMap tab = pane->representation().value("tabs").toList().value(0).toMap();
    EXPECT_GT(tab.value("scrollFraction").toDouble(), 0.8) << "the stored tab has no position";
    note->updateChangeCount(Document::ChangeCleared);
}

// Browser > Find in Page, a word typed into the field and one Return: the page's matches are found.
TEST_F(AppWebNoteTest, OneReturnInFindInPageFinds)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setPage("/a", LoopbackHttpServer::page("Cells", "<p>mitosis, then meiosis, then mitosis</p>", 20));
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Note for Web Research"));
    SimpleWebView *pane = webPane(note);
    ASSERT_TRUE(pane);
    QTest::mouseClick(pane->urlField(), Qt::LeftButton);
    QTest::keyClicks(pane->urlField(), server.url("/a"));
    QTest::keyClick(pane->urlField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleAt(pane, server.url("/a")); }, 60000));

    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(windowOf(note), {"Browser", "Find in Page"}, &why))
        << why.toStdString();
    QWidget *field = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit *>(field)) << "the search field does not have the keyboard";
    QSignalSpy found(pane->currentTab()->page(), &QWebEnginePage::findTextFinished);
    QTest::keyClicks(field, QStringLiteral("mitosis"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(found.wait(60000)) << "the first Return did not search";
    EXPECT_EQ(found.first().first().value<QWebEngineFindTextResult>().numberOfMatches(), 2);
}
