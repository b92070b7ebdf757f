/*
 * Checks the subject timeline, its list mode and the pane around them against real item files
 * written under a test home. A typical test writes its items, builds a TimelineView or ClassProj
 * over the subject folder, waits with waitListed until the scan has delivered, then compares the
 * model with the buttons or table rows drawn from it. Later changes arrive through the event loop,
 * so they are polled with qWaitFor rather than read at once. The application style and the picker
 * command are process-wide, so the tests that replace them put them back before the next test
 * runs.
 */
#include "TimelineView.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "ClassProj.h"
#include "DeferredFileWrites.h"
#include "ItemIcons.h"
#include "NewNoteRequest.h"
#include "NotificationCenter.h"
#include "OrganizerTestSupport.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "UserDefaults.h"
#include "ZSlider.h"

namespace {

// Creation dates are in seconds, so items are spaced by adding whole multiples of this to Base.
const double Day = 86400;
const double Base = 700000000;

// A subject folder with its own home. The view reads the folder's contents from disk, so memos are
// written before the view is built or before a reload.
struct Subject
{
    Subject()
    {
        QDir(home.docs).mkpath("Biology.syllabind");
        path = home.docs + "/Biology.syllabind";
    }
    // Writes one memo file whose name only has to be unique within the subject; the label a button
    // shows comes from the text, as "a" with "Monday lecture" shows. isAssignment of 1 makes the
    // model file the item under assignments() instead of documents().
    void memo(const QString &name, const QString &text, double date, int isAssignment = 0)
    {
        PropertyList::writeFile(
            path + "/" + name + ".memo",
            QVariantMap{{"fulltext", text}, {"myCreationDate", date}, {"isAssignment", isAssignment}});
    }
    OrganizerHome home{false};
    QString path;
};

// The two sides are told apart by fixed edges in an 800 wide view: documents start at x 450, while
// assignments end at x 270 whatever their width, so the quiz is checked by its right edge.
TEST(TimelineViewTest, ButtonsSitOnTheirSideInDateOrder)
{
    Subject s;
    s.memo("a", "Monday lecture", Base);
    s.memo("b", "Tuesday lecture", Base + Day);
    s.memo("c", "Quiz", Base + 2 * Day, 1);
    TimelineView view(QRect(0, 0, 800, 600), s.path);
    ASSERT_TRUE(waitListed(&view));
    // Positions are only checked after an explicit layout pass, so the test does not depend on
    // when the view would lay itself out.
    view.layoutButtons();

    const auto &docs = view.model().documents();
    ASSERT_EQ(docs.size(), 2u);
    // documents() is newest first, so index 0 is the Tuesday memo, one day after the Monday one.
    NoteButton *newer = view.buttonFor(docs[0]);
    NoteButton *older = view.buttonFor(docs[1]);
    EXPECT_EQ(newer->displayName(), "Tuesday lecture");
    EXPECT_EQ(newer->x(), 450);
    EXPECT_LT(newer->y(), older->y()); // newer is higher up (Qt y grows downward)
    NoteButton *quiz = view.buttonFor(view.model().assignments()[0]);
    EXPECT_EQ(quiz->x() + quiz->width(), 270);
    EXPECT_TRUE(quiz->isAssignment());

    // A second layout pass with nothing changed moves nothing.
    const QRect before = newer->geometry();
    view.layoutButtons();
    EXPECT_EQ(newer->geometry(), before);

    view.grab(); // the whole drawing runs without a display
}

// A button's menu is made at its first right click, with the item's commands, and a made menu
// follows the item when a later scan changes them.
TEST(TimelineViewTest, ItemMenuIsMadeWhenFirstAskedAndFollowsTheItem)
{
    Subject s;
    // This assignment is a folder, with its properties in metadata.xml inside it; the memos of the
    // other tests are single files.
    const QString folder = s.path + "/Quiz.assignment";
    QDir().mkpath(folder);
    PropertyList::writeFile(folder + "/metadata.xml",
                            QVariantMap{{"title", "Quiz"}, {"myCreationDate", Base}, {"isAssignment", 1}});
    TimelineView view(QRect(0, 0, 800, 600), s.path);
    ASSERT_TRUE(waitListed(&view));
    ASSERT_EQ(view.model().assignments().size(), 1u);
    NoteButton *button = view.buttonFor(view.model().assignments()[0]);
    EXPECT_EQ(button->menu(), nullptr);

    // Reads the menu afresh at each call, with a separator as an empty string, so the same check
    // works before and after the item changes.
    auto commands = [&] {
        QStringList out;
        for (const QAction *action : button->menu()->actions())
            out << (action->isSeparator() ? QString() : action->data().toString());
        return out;
    };
    view.layoutButtons();
    // The event goes to the view, not the button, so the point is in view coordinates: 5 pixels
    // inside the button's top left corner. It needs the layout pass above, or the button would
    // have no settled place to hit.
    const QPoint at = button->geometry().topLeft() + QPoint(5, 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, view.mapToGlobal(at));
    QApplication::sendEvent(&view, &click);
    ASSERT_NE(button->menu(), nullptr);
    // The menu is only hidden, not destroyed, because the second half of the test checks that this
    // same menu is brought up to date.
    button->menu()->hide();
    EXPECT_EQ(commands(), QStringList({"markCompleted", "editInfo", "", "delete"}));

    PropertyList::writeFile(
        folder + "/metadata.xml",
        QVariantMap{{"title", "Quiz"}, {"myCreationDate", Base}, {"isAssignment", 1}, {"completed", 1}});
    // Called on the main thread, and the checks follow without waiting, so the rescan has to be
    // finished when reload() returns. The button pointer from before is used again, so the view
    // must also keep its button for an item that is still there.
    view.reload();
    EXPECT_EQ(commands(), QStringList({"markUnfinished", "editInfo", "", "delete"}));
    // Copies of one QIcon share a cache key, so equal keys prove the button took the very icon
    // that ItemIcons hands out, without comparing pixels.
    EXPECT_EQ(button->icon().cacheKey(), ItemIcons::imageNamed("assignment_complete").cacheKey());
}

TEST(TimelineViewTest, ListModeListsSearchMatchesAndSortsByHeader)
{
    Subject s;
    s.memo("a", "Biology basics", Base);
    s.memo("b", "Chemistry", Base);
    s.memo("c", "Microbiology", Base + Day);
    TimelineView view(QRect(0, 0, 800, 600), s.path);
    ASSERT_TRUE(waitListed(&view));
    // Defaults must be set before the mode is switched, because the switch stores the choice under
    // the subject's path, which is read back below.
    view.setDefaults(s.home.defaults.get());
    view.setListMode(true);
    EXPECT_TRUE(s.home.defaults->boolForKey(s.path));
    EXPECT_EQ(view.minHeight(), 500);
    EXPECT_EQ(view.table()->rowCount(), 3);
    EXPECT_EQ(view.table()->item(0, 0)->text(), "Microbiology"); // date, newest first

    // The match ignores case and may sit inside a word: "bio" finds "Biology basics" and
    // "Microbiology" but not "Chemistry", so 3 rows become 2. An empty search brings all 3 back.
    view.searchFor("bio");
    EXPECT_EQ(view.table()->rowCount(), 2);
    view.searchFor("");
    EXPECT_EQ(view.table()->rowCount(), 3);

    // Equal dates: descending keeps scan order, one more click reverses the whole list.
    QStringList descending, ascending;
    view.sortListBy("date", false);
    for (int r = 0; r < 3; ++r)
        descending.append(view.table()->item(r, 0)->text());
    view.sortListBy("date", true);
    // Read from the bottom up, so a full reversal gives equal lists. If descending shows
    // Microbiology, Biology basics, Chemistry, ascending must show Chemistry, Biology basics,
    // Microbiology; a stable ascending sort would leave the two equal dates in scan order and fail
    // here.
    for (int r = 2; r >= 0; --r)
        ascending.append(view.table()->item(r, 0)->text());
    EXPECT_EQ(descending, ascending);
    view.sortListBy("title", true);
    EXPECT_EQ(view.table()->item(0, 0)->text(), "Biology basics");
}

// reload() may be called from any thread, but the model changes only on the main one. The worker
// just asks; the result needs the main event loop to run.
TEST(TimelineViewTest, ReloadFromAnotherThreadScansOnTheMainThread)
{
    Subject s;
    TimelineView view(QRect(0, 0, 800, 600), s.path);
    ASSERT_TRUE(waitListed(&view));
    EXPECT_TRUE(view.model().isEmpty());
    s.memo("a", "Arrived later", Base);
    QThread *worker = QThread::create([&view] { view.reload(); });
    worker->start();
    // wait() blocks the main thread without running its events, so the requested scan cannot have
    // started when the model is checked next. It also makes sure the lambda has finished with the
    // view before the worker is deleted.
    worker->wait();
    delete worker;
    EXPECT_TRUE(view.model().isEmpty()); // not yet: the scan waits for the main thread
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.model().isEmpty(); }, 60000));
}

