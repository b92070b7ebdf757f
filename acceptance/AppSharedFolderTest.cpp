// The shared folder in the running application: File > Show Shared Folder… browses the container,
// and a note is saved into a folder of it through the save panel.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "CloudBackend.h"
#include "iCloudFolderViewController.h"
#include "iCloudSavePanel.h"
#include "iCloudWindowController.h"

#include <QLineEdit>

using namespace AppTest;
using acceptance::chooseMenu;
using acceptance::menuItem;

namespace {

// A shared folder for the container, and taken away again. The user's setting is read once per
// process, so the test installs the plain local backend over the folder itself.
class AppSharedFolderTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        container = privateRoot() + QStringLiteral("/SharedFolder");
        ASSERT_TRUE(QDir().mkpath(container + "/Documents/Lectures"));
        CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(container));
    }
    void TearDown() override
    {
        if (iCloudWindowController *browser = iCloudWindowController::theICloudWindow())
            browser->hide();
        switchOff();
        QDir(container).removeRecursively();
        AppFixture::TearDown();
    }
    void switchOff()
    {
        CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
    }
    QString container;
};

iCloudSavePanel *visibleSavePanel()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<iCloudSavePanel *>(top); panel && panel->isVisible())
            return panel;
    return nullptr;
}

} // namespace

TEST_F(AppSharedFolderTest, ShowSharedFolderBrowsesTheContainer)
{
    QFile note(container + "/Documents/Lectures/Week 1.tonequill");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();

    QString why;
    ASSERT_TRUE(chooseMenu(subjectList().window(), {"File", "Show Shared Folder…"}, &why))
        << why.toStdString();
    iCloudWindowController *browser = iCloudWindowController::theICloudWindow();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(QTest::qWaitFor([browser] { return browser->isVisible(); }, 5000));
    EXPECT_EQ(browser->column(0)->files(), QStringList({"Lectures;"}));
    ASSERT_TRUE(browser->column(0)->selectRow("Lectures;"));
    EXPECT_EQ(browser->column(1)->files(), QStringList({"Week 1.tonequill"}));
    browser->hide();

    // With no shared folder set, the command explains instead.
    switchOff();
    Alerts alerts;
    ASSERT_TRUE(chooseMenu(subjectList().window(), {"File", "Show Shared Folder…"}, &why))
        << why.toStdString();
    ASSERT_EQ(alerts.messages.size(), 1);
    EXPECT_TRUE(alerts.messages.first().contains("not enabled"));
    EXPECT_FALSE(browser->isVisible());
}

TEST_F(AppSharedFolderTest, SavePanelSavesTheNoteIntoThePickedFolder)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    QWidget *window = windowOf(note);
    QString why;
    QAction *item = menuItem(window, {"File", "Save to Shared Folder…"}, &why);
    ASSERT_TRUE(item) << why.toStdString();

    item->trigger();
    iCloudSavePanel *panel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = visibleSavePanel()) != nullptr; }, 5000));
    EXPECT_EQ(panel->fileName(), "Untitled");

    // The user clicks the folder and types a name, then Return.
    FunctionalTableView *list = panel->column(0)->tbv();
    ASSERT_EQ(panel->column(0)->files(), QStringList({"Lectures;"}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(panel->column(0)->getSelectedRows(), QStringList({"Lectures;"}));
    auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileName"));
    ASSERT_TRUE(name);
    name->selectAll();
    QTest::keyClicks(name, "Week 2");
    QTest::keyClick(name, Qt::Key_Return);

    const QString saved = container + "/Documents/Lectures/Week 2.tonequill";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(saved).isFile(); }, 10000));
    EXPECT_EQ(QFileInfo(note->fileURL().toLocalFile()).canonicalFilePath(),
              QFileInfo(saved).canonicalFilePath());
    EXPECT_TRUE(QTest::qWaitFor([] { return visibleSavePanel() == nullptr; }, 5000));
}
