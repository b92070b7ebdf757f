/*
 * Drives the subject list window through its own widgets and checks what the user would see: which
 * pane the popover holds, where the popover lies, how names and controls fit, and how the item
 * list sorts and deletes. Most tests build a ListWindow over real folders, write memo files into a
 * subject, and then open its row, which makes the pane and waits until its timeline has listed the
 * files. Memos written after that point appear only on a reload. Placement is tested twice, once
 * on the real screen and once as plain arithmetic on fixed rectangles.
 */
#include "ClassListWindow.h"
#include "ClassList.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "OrganizerTestSupport.h"
#include "PropertyList.h"
#include "TimelineView.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The name serves as both the file name and the text, so two memos of one name in a subject would
// be a single file. The date counts seconds: callers add 86400 to land on the next day.
void writeMemo(const QString &subject, const QString &name, double date)
{
    PropertyList::writeFile(subject + "/" + name + ".memo",
                            QVariantMap{{"fulltext", name}, {"myCreationDate", date}, {"isAssignment", 0}});
}

// A subject list window as the application makes it, over a Documents folder of its own.
struct ListWindow
{
    // The subject folders are made before ClassList is built, because nothing here reloads the
    // list afterwards. The window is shown at once, since the tests check visibility and screen
    // positions.
    explicit ListWindow(const QStringList &subjects)
    {
        for (const QString &name : subjects)
            QDir(home.docs).mkpath(name + ".syllabind");
        list = std::make_unique<ClassList>(home.docs, home.defaults.get());
        window = std::make_unique<ClassListWindow>(list.get());
        window->setPaneDefaults(home.defaults.get());
        window->show();
    }
    QString subject(const QString &name) const { return home.docs + "/" + name + ".syllabind"; }
    // Selecting the row is what makes the pane; the wait then lets the timeline finish listing, so
    // callers can count items straight away. A failed expectation does not stop the function, so
    // the result may be null and callers assert on it before use.
    ClassProj *open(int row)
    {
        window->classTable()->selectRow(row);
        ClassProj *pane = window->proj();
        EXPECT_TRUE(pane && waitListed(pane->tlv()));
        return pane;
    }

    // Members are destroyed in reverse order: the window goes first, then the list it was given,
    // and last the home whose defaults both were handed. Keep this order when adding members.
    OrganizerHome home{false};
    std::unique_ptr<ClassList> list;
    std::unique_ptr<ClassListWindow> window;
};

// Answers the next modal alert with the button titled `answer`, keeping its title and text.
struct AlertAnswer
{
    // Must be constructed just before the action that opens the alert. The zero timer cannot fire
    // until events are processed, which happens inside the alert's own event loop, while the
    // calling test is still blocked. The object has to live until then, as the timer writes into
    // it.
    explicit AlertAnswer(const QString &answer)
    {
        QTimer::singleShot(0, [this, answer] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // With no message box up, `seen` stays false, and the test's assertion on it reports
            // the absent alert.
            if (!box)
                return;
            // Title and text are copied before the click, because the click ends the alert.
            seen = true;
            title = box->windowTitle();
            text = box->text();
            // The button's text must equal the answer exactly; without a match nothing here closes
            // the alert.
            for (QAbstractButton *b : box->buttons()) {
                if (b->text() == answer)
                    b->click();
            }
        });
    }
    bool seen = false;
    QString title, text;
};

