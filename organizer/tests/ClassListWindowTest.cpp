#include "ClassListWindow.h"
#include "ClassList.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "OrganizerTestSupport.h"
#include "PropertyList.h"
#include "TimelineView.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

void writeMemo(const QString &subject, const QString &name, double date)
{
    PropertyList::writeFile(subject + "/" + name + ".memo",
                            QVariantMap{{"fulltext", name}, {"myCreationDate", date}, {"isAssignment", 0}});
}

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
    // Beside the list, to the right of the table.
    EXPECT_GE(popover->x(), table->viewport()->mapToGlobal(QPoint(table->viewport()->width(), 0)).x());

    // Another row replaces the pane in the same popover; the old pane's view goes with it.
    QPointer<QWidget> firstView = first->view();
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
    const size_t before = tlv->sortedButtons().size();
    writeMemo(home.docs + "/Chem.syllabind", "Quiz", 700000000);
    list.reloadProj();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tlv->sortedButtons().size() == before + 1; }, 5000));
}

} // namespace
