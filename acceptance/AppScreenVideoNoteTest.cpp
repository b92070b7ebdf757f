// A screen-recording video note in the running application: the user chooses an area of the
// screen, types while it records, and a click on a word brings the take back to that moment; a
// second take of another area, then both are exported as one movie. The application runs on the
// offscreen platform; only the screen grabber reads a private X server, where the test draws a
// window to record, or, as on a Wayland desktop, a private desktop portal's screen cast.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "AVRecorderDocument.h"
#include "AVRecorderDocumentView.h"
#include "AudioBarsController.h"
#include "MovieTestFiles.h"
#include "NoteAudio.h"
#include "NotePage.h"
#include "NoteVideo.h"
#include "PulseButton.h"
#include "ScreenCastServer.h"
#include "ScreenRecordingPreview.h"
#include "SimpleVideoView.h"
#include "SlowRepaintWindow.h"
#include "SpellCheckedTextView.h"
#include "UserDefaults.h"
#include "VideoTimelinePlayer.h"
#include "XvfbServer.h"

#include <QCameraDevice>
#include <QComboBox>
#include <QLabel>
#include <QMediaDevices>
#include <QMouseEvent>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextCursor>
#include <QToolButton>

using namespace AppTest;
using namespace acceptance;

namespace {

SimpleVideoView *videoPane(KVQNote *note)
{
    return note ? dynamic_cast<SimpleVideoView *>(note->panes().svv) : nullptr;
}

ScreenRecordingPreview *overlay()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *preview = qobject_cast<ScreenRecordingPreview *>(w); preview && preview->isVisible())
            return preview;
    return nullptr;
}

// Drags across the overlay from one corner of `area` to the other, as the user picks it.
void dragArea(QWidget *widget, const QRect &area)
{
    auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    };
    const QPoint from = area.topLeft();
    const QPoint to = area.topLeft() + QPoint(area.width(), area.height());
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Presses record (twice when the first press only shows the input choices), picks `area` on the
// overlay and waits until the take is being written.
bool startTake(SimpleVideoView *pane, const QRect &area, QString *why)
{
    click(pane->recordButton());
    if (!waitFor([] { return overlay() != nullptr; }, 2000)) {
        click(pane->recordButton());
        if (!waitFor([] { return overlay() != nullptr; }, 5000)) {
            *why = QStringLiteral("record showed no screen overlay");
            return false;
        }
    }
    if (pane->isRecording() && !pane->takeInProgress().isEmpty() &&
        QFileInfo(QUrl(pane->takeInProgress()).toLocalFile()).size() > 0) {
        *why = QStringLiteral("the take began before the area was chosen");
        return false;
    }
    dragArea(overlay(), area);
    if (overlay()) {
        *why = QStringLiteral("the overlay stayed up after the choice");
        return false;
    }
    // The take runs once its file is being written (the record button then offers to stop it).
    if (!waitFor([&] { return pane->isRecording() && !pane->takeInProgress().isEmpty(); }, 60000)) {
        *why = QStringLiteral("the take did not start: ") + pane->recorderStatus()->text();
        return false;
    }
    return true;
}

class AppScreenVideoNoteTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The overlay covers the offscreen screen; the X server matches it, so the overlay's
        // pixels are the grabber's.
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        server = std::make_unique<XvfbServer>(size);
        if (!server->isRunning())
            GTEST_SKIP() << "no X server for screen recording: " << server->error().toStdString();
        display = std::make_unique<ScopedEnvironment>("DISPLAY", server->display().toUtf8());
        wayland = std::make_unique<ScopedEnvironment>("WAYLAND_DISPLAY", QByteArray());
        session = std::make_unique<ScopedEnvironment>("XDG_SESSION_TYPE", QByteArray("x11"));
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        session.reset();
        wayland.reset();
        display.reset();
        server.reset();
    }

    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<ScopedEnvironment> display, wayland, session;
};

} // namespace

