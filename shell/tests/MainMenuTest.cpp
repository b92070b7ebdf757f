/*
 * Checks the main menu through its public calls: which kind menus stand in the root menu, which
 * window's bar follows them, and how bookmark and history lists become items, completions and
 * opened addresses. The fixture builds a MainMenu over a temporary defaults file and its own
 * WebHistory. Tests hand lists in, trigger the resulting actions and read what reached
 * FakeDocument, which has to be put in front with setFrontNote first. Items are found by position
 * after the fixed entries of a menu, so a new fixed entry shifts the indexes used here.
 */
#include "MainMenu.h"

#include "MenuRouter.h"
#include "UserDefaults.h"
#include "WebHistory.h"

#include <QAction>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The front document as the menus see it: it opens addresses and republishes its lists.
class FakeDocument : public QObject
{
    Q_OBJECT
public:
    // Kept in the order of arrival, so a comparison also checks the order of the triggers.
    QStringList opened;
    int becameMain = 0;
public slots:
    // The class has no base but QObject, so the menu can reach these slots only through the
    // meta-object. Renaming one still compiles and fails at run time.
    void openWebURL(const QString &url) { opened << url; }
    void windowDidBecomeMain() { ++becameMain; }
};

// A bookmark editor as the side panes will give it.
class FakeEditor : public QWidget
{
    Q_OBJECT
public:
    // Counts the reloads, so the test can tell one reload per list change from none or a double
    // one.
    int reloads = 0;
    bool editingBookmarks = false;
public slots:
    void reloadBookmarks() { ++reloads; }
    void setEditingBookmarks() { editingBookmarks = true; }
};

// The shape shared by the lists handed to the menu and the list stored in the defaults: a map with
// the keys "title" and "url".
QVariantMap entry(const QString &title, const QString &url)
{
    return {{"title", title}, {"url", url}};
}

// Turns actions into comparable text: a separator becomes "-", and every ampersand is dropped, so
// "&File" reads "File" and mnemonics can change without touching the tests.
QStringList titlesOf(const QList<QAction *> &actions)
{
    QStringList titles;
    for (const QAction *action : actions)
        titles << (action->isSeparator() ? QStringLiteral("-") : QString(action->text()).remove('&'));
    return titles;
}

// Members are built in the order they are declared. The directory supplies the path for the
// defaults, and the menu takes the defaults and the history, so those three have to stay above it;
// being destroyed in reverse, they also outlive it.
class MainMenuTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.ini")};
    WebHistory history;
    // Held by pointer so that a test can swap in a fresh menu halfway.
    std::unique_ptr<MainMenu> menu =
        std::make_unique<MainMenu>(defaults, &history, dir.filePath("WebHistory.xml"));
    FakeDocument document;

    QStringList topLevel() const { return titlesOf(menu->rootMenu()->actions()); }
    // The menus between the three fixed ones in front and the two fixed ones at the end.
    QStringList kindMenus() const
    {
        // With File, Edit, Note, Audio, Links, Help there are six titles, so mid(3, 1) gives just
        // Audio. With only the five fixed menus the length is 0 and the result is empty.
        QStringList titles = topLevel();
        return titles.mid(3, titles.size() - 5);
    }
    // Skips the fixed entries at the top of a submenu, separator included. A menu holding nothing
    // else gives an empty list.
    QStringList addedItems(QMenu *submenu, int fixedCount) const
    {
        return titlesOf(submenu->actions()).mid(fixedCount);
    }
};

} // namespace

