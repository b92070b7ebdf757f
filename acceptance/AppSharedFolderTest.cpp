// The shared folder in the running application: File > Show Shared Folder… browses the container,
// a note is saved into a folder of it through the save panel, and the browser renames, deletes and
// brings in notes with their summaries in the shared key-value store following them.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "CloudAlert.h"
#include "CloudBackend.h"
#include "CloudWindowServices.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "SpellCheckedTextView.h"
#include "TarLibrary.h"
#include "UbiquitousKeyValueStore.h"
#include "UserDefaults.h"
#include "iCloudFolderViewController.h"
#include "iCloudManager.h"
#include "iCloudSavePanel.h"
#include "iCloudWindowController.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QScopeGuard>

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
    void switchOff() { CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString())); }
    QString container;
};

iCloudSavePanel *visibleSavePanel()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<iCloudSavePanel *>(top); panel && panel->isVisible())
            return panel;
    return nullptr;
}

// The summary of the container's note `noteListName` in the shared key-value store; empty when none.
QVariantMap summaryOf(const QString &noteListName)
{
    UbiquitousKeyValueStore &store = UbiquitousKeyValueStore::defaultStore();
    store.synchronize();
    return store.dictionaryForKey(iCloudManager::ubiquitousKey(noteListName));
}

// Makes a note the way the user does, types into it and saves it at `path` (the usual save
// panel); the note stays open.
KVQNote *saveNewNoteAt(const QString &path, const QString &text)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    if (!note)
        return nullptr;
    SpellCheckedTextView *edit = windowOf(note)->page()->text();
    edit->setFocus();
    QTest::keyClicks(edit, text);
    windowOf(note)->activateWindow();
    if (!QTest::qWaitForWindowActive(windowOf(note)))
        return nullptr;
    whenModal([&](QWidget *panel) { chooseFiles(panel, {path}); }, "QFileDialog");
    if (!clickMenuItem(windowOf(note), QStringLiteral("saveDocument:")) || !QFileInfo(path).isFile())
        return nullptr;
    return note;
}

// The browser as File > Show Shared Folder… shows it.
iCloudWindowController *showBrowser()
{
    QString why;
    if (!chooseMenu(subjectList().window(), {"File", "Show Shared Folder…"}, &why))
        return nullptr;
    iCloudWindowController *browser = iCloudWindowController::theICloudWindow();
    if (!browser || !QTest::qWaitFor([browser] { return browser->isVisible(); }, 5000))
        return nullptr;
    browser->reloadFiles();
    return browser;
}

// Clicks the row of that name in the list.
void clickRow(iCloudFolderViewController *column, const QString &row)
{
    FunctionalTableView *list = column->tbv();
    const int index = int(column->files().indexOf(row));
    ASSERT_GE(index, 0) << row.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(index)).center());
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
    ASSERT_TRUE(QTest::qWaitFor([browser] { return browser->isVisible(); }, 60000));
    EXPECT_EQ(browser->column(0)->files(), QStringList({"Lectures;"}));
    ASSERT_TRUE(browser->column(0)->selectRow("Lectures;"));
    EXPECT_EQ(browser->column(1)->files(), QStringList({"Week 1.tonequill"}));
    browser->hide();

    // With no shared folder set, the command opens the help page and explains, with the address
    // of the instructions.
    switchOff();
    Alerts alerts;
    UrlCatcher browserPages(QStringLiteral("https"));
    UserDefaults::standard().setObjectForKey(QStringLiteral("https://help.tonequill.test/shared-folder/"),
                                             QStringLiteral("SharedFolderHelpPage"));
    UserDefaults::standard().setObjectForKey(QStringLiteral("https://help.tonequill.test/setup/"),
                                             QStringLiteral("SharedFolderSetupPage"));
    const auto unset = qScopeGuard([] {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("SharedFolderHelpPage"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("SharedFolderSetupPage"));
    });
    ASSERT_TRUE(chooseMenu(subjectList().window(), {"File", "Show Shared Folder…"}, &why))
        << why.toStdString();
    EXPECT_EQ(browserPages.opened, QList<QUrl>{QUrl("https://help.tonequill.test/shared-folder/")});
    ASSERT_EQ(alerts.messages.size(), 1);
    EXPECT_EQ(alerts.messages.first(), QStringLiteral("Shared Folder is not enabled on this computer.\n\nFor "
                                                      "instructions on enabling it, visit "
                                                      "https://help.tonequill.test/setup/"));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = visibleSavePanel()) != nullptr; }, 60000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(saved).isFile(); }, 60000));
    EXPECT_EQ(QFileInfo(note->fileURL().toLocalFile()).canonicalFilePath(),
              QFileInfo(saved).canonicalFilePath());
    EXPECT_TRUE(QTest::qWaitFor([] { return visibleSavePanel() == nullptr; }, 60000));
}