TEST_F(AppScreenVideoNoteTest, TypingWhileTheScreenRecordsIsStampedAndBothTakesExportAsOneMovie)
{
    const QRect firstArea(40, 40, 320, 240);
    const QRect secondArea(400, 300, 200, 150);
    ASSERT_TRUE(server->showWindow(QRect(20, 20, 400, 300), QColor(200, 30, 30)));

    ModalWatcher watcher;
    // The one-time notices of a high-quality take and of several inputs.
    watcher.always(QStringLiteral("high quality notice"),
                   ModalWatcher::alertContaining(QStringLiteral("High quality")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    watcher.always(QStringLiteral("inputs notice"),
                   ModalWatcher::alertContaining(QStringLiteral("multiple video")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));

    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Screen Recording"));
    ASSERT_TRUE(note) << "no screen recording note";
    KVQNoteWindow *window = windowOf(note);
    SimpleVideoView *pane = videoPane(note);
    ASSERT_TRUE(pane) << "the note has no video pane";
    ASSERT_TRUE(pane->recordButton());

    // First take: type while it records.
    QString why;
    ASSERT_TRUE(startTake(pane, firstArea, &why)) << str(why);
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 0.3; }, 60000));
    typeText(text, QStringLiteral("Alpha "));
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 1.5; }, 60000));
    typeText(text, QStringLiteral("Omega"));
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 2.2; }, 60000));
    click(pane->recordButton());
    ASSERT_TRUE(waitFor([&] { return !pane->isRecording() && pane->playList().size() == 1; }, 60000))
        << "the first take did not join the play list";
    const QString firstTake = QUrl(pane->playList().first().toString()).toLocalFile();
    const MovieInfo first = probeMovie(firstTake);
    ASSERT_TRUE(first.readable) << str(firstTake);
    EXPECT_EQ(first.size, firstArea.size());
    EXPECT_TRUE(
        similarColour(movieFrame(firstTake, 0.5).pixelColor(first.size.width() / 4, first.size.height() / 4),
                      QColor(200, 30, 30)))
        << "the take does not show the window under the chosen area";

    // A click on a word brings the take to the moment it was typed.
    const int alpha = note->plainText().indexOf(QStringLiteral("Alpha"));
    const int omega = note->plainText().indexOf(QStringLiteral("Omega"));
    ASSERT_GE(alpha, 0);
    ASSERT_GE(omega, 0);
    const double alphaTime = note->stamps().charTimecodes.at(alpha + 1);
    const double omegaTime = note->stamps().charTimecodes.at(omega + 1);
    EXPECT_NEAR(alphaTime, 0.3, 1.0);
    EXPECT_NEAR(omegaTime, 1.5, 1.0);
    ASSERT_TRUE(chooseMenu(window, {"Note", "Selection Mode"}, &why)) << str(why);
    clickCharacter(window, omega + 2);
    EXPECT_TRUE(waitFor([&] { return std::abs(pane->currentTime() - omegaTime) <= 1.0; }, 60000))
        << "the take is at " << pane->currentTime() << ", Omega was typed at " << omegaTime;
    clickCharacter(window, alpha + 2);
    EXPECT_TRUE(waitFor([&] { return std::abs(pane->currentTime() - alphaTime) <= 1.0; }, 60000))
        << "the take is at " << pane->currentTime() << ", Alpha was typed at " << alphaTime;
    ASSERT_TRUE(chooseMenu(window, {"Note", "Selection Mode"}, &why)) << str(why);

    // Second take, of another area.
    ASSERT_TRUE(startTake(pane, secondArea, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 1.2; }, 60000));
    click(pane->recordButton());
    ASSERT_TRUE(waitFor([&] { return !pane->isRecording() && pane->playList().size() == 2; }, 60000))
        << "the second take did not join the play list";
    const MovieInfo second = probeMovie(QUrl(pane->playList().at(1).toString()).toLocalFile());
    ASSERT_TRUE(second.readable);
    EXPECT_EQ(second.size, secondArea.size());

    // Export both takes through the File menu's command, answering the save panel.
    const QString exported = documentsFolder() + QStringLiteral("/Screen takes.mov");
    QSignalSpy finished(pane, &SimpleVideoView::exportFinished);
    watcher.expect(QStringLiteral("save panel"), ModalWatcher::fileDialog(),
                   ModalWatcher::chooseFile(exported));
    // The progress panel stays up until the movie is written.
    watcher.always(
        QStringLiteral("export progress"),
        [](QWidget *w) { return qobject_cast<QProgressDialog *>(w) != nullptr; }, [](QWidget *) {});
    ASSERT_TRUE(clickMenuItem(window, QStringLiteral("exportVideo:")));
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }, 120000))
        << "the export did not end; unexpected: " << str(watcher.unexpected.join('\n'));
    EXPECT_TRUE(finished.first().at(0).toBool()) << str(finished.first().at(1).toString());

    const MovieInfo movie = probeMovie(exported);
    ASSERT_TRUE(movie.readable) << str(exported);
    EXPECT_NEAR(movie.duration, first.duration + second.duration, 0.5);
    EXPECT_EQ(movie.videoStreams, 1);
    // Sound when a microphone could be opened; a take without one is picture only.
    EXPECT_EQ(movie.audioStreams, first.audioStreams > 0 ? 1 : 0);
    EXPECT_LE(movie.audioStreams, 1);
    EXPECT_EQ(movie.size, firstArea.size());
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// Record (Ctrl+R) in a screen-recording note starts and ends the screen take as the pane's button
// does, not a sound take of the note; while the area overlay is up the pane says neither
// "Recording" nor a time, and offers no stop.
TEST_F(AppScreenVideoNoteTest, CtrlRRecordsTheScreenAndThePaneSaysRecordingOnlyOnceItDoes)
{
    ModalWatcher watcher;
    // The one-time notices of a high-quality take and of several inputs.
    watcher.always(QStringLiteral("high quality notice"),
                   ModalWatcher::alertContaining(QStringLiteral("High quality")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    watcher.always(QStringLiteral("inputs notice"),
                   ModalWatcher::alertContaining(QStringLiteral("multiple video")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));

    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Screen Recording"));
    ASSERT_TRUE(note) << "no screen recording note";
    KVQNoteWindow *window = windowOf(note);
    SimpleVideoView *pane = videoPane(note);
    ASSERT_TRUE(pane && pane->recordButton());
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();
    auto recordKey = [&] { QTest::keyClick(text, Qt::Key_R, Qt::ControlModifier); };
    // What the pane shows before the take records: the status, the clock and the button's state.
    auto waitingLook = [&] {
        return pane->recorderStatus() && pane->recorderStatus()->text() != QLatin1String("Recording") &&
               pane->timeText() == QLatin1String("--:--") && !pane->recordButton()->isEnabled() &&
               !pane->recordButton()->pulsing();
    };

    ASSERT_TRUE(pane->recorderStatus());
    EXPECT_FALSE(pane->recorderStatus()->text().startsWith(QStringLiteral("No camera")))
        << "a screen note says it lacks a camera";
    // The sound meter shows only where there is a sound input to meter.
    AVRecorderDocumentView *preview = pane->previewView();
    ASSERT_TRUE(preview && preview->isVisible() && preview->recorder());
    EXPECT_EQ(preview->audioLevelMeter()->isVisible(), !preview->recorder()->selectedAudioDevice().isEmpty())
        << "the meter's box shows without a sound input";

    recordKey();
    ASSERT_TRUE(waitFor([] { return overlay() != nullptr; }, 60000)) << "Record showed no area overlay";
    EXPECT_FALSE(note->audio().isRecording()) << "Record began a sound take of the note";
    EXPECT_FALSE(window->bars()->recordingBarShown());
    EXPECT_TRUE(waitingLook()) << "while the area is chosen: " << str(pane->recorderStatus()->text()) << " "
                               << str(pane->timeText());

    dragArea(overlay(), QRect(40, 40, 200, 150));
    ASSERT_TRUE(waitFor([&] { return pane->isRecording() && pane->currentTime() > 0; }, 60000))
        << "the take did not start: " << str(pane->recorderStatus()->text());
    EXPECT_EQ(pane->recorderStatus()->text(), QStringLiteral("Recording"));
    EXPECT_TRUE(pane->recordButton()->isEnabled());
    EXPECT_TRUE(pane->recordButton()->pulsing());
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 1.0; }, 60000));

    // The overlay gave the keyboard back to the page, where Record again ends the take.
    EXPECT_EQ(QApplication::focusWidget(), text);
    recordKey();
    ASSERT_TRUE(waitFor([&] { return !pane->isRecording() && pane->playList().size() == 1; }, 60000))
        << "Record did not end the screen take: recording " << pane->isRecording() << ", sound take "
        << note->audio().isRecording() << ", takes " << pane->playList().size() << ", active window "
        << (QApplication::activeWindow() ? str(QApplication::activeWindow()->metaObject()->className())
                                         : "none");
    EXPECT_FALSE(note->audio().isRecording());
    EXPECT_GE(probeMovie(QUrl(pane->playList().first().toString()).toLocalFile()).duration, 0.8);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

