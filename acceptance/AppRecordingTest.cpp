// Recording in the running application while the user types: a silent input is pointed out without
// taking the keys, a window's alert waits beside it without them, a save during a take does not
// hide the take behind the playback bar, and the note's window is never replaced under the user
// (the first web page shown in a universal note during a take, on a real X server).
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "AudioQueueTestDevice.h"
#include "LoopbackHttpServer.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "ProgressTextField.h"
#include "RecordingControls.h"
#include "SimpleWebView.h"
#include "SpellCheckedTextView.h"
#include "XvfbServer.h"
#include "NoteAudio.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QWindow>

using namespace AppTest;
using namespace acceptance;

namespace {

using AppRecordingTest = AppFixture;

// Keys as a user at the keyboard presses them: each goes to whatever window has the keyboard then.
void pressKeysAtTheKeyboard(const QString &text)
{
    for (const QChar c : text) {
        if (QWindow *focus = QGuiApplication::focusWindow())
            QTest::keyClick(focus, c.toLatin1());
    }
}

QWidget *recordButton(QWidget *bar)
{
    return bar->findChild<QWidget *>(QStringLiteral("recordSimple"));
}

} // namespace

TEST_F(AppRecordingTest, SilentInputIsPointedOutWithoutTakingTheKeysOfTheTypist)
{
    // A muted microphone: the input delivers nothing but zeros.
    AudioQueueTestDevice *device = AudioQueueTestDevice::current();
    ASSERT_TRUE(device);
    device->setInput(std::vector<int16_t>(16000, 0), true, 16000, true);
    const auto restore = qScopeGuard([device] { device->setInput(toneSamples(1.0), true, 16000, true); });

    ModalWatcher watcher;
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();

    // The user types on through the take, a key every 40 ms, while the silence is noticed.
    const QString sentence = QStringLiteral(
        "the mitochondria make energy for the cell and the ribosomes make proteins from amino acids ");
    int typed = 0;
    QTimer typist;
    typist.setInterval(40);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (typed < sentence.size())
            pressKeysAtTheKeyboard(sentence.mid(typed++, 1));
    });
    typist.start();
    ASSERT_TRUE(waitFor([&] { return typed == sentence.size(); }, 30000));
    typist.stop();

    EXPECT_TRUE(note->plainText().contains(sentence.trimmed()))
        << "typing was lost: " << str(note->plainText());
    EXPECT_TRUE(watcher.alerts.isEmpty()) << "an alert came up: " << str(watcher.alerts.join('\n'));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
    EXPECT_EQ(QApplication::focusWidget(), text) << "the page lost the keyboard";
    QWidget *notice = bars->recorder()->silenceNotice();
    ASSERT_TRUE(notice) << "the silence was not pointed out";
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->window(), window);
    const QLabel *message = notice->findChild<QLabel *>();
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().startsWith(
        QStringLiteral("WARNING: The recorded audio contains sections of complete silence.")));
    EXPECT_TRUE(bars->isRecording()) << "the take records on";

    // Ending the take takes the notice away with it.
    click(recordButton(bars->recorder()));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); }));
    EXPECT_EQ(bars->recorder()->silenceNotice(), nullptr);
}

TEST_F(AppRecordingTest, ANoteWindowsAlertDuringATakeWaitsBesideItWithoutTheKeys)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    typeIntoNote(window, QStringLiteral("cells "));

    // A command whose answer is an alert (nothing is selected to take the font from).
    bool held = false; // a modal alert would hold the event loop here: it is closed and counted
    const QPointer<QTimer> poll = whenModal(
        [&](QWidget *modal) {
            held = true;
            modal->close();
        },
        "QMessageBox", 3000);
    // Triggered as its key would (a menu closing here leaves no window with the keyboard).
    QMenu *menu = nullptr;
    QAction *item = menuBarItem(menuBarOf(window), QStringLiteral("useSelectedFontForNewNotes:"), &menu);
    ASSERT_TRUE(item);
    item->trigger();
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<QMessageBox *>(widget); shown && shown->isVisible())
                box = shown;
        return box != nullptr;
    })) << "no alert came";
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Error: To choose a default font")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the alert holds the windows";
    // Shown without activation, the window system leaves the keyboard with the note (the offscreen
    // test platform activates every window shown, so the keys themselves are not followed here).
    EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(bars->isRecording()) << "the take records on";
    EXPECT_FALSE(held);
    box->close();
    delete poll;

    // A take with any length ends with the profile's one-time Touch tool hint, which is modal
    // again once nothing records.
    ModalWatcher watcher;
    watcher.answerTouchToolHint();
    click(recordButton(bars->recorder()));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); }));
}