// Save to Shared Folder… in a note while no shared folder is set says what Show Shared Folder…
// says: the help page opens, and the alert names the address of the instructions.
TEST_F(AppSharedFolderTest, SaveToSharedFolderWithNoneSetOpensTheHelpPageAndNamesTheInstructions)
{
    switchOff();
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    ASSERT_TRUE(QTest::qWaitForWindowActive(windowOf(note)));
    Alerts alerts;
    UrlCatcher browserPages(QStringLiteral("https"));
    UserDefaults::standard().setObjectForKey(QStringLiteral("https://help.tonequill.test/shared-folder/"),
                                             QStringLiteral("SharedFolderHelpPage"));
    UserDefaults::standard().setObjectForKey(QStringLiteral("https://help.tonequill.test/setup/"),
                                             QStringLiteral("SharedFolderSetupPage"));
    const auto unset = qScopeGuard([] {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("SharedFolderHelpPage"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("SharedFolderSetupPage"));
    });
    QString why;
    ASSERT_TRUE(chooseMenu(windowOf(note), {"File", "Save to Shared Folder…"}, &why)) << why.toStdString();
    EXPECT_EQ(browserPages.opened, QList<QUrl>{QUrl("https://help.tonequill.test/shared-folder/")});
    ASSERT_EQ(alerts.messages.size(), 1);
    EXPECT_EQ(alerts.messages.first(), QStringLiteral("Shared Folder is not enabled on this computer.\n\nFor "
                                                      "instructions on enabling it, visit "
                                                      "https://help.tonequill.test/setup/"));
    EXPECT_EQ(visibleSavePanel(), nullptr);
    EXPECT_TRUE(note->fileURL().isEmpty()) << "the note was saved somewhere";
}

