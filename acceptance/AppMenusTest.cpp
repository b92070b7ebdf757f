// The running application's menus: the subject list carries them with no note open, each window's
// menu bar follows the kind of its own note, the Help menu's user guide follows its setting, and
// the audio menu and File > Import Audio File reach the note and the document controller.
#include "AppTestSupport.h"
#include "LBVideoView.h"
#include "NoteAudio.h"
#include "UserDefaults.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace AppTest;

namespace {

using AppMenusTest = AppFixture;

// The titles of the window's menu bar, without mnemonics.
QStringList menuTitles(QWidget *window)
{
    QStringList titles;
    if (QMenuBar *bar = menuBarOf(window))
        for (QAction *top : bar->actions())
            titles << top->text().remove(QLatin1Char('&'));
    return titles;
}

bool bringToFront(QWidget *window)
{
    window->activateWindow();
    window->raise();
    return QTest::qWaitForWindowActive(window);
}

// The menu titles of each main window other than `known` as it is first shown.
class FirstShowMenus : public QObject
{
public:
    explicit FirstShowMenus(QWidget *known) : m_known(known) { qApp->installEventFilter(this); }
    ~FirstShowMenus() override { qApp->removeEventFilter(this); }
    QList<QStringList> shown;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *window = qobject_cast<QMainWindow *>(object);
        if (event->type() == QEvent::Show && window && window != m_known && !m_seen.contains(window)) {
            m_seen << window;
            shown << menuTitles(window);
        }
        return false;
    }

private:
    QWidget *m_known;
    QList<QObject *> m_seen;
};

} // namespace

TEST_F(AppMenusTest, EachWindowsMenuBarFollowsItsOwnNotesKind)
{
    KVQNote *audio = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(audio);
    ASSERT_TRUE(delegate()->applicationOpenFile(QStringLiteral("https://video.example.org/lecture")));
    ASSERT_TRUE(QTest::qWaitFor([] { return openNotes().size() == 2; }, 60000));
    KVQNote *video = openNotes().constLast();
    ASSERT_NE(video, audio);
    QWidget *audioWindow = windowOf(audio);
    QWidget *videoWindow = windowOf(video);
    QWidget *list = subjectList().window();

    struct Step
    {
        const char *front;
        QWidget *window;
    };
    for (const Step &step : {Step{"video note", videoWindow}, Step{"subject list", list},
                             Step{"audio note", audioWindow}, Step{"video note again", videoWindow}}) {
        SCOPED_TRACE(step.front);
        ASSERT_TRUE(bringToFront(step.window));
        const QStringList audioMenus = menuTitles(audioWindow);
        const QStringList videoMenus = menuTitles(videoWindow);
        const QStringList listMenus = menuTitles(list);
        EXPECT_TRUE(audioMenus.contains(QStringLiteral("Audio"))) << audioMenus.join(' ').toStdString();
        EXPECT_FALSE(audioMenus.contains(QStringLiteral("Video"))) << audioMenus.join(' ').toStdString();
        EXPECT_TRUE(videoMenus.contains(QStringLiteral("Video"))) << videoMenus.join(' ').toStdString();
        EXPECT_FALSE(videoMenus.contains(QStringLiteral("Audio"))) << videoMenus.join(' ').toStdString();
        EXPECT_FALSE(listMenus.contains(QStringLiteral("Audio")) ||
                     listMenus.contains(QStringLiteral("Video")))
            << listMenus.join(' ').toStdString();
    }
}

// A note window opened while another note is in front shows its own kind's menus from its first
// picture, not the front note's until it takes the front.
TEST_F(AppMenusTest, ANewNoteWindowShowsItsOwnKindsMenusFromItsFirstPicture)
{
    KVQNote *audio = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(audio);
    ASSERT_TRUE(bringToFront(windowOf(audio)));
    FirstShowMenus watcher(windowOf(audio));
    ASSERT_TRUE(delegate()->applicationOpenFile(QStringLiteral("https://video.example.org/lecture")));
    ASSERT_TRUE(QTest::qWaitFor([] { return openNotes().size() == 2; }, 60000));
    ASSERT_EQ(watcher.shown.size(), 1);
    EXPECT_TRUE(watcher.shown.first().contains(QStringLiteral("Video")))
        << watcher.shown.first().join(' ').toStdString();
    EXPECT_FALSE(watcher.shown.first().contains(QStringLiteral("Audio")))
        << watcher.shown.first().join(' ').toStdString();
    EXPECT_TRUE(menuTitles(windowOf(audio)).contains(QStringLiteral("Audio")));
}