TEST_F(MainMenuTest, KindsSwapTheirMenusAtTheKindIndex)
{
    const QStringList fixedFront{"File", "Edit", "Note"};
    const QStringList fixedEnd{"Links", "Help"};
    const QStringList web{"Browser", "History", "Bookmarks"};
    // The universal rows can be read against each other: 9 adds Book to what 1 gives, 5 adds
    // Browser and History, and 15 adds Video as well. The value -1 has every bit set, yet only
    // Audio is expected, so a negative value cannot simply be tested bit by bit.
    const struct Case
    {
        const char *name;
        std::function<void(MainMenu &)> swap;
        QStringList expected;
    } cases[] = {
        {"audio", [](MainMenu &m) { m.audioBecameMain(); }, {"Audio"}},
        {"video", [](MainMenu &m) { m.videoBecameMain(); }, {"Video"}},
        {"book", [](MainMenu &m) { m.bookBecameMain(); }, {"Book"}},
        {"offline book", [](MainMenu &m) { m.offlineBookBecameMain(); }, {"Book"}},
        {"web after audio",
         [](MainMenu &m) {
             // Leaves one kind menu in place, which the web call then has to take out before it
             // puts in its three.
             m.audioBecameMain();
             m.webBecameMain();
         },
         web},
        {"web twice",
         [](MainMenu &m) {
             // A second call has to replace the three menus; appending would give six.
             m.webBecameMain();
             m.webBecameMain();
         },
         web},
        {"audio after web",
         [](MainMenu &m) {
             // The opposite change: three menus have to go for one, so the removal cannot assume a
             // single kind menu.
             m.webBecameMain();
             m.audioBecameMain();
         },
         {"Audio"}},
        {"subject list after web",
         [](MainMenu &m) {
             // The subject list has no kind menu, so only the five fixed ones remain.
             m.webBecameMain();
             m.classListBecameMain();
         },
         {}},
        {"universal PDF tab", [](MainMenu &m) { m.universalBecameMain(9); }, {"Audio", "Book"}},
        {"universal web tab", [](MainMenu &m) { m.universalBecameMain(5); }, {"Audio", "Browser", "History"}},
        {"universal video tab", [](MainMenu &m) { m.universalBecameMain(1); }, {"Audio"}},
        {"universal without a pane", [](MainMenu &m) { m.universalBecameMain(-1); }, {"Audio"}},
        {"universal after web",
         [](MainMenu &m) {
             m.webBecameMain();
             m.universalBecameMain(9);
         },
         {"Audio", "Book"}},
        {"all universal bits",
         [](MainMenu &m) { m.universalBecameMain(15); },
         {"Audio", "Book", "Video", "Browser", "History"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new menu for each case, so that no kind menus are left over from the case before.
        menu = std::make_unique<MainMenu>(defaults, &history, dir.filePath("WebHistory.xml"));
        c.swap(*menu);
        EXPECT_EQ(kindMenus(), c.expected);
        // kindMenus() cuts by position alone, so the two ends are compared by title as well;
        // otherwise a misplaced fixed menu could go unnoticed.
        EXPECT_EQ(topLevel().mid(0, 3), fixedFront);
        EXPECT_EQ(topLevel().mid(topLevel().size() - 2), fixedEnd);
    }
}

TEST_F(MainMenuTest, TheActiveWindowsMenuBarTakesTheKindMenusAndTheOthersKeepTheirOwn)
{
    QMainWindow audioWindow;
    // On the heap, so that the test can destroy this window while the others live on.
    auto videoWindow = std::make_unique<QMainWindow>();
    menu->fillMenuBar(audioWindow.menuBar());
    menu->fillMenuBar(videoWindow->menuBar());
    // Waits until the window system reports the window as active. Activation is asynchronous, and
    // the kind calls below depend on which window has it.
    const auto activate = [](QWidget *window) {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    };
    ASSERT_TRUE(activate(&audioWindow));
    menu->audioBecameMain();
    // Compares QAction pointers, not titles: the bar holds the very actions of the root menu.
    EXPECT_EQ(audioWindow.menuBar()->actions(), menu->rootMenu()->actions());
    // A copy of the list, to compare with after other windows have come to the front.
    const QList<QAction *> audioMenus = audioWindow.menuBar()->actions();

    ASSERT_TRUE(activate(videoWindow.get()));
    menu->videoBecameMain();
    EXPECT_EQ(videoWindow->menuBar()->actions(), menu->rootMenu()->actions());
    EXPECT_EQ(audioWindow.menuBar()->actions(), audioMenus) << "the audio note's bar followed the front note";
    menu->classListBecameMain(); // another window (the subject list) came to the front
    EXPECT_EQ(audioWindow.menuBar()->actions(), audioMenus);

    // A window about to come to the front shows its own kind menus from its first picture, while
    // the one in front keeps its own until the new one takes the front.
    QMainWindow bookWindow;
    // Taken after the subject list call, so it is whatever the front bar shows just before the new
    // window is prepared.
    const QList<QAction *> frontMenus = videoWindow->menuBar()->actions();
    // The callback picks the kind, here Book, for the given bar alone. The next two checks show
    // that bar changed and the front window's bar untouched.
    menu->fillMenuBarChoosingKindMenus(bookWindow.menuBar(), [&] { menu->bookBecameMain(); });
    EXPECT_EQ(titlesOf(bookWindow.menuBar()->actions()).mid(3, 1), QStringList{QStringLiteral("Book")});
    EXPECT_EQ(videoWindow->menuBar()->actions(), frontMenus);
    ASSERT_TRUE(activate(&bookWindow));
    menu->bookBecameMain();
    EXPECT_EQ(bookWindow.menuBar()->actions(), menu->rootMenu()->actions());

    // The bar dies with its window, so the kind change below would reach a deleted object if the
    // menu still kept it.
    videoWindow.reset(); // a closed window's bar is forgotten
    ASSERT_TRUE(activate(&audioWindow));
    menu->bookBecameMain();
    EXPECT_EQ(titlesOf(audioWindow.menuBar()->actions()), topLevel());
}

TEST_F(MainMenuTest, NoteHistoryLeavesOutLocalItemsAndOpensTheChosenAddress)
{
    menu->setFrontNote(nullptr, &document);
    // Six entries go in and three come out: the video, localfile and previewItem addresses are
    // dropped, the rest keep their order.
    menu->setHistory({entry("Example", "https://example.com/a"), entry("", "https://example.com/untitled"),
                      entry("Clip", "video://clip-1"), entry("File", "localfile:///tmp/x.pdf"),
                      entry("Preview", "previewItem://3"), entry("Last", "http://last.example/")});
    EXPECT_EQ(addedItems(menu->historyMenu(), 2),
              (QStringList{"Example", "https://example.com/untitled", "Last"}));
    // Completions pass the same filter but hold addresses, so the titles play no part here.
    EXPECT_EQ(menu->historyCompletions(),
              (QStringList{"https://example.com/a", "https://example.com/untitled", "http://last.example/"}));

    // Two fixed entries come first, so index 3 is the second history item. It has no title and
    // shows its address instead.
    menu->historyMenu()->actions().at(3)->trigger(); // the untitled entry
    EXPECT_EQ(document.opened, QStringList{"https://example.com/untitled"});

    menu->setHistory({entry("Only", "https://only.example/")}); // replaces the earlier items
    EXPECT_EQ(addedItems(menu->historyMenu(), 2), QStringList{"Only"});
}

TEST_F(MainMenuTest, BookmarkMenusRebuildBelowTheirFixedItems)
{
    menu->setFrontNote(nullptr, &document);
    menu->updateBookmarks(
        QVariantList{entry("One", "https://one.example/"), entry("Two", "https://two.example/")});
    // The second list replaces the first: One and Two are gone, and Three sits at index 3, right
    // below the three fixed entries.
    menu->updateBookmarks(QVariantList{entry("Three", "https://three.example/")});
    EXPECT_EQ(titlesOf(menu->bookMarksMenu()->actions()),
              (QStringList{"Add Bookmark", "Edit Note Bookmarks…", "-", "Three"}));
    menu->bookMarksMenu()->actions().at(3)->trigger();

    menu->updateClassBookmarks(QVariantList{entry("Syllabus", "https://school.example/syllabus")});
    menu->classBookMarksMenu()->actions().at(3)->trigger();

    // The global list is not passed in. It is read from the defaults under "bookmarks", so the key
    // has to be set before the update call.
    defaults.setObjectForKey(QVariantList{entry("News", "https://news.example/")}, "bookmarks");
    menu->updateGlobalBookmarks();
    EXPECT_EQ(addedItems(menu->globalBookMarksMenu(), 3), QStringList{"News"});
    menu->globalBookMarksMenu()->actions().at(3)->trigger();

    // Items of all three bookmark menus end at the same front document, in the order they were
    // triggered.
    EXPECT_EQ(document.opened, (QStringList{"https://three.example/", "https://school.example/syllabus",
                                            "https://news.example/"}));

    MainMenu atLaunch(defaults, &history, {}); // the stored list is there from the start
    EXPECT_EQ(addedItems(atLaunch.globalBookMarksMenu(), 3), QStringList{"News"});

    // A missing key counts as an empty list and clears the items of the earlier one.
    defaults.removeObjectForKey("bookmarks");
    menu->updateGlobalBookmarks();
    EXPECT_TRUE(addedItems(menu->globalBookMarksMenu(), 3).isEmpty());
}

TEST_F(MainMenuTest, CompletionPrefersListsInOrderAndTheNewestWithinOne)
{
    menu->updateBookmarks(QVariantList{entry("b", "http://www.apple-pie.example/recipes")});
    // Later entries count as newer here: for "secure.example/" both h2 and h3 match, and h3 wins.
    menu->setHistory({entry("h1", "http://www.apple-pie.example/history"),
                      entry("h2", "https://secure.example/old"), entry("h3", "https://secure.example/new")});
    menu->updateClassBookmarks(QVariantList{entry("c", "https://class.example/page")});
    // Visits carry a time, so these two are set a day apart to make clear which is the newer.
    history.visitURLTitle("https://visited.example/older", "", QDateTime::currentDateTime().addDays(-1));
    history.visitURLTitle("https://visited.example/newer", "", QDateTime::currentDateTime());
    defaults.setObjectForKey(QVariantList{entry("g", "https://global.example/")}, "bookmarks");
    menu->updateGlobalBookmarks();

    const struct Case
    {
        // Typed without a scheme, the text is matched against the address after its scheme and the
        // answer leaves the scheme out too. So "class" gives "class.example/page", though the
        // stored address starts with https.
        const char *typed;
        const char *expected; // nullptr: no completion
    } cases[] = {
        {"www.apple", "www.apple-pie.example/recipes"}, // the bookmark beats the newer history entry
        {"HTTP://www.apple",
         "http://www.apple-pie.example/recipes"},  // a typed scheme keeps the whole address
        {"secure.example/", "secure.example/new"}, // newest within one list
        {"https://secure.example/o", "https://secure.example/old"},
        {"class", "class.example/page"},
        {"visited.example/", "visited.example/newer"},
        {"global", "global.example/"},
        {"nothing.example", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // No match has to give a null string, not merely an empty one, because isNull() is false
        // for an empty string that is not null.
        const QString result = menu->completionFor(QString::fromUtf8(c.typed));
        if (c.expected)
            EXPECT_EQ(result, QString::fromUtf8(c.expected));
        else
            EXPECT_TRUE(result.isNull()) << result.toStdString();
    }
}

TEST_F(MainMenuTest, GlobalHistoryMenuGroupsVisitsByDayNewestFirst)
{
    EXPECT_EQ(titlesOf(menu->globalHistory()->actions()), (QStringList{"Clear History", "-"}));
    const QLocale savedLocale;
    QLocale::setDefault(QLocale::c()); // English month names in the day titles
    // Runs on every way out of the test, a failed ASSERT included, so the changed default locale
    // does not leak into later tests.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(savedLocale); });

    menu->setFrontNote(nullptr, &document);
    // A fixed day with local times keeps the grouping by day independent of when and in which time
    // zone the test runs.
    const QDate day(2026, 12, 13);
    history.visitURLTitle("https://morning.example/", "Morning", QDateTime(day, QTime(8, 0), Qt::LocalTime));
    history.visitURLTitle("https://evening.example/", "", QDateTime(day, QTime(20, 0), Qt::LocalTime));
    history.visitURLTitle("https://before.example/", "Before",
                          QDateTime(day.addDays(-1), QTime(9, 0), Qt::LocalTime));

    // Skips Clear History and the separator, leaving one action per day.
    const QList<QAction *> days = menu->globalHistory()->actions().mid(2);
    ASSERT_EQ(titlesOf(days), (QStringList{"Dec 13 2026", "Dec 12 2026"}));
    ASSERT_TRUE(days.at(0)->menu());
    const QList<QAction *> thirteenth = days.at(0)->menu()->actions();
    EXPECT_EQ(titlesOf(thirteenth), (QStringList{"https://evening.example/", "Morning"}));
    // Counted from 0 in menu order: the evening visit is 0, Morning 1, and Before, under the next
    // day, 2.
    EXPECT_EQ(thirteenth.at(1)->data().toInt(), 1); // a running number over all days
    EXPECT_EQ(days.at(1)->menu()->actions().at(0)->data().toInt(), 2);

    thirteenth.at(1)->trigger();
    days.at(1)->menu()->actions().at(0)->trigger();
    EXPECT_EQ(document.opened, (QStringList{"https://morning.example/", "https://before.example/"}));

    menu->actionForCommand("clearGlobalHistory:")->trigger();
    EXPECT_EQ(menu->globalHistory()->actions().size(), 2);
    EXPECT_TRUE(menu->globalHistoryCompletions().isEmpty());
    // Loads the file given to the menu's constructor into a second history, which shows that
    // clearing also wrote the empty list to disk.
    WebHistory saved;
    ASSERT_TRUE(saved.loadFromFile(dir.filePath("WebHistory.xml")));
    EXPECT_TRUE(saved.items().isEmpty());
}

TEST_F(MainMenuTest, UpdateHistoryAsksTheFrontDocumentToPublishAgain)
{
    menu->updateHistory(); // nobody in front: nothing happens
    menu->setFrontNote(nullptr, &document);
    menu->updateHistory();
    // One call, from the second updateHistory(): the first had no front document, and setFrontNote
    // itself does not ask for the lists.
    EXPECT_EQ(document.becameMain, 1);
}

TEST_F(MainMenuTest, BookmarkEditorIsMadeOnceAndReloadedWhenListsChange)
{
    menu->editBookmarks(); // no editor in this build: nothing happens
    EXPECT_EQ(menu->globalBookmarkEditorWindow(), nullptr);

    int made = 0;
    QVariantList given;
    // Turns null by itself if the editor is deleted, so the check below also shows that it is
    // still alive.
    QPointer<FakeEditor> editor;
    menu->setBookmarkEditorFactory([&](const QVariantList &bookmarks) {
        ++made;
        given = bookmarks;
        editor = new FakeEditor;
        return editor.data();
    });
    // Stored before the first opening, because the factory gets the list at the moment the editor
    // is made.
    defaults.setObjectForKey(QVariantList{entry("News", "https://news.example/")}, "bookmarks");
    menu->editBookmarks();
    menu->editBookmarks();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(given.size(), 1);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->editingBookmarks);
    EXPECT_TRUE(menu->globalBookmarkEditorWindow()->isVisible());

    menu->updateGlobalBookmarks();
    menu->updateBookmarks();
    // One reload for each of the two updates. Opening the editor twice added none.
    EXPECT_EQ(editor->reloads, 2);
}

#include "MainMenuTest.moc"