TEST_F(AppSharedFolderTest, BrowserRenamesDeletesAndBringsInNotesWithTheirSummaries)
{
    // A note saved into the shared folder: its file and its summary.
    const QString week1 = container + "/Documents/Lectures/Week 1.tonequill";
    KVQNote *note = saveNewNoteAt(week1, QStringLiteral("Plate tectonics"));
    ASSERT_TRUE(note);
    // A copy of its working folder stands for a note folder from elsewhere, brought in below.
    const QString bundle = privateRoot() + "/Outside/Rocks.tonequill";
    QDir(bundle).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bundle).path()));
    ASSERT_TRUE(iCloudManager::copyItem(note->autoSavePath(), bundle));
    closeAllNotes();
    ASSERT_FALSE(summaryOf("Lectures;Week 1.tonequill").isEmpty());

    // Renamed in the browser (F2, a new name, Return): the file, the title inside it and the
    // summary follow; nothing is left under the old name.
    iCloudWindowController *browser = showBrowser();
    ASSERT_TRUE(browser);
    clickRow(browser->column(0), "Lectures;");
    iCloudFolderViewController *lectures = browser->column(1);
    ASSERT_EQ(lectures->files(), QStringList({"Week 1.tonequill"}));
    clickRow(lectures, "Week 1.tonequill");
    QTest::keyClick(lectures->tbv(), Qt::Key_F2);
    auto *editor = lectures->tbv()->findChild<QLineEdit *>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "Earth");
    QTest::keyClick(editor, Qt::Key_Return);
    const QString earth = container + "/Documents/Lectures/Earth.tonequill";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(earth).isFile(); }, 60000));
    EXPECT_FALSE(QFileInfo::exists(week1));
    const std::optional<QVariantMap> inside = TarLibrary::extractXMLFileFromTARNamed(earth);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->value("title").toString(), "Earth");
    EXPECT_TRUE(summaryOf("Lectures;Week 1.tonequill").isEmpty());
    EXPECT_EQ(summaryOf("Lectures;Earth.tonequill").value("title").toString(), "Earth.tonequill");

    // A note's working folder from elsewhere, pasted into the folder, becomes a note with a summary.
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(bundle)});
    QApplication::clipboard()->setMimeData(mime);
    browser->reloadFiles();
    lectures->tbv()->setFocus();
    QTest::keyClick(lectures->tbv(), Qt::Key_V, Qt::ControlModifier);
    const QString rocks = container + "/Documents/Lectures/Rocks.tonequill";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(rocks).isFile(); }, 60000));
    EXPECT_TRUE(TarLibrary::extractXMLFileFromTARNamed(rocks));
    EXPECT_FALSE(summaryOf("Lectures;Rocks.tonequill").value("xmlFileName").toString().isEmpty());

    // Deleted with the Delete key and the alert's Delete: the summary goes with the file.
    browser->reloadFiles();
    clickRow(lectures, "Earth.tonequill");
    whenModal([](QWidget *alert) { pressButton(alert, "Delete"); }, "QMessageBox");
    QTest::keyClick(lectures->tbv(), Qt::Key_Delete);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(earth); }, 60000));
    EXPECT_TRUE(summaryOf("Lectures;Earth.tonequill").isEmpty());
    EXPECT_EQ(lectures->files(), QStringList({"Rocks.tonequill"}));
}

TEST_F(AppSharedFolderTest, ANoteStillArrivingOpensFromTheBrowserOnceHereWithItsProgressShown)
{
    // A real note file, to arrive later; in the shared folder only its placeholder so far.
    const QString elsewhere = documentsFolder() + "/Arriving.tonequill";
    ASSERT_TRUE(saveNewNoteAt(elsewhere, QStringLiteral("Glaciers")));
    closeAllNotes();
    const QByteArray contents = readBytes(elsewhere);
    auto backend = std::make_unique<SimulatedCloudBackend>(container);
    SimulatedCloudBackend *simulated = backend.get();
    CloudBackend::setCurrent(std::move(backend));
    const QString week2 = container + "/Documents/Lectures/Week 2.tonequill";
    ASSERT_TRUE(simulated->addPlaceholder(week2));

    // Opened in the browser (picked, then Return): a window waits for it, and the download was
    // asked for.
    iCloudWindowController *browser = showBrowser();
    ASSERT_TRUE(browser);
    clickRow(browser->column(0), "Lectures;");
    iCloudFolderViewController *lectures = browser->column(1);
    ASSERT_EQ(lectures->files(), QStringList({"Week 2.tonequill"}));
    clickRow(lectures, "Week 2.tonequill");
    QTest::keyClick(lectures->tbv(), Qt::Key_Return);
    QPointer<QWidget> waiting;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == "DownloadingController" && top->isVisible())
                    waiting = top;
            return !waiting.isNull();
        },
        60000));
    EXPECT_TRUE(simulated->downloadRequests().contains(week2));
    auto *bar = waiting->findChild<QProgressBar *>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->maximum(), 0) << "busy until the sync tool tells how much has come";

    // The sync tool tells how much has come: the bar counts.
    simulated->setPercentDownloaded(week2, 35);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == 100 && bar->value() == 35; }, 60000));
    EXPECT_TRUE(openNotes().isEmpty());

    // Once it is here, the note opens and the window goes.
    ASSERT_TRUE(simulated->finishDownload(week2, contents));
    ASSERT_TRUE(QTest::qWaitFor([] { return openNotes().size() == 1; }, 60000));
    EXPECT_EQ(QFileInfo(openNotes().first()->fileURL().toLocalFile()).canonicalFilePath(),
              QFileInfo(week2).canonicalFilePath());
    EXPECT_TRUE(openNotes().first()->plainText().contains("Glaciers"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting.isNull(); }, 60000));
}