TEST_F(AppMenusTest, SubjectListCarriesNewOpenQuitAndHelpWithNoNoteOpen)
{
    QWidget *list = subjectList().window();
    ASSERT_TRUE(menuBarOf(list));
    for (const char *command :
         {"newDocument:", "openDocument:", "importAudioFiles:", "showClassList:", "terminate:",
          "welcomeToWharlowModal:", "showHelp:", "releaseNotes:", "supportWebsite:", "emailSupport:"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(menuItemEnabled(list, QLatin1String(command)));
    }
    // The note's own commands have nobody to take them.
    EXPECT_FALSE(menuItemEnabled(list, QStringLiteral("saveDocument:")));

    // The shortcut works in the list as in a note window.
    QWidget *picker = controller()->documentSelector()->window();
    picker->hide();
    QTest::keyClick(list, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([picker] { return picker->isVisible(); }, 60000));
}

TEST_F(AppMenusTest, UserGuideOpensTheAddressOfItsSettingWithOrWithoutANote)
{
    UrlCatcher catcher(QStringLiteral("https"));
    UserDefaults::standard().setObjectForKey(QStringLiteral("https://guide.tonequill.test/manual/"),
                                             QStringLiteral("UserGuidePage"));
    ASSERT_TRUE(clickMenuItem(subjectList().window(), QStringLiteral("showHelp:")));
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    ASSERT_TRUE(QTest::qWaitForWindowActive(windowOf(note)));
    QTest::keyClick(windowOf(note), Qt::Key_F1);

    // Unset, the maker's own page.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("UserGuidePage"));
    ASSERT_TRUE(clickMenuItem(windowOf(note), QStringLiteral("showHelp:")));
    ASSERT_EQ(catcher.opened.size(), 3);
    EXPECT_EQ(catcher.opened.at(0), QUrl("https://guide.tonequill.test/manual/"));
    EXPECT_EQ(catcher.opened.at(1), QUrl("https://guide.tonequill.test/manual/"));
    EXPECT_EQ(catcher.opened.at(2).host(), QStringLiteral("www.quorvane.com"));
}

// Help > Support Website: the maker's home page from the subject list, its support page from a
// note window.
TEST_F(AppMenusTest, SupportWebsiteOpensTheHomePageWithoutANoteAndTheSupportPageFromANote)
{
    UrlCatcher catcher(QStringLiteral("https"));
    UserDefaults::standard().setObjectForKey(QStringLiteral("https://home.tonequill.test/"),
                                             QStringLiteral("MakerHomePage"));
    UserDefaults::standard().setObjectForKey(QStringLiteral("https://home.tonequill.test/support/"),
                                             QStringLiteral("MakerSupportPage"));
    const auto unset = qScopeGuard([] {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("MakerHomePage"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("MakerSupportPage"));
    });
    ASSERT_TRUE(clickMenuItem(subjectList().window(), QStringLiteral("supportWebsite:")));
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    ASSERT_TRUE(QTest::qWaitForWindowActive(windowOf(note)));
    ASSERT_TRUE(clickMenuItem(windowOf(note), QStringLiteral("supportWebsite:")));
    EXPECT_EQ(catcher.opened, QList<QUrl>({QUrl("https://home.tonequill.test/"),
                                           QUrl("https://home.tonequill.test/support/")}));
}

TEST_F(AppMenusTest, AWebHelpItemThatNothingCanOpenShowsItsAddressToCopy)
{
    // No handler and no browser on the test platform: the address cannot be opened here.
    const QString guide = QStringLiteral("https://guide.tonequill.test/manual/");
    UserDefaults::standard().setObjectForKey(guide, QStringLiteral("UserGuidePage"));
    QString said;
    whenModal(
        [&](QWidget *alert) {
            if (auto *box = qobject_cast<QMessageBox *>(alert))
                said = box->text();
            pressButton(alert, QStringLiteral("Copy Address"));
        },
        "QMessageBox");
    ASSERT_TRUE(clickMenuItem(subjectList().window(), QStringLiteral("showHelp:")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, 60000)) << "nothing was said";
    UserDefaults::standard().removeObjectForKey(QStringLiteral("UserGuidePage"));
    EXPECT_TRUE(said.contains(guide)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("No web browser"))) << said.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), guide);
}