TEST(TimelineViewTest, AnItemStillDownloadingIsListedOnceItArrivesWithoutAnotherNotice)
{
    OrganizerHome home;
    const QString subject = home.root + "/Biology.syllabind";
    QDir().mkpath(subject);
    const QString memo = subject + "/a.memo";
    PropertyList::writeFile(memo, QVariantMap{{"fulltext", "Synced lecture"}, {"myCreationDate", Base}});
    // The file is on disk, but the backend reports it as not downloaded. The scan must then count
    // it in stillLoading() and leave it out of the documents.
    home.backend->setDownloaded(memo, false);

    TimelineView view(QRect(0, 0, 800, 600), subject);
    ASSERT_TRUE(waitListed(&view));
    EXPECT_TRUE(view.model().documents().empty());
    EXPECT_EQ(view.model().stillLoading(), 1);

    // The sync tool finishes the file and says nothing more: the timeline looks again by itself.
    home.backend->setDownloaded(memo, true);
    // No notification is posted and reload() is not called, so only the view's own repeated look
    // can make the memo appear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.model().documents().size() == 1; }, 60000));
    EXPECT_EQ(view.model().stillLoading(), 0);
}

// A sync tool that can tell who wrote a kept version only once it has been asked: until
// `answered`, the version is named from its file name and marked as waiting for the answer.
class SlowNamingBackend : public LocalCloudBackend
{
public:
    using LocalCloudBackend::LocalCloudBackend;
    // A path without the conflict marker is an ordinary item and gives nullopt. The other paths
    // are tied to "Week 1.tonequill" in the same folder, and machinePending stays set until the
    // answer is in, which tells the model to ask again.
    std::optional<ConflictVersion> conflictVersionAtPath(const QString &path) const override
    {
        if (!path.contains(".sync-conflict-"))
            return std::nullopt;
        ConflictVersion version;
        version.path = path;
        version.itemPath = QFileInfo(path).dir().filePath("Week 1.tonequill");
        version.machine = answered ? "Desk" : "MFZWI3D";
        version.saved = QDateTime(QDate(2026, 12, 14), QTime(10, 15));
        version.machinePending = !answered;
        return version;
    }
    // Atomic, so a scan may read it on another thread while the test sets it.
    std::atomic<bool> answered{false};
};