// Follows one popover through a first selection, a second selection, a list reload and a pane
// reload. The stages build on each other, so their order matters.
TEST(ClassListWindowTest, SelectingARowShowsThatSubjectsPaneInThePopover)
{
    OrganizerHome home(false);
    QDir(home.docs).mkpath("Biology.syllabind");
    QDir(home.docs).mkpath("Chem.syllabind");
    ClassList list(home.docs, home.defaults.get());
    ClassListWindow window(&list);
    window.setPaneDefaults(home.defaults.get());
    window.show();
    ClassTableView *table = window.classTable();
    ASSERT_EQ(table->rowCount(), 2);
    // No pane exists until a row is selected.
    EXPECT_EQ(window.proj(), nullptr);

    table->selectRow(0);
    ClassProj *first = window.proj();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->classPath(), home.docs + "/Biology.syllabind");
    QWidget *popover = window.popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_EQ(first->popover(), popover);
    EXPECT_TRUE(popover->isAncestorOf(first->view()));
    EXPECT_TRUE(first->view()->isVisible());
    EXPECT_EQ(popover->width(), 800); // sized to the timeline by the pane
    // Beside the row, right of the table; where the screen has no room there, over the list but
    // clear of the row.
    const int tableRight = table->viewport()->mapToGlobal(QPoint(table->viewport()->width(), 0)).x();
    // visualItemRect answers in viewport coordinates while the popover's frame is in screen
    // coordinates, hence the mapping. The row is taken over the full viewport width, not just its
    // first cell, so that covering any part of it counts.
    const QRect rowRect = table->visualItemRect(table->item(0, 0));
    const QRect row(table->viewport()->mapToGlobal(QPoint(0, rowRect.top())),
                    QSize(table->viewport()->width(), rowRect.height()));
    // The popover's own position tells which placement was chosen. Beside the table, its height
    // must span the middle of the row; over the list, it must leave the row uncovered.
    if (popover->x() >= tableRight) {
        EXPECT_TRUE(popover->frameGeometry().top() <= row.center().y() &&
                    row.center().y() <= popover->frameGeometry().bottom());
    } else {
        EXPECT_FALSE(popover->frameGeometry().intersects(row)) << "the pane covers its row";
    }

    // Another row replaces the pane in the same popover; the old pane's view goes with it.
    QPointer<QWidget> firstView = first->view();
    // The QPointer is taken before this selection because it turns null when the view is
    // destroyed, whereas a plain pointer to the old view could not be tested afterwards.
    table->selectRow(1);
    ASSERT_NE(window.proj(), nullptr);
    EXPECT_EQ(window.proj()->classPath(), home.docs + "/Chem.syllabind");
    EXPECT_EQ(window.popover(), popover);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(firstView.isNull());
    EXPECT_TRUE(popover->isAncestorOf(window.proj()->view()));

    // A reload closes the popover and deselects; the pane stays and still takes reload requests.
    list.reload();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(table->selectedItems().isEmpty());
    ASSERT_NE(window.proj(), nullptr);
    TimelineView *tlv = window.proj()->tlv();
    ASSERT_TRUE(waitListed(tlv));
    // Counted only after the listing has finished, so that the one extra button below can come
    // from nothing but the new memo.
    const size_t before = tlv->sortedButtons().size();
    writeMemo(home.docs + "/Chem.syllabind", "Quiz", 700000000);
    // The new memo may be listed some time after this call returns, so the count is polled for up
    // to a minute.
    list.reloadProj();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tlv->sortedButtons().size() == before + 1; }, 60000));
}