TEST_F(AppRecordingTest, ATakeInAUniversalNoteKeepsItsWindowAndItsBarThroughTheSaveIntoTheSubject)
{
    ModalWatcher watcher;
    watcher.answerTouchToolHint();
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Universal Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *pane = dynamic_cast<SimpleWebView *>(note->panes().suv);
    ASSERT_TRUE(pane);
    const QPointer<QWindow> shownIn = window->windowHandle();
    const WId id = window->winId();
    const QPoint place = window->pos();

    // Record, then type as the user does.
    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    QTest::qWait(300); // whatever the start of the take sets off has run (nothing more is expected)
    EXPECT_EQ(window->windowHandle(), shownIn.data()) << "the note's window was replaced";
    EXPECT_EQ(window->winId(), id);
    EXPECT_EQ(window->pos(), place);
    EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
    window->page()->text()->setFocus();
    pressKeysAtTheKeyboard(QStringLiteral("Photosynthesis "));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Photosynthesis")));
    EXPECT_TRUE(pane->urlField()->text().isEmpty()) << "typing went to the address field";

    // The timed autosave brings the note into its subject; the save ends the take and starts a
    // new one, which the bar shows.
    ASSERT_TRUE(note->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    ASSERT_TRUE(waitFor([&] { return note->fileURL().isLocalFile(); }, 15000))
        << "not saved into the subject";
    ASSERT_TRUE(waitFor([&] { return note->audio().audioFullPaths().size() == 2; }, 5000)) << "no new take";
    EXPECT_TRUE(bars->isRecording());
    EXPECT_TRUE(bars->recordingBarShown()) << "a take runs behind the playback bar";
    EXPECT_EQ(window->windowHandle(), shownIn.data()) << "the note's window was replaced";
    EXPECT_EQ(window->winId(), id);
    window->page()->text()->setFocus();
    pressKeysAtTheKeyboard(QStringLiteral("makes sugar"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("makes sugar")));
    EXPECT_TRUE(pane->urlField()->text().isEmpty()) << "typing went to the address field";

    // The bar's button ends the running take.
    click(recordButton(bars->recorder()));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); })) << "the button did not end the take";
    EXPECT_FALSE(bars->recordingBarShown());
    EXPECT_EQ(note->audio().audioFullPaths().size(), 2);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// The first web page of a universal note is drawn through OpenGL. On an X server the note's window
// must stay the same native window when it comes, or the window jumps and the keys typed next go
// elsewhere (the address field, and from there to a search). Run in a launch of its own on a private
// X server; the offscreen platform never replaces windows.
TEST(AppRecordingXTest, TheFirstWebPageDuringATakeKeepsTheNoteWindowAndTheKeys)
{
    XvfbServer server(QSize(1280, 1024));
    if (!server.isRunning())
        GTEST_SKIP() << "no X server: " << str(server.error());
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(RootVariable), root);
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The X keyboard library copies names with strndup from buffers that are not terminated,
    // which is allowed; AddressSanitizer's strict string checks read such a buffer to its end.
    // The X and GL driver libraries are unloaded before the leak report, so what they keep
    // until the end has stacks that name no library to suppress; the same code runs with leak
    // checks in the offscreen launches of this suite.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS"))
                       + QStringLiteral(":strict_string_checks=0:detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AppRecordingXTest.DISABLED_WebPageDuringATakeOnX"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool finished = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 180000);
    if (!finished)
        child.kill();
    child.waitForFinished(5000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << str(output);
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << str(output);
}

// Run only as the child above, on the X server.
TEST(AppRecordingXTest, DISABLED_WebPageDuringATakeOnX)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    LoopbackHttpServer web;
    ASSERT_TRUE(web.isListening());
    web.setPage("/a", LoopbackHttpServer::page("Leaves", "<p>photosynthesis</p>", 300));
    ModalWatcher watcher;
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }, 10000));
    KVQNote *note = newNoteFromPicker(subjectListWindow(), QStringLiteral("Universal Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *pane = dynamic_cast<SimpleWebView *>(note->panes().suv);
    ASSERT_TRUE(pane);
    const WId id = window->winId();

    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";

    // The user opens a page in the pane while the take runs, then goes on typing in the note.
    QTest::mouseClick(pane->urlField(), Qt::LeftButton);
    QTest::keyClicks(pane->urlField(), web.url("/a"));
    QTest::keyClick(pane->urlField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return pane->currentURL() == web.url("/a"); }, 30000));
    QTest::qWait(1000); // the page has drawn (nothing more is expected to happen to the window)
    EXPECT_EQ(window->winId(), id) << "the note's window was replaced by a new native window";
    window->page()->text()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    pressKeysAtTheKeyboard(QStringLiteral("Stomata"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Stomata"))) << str(note->plainText());
    EXPECT_EQ(pane->urlField()->text(), web.url("/a")) << "typing went to the address field";
    click(recordButton(bars->recorder()));
    EXPECT_TRUE(waitFor([&] { return !bars->isRecording(); }));
}