TEST(TimelineViewTest, AKeptVersionIsListedAtOnceAndRenamedWhenTheSyncToolSaysWhoWroteIt)
{
    OrganizerHome home;
    auto owned = std::make_unique<SlowNamingBackend>(home.root);
    // Ownership moves to CloudBackend on the next line; this plain pointer is kept only to flip
    // `answered` later, and is valid as long as that backend stays the current one.
    SlowNamingBackend *backend = owned.get();
    CloudBackend::setCurrent(std::move(owned));
    const QString subject = home.root + "/Documents/Biology.syllabind";
    QDir().mkpath(subject);
    QTemporaryDir work;
    PropertyList::writeFile(work.filePath("props.xml"), QVariantMap{{"myCreationDate", Base}});
    // Both archives are packed from the same folder, so they have the same creation date and
    // differ only in file name.
    ASSERT_TRUE(TarLibrary::tarFolderTo(work.path(), subject + "/Week 1.tonequill"));
    ASSERT_TRUE(TarLibrary::tarFolderTo(work.path(),
                                        subject + "/Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill"));
    auto post = [] {
        NotificationCenter::defaultCenter().postNotificationNameObject(
            QString::fromLatin1(CloudBackend::StatusChangedNotification));
    };

    TimelineView view(QRect(0, 0, 800, 600), subject);
    ASSERT_TRUE(waitListed(&view));
    // The two items have equal dates, so the names are sorted to keep the checks independent of
    // the order in the model.
    auto names = [&] {
        QStringList shown;
        for (const TimelineItem *item : view.model().documents())
            shown << view.buttonFor(item)->displayName();
        shown.sort();
        return shown;
    };
    EXPECT_EQ(names(), QStringList({"Week 1", "Week 1 (MFZWI3D, 2026-12-14 10.15)"}));
    EXPECT_TRUE(view.model().awaitsCloudAnswers());
    // Another answer of the sync tool's: the version still waits, and is looked at again later.
    post();
    // Runs what the notification has queued. `answered` is still false, so a rescan at this point
    // must leave the version marked as waiting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.model().awaitsCloudAnswers());

    backend->answered = true;
    post();
    EXPECT_TRUE(QTest::qWaitFor([&] { return names().contains("Week 1 (Desk, 2026-12-14 10.15)"); }))
        << names().join(" | ").toStdString();
    // Still two items: the version was renamed in place, not listed a second time under its new
    // name.
    EXPECT_EQ(names().size(), 2);
    EXPECT_FALSE(view.model().awaitsCloudAnswers());
}