// Runs on whatever screen the test machine has, so the cases are placed relative to its available
// area and the checks accept either side of the list.
TEST(ClassListWindowTest, PopoverStaysWhollyOnTheListsScreen)
{
    ListWindow w({"Biology"});
    QWidget *list = w.window->window();
    const QRect area = list->screen()->availableGeometry();
    // Worked out anew at each call, because the row moves with the list window.
    auto rowOnScreen = [&] {
        ClassTableView *table = w.window->classTable();
        const QRect row = table->visualItemRect(table->item(0, 0));
        return QRect(table->viewport()->mapToGlobal(QPoint(0, row.top())),
                     QSize(table->viewport()->width(), row.height()));
    };
    struct Case
    {
        const char *name;
        QPoint listAt; // top-left of the list window
        int memos;     // on one day: 24 points of timeline each
    };
    // At 24 points a memo, 40 memos take 960 points and 300 take 7200. The first three cases keep
    // a single memo, so only the position of the list varies.
    const Case cases[] = {
        {"row near the screen's top", area.topLeft() + QPoint(0, 20), 1},
        {"list at the right edge", QPoint(area.right() - 300, area.top() + 20), 1},
        {"list at the bottom", QPoint(area.left(), area.bottom() - 300), 1},
        {"timeline taller than the screen", area.topLeft() + QPoint(0, 20), 40},
        {"300 items, over 7000 pixels of timeline", area.topLeft() + QPoint(0, 20), 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied first, so that memos of the previous case do not add to this one's
        // count.
        QDir(w.subject("Biology")).removeRecursively();
        QDir().mkpath(w.subject("Biology"));
        for (int i = 0; i < c.memos; ++i)
            writeMemo(w.subject("Biology"), QString("Lecture %1").arg(i), 700000000);
        // The reload also drops the selection. Without that, row 0 would still be selected from
        // the previous case and opening it would change nothing.
        w.list->reload();
        // Moved while the popover is closed, so the popover is placed for the new position when
        // the row opens.
        list->move(c.listAt);
        ClassProj *pane = w.open(0);
        ASSERT_NE(pane, nullptr);
        QWidget *popover = w.window->popover();
        ASSERT_TRUE(popover->isVisible());
        EXPECT_TRUE(area.contains(popover->frameGeometry())) << popover->frameGeometry().y();
        EXPECT_FALSE(popover->frameGeometry().intersects(rowOnScreen())) << "the pane covers its row";

        // Switching to the list and back resizes the popover; it stays on the screen.
        for (int mode : {1, 0}) {
            // Index 1 is the list and 0 the timeline. Ending on 0 leaves the timeline showing for
            // the checks after the loop.
            pane->displayMode()->setCurrentIndex(mode);
            pane->displayChange();
            EXPECT_TRUE(area.contains(popover->frameGeometry())) << "mode " << mode;
        }
    }
    // The tall timeline scrolls inside a popover as high as the screen beside the list, or as the
    // room under the row where it lies over the list.
    const QRect popover = w.window->popover()->frameGeometry();
    // The last case, with 300 memos, is still open here. QRect's bottom() is the last row of
    // pixels inside the rectangle, so the first free one under the row is bottom() + 1.
    if (popover.left() > rowOnScreen().right()) {
        EXPECT_EQ(popover.top(), area.top());
        EXPECT_EQ(popover.height(), area.height());
    } else {
        EXPECT_EQ(popover.top(), rowOnScreen().bottom() + 1);
        EXPECT_EQ(popover.bottom(), area.bottom());
    }
    // The timeline keeps its full height and is not squeezed to fit, which is why it has to
    // scroll.
    EXPECT_GT(w.window->proj()->tlv()->height(), popover.height());
}

// Repeated in both modes, since the set of visible controls may differ between them.
TEST(ClassListWindowTest, PaneControlsShowTheirWholeTextAndDoNotOverlap)
{
    ListWindow w({"Biology"});
    writeMemo(w.subject("Biology"), "Lab", 700000000);
    ClassProj *pane = w.open(0);
    ASSERT_NE(pane, nullptr);
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "list" : "timeline");
        pane->displayMode()->setCurrentIndex(mode);
        pane->displayChange();
        QList<QWidget *> shown;
        // Only direct children are compared: their geometries share the view's coordinates, and a
        // nested child would always overlap its own parent.
        for (QWidget *child : pane->view()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                shown << child;
        }
        for (QLabel *label : pane->view()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            if (!label->isVisible())
                continue;
            // Measured in the label's own font against the area left for text, so a cut in either
            // width or height is caught.
            const QFontMetrics metrics(label->font());
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width())
                << label->text().toStdString();
            EXPECT_LE(metrics.height(), label->contentsRect().height()) << label->text().toStdString();
        }
        // "View As:" reads level with the choice beside it.
        QLabel *viewAs = nullptr;
        for (QLabel *label : pane->view()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            viewAs = label->text() == "View As:" ? label : viewAs;
        ASSERT_NE(viewAs, nullptr);
        // Gives the place where the style puts the text inside the label. A label taller than its
        // text may align it to the top or bottom, so the centre of the text is compared, not that
        // of the label, with 3 pixels of tolerance.
        const QRect textRect = QApplication::style()->itemTextRect(
            viewAs->fontMetrics(), viewAs->contentsRect(), int(viewAs->alignment()), true, viewAs->text());
        EXPECT_NEAR(viewAs->mapTo(pane->view(), textRect.center()).y(),
                    pane->displayMode()->geometry().center().y(), 3);
        for (auto *button : pane->view()->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly)) {
            const QFontMetrics metrics(button->font());
            // More than 8 pixels must be left over, as the button's border takes some of its
            // width.
            EXPECT_LT(metrics.horizontalAdvance(button->text()), button->width() - 8)
                << button->text().toStdString();
        }
        for (int i = 0; i < shown.size(); ++i) {
            // Starting at i + 1 checks each pair once and never a control against itself.
            for (int j = i + 1; j < shown.size(); ++j) {
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->metaObject()->className() << " and " << shown[j]->metaObject()->className();
            }
        }
    }
}