TEST_F(AppMenusTest, TheWelcomeTourShowsNoEmptyMovieBoxesAndEndsByEscapeOrItsCloseButton)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close button");
        int emptyMovies = -1;
        bool framed = false;
        bool ran = false;
        whenModal(
            [&](QWidget *tour) {
                ran = true;
                // No demonstration movie is installed for the tests: no movie view may show.
                emptyMovies = 0;
                for (QWidget *child : tour->findChildren<QWidget *>())
                    if (dynamic_cast<LBVideoView *>(child) && child->isVisibleTo(tour))
                        ++emptyMovies;
                framed = !(tour->windowFlags() & Qt::FramelessWindowHint);
                if (escape)
                    QTest::keyClick(tour, Qt::Key_Escape);
                else
                    tour->close(); // what the window's close button sends
            },
            "WelcomeTour");
        ASSERT_TRUE(clickMenuItem(subjectList().window(), QStringLiteral("welcomeToWharlowModal:")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 60000));
        EXPECT_EQ(emptyMovies, 0);
        EXPECT_TRUE(framed) << "a frameless tour has no close button";
        EXPECT_FALSE(QApplication::activeModalWidget());
    }
}

TEST_F(AppMenusTest, AFilePanelGivenNoFolderOpensInTheUsersHome)
{
    QString shown;
    whenModal(
        [&](QWidget *panel) {
            if (auto *dialog = qobject_cast<QFileDialog *>(panel))
                shown = dialog->directory().absolutePath();
            panel->close();
        },
        "QFileDialog");
    ASSERT_TRUE(clickMenuItem(subjectList().window(), QStringLiteral("openDocument:")));
    EXPECT_EQ(QFileInfo(shown).canonicalFilePath(), QFileInfo(QDir::homePath()).canonicalFilePath());
}

TEST_F(AppMenusTest, AudioMenuAddsExportsAndTrimsTheFrontNotesAudio)
{
    QTemporaryDir files;
    const QString tone = files.filePath("talk.wav");
    ASSERT_TRUE(writeTone(tone));
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);

    whenModal([&](QWidget *panel) { chooseFiles(panel, {tone}); }, "QFileDialog");
    ASSERT_TRUE(clickMenuItem(window, QStringLiteral("addAudioFromAFile:")));
    ASSERT_EQ(note->audio().audioFullPaths().size(), 1);
    EXPECT_EQ(readBytes(note->audio().audioFullPaths().first()), readBytes(tone));

    // One imported file is written out as it is.
    const QString exported = files.filePath("exported.wav");
    whenModal([&](QWidget *panel) { chooseFiles(panel, {exported}); }, "QFileDialog");
    ASSERT_TRUE(clickMenuItem(window, QStringLiteral("exportAudioFile:")));
    EXPECT_EQ(readBytes(exported), readBytes(tone));

    // Only recorded audio can be trimmed: the note says so.
    QString said;
    whenModal(
        [&](QWidget *alert) {
            said = qobject_cast<QMessageBox *>(alert) ? static_cast<QMessageBox *>(alert)->text() : QString();
            alert->close();
        },
        "QMessageBox");
    ASSERT_TRUE(clickMenuItem(window, QStringLiteral("editAudio:")));
    EXPECT_TRUE(said.contains(QStringLiteral("can be edited"))) << said.toStdString();
}

TEST_F(AppMenusTest, ImportAudioFileOpensEachChosenFileAsANoteOfItsOwn)
{
    QTemporaryDir files;
    const QStringList tones{files.filePath("first.wav"), files.filePath("second.wav")};
    for (const QString &tone : tones)
        ASSERT_TRUE(writeTone(tone));
    KVQNote *front = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(front);

    whenModal([&](QWidget *panel) { chooseFiles(panel, tones); }, "QFileDialog");
    ASSERT_TRUE(clickMenuItem(windowOf(front), QStringLiteral("importAudioFiles:")));
    const QList<KVQNote *> notes = openNotes();
    ASSERT_EQ(notes.size(), 3);
    EXPECT_TRUE(front->audio().audioFullPaths().isEmpty()) << "the note in front is not changed";
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(notes.at(i)->audio().audioFullPaths().size(), 1);
        EXPECT_EQ(readBytes(notes.at(i)->audio().audioFullPaths().first()), readBytes(tones.at(i - 1)));
        ASSERT_TRUE(windowOf(notes.at(i)));
        EXPECT_TRUE(windowOf(notes.at(i))->isVisible());
    }
}