// The saved mode is written before the pane exists, so the pane can only know it from the
// defaults. Switching back must also clear that saved value.
TEST(TimelineViewTest, PaneRemembersListModeAndSizesThePopover)
{
    Subject s;
    s.memo("a", "Lecture", Base);
    s.home.defaults->setBoolForKey(true, s.path);
    // Declared before the pane, so it is destroyed after it and the pane never holds a dead
    // popover.
    QWidget popover;
    ClassProj pane(s.path, s.home.defaults.get());
    pane.setPopover(&popover);
    ASSERT_TRUE(waitListed(pane.tlv()));
    EXPECT_TRUE(pane.tlv()->listMode());
    EXPECT_TRUE(pane.zoomSlider()->isHidden());

    pane.displayMode()->setCurrentIndex(0);
    pane.displayChange();
    EXPECT_FALSE(pane.tlv()->listMode());
    EXPECT_FALSE(pane.zoomSlider()->isHidden());
    EXPECT_FALSE(s.home.defaults->boolForKey(s.path));
    // The popover is 64 higher than the timeline: here on top of the minimum height, and after
    // zooming on top of the actual height.
    EXPECT_EQ(popover.height(), static_cast<int>(pane.tlv()->minHeight()) + 64);

    pane.zoomSlider()->setValue(400);
    // The slider counts in percent, so 400 gives a zoom of 4.0. The popover's new height may come
    // later, so it is waited for.
    EXPECT_EQ(pane.tlv()->zoom(), 4.0f);
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover.height() == pane.tlv()->height() + 64; }, 60000));
}

// Counts the clear-button icons asked of the application's style.
class IconCountingStyle : public QProxyStyle
{
public:
    IconCountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        if (icon == SP_LineEditClearButton)
            ++clearIcons;
        return QProxyStyle::standardIcon(icon, option, widget);
    }
    // Mutable because standardIcon() is const in QStyle and the count has to change inside it.
    mutable int clearIcons = 0;
};