TEST_F(AppScreenVideoNoteTest, TheQualityNoticeComesBeforeTheAreaOverlayAndEscapeBacksOutOfTheTake)
{
    UserDefaults::standard().removeObjectForKey(QStringLiteral("firstHQRecording"));
    ModalWatcher watcher;
    bool overlayOverNotice = true;
    watcher.expect(QStringLiteral("high quality notice"),
                   ModalWatcher::alertContaining(QStringLiteral("High quality")), [&](QWidget *notice) {
                       overlayOverNotice = overlay() != nullptr;
                       ModalWatcher::pressButton(QStringLiteral("OK"))(notice);
                   });
    watcher.always(QStringLiteral("inputs notice"),
                   ModalWatcher::alertContaining(QStringLiteral("multiple video")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));

    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Screen Recording"));
    ASSERT_TRUE(note) << "no screen recording note";
    SimpleVideoView *pane = videoPane(note);
    ASSERT_TRUE(pane && pane->recordButton());
    ASSERT_FALSE(note->isDocumentEdited()) << "a new note begins edited";

    // Record: the notice first, read and closed; only then the overlay to choose the area.
    click(pane->recordButton());
    if (!waitFor([&] { return overlay() != nullptr; }, 3000))
        click(pane->recordButton()); // the first press only showed the input choices
    ASSERT_TRUE(waitFor([&] { return overlay() != nullptr; }, 60000)) << "no area overlay";
    EXPECT_TRUE(watcher.pending().isEmpty()) << "the overlay came up before the quality notice";
    EXPECT_FALSE(overlayOverNotice) << "the notice was under the overlay (and in the take)";

    // Escape on the overlay backs out: no take, nothing recorded, ready to record again.
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return overlay() == nullptr; })) << "the overlay stayed up";
    EXPECT_TRUE(waitFor([&] { return !pane->isRecording(); }, 60000)) << "Escape recorded the screen";
    QTest::qWait(500); // a take begun by mistake would have started writing by now
    EXPECT_FALSE(pane->isRecording());
    EXPECT_TRUE(pane->playList().isEmpty());
    EXPECT_TRUE(pane->takeInProgress().isEmpty());
    ASSERT_TRUE(pane->recorderStatus());
    EXPECT_EQ(pane->recorderStatus()->text(), QStringLiteral("Ready to Record"));
    EXPECT_FALSE(note->isDocumentEdited()) << "the choice was cancelled, yet the note is marked edited";

    // The next press records the chosen area.
    QString why;
    ASSERT_TRUE(startTake(pane, QRect(40, 40, 200, 150), &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 0.5; }, 60000));
    click(pane->recordButton());
    ASSERT_TRUE(waitFor([&] { return !pane->isRecording() && pane->playList().size() == 1; }, 60000));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// The user closes the window of a saved screen-recording note while it records. The take ends,
