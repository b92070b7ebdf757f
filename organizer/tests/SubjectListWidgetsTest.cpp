/*
 * Exercises the small widgets of the subject list by sending them Qt mouse events and by calling
 * their geometry, menu and selection functions directly. Two recording helpers stand in for the
 * program's side: one collects the senders of button presses, the other the row lists a menu is
 * requested for, so a test can compare both the number of calls and their order. The table helpers
 * build a shown table and read its selection back in row order. Each test builds its own widgets,
 * and within a test the steps depend on the state left by the steps before.
 */
#include "AddAClassButton.h"
#include "AddAWindowController.h"
#include "ClassList.h"
#include "IconView.h"
#include "MenuTitleWithIcon.h"
#include "OrganizerTestSupport.h"
#include "TableContextMenu.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class CountingTarget : public AddAClassButtonTarget
{
public:
    // A repeated sender is appended again, so the list's size counts the presses while its entries
    // tell which button sent them.
    void btnPressed(AddAClassButton *sender) override { senders.append(sender); }
    QList<AddAClassButton *> senders;
};

class RecordingDelegate : public TableMenuDelegate
{
public:
    QMenu *tableViewMenuForRows(QAbstractItemView *, const QList<int> &rows) override
    {
        asked.append(rows);
        // The menu is a member, so the delegate keeps ownership and the tests can recognise its
        // answer by comparing addresses.
        return &menu;
    }
    QList<QList<int>> asked;
    QMenu menu;
};

// The table has no parent, so the caller owns it and has to delete it.
QTableWidget *makeTable(int rows)
{
    auto *table = new QTableWidget(rows, 1);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (int row = 0; row < rows; ++row)
        table->setItem(row, 0, new QTableWidgetItem(QString::number(row)));
    // The height leaves blank space under a handful of rows, which the click at y 390 in the
    // context menu test needs in order to miss them all.
    table->resize(200, 400);
    table->show();
    return table;
}