TEST(ClassListWindowTest, NamesStayWholeWhenASubjectOpensInTheList)
{
    ListWindow w({"Biology"});
    writeMemo(w.subject("Biology"), "Cell structure lecture notes", 700000000);
    // The default is keyed by the subject's path and makes its pane start in list mode. It has to
    // be set before the row is opened.
    w.home.defaults->setBoolForKey(true, w.subject("Biology"));
    ClassProj *pane = w.open(0);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->tlv()->listMode());
    // grab() renders the widgets at once, without waiting for a paint event.
    w.window->popover()->grab(); // the list is drawn, the item buttons beneath it too

    pane->displayMode()->setCurrentIndex(0);
    pane->displayChange();
    pane->tlv()->grab();
    // The only memo, so index 0 is certain. Its name must come back whole at the normal item
    // height of 24, although it was first drawn while the list was up.
    NoteButton *button = pane->tlv()->sortedButtons().at(0);
    EXPECT_EQ(button->fittedDisplay(), "Cell structure lecture notes");
    EXPECT_EQ(button->height(), 24);
}

TEST(ClassListWindowTest, RenameEditorWritesInTheRowsFont)
{
    ListWindow w({"Biology"});
    ClassTableView *table = w.window->classTable();
    // Emitted directly in place of the user's gesture; the editor then appears as a child of the
    // table's viewport.
    emit table->renameRequested(0);
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "Biology");
    // QFontInfo gives the pixel size really used, while QFont's own pixelSize() is -1 for a font
    // set in points.
    EXPECT_EQ(QFontInfo(editor->font()).pixelSize(), QFontInfo(table->item(0, 0)->font()).pixelSize());
}