TEST_F(AppSharedFolderTest, AnOpenNotesFileIsNotWritableWhileAnotherReaderReadsIt)
{
    const QString path = container + "/Documents/Lectures/Week 4.tonequill";
    KVQNote *note = saveNewNoteAt(path, QStringLiteral("Volcanoes"));
    ASSERT_TRUE(note);

    // Another reader of the file, as the organizer and the exports read items of the folder.
    auto readAndLook = [&] {
        std::optional<bool> writableWhileRead;
        const bool read = iCloudManager::theManager().coordinateReadBlockOfURL(
            [&](const QString &) {
                writableWhileRead = note->storage().presentedURLIsWritable();
                return true;
            },
            path);
        EXPECT_TRUE(read);
        return writableWhileRead;
    };
    ASSERT_TRUE(readAndLook().has_value());
    // Handed back once the read is over.
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->storage().presentedURLIsWritable(); }, 60000));
    const std::optional<bool> second = readAndLook();
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second) << "the note steps aside while another reader reads its file";
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->storage().presentedURLIsWritable(); }, 60000));
}

TEST_F(AppSharedFolderTest, TheDiagnosticDownloadOfANoteReportsAndOffersACopy)
{
    const QString elsewhere = documentsFolder() + "/Diagnosed.tonequill";
    ASSERT_TRUE(saveNewNoteAt(elsewhere, QStringLiteral("Erosion")));
    closeAllNotes();
    auto backend = std::make_unique<SimulatedCloudBackend>(container);
    SimulatedCloudBackend *simulated = backend.get();
    CloudBackend::setCurrent(std::move(backend));
    const QString week5 = container + "/Documents/Lectures/Week 5.tonequill";
    ASSERT_TRUE(simulated->addPlaceholder(week5));
    QStringList alerts;
    CloudAlert::setHandler([&alerts](const QString &message, const QStringList &) {
        alerts << message;
        return 0;
    });
    const auto restore = qScopeGuard([] { CloudAlert::setHandler({}); });
    CloudWindowServices *windows = CloudWindowServices::current();
    ASSERT_TRUE(windows) << "the application registers its container windows";

    // The diagnostic command of the File menu asks for the note the user default names.
    UserDefaults::standard().setObjectForKey(QStringLiteral("Lectures;Week 5.tonequill"),
                                             QStringLiteral("DiagnosticDownloadNote"));
    const auto forget = qScopeGuard(
        [] { UserDefaults::standard().removeObjectForKey(QStringLiteral("DiagnosticDownloadNote")); });
    QString why;

    // Not here yet: the download is asked for, twice, and said so.
    ASSERT_TRUE(chooseMenu(subjectList().window(), {"File", "Test a Shared Folder Download"}, &why))
        << why.toStdString();
    ASSERT_EQ(alerts.size(), 2) << alerts.join(" | ").toStdString();
    EXPECT_EQ(alerts.at(0), "Download started Successfully");
    EXPECT_TRUE(alerts.at(1).startsWith("Result of direct download command:\n\nSuccess: 1"));
    EXPECT_TRUE(simulated->downloadRequests().contains(week5));

    // Here: said so, and a copy is offered in a save panel.
    ASSERT_TRUE(simulated->finishDownload(week5, readBytes(elsewhere)));
    alerts.clear();
    const QString copy = documentsFolder() + "/Week 5 copy.tonequill";
    whenModal([&](QWidget *panel) { chooseFiles(panel, {copy}); }, "QFileDialog");
    windows->tryToDownloadSpecificNote("Lectures;Week 5.tonequill");
    ASSERT_EQ(alerts.size(), 3) << alerts.join(" | ").toStdString();
    EXPECT_EQ(alerts.at(0), "Lectures;Week 5.tonequill is already downloaded");
    EXPECT_TRUE(alerts.at(2).startsWith("A file exists at " + week5));
    EXPECT_EQ(readBytes(copy), readBytes(week5));
}