// the window says it is finishing the recording and closes once the take's file is complete; the
// working folder goes. Opened again, the note has the whole take, which plays to its end, and no
// take is said to be recovered.
TEST_F(AppScreenVideoNoteTest, ClosingTheWindowDuringATakeKeepsTheWholeTake)
{
    ASSERT_TRUE(server->showWindow(QRect(20, 20, 400, 300), QColor(30, 30, 200)));
    ModalWatcher watcher;
    watcher.always(QStringLiteral("high quality notice"),
                   ModalWatcher::alertContaining(QStringLiteral("High quality")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    watcher.always(QStringLiteral("inputs notice"),
                   ModalWatcher::alertContaining(QStringLiteral("multiple video")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));

    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Screen Recording"));
    ASSERT_TRUE(note) << "no screen recording note";
    QPointer<KVQNoteWindow> window = windowOf(note);
    SimpleVideoView *pane = videoPane(note);
    ASSERT_TRUE(window && pane && pane->recordButton());
    const QString saved = documentsFolder() + QStringLiteral("/Closed while recording.reelquist");
    watcher.expect(QStringLiteral("save panel"), ModalWatcher::fileDialog(), ModalWatcher::chooseFile(saved));
    QString why;
    ASSERT_TRUE(chooseMenu(window, {"File", "Save As…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(saved).isFile() && !note->isDocumentEdited(); }, 60000))
        << "not saved; unexpected: " << str(watcher.unexpected.join('\n'));

    ASSERT_TRUE(startTake(pane, QRect(40, 40, 320, 240), &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 2.0; }, 60000));
    const QString working = note->autoSavePath();
    const QString take = QUrl(pane->takeInProgress()).toLocalFile();
    QPointer<KVQNote> closing(note);
    QSignalSpy awaited(&note->video(), &NoteVideo::completionAwaited);
    window->close(); // the close box
    EXPECT_EQ(awaited.count(), 1) << "the window did not wait for the take";
    EXPECT_FALSE(pane->isRecording()) << "the close did not end the take";
    ASSERT_TRUE(waitFor([&] { return !closing; }, 60000)) << "the note did not close";
    EXPECT_FALSE(QFileInfo::exists(working)) << "the working folder stayed";

    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windowOf(note)));
    pane = videoPane(note);
    ASSERT_TRUE(pane);
    ASSERT_EQ(pane->playList().size(), 1);
    const QString kept = QUrl(pane->playList().first().toString()).toLocalFile();
    EXPECT_EQ(QFileInfo(kept).fileName(), QFileInfo(take).fileName());
    const MovieInfo movie = probeMovie(kept);
    ASSERT_TRUE(movie.readable) << str(kept);
    EXPECT_GE(movie.duration, 2.0) << "the take was kept cut short";
    // It plays to its end.
    ASSERT_TRUE(waitFor([&] { return pane->playButton()->isEnabled(); }, 60000));
    // As the user sees the clock at the place a second before the end, then presses Play.
    pane->setCurrentTime(movie.duration - 1.0);
    ASSERT_TRUE(waitFor([&] { return std::abs(pane->currentTime() - (movie.duration - 1.0)) <= 0.2; }, 60000))
        << "the take stays at " << pane->currentTime();
    QSignalSpy ended(pane->player(), &VideoTimelinePlayer::finished);
    click(pane->playButton());
    ASSERT_TRUE(waitFor([&] { return pane->isPlaying(); }, 60000)) << "the take does not play";
    // It plays to its end, then goes back to its start.
    EXPECT_TRUE(waitFor([&] { return !ended.isEmpty(); }, 60000))
        << "the take stopped at " << pane->currentTime() << " of " << movie.duration;
    EXPECT_FALSE(pane->isPlaying());
    EXPECT_TRUE(waitFor([&] { return pane->currentTime() < 0.3; }, 60000))
        << "the ended take stays at " << pane->currentTime();
    EXPECT_FALSE(pane->playbackProblem() && pane->playbackProblem()->isVisible());
    EXPECT_TRUE(watcher.alerts.filter(QStringLiteral("recovered")).isEmpty())
        << str(watcher.alerts.join('\n'));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

TEST_F(AppScreenVideoNoteTest, RecordVideoWithoutACameraSaysSoAndShowsTheWholeChoices)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    ModalWatcher watcher;
    watcher.always(QStringLiteral("inputs notice"),
                   ModalWatcher::alertContaining(QStringLiteral("multiple video")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    watcher.always(QStringLiteral("high quality notice"),
                   ModalWatcher::alertContaining(QStringLiteral("High quality")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Record Video"));
    ASSERT_TRUE(note) << "no video note";
    SimpleVideoView *pane = videoPane(note);
    ASSERT_TRUE(pane && pane->recordButton());

    // The preview of the new note says it before any take.
    ASSERT_TRUE(
        waitFor([&] { return pane->recorderStatus() && pane->recorderStatus()->isVisible(); }, 60000));
    EXPECT_TRUE(pane->recorderStatus()->text().startsWith(QStringLiteral("No camera was found.")))
        << str(pane->recorderStatus()->text());

    // The input choices in one row: every label and pop-up whole, none over another.
    AVRecorderDocumentView *preview = pane->previewView();
    ASSERT_TRUE(preview && preview->isVisible());
    QList<QWidget *> row;
    for (QWidget *w : preview->findChildren<QWidget *>())
        if ((qobject_cast<QLabel *>(w) || qobject_cast<QComboBox *>(w)) && w->isVisible() &&
            w->parentWidget() != preview)
            row << w;
    ASSERT_GE(row.size(), 4);
    for (QWidget *w : row) {
        SCOPED_TRACE(str(w->metaObject()->className()));
        EXPECT_GE(w->width(), w->sizeHint().width()) << "cut off";
        EXPECT_LE(w->mapTo(preview, QPoint(w->width(), 0)).x(), preview->width());
        for (QWidget *other : row) {
            if (other != w) {
                EXPECT_FALSE(w->geometry().intersects(other->geometry())) << "overlaps";
            }
        }
    }
    // Record records the screen, as the status said.
    click(pane->recordButton());
    if (!waitFor([] { return overlay() != nullptr; }, 3000))
        click(pane->recordButton()); // the first press only showed the input choices
    ASSERT_TRUE(waitFor([] { return overlay() != nullptr; }, 60000)) << "no area overlay";
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return overlay() == nullptr; }));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// On a Wayland desktop the desktop's own dialog shares a monitor before the area is chosen; Escape
// on the area overlay then backs out of the take and leaves the note as it was.
using AppScreenPortalTest = AppFixture;

TEST_F(AppScreenPortalTest, EscapeAfterTheDesktopSharedTheScreenLeavesTheNoteUnchanged)
{
    ScopedEnvironment display("DISPLAY", QByteArray());
    ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-tq-test");
    ScopedEnvironment session("XDG_SESSION_TYPE", "wayland");
    ScreenCastServer server(QSize(320, 240));
    QString why;
    if (!server.start(&why))
        GTEST_SKIP() << "no private PipeWire desktop for the screen-cast tests: " << str(why);
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", server.busAddress().toUtf8());
    ModalWatcher watcher;
    watcher.always(QStringLiteral("high quality notice"),
                   ModalWatcher::alertContaining(QStringLiteral("High quality")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    watcher.always(QStringLiteral("inputs notice"),
                   ModalWatcher::alertContaining(QStringLiteral("multiple video")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));

    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Screen Recording"));
    ASSERT_TRUE(note) << "no screen recording note";
    SimpleVideoView *pane = videoPane(note);
    ASSERT_TRUE(pane && pane->recordButton());
    ASSERT_FALSE(note->isDocumentEdited());

    click(pane->recordButton());
    if (!waitFor([] { return overlay() != nullptr; }, 5000))
        click(pane->recordButton()); // the first press only showed the input choices
    ASSERT_TRUE(waitFor([] { return overlay() != nullptr; }, 60000)) << "no area overlay";
    EXPECT_TRUE(server.portal().calls.contains(QStringLiteral("Start"))) << "the desktop was not asked first";
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([] { return overlay() == nullptr; })) << "the overlay stayed up";
    EXPECT_TRUE(waitFor([&] { return !pane->isRecording(); }, 60000)) << "Escape recorded the screen";
    EXPECT_TRUE(pane->playList().isEmpty());
    EXPECT_FALSE(note->isDocumentEdited()) << "the choice was cancelled, yet the note is marked edited";
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// On an X11 desktop the user drags the area over a window that draws itself again only a while
// after it is uncovered, as a busy program does. The take begins with that window as it draws
// itself, never with the chooser's veil that the screen goes on showing until then.
TEST(AppScreenTakeOnXTest, TheTakeBeginsWithTheChosenWindowOnceItHasDrawnItself)
{
    XvfbServer display(QSize(1280, 900));
    if (!display.isRunning())
        GTEST_SKIP() << str(display.error());
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    QString output;
    EXPECT_TRUE(launchOnX(QStringLiteral("AppScreenTakeOnXLaunch.DISABLED_RecordsTheSlowWindow"), root,
                          display.display(), false, &output))
        << str(output);
}

using AppScreenTakeOnXLaunch = AppFixture;

TEST_F(AppScreenTakeOnXLaunch, DISABLED_RecordsTheSlowWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ModalWatcher watcher;
    watcher.always(QStringLiteral("high quality notice"),
                   ModalWatcher::alertContaining(QStringLiteral("High quality")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    watcher.always(QStringLiteral("inputs notice"),
                   ModalWatcher::alertContaining(QStringLiteral("multiple video")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Screen Recording"));
    ASSERT_TRUE(note) << "no screen recording note";
    KVQNoteWindow *window = windowOf(note);
    SimpleVideoView *pane = videoPane(note);
    ASSERT_TRUE(window && pane && pane->recordButton());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The window draws itself 0.7 s after each exposure: with the veil gone, the screen shows the
    // veil's dark selection there for that long.
    const QRect area(800, 200, 320, 240);
    const QColor green(40, 200, 90);
    SlowRepaintWindow slow(qEnvironmentVariable("DISPLAY"), area, green, 700);
    ASSERT_TRUE(slow.isOpen());
    ASSERT_TRUE(waitFor([&] { return slow.paints() >= 1; }, 60000)) << "the window never drew itself";

    QString why;
    ASSERT_TRUE(startTake(pane, area, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 2.0; }, 60000));
    click(pane->recordButton());
    ASSERT_TRUE(waitFor([&] { return !pane->isRecording() && pane->playList().size() == 1; }, 60000))
        << "the take did not join the play list";
    EXPECT_GE(slow.paints(), 2) << "the window was not uncovered";

    const QString take = QUrl(pane->playList().first().toString()).toLocalFile();
    const QImage first = movieFrame(take, 0.0);
    ASSERT_FALSE(first.isNull()) << str(take);
    int off = 0;
    QString seen;
    for (int y = first.height() / 8; y < first.height(); y += first.height() / 4)
        for (int x = first.width() / 8; x < first.width(); x += first.width() / 4)
            if (!similarColour(first.pixelColor(x, y), green)) {
                ++off;
                seen = first.pixelColor(x, y).name();
            }
    EXPECT_EQ(off, 0) << "the take's first picture is not the chosen window (the veil's " << str(seen)
                      << "?)";
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}