TEST(ClassListWindowTest, PopoverFrameOnAWideScreen)
{
    // A 1440 by 900 screen below a 25-pixel panel; the pane 800 by 364, or 500 high where it
    // fits neither under nor above its row; rows 20 high. The list is 300 wide unless it fills the
    // screen; its menu bar ends at y 70.
    const QRect area(0, 25, 1440, 875);
    const QSize pane(800, 364), tall(800, 500);
    struct Case
    {
        const char *name;
        QRect row;
        int listLeft;
        QRect expected;
        QSize size;
    };
    // In the first case the row ends at x 300 and a gap of 8 gives 308; its middle is y 400, and
    // half of 364 above that is 218. For the cut cases, a row at 440 leaves 440 pixels below it
    // (460 to 900) and 370 above (70 to 440), so below wins. A row at 500 leaves 380 below and 430
    // above, so above wins.
    const Case cases[] = {
        {"room on the right, row mid-screen", {0, 391, 300, 20}, 0, {308, 218, 800, 364}, pane},
        {"row near the top: down to the top edge", {0, 50, 300, 20}, 0, {308, 25, 800, 364}, pane},
        {"row near the bottom: up from the bottom edge",
         {0, 870, 300, 20},
         0,
         {308, 900 - 364, 800, 364},
         pane},
        {"no room on the right: left of the list",
         {1130, 391, 300, 20},
         1130,
         {1130 - 8 - 800, 218, 800, 364},
         pane},
        {"room on neither side: over the list under the row",
         {700, 391, 300, 20},
         700,
         {640, 411, 800, 364},
         pane},
        {"list fills the screen, first row: under it", {0, 100, 1440, 20}, 0, {640, 120, 800, 364}, pane},
        {"list fills the screen, last row: above it",
         {0, 860, 1440, 20},
         0,
         {640, 860 - 364, 800, 364},
         pane},
        {"no room under or above: the higher side, cut", {0, 440, 1440, 20}, 0, {640, 460, 800, 440}, tall},
        {"no room under or above, row low: above, cut", {0, 500, 1440, 20}, 0, {640, 70, 800, 430}, tall},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = ClassListWindow::popoverFrame(c.row, c.listLeft, 70, c.size, area);
        EXPECT_EQ(frame, c.expected);
        EXPECT_TRUE(area.contains(frame));
        EXPECT_FALSE(frame.intersects(c.row)) << "the pane covers its row";
        // The menu bar matters only where the popover shares columns with the list. Beside it the
        // popover may go higher, as in the second case, whose top is 25.
        if (frame.x() <= c.row.right() && frame.right() >= c.row.left()) {
            EXPECT_GE(frame.top(), 70) << "the pane covers the list's menu bar";
        }
    }
    // Taller than the screen (the popover never is, but the top edge still wins).
    EXPECT_EQ(ClassListWindow::popoverFrame({0, 390, 300, 20}, 0, 70, QSize(800, 1000), area).y(), 25);
}

TEST(ClassListWindowTest, FirstClickOnAListColumnUsesItsOwnDirection)
{
    ListWindow w({"Biology"});
    // The names are chosen so that title order (Middle, Newest, Older) differs from date order in
    // both directions; each result can then come from one sort only.
    writeMemo(w.subject("Biology"), "Older", 700000000);
    writeMemo(w.subject("Biology"), "Newest", 700000000 + 3 * 86400);
    writeMemo(w.subject("Biology"), "Middle", 700000000 + 86400);
    ClassProj *pane = w.open(0);
    ASSERT_NE(pane, nullptr);
    pane->displayMode()->setCurrentIndex(1);
    pane->displayChange();
    QTableWidget *table = pane->tlv()->table();
    ASSERT_TRUE(table->isVisible());
    QHeaderView *header = table->horizontalHeader();
    // Clicks 10 pixels inside the section, away from its edge, where a press could start a column
    // resize.
    auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    };
    auto titles = [&] {
        QStringList t;
        for (int r = 0; r < table->rowCount(); ++r)
            t << table->item(r, 0)->text();
        return t;
    };
    EXPECT_EQ(titles(), (QStringList{"Newest", "Middle", "Older"}));
    // The list already stands newest first, and the first click on Date must keep that order, not
    // reverse it.
    click(1);
    EXPECT_EQ(titles(), (QStringList{"Newest", "Middle", "Older"})) << "first click on Date";
    click(1);
    EXPECT_EQ(titles(), (QStringList{"Older", "Middle", "Newest"})) << "second click on Date";
    click(0);
    EXPECT_EQ(titles(), (QStringList{"Middle", "Newest", "Older"})) << "first click on Title";
    // Date was last sorted oldest first, yet coming back from Title starts again with newest
    // first.
    click(1);
    EXPECT_EQ(titles(), (QStringList{"Newest", "Middle", "Older"})) << "back to Date";
}