// Opening a subject's pane makes nothing it does not show: no item popover, and no icon of the
// search field's clear button (the style looks it up in the desktop's icon theme, tens of
// milliseconds the first time) until there is text to clear.
TEST(TimelineViewTest, OpeningThePaneMakesNoPopoverAndNoClearIconBeforeTheyShow)
{
    Subject s;
    s.memo("a", "Lecture", Base);
    // The name is kept, not the style, because QApplication owns its style and deletes the old one
    // when another is set.
    const QString before = QApplication::style()->name();
    auto *style = new IconCountingStyle;
    QApplication::setStyle(style);
    // Made before the pane, so it runs after the pane is destroyed, and also when an ASSERT leaves
    // the test early. Setting the new style deletes the counting one, so `style` must not be used
    // after that.
    const auto restore = qScopeGuard([&] { QApplication::setStyle(QStyleFactory::create(before)); });
    ClassProj pane(s.path, s.home.defaults.get());
    pane.view()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.view()));
    ASSERT_TRUE(waitListed(pane.tlv()));
    EXPECT_EQ(style->clearIcons, 0);
    EXPECT_EQ(pane.tlv()->noteDialog(), nullptr);
    EXPECT_EQ(pane.tlv()->fileDialog(), nullptr);
    EXPECT_EQ(pane.tlv()->webDialog(), nullptr);

    QTest::keyClicks(pane.documentSearch(), QStringLiteral("lec"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return style->clearIcons > 0; }, 60000));
    QAction *clear = nullptr;
    // Picks the visible action of the search field, which is the clear button once there is text;
    // it stays null if none is visible, and the ASSERT then stops the test.
    for (QAction *action : pane.documentSearch()->actions())
        clear = action->isVisible() ? action : clear;
    ASSERT_TRUE(clear);
    QSignalSpy edited(pane.documentSearch(), &QLineEdit::textEdited);
    clear->trigger();
    EXPECT_TRUE(pane.documentSearch()->text().isEmpty());
    // QLineEdit::setText() alone does not emit textEdited, so this checks that clearing by the
    // button counts as an edit by the user and reaches whoever listens to that signal.
    EXPECT_EQ(edited.count(), 1);
    EXPECT_FALSE(clear->isVisible());
}

// The first time a large subject's pane opens, its first notes show while the others are read,
// however long one of them takes (here a note whose save is still being finished, which every
// reader waits for).
TEST(TimelineViewTest, ALargeSubjectShowsItsFirstNotesWhileTheOthersAreRead)
{
    Subject s;
    // Twenty more memos than the preview holds, so a preview and a complete listing can be told
    // apart by their counts.
    const int count = int(TimelineViewModel::PreviewEntries) + 20;
    for (int i = 0; i < count; ++i)
        s.memo(QStringLiteral("m%1").arg(i), QStringLiteral("memo %1").arg(i), Base + Day * i);
    const QString saving = s.path + "/Lecture.tonequill";
    QFile note(saving);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    QSemaphore saved;
    // The write stays unfinished until the semaphore is released, so every reader of this note is
    // held up for as long as the test wants.
    DeferredFileWrites::start(saving, [&saved] {
        saved.acquire();
        return true;
    });
    // If an ASSERT returns early, this still lets the write finish; otherwise it would wait for
    // ever. After the normal release below it only adds a spare count.
    const auto release = qScopeGuard([&] { saved.release(); });
    ClassProj pane(s.path, s.home.defaults.get());
    TimelineView *tlv = pane.tlv();
    const auto listed = [tlv] { return tlv->model().documents().size() + tlv->model().assignments().size(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() >= TimelineViewModel::PreviewEntries; }, 60000));
    EXPECT_EQ(listed(), TimelineViewModel::PreviewEntries) << "the rest waits for the note being saved";

    saved.release();
    ASSERT_TRUE(waitListed(tlv));
    EXPECT_EQ(listed(), size_t(count)) << "the empty note is not listed";
}

TEST(TimelineViewTest, NewNoteTargetsThisSubject)
{
    Subject s;
    QStringList commands;
    QString subjectDuringPicker;
    // The callback stands in for opening the picker and captures locals by reference, so it has to
    // be removed before the test returns.
    ClassProj::setPickerCommand([&](const QString &command) {
        commands.append(command);
        subjectDuringPicker = NewNoteRequest::shared().subject;
        NewNoteRequest::shared().subject.clear(); // the controller clears it before the picker
    });
    ClassProj pane(s.path, s.home.defaults.get());
    pane.newDoc();
    // The callback cleared the subject, so finding it here shows that newDoc() sets it again after
    // the command has returned.
    EXPECT_EQ(NewNoteRequest::shared().subject, s.path); // stays while the picker is open
    pane.newScrivlet();
    EXPECT_EQ(commands, QStringList({"newDocument", "tonequill"}));
    // The direct note command, unlike newDoc(), must leave no pending request behind, or a later
    // note could land in this subject.
    EXPECT_TRUE(NewNoteRequest::shared().isAtRest());
    EXPECT_TRUE(NewNoteRequest::shared().subject.isEmpty());
    ClassProj::setPickerCommand({});
}

} // namespace