QList<int> selectedRowsOf(QTableWidget *table)
{
    QList<int> rows;
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no row order, so the rows are sorted before they are compared
    // with a literal list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

TEST(SubjectListWidgetsTest, AddAClassButtonClicksOnceAndDarkensOnlyWhilePressed)
{
    AddAClassButton button;
    button.setTitle("Add a Subject");
    button.resize(100, 30);
    button.show();
    // No target yet: a click changes nothing and does not crash.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.darken());

    CountingTarget target;
    button.setTarget(&target);
    // Press and release are sent separately because the dark state exists only between them; a
    // single mouseClick would be over before it could be checked.
    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(button.darken());
    EXPECT_TRUE(target.senders.isEmpty()); // the press alone sends nothing
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_FALSE(button.darken());
    ASSERT_EQ(target.senders.size(), 1);
    EXPECT_EQ(target.senders.first(), &button);

    // A right click is not a press of the button.
    QTest::mouseClick(&button, Qt::RightButton);
    EXPECT_EQ(target.senders.size(), 1);
}

TEST(SubjectListWidgetsTest, AddAClassButtonLayout)
{
    // The expected icon is a square as high as the button, and the title starts 5 to its right, is
    // 20 high and runs to the right edge: 35 + 65 = 100. Its top centres it, (40 - 20) / 2 = 10 in
    // the last case. The icon's left edge fits a centred band 140 wide, (300 - 140) / 2 = 80, and
    // stays at 0 when the button is narrower.
    const struct Case
    {
        QSize size;
        QRect icon, title;
    } cases[] = {
        {QSize(100, 30), QRect(0, 0, 30, 30), QRect(35, 5, 65, 20)},    // narrower than the band
        {QSize(300, 30), QRect(80, 0, 30, 30), QRect(115, 5, 185, 20)}, // centred band
        {QSize(140, 40), QRect(0, 0, 40, 40), QRect(45, 10, 95, 20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size.width());
        EXPECT_EQ(AddAClassButton::iconRect(c.size), c.icon);
        EXPECT_EQ(AddAClassButton::titleRect(c.size), c.title);
    }
}

TEST(SubjectListWidgetsTest, MenuTitleWithIconCopiesASmallIcon)
{
    // The source is twice as wide as high, so the square result below shows that the icon's size
    // does not follow the image's proportions.
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const MenuTitle title = MenuTitleWithIcon("Lecture 1", image);
    EXPECT_EQ(title.text, "Lecture 1");
    EXPECT_EQ(title.icon.size(), QSize(14, 14));
    EXPECT_EQ(image.size(), QSize(64, 32)); // the caller's image is left alone

    QTableWidgetItem item;
    title.applyTo(&item);
    EXPECT_EQ(item.text(), "Lecture 1");
    EXPECT_FALSE(item.icon().isNull());

    // No image: text only.
    const MenuTitle bare = MenuTitleWithIcon("Lecture 2", QImage());
    EXPECT_TRUE(bare.icon.isNull());
    // The item still carries the red icon from above, so applying a title without an image has to
    // clear the old icon, not merely skip setting one.
    bare.applyTo(&item);
    EXPECT_TRUE(item.icon().isNull());
    EXPECT_EQ(item.text(), "Lecture 2");
}

TEST(SubjectListWidgetsTest, RightClickOutsideTheSelectionSelectsThatRowAlone)
{
    std::unique_ptr<QTableWidget> table(makeTable(5));
    RecordingDelegate delegate;
    table->selectRow(1);
    // Select without Clear adds row 2 to the selection, where a second selectRow would replace row
    // 1.
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(selectedRowsOf(table.get()), (QList<int>{1, 2}));

    // Inside the selection: the selection stays and the menu covers it.
    const QPoint onRow2 = table->visualRect(table->model()->index(2, 0)).center();
    EXPECT_EQ(TableContextMenu::menuForEvent(table.get(), onRow2, &delegate), &delegate.menu);
    EXPECT_EQ(selectedRowsOf(table.get()), (QList<int>{1, 2}));

    // Outside it: that row becomes the only selection.
    const QPoint onRow4 = table->visualRect(table->model()->index(4, 0)).center();
    EXPECT_EQ(TableContextMenu::menuForEvent(table.get(), onRow4, &delegate), &delegate.menu);
    EXPECT_EQ(selectedRowsOf(table.get()), QList<int>{4});

    // Below the last row: no menu, no selection change, the delegate is not asked.
    EXPECT_EQ(TableContextMenu::menuForEvent(table.get(), QPoint(10, 390), &delegate), nullptr);
    EXPECT_EQ(selectedRowsOf(table.get()), QList<int>{4});

    EXPECT_EQ(TableContextMenu::menuForSelectedRow(table.get(), &delegate), &delegate.menu);
    // Three requests are expected: the click inside the selection, the click on row 4 and the call
    // for the selected row. The click below the rows must leave no entry.
    EXPECT_EQ(delegate.asked, (QList<QList<int>>{{1, 2}, {4}, {4}}));

    // Without a delegate there is no menu.
    EXPECT_EQ(TableContextMenu::menuForEvent(table.get(), onRow2, nullptr), nullptr);
    // Row 4 is still selected here, so the null result can only come from the missing delegate.
    EXPECT_EQ(TableContextMenu::menuForSelectedRow(table.get(), nullptr), nullptr);
}

TEST(SubjectListWidgetsTest, IconViewShowsItsImageAndSelection)
{
    IconView cell("BlueClass.png");
    EXPECT_EQ(cell.stringVal(), "BlueClass.png");
    EXPECT_EQ(cell.representedObject(), &cell);
    EXPECT_TRUE(cell.icon()->pixmap().isNull()); // nothing shown before a content object

    cell.setRepresentedObject(nullptr);
    EXPECT_TRUE(cell.icon()->pixmap().isNull());
    // copy() hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<IconView> copy(cell.copy());
    EXPECT_EQ(copy->stringVal(), "BlueClass.png");
    cell.setRepresentedObject(copy.get());
    const QPixmap shown = cell.icon()->pixmap();
    // A null pixmap measures 0 by 0 and would pass both size limits below, so the test has to stop
    // here if nothing is shown.
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), 50);
    EXPECT_LE(shown.height(), 50);

    // Unselected cells are recognised by a fully transparent background, whatever its colour
    // components are.
    EXPECT_EQ(cell.bgColor().alpha(), 0);
    cell.setSelected(true);
    EXPECT_EQ(cell.bgColor(), cell.palette().color(QPalette::Active, QPalette::Highlight));
    cell.setSelected(false);
    EXPECT_EQ(cell.bgColor().alpha(), 0);
}

TEST(SubjectListWidgetsTest, AddASubjectGridMarksTheChosenCell)
{
    // Declared before the list, which receives a raw pointer to the defaults held here, so that it
    // is destroyed after the list.
    OrganizerHome home(false);
    ClassList list(home.docs, home.defaults.get());
    auto *add = new AddAWindowController(&list);
    add->windowControllerDidLoadNib();
    // The size is asserted because the code below indexes cells up to 7.
    ASSERT_EQ(add->icnViews().size(), 8);
    EXPECT_EQ(add->icnViews().at(2)->stringVal(), "BlueClass.png");
    EXPECT_TRUE(add->icnViews().at(0)->isSelected()); // the first is preselected

    // The choice is made on the list widget's item and has to reach the cells' own flags. Checking
    // all eight also shows that cell 0 loses its preselection.
    add->icons()->item(2)->setSelected(true);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(add->icnViews().at(i)->isSelected(), i == 2);
    }
    // Clearing the choice falls back to the first icon, so Done always has an image.
    add->icons()->clearSelection();
    EXPECT_TRUE(add->icnViews().at(0)->isSelected());
    add->cancel();
}