TEST(ClassListWindowTest, MultipleDeleteAsksInTheAlertsMessage)
{
    ListWindow w({"Biology"});
    writeMemo(w.subject("Biology"), "Lab", 700000000);
    writeMemo(w.subject("Biology"), "Quiz", 700000000 + 86400);
    writeMemo(w.subject("Biology"), "Essay", 700000000 + 2 * 86400);
    ClassProj *pane = w.open(0);
    ASSERT_NE(pane, nullptr);
    pane->displayMode()->setCurrentIndex(1);
    pane->displayChange();
    TimelineView *tlv = pane->tlv();
    tlv->table()->selectRow(0);
    // selectRow would replace the selection, so the second row is added through the selection
    // model.
    tlv->table()->selectionModel()->select(tlv->table()->model()->index(1, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // An ASSERT inside the lambda leaves only the lambda. The check of `seen` after each call is
    // what stops the test if the menu was not usable.
    auto deleteFromMenu = [&] {
        QMenu *menu = tlv->tableViewMenuForRows({0, 1});
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        menu->actions().first()->trigger();
    };

    AlertAnswer cancel("Cancel");
    deleteFromMenu();
    ASSERT_TRUE(cancel.seen);
    EXPECT_EQ(cancel.text, "Are you sure you want to delete the 2 selected items? This cannot be undone.");
    EXPECT_TRUE(cancel.title.isEmpty());
    // Cancel must leave all three files, which also lets the second round use the same two rows.
    EXPECT_EQ(QDir(w.subject("Biology")).entryList({"*.memo"}).size(), 3);

    AlertAnswer remove("Delete");
    deleteFromMenu();
    ASSERT_TRUE(remove.seen);
    // The list is sorted newest first, so rows 0 and 1 are Essay and Quiz, and Lab, the oldest, is
    // what remains.
    EXPECT_EQ(QDir(w.subject("Biology")).entryList({"*.memo"}), QStringList{"Lab.memo"});
    // The files are checked at once, but the table may catch up later and is therefore polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tlv->table()->rowCount() == 1; }, 60000));
}

TEST(ClassListWindowTest, ShowItemOpensItsSubjectAndAsksForTheItemsPopover)
{
    // What a click on a reminder's notification does.
    ListWindow w({"Biology", "Chemistry"});
    writeMemo(w.subject("Chemistry"), "Titration", 700000000);
    const QString item = w.subject("Chemistry") + "/Titration.memo";
    // Opening Biology first means showItem has to switch subjects and cannot find the right pane
    // already open.
    w.open(w.list->indexOfClassPath(w.subject("Biology")));

    std::unique_ptr<QSignalSpy> popover;
    // The Chemistry timeline does not exist until its row is selected, so the spy cannot be made
    // in advance. Slots run in the order they were connected, so this one runs after those the
    // window connected earlier, when the new pane is in place.
    QObject::connect(w.window->classTable(), &QTableWidget::itemSelectionChanged, [&] {
        if (!popover && w.window->proj() && w.window->proj()->classPath() == w.subject("Chemistry"))
            popover = std::make_unique<QSignalSpy>(w.window->proj()->tlv(), &TimelineView::itemWantsPopover);
    });
    ASSERT_TRUE(w.window->showItem(item));
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(w.window->proj()->classPath(), w.subject("Chemistry"));
    EXPECT_TRUE(w.window->popover()->isVisible());
    // The popover is asked for exactly once, with the full path of the item.
    ASSERT_EQ(popover->size(), 1);
    EXPECT_EQ(popover->first().first().toString(), item);

    // A path whose subject is not in the list is answered with false.
    EXPECT_FALSE(w.window->showItem(w.home.docs + "/Gone.syllabind/x.memo"));
}

} // namespace
