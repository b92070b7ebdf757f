/*
 * Drives SimpleVideoView, alone or as the pane of a KVQNote, through recording, playback,
 * recovery, export and closing. The fixture installs factories that hand the pane fake capture and
 * player backends and keeps a raw pointer to the latest of each, so that a test sets recorded
 * time, loading and end of playback by hand. A test typically presses the pane's record or play
 * toggle, waits with a timeout for work that finishes later, then checks the play list, the take
 * in progress and the status text. Factories and screen mode have to be set before the pane builds
 * its recorder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cmath>
#include <optional>

#include "AVRecorderDocument.h"
#include "AVRecorderDocumentView.h"
#include "KVQNote.h"
#include "MovieTestFiles.h"
#include "NotePanes.h"
#include "NoteStorage.h"
#include "PaneFactory.h"
#include "PropertyList.h"
#include "PulseButton.h"
#include "ScreenCastServer.h"
#include "ScreenRecordingPreview.h"
#include "SimpleVideoView.h"
#include "UserDefaults.h"
#include "VideoFakes.h"
#include "VideoPanes.h"
#include "VideoTimelinePlayer.h"
#include "XvfbServer.h"

namespace {

// The screen overlays that are up.
QList<ScreenRecordingPreview *> overlays()
{
    // An overlay that is hidden but not yet deleted is left out, so an empty result means that
    // none is on the screen, not that the objects are gone.
    QList<ScreenRecordingPreview *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *overlay = qobject_cast<ScreenRecordingPreview *>(w); overlay && overlay->isVisible())
            found.append(overlay);
    return found;
}

// Plays one left-button drag from `from` to `to`, both in the widget's own coordinates. The events
// are delivered directly, so the widget's handlers have run when this returns.
void drag(QWidget *widget, QPoint from, QPoint to)
{
    auto send = [widget](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    // The button state of a release is the one after the event, hence no button, while press and
    // move carry the left one.
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A pane on fake devices and a fake player, recording into a temporary folder; each take is a
// copy of a one-second movie.
class SimpleVideoViewTest : public ::testing::Test
{
protected:
    // Gives each test a fresh source movie, fake backends with one camera and one microphone, and
    // a user who has seen no one-time notice. A failed assertion here keeps the test body from
    // running.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        movie = folder.filePath(QStringLiteral("source-movie.mov"));
        ASSERT_TRUE(makeTestMovie(movie, 1)) << "the ffmpeg command could not make a movie";
        // The caller owns the backend; `player` only points into it. It follows the newest pane
        // and dangles once that pane has destroyed its backend.
        SimpleVideoView::setPlayerBackendFactory([this] {
            auto fake = std::make_unique<FakePlayerBackend>();
            player = fake.get();
            return fake;
        });
        useDevices(1, 1);
        // The notices are remembered in the user defaults, so without this a test would depend on
        // which tests ran before it.
        for (const char *key : {"firstSwitchBackToRecord", "firstHQRecording"})
            UserDefaults::standard().removeObjectForKey(QString::fromLatin1(key));
    }
    // Both factories capture the fixture, so they are cleared before it goes away. Message boxes
    // left open would otherwise be found by the next test's notice().
    void TearDown() override
    {
        SimpleVideoView::setPlayerBackendFactory({});
        AVRecorderDocument::setBackendFactory({});
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w))
                delete w;
    }
    // Closes the one-time high-quality notice with its OK; false when none is up.
    static bool closeQualityNotice()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible() && box->objectName() == QLatin1String("firstHQRecording")) {
                // What follows the notice runs inside accept(): the screen tests look for the
                // overlays right after this call, without waiting.
                box->accept();
                return true;
            }
        }
        return false;
    }
    // Replaces the factory for backends made from now on; a recorder that already exists keeps the
    // devices it has. The counts are copied into the factory, while the path of the movie is read
    // when a backend is made.
    void useDevices(int cameras, int microphones)
    {
        AVRecorderDocument::setBackendFactory([this, cameras, microphones] {
            auto fake = std::make_unique<FakeCaptureBackend>(cameras, microphones);
            fake->takeSource = movie;
            capture = fake.get();
            return fake;
        });
    }
    // Finds a message box by object name, or the first one at all when the name is empty; null
    // when there is none. Hidden boxes count too, so a test deletes a box it has dealt with before
    // it looks for the next one.
    static QMessageBox *notice(const QString &name)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w);
                box && (name.isEmpty() || box->objectName() == name))
                return box;
        return nullptr;
    }
    // Ends the running take: the press returns at once, and the take joins the play list once its
    // file is complete.
    void endTake(SimpleVideoView &pane, int expectedTakes)
    {
        // The pane has to be recording here, since the same toggle would otherwise start a take.
        // `expectedTakes` is the length of the whole play list, not the number added. A failed
        // assertion leaves only this helper; the calling test goes on.
        pane.recordPauseToggle();
        ASSERT_FALSE(pane.isRecording());
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.playList().size() == expectedTakes; }, 60000))
            << pane.playList().size() << " takes";
    }

    // Holds the source movie and, in the tests that pass it to the pane, the recorded takes; it is
    // removed with the fixture.
    QTemporaryDir folder;
    QTemporaryDir places; // working folders a note reads
    QString movie;
    // Not owned, null until a pane asks for its backend, and moved on each time another is made.
    // The same holds for `capture`.
    FakePlayerBackend *player = nullptr;
    FakeCaptureBackend *capture = nullptr;
};

} // namespace

TEST_F(SimpleVideoViewTest, ANewRecordingNoteShowsThePreviewWithoutRecording)
{
    SimpleVideoView pane(nullptr);
    pane.setRecordModePath(true, folder.path());
    EXPECT_TRUE(pane.previewShown());
    EXPECT_FALSE(pane.isRecording());
    EXPECT_TRUE(capture->running);
    // An idle recorder has no time at all: the text shows dashes and currentTime() gives -1,
    // because 0 would be a real moment.
    EXPECT_EQ(pane.timeText(), QStringLiteral("--:--"));
    EXPECT_EQ(pane.currentTime(), -1);
    EXPECT_TRUE(pane.recorderStatus()->text().isEmpty());
}

// The recorder's notice is read whole in a wide pane and a narrow one: its lines wrap within the
// pane, and it is as tall as they need.
TEST_F(SimpleVideoViewTest, TheRecordersNoticeLiesWholeInThePane)
{
    // Without a camera the recorder has a notice to show as soon as the pane enters record mode.
    useDevices(0, 1);
    for (const int width : {640, 240}) {
        SCOPED_TRACE(width);
        SimpleVideoView pane(nullptr);
        pane.resize(width, 360);
        pane.setRecordModePath(true, folder.path());
        QLabel *notice = pane.recorderStatus();
        ASSERT_TRUE(notice);
        ASSERT_TRUE(notice->text().startsWith(QStringLiteral("No camera was found.")))
            << notice->text().toStdString();
        // geometry() is relative to the direct parent, so the label is checked against its parent
        // widget and that widget against the pane.
        const QRect shown = notice->geometry();
        EXPECT_TRUE(pane.rect().contains(notice->parentWidget()->geometry()));
        EXPECT_TRUE(notice->parentWidget()->rect().contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // Lying inside the pane is not enough, since a label that is too short cuts its text and
        // still fits. heightForWidth() gives the height the wrapped text needs at the width the
        // label really got.
        EXPECT_GE(shown.height(), notice->heightForWidth(shown.width())) << "the notice's last lines are cut";
    }
}

TEST_F(SimpleVideoViewTest, OneCameraAndMicrophoneRecordAtOnceAndTheTakeJoinsThePlayListWhenComplete)
{
    SimpleVideoView pane(nullptr);
    pane.setRecordModePath(true, folder.path());
    pane.playPauseToggle(); // leave the preview for playback
    ASSERT_FALSE(pane.previewShown());

    pane.recordPauseToggle();
    ASSERT_TRUE(pane.isRecording()) << "nothing to choose: the first press records";
    EXPECT_TRUE(pane.recordButton()->pulsing());
    // With one device of each kind there is nothing to select, so the options stay away.
    EXPECT_FALSE(pane.previewView()->optionsBackground()->isVisible());
    EXPECT_EQ(pane.recorderStatus()->text(), QStringLiteral("Recording"));
    EXPECT_TRUE(capture->recording);
    EXPECT_TRUE(capture->takePath.endsWith(QStringLiteral(".mov")));
    EXPECT_EQ(QFileInfo(capture->takePath).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());

    // Once its file is being written the take runs: the pane's time is the recorded length, and a
    // save lists the take as unfinished, not on the play list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.takeInProgress().isEmpty(); }, 60000));
    // The fake's clock moves only when it is set, which lets the pane's time be compared exactly.
    capture->seconds = 7.4;
    EXPECT_DOUBLE_EQ(pane.currentTime(), 7.4);
    EXPECT_TRUE(pane.playList().isEmpty());
    EXPECT_EQ(QUrl(pane.takeInProgress()).toLocalFile(), capture->takePath);

    // Copied before the take ends, because the recorder prepared for the next take brings its own
    // backend and `capture` may then point to that one.
    const QString take = capture->takePath;
    endTake(pane, 1);
    EXPECT_EQ(QUrl(pane.playList().first().toString()).toLocalFile(), take);
    EXPECT_TRUE(pane.takeInProgress().isEmpty());
    EXPECT_TRUE(pane.recordButton()->isEnabled());
    EXPECT_FALSE(pane.recordButton()->pulsing());
    ASSERT_TRUE(pane.avrecorder()) << "a fresh recorder waits for the next take";
    // The devices of the finished take are remembered as indexes; with one of each, both are 0.
    EXPECT_EQ(pane.lastVInput(), 0);
    EXPECT_EQ(pane.lastAInput(), 0);
    EXPECT_EQ(player->source, QUrl::fromLocalFile(take));
}

TEST_F(SimpleVideoViewTest, SeveralCamerasFirstShowThePreviewAndTheHintOnce)
{
    useDevices(2, 1);
    SimpleVideoView pane(nullptr);
    pane.setRecordModePath(true, folder.path());
    // Leaves the preview, so that the next press has to bring it back before anything can be
    // recorded.
    pane.playPauseToggle();

    pane.recordPauseToggle();
    EXPECT_FALSE(pane.isRecording());
    EXPECT_TRUE(pane.previewShown());
    // The pane is never shown in this test, so isVisible() would be false in any case;
    // isVisibleTo() tells whether the options would appear along with the preview.
    EXPECT_TRUE(pane.previewView()->optionsBackground()->isVisibleTo(pane.previewView()));
    EXPECT_EQ(pane.recorderStatus()->text(), QStringLiteral("Ready to Record\nSelect inputs"));
    QMessageBox *hint = notice(QStringLiteral("firstSwitchBackToRecord"));
    ASSERT_TRUE(hint);
    // The box has to go, or the last check of this test would find this first hint again and take
    // it for a second one.
    delete hint;

    pane.recordPauseToggle();
    EXPECT_TRUE(pane.isRecording()) << "the second press records";
    endTake(pane, 1);
    EXPECT_EQ(pane.lastVInput(), 1);

    // After a take the choice between two cameras is open again, so this press shows the preview
    // as the first one did, but without the hint.
    pane.recordPauseToggle();
    EXPECT_TRUE(pane.previewShown());
    EXPECT_FALSE(notice(QStringLiteral("firstSwitchBackToRecord"))) << "the hint is shown once per user";
}

TEST_F(SimpleVideoViewTest, LeavingThePreviewOrClosingAddsNoTakeAgain)
{
    SimpleVideoView pane(nullptr);
    pane.setRecordModePath(true, folder.path());
    pane.recordPauseToggle(); // the preview is up: record
    ASSERT_TRUE(pane.isRecording());
    endTake(pane, 1);

    // A second camera comes; back to the recorder and out again without recording: the last take
    // is not added twice.
    useDevices(2, 1);
    // useDevices() reaches only later backends, so the recorder that is already waiting is told of
    // the new camera through plug(). With two cameras the next press shows the preview instead of
    // recording.
    capture->plug({"cam1", QStringLiteral("Camera 1"), false}, true);
    pane.recordPauseToggle();
    ASSERT_FALSE(pane.isRecording());
    ASSERT_TRUE(pane.previewShown());
    pane.playPauseToggle();
    QTest::qWait(100); // no take may be added after the fact
    EXPECT_EQ(pane.playList().size(), 1);
    // The play list and the player's timeline are separate records of the takes; a take added
    // twice could show in either.
    EXPECT_EQ(pane.player()->timeline().count(), 1);

    // Closing during a take ends it without waiting: the take's file is completed in the folder
    // (where a reopened note finds it), and the closed pane adds nothing after it stopped.
    pane.recordPauseToggle();
    // The press before brought the preview back, this one records.
    pane.recordPauseToggle();
    ASSERT_TRUE(pane.isRecording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.takeInProgress().isEmpty(); }, 60000));
    // Read while the take runs, since takeInProgress() becomes empty once the file is complete.
    const QString closing = QUrl(pane.takeInProgress()).toLocalFile();
    pane.stop();
    EXPECT_FALSE(pane.isRecording());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.takeInProgress().isEmpty(); }, 60000));
    EXPECT_TRUE(QFileInfo(closing).isFile());
    QTest::qWait(100); // nothing more may be added
    EXPECT_EQ(pane.playList().size(), 1);
}

TEST_F(SimpleVideoViewTest, RecordScreenAsksForTheAreaThenRecordsItInHighQualityOrSaysWhyItCannot)
{
    SimpleVideoView pane(nullptr);
    // Screen mode is set before record mode, so the recorder that setRecordModePath() makes has
    // the screen selected from the start.
    pane.setScreenRecording(true);
    pane.setRecordModePath(true, folder.path());
    ASSERT_TRUE(pane.avrecorder());
    EXPECT_TRUE(pane.avrecorder()->isScreenSelected());
    EXPECT_EQ(pane.avrecorder()->fixedQuality(), 2);

    // The high-quality notice comes first; the area is asked for once it is closed, so the overlay
    // neither hides it nor records it.
    pane.recordPauseToggle();
    EXPECT_TRUE(overlays().isEmpty());
    ASSERT_TRUE(closeQualityNotice());
    const auto asked = overlays();
    // Each screen gets an overlay of its own, because the area may be chosen on any of them.
    ASSERT_EQ(asked.size(), QGuiApplication::screens().size());
    EXPECT_TRUE(pane.takeInProgress().isEmpty()) << "nothing is recorded before the area is chosen";
    // Dragged from the lower right to the upper left on purpose: the corners (300, 200) and (100,
    // 50) must still give a rectangle at (100, 50) of 200 by 150.
    drag(asked.first(), QPoint(300, 200), QPoint(100, 50));
    EXPECT_TRUE(overlays().isEmpty());
    // The choice is told once the veil is off the screen.
    const QPoint origin = asked.first()->screen()->geometry().topLeft();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pane.avrecorder()->selectedFrame() == QRect(100, 50, 200, 150).translated(origin); },
        60000))
        << "chosen: " << pane.avrecorder()->selectedFrame().x() << ","
        << pane.avrecorder()->selectedFrame().y();

    const QString why = AVRecorderDocument::screenUnavailableReason();
    // The checks below concern a desktop that cannot record its screen: the take ends by itself,
    // the pane shows the reason, and neither a pending nor a finished take remains.
    if (why.isEmpty())
        GTEST_SKIP() << "this desktop can record the screen";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane.isRecording(); }, 60000));
    EXPECT_EQ(pane.recorderStatus()->text(), why);
    EXPECT_TRUE(pane.takeInProgress().isEmpty());
    EXPECT_TRUE(pane.playList().isEmpty());
}

TEST_F(SimpleVideoViewTest, StoppingWhileTheScreenIsBeingChosenClosesTheOverlaysAndRecordsNothing)
{
    SimpleVideoView pane(nullptr);
    pane.setScreenRecording(true);
    pane.setRecordModePath(true, folder.path());
    pane.recordPauseToggle();
    ASSERT_TRUE(closeQualityNotice());
    ASSERT_FALSE(overlays().isEmpty());

    // While the area is being chosen, a second press cancels the request instead of starting a
    // take.
    pane.recordPauseToggle();
    EXPECT_TRUE(overlays().isEmpty());
    // Other boxes may be up; only one that reports a lost recording would be wrong here.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            EXPECT_FALSE(box->text().contains(QStringLiteral("could not be recorded")))
                << "no take was begun, so none is reported lost";
        }
    }
    EXPECT_FALSE(pane.isRecording());
    EXPECT_TRUE(pane.takeInProgress().isEmpty());
    EXPECT_TRUE(pane.playList().isEmpty());
}

TEST_F(SimpleVideoViewTest, AWaylandScreenTakeWhoseSharingTheDesktopStopsEndsAndJoinsThePlayList)
{
    ScreenCastServer server(QSize(320, 240));
    QString why;
    if (!server.start(&why))
        GTEST_SKIP() << "no private PipeWire desktop for the screen-cast tests: " << why.toStdString();
    // Set once the server runs, because its bus address is needed, and before the pane is made,
    // which looks for the desktop through them. Locals are destroyed in reverse order, so the pane
    // goes first, then the old environment returns, and the server stops last.
    ScopedEnvironment display("DISPLAY", QByteArray());
    ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-tq-test");
    ScopedEnvironment session("XDG_SESSION_TYPE", "wayland");
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", server.busAddress().toUtf8());
    // Points to a socket that does not exist in the temporary folder, so the test does not reach
    // the sound server of the machine.
    ScopedEnvironment noSound("PULSE_SERVER",
                              QFile::encodeName(folder.filePath("no-such-server")).prepend("unix:"));

    SimpleVideoView pane(nullptr);
    pane.setScreenRecording(true);
    pane.setRecordModePath(true, folder.path());
    pane.recordPauseToggle();
    ASSERT_TRUE(closeQualityNotice());
    // The desktop's dialog comes first; the area is then chosen over the monitor it shared.
    QStringList portalCallsWhenAsked;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Copied before the overlays are looked at, so the list holds only calls made before
            // the overlay was first seen. Reading it after the wait could not prove that the
            // desktop's dialog came first.
            portalCallsWhenAsked = server.portal().calls;
            return !overlays().isEmpty();
        },
        60000));
    EXPECT_TRUE(portalCallsWhenAsked.contains(QStringLiteral("Start")));
    // Nothing records yet: the pane neither says so nor offers to stop.
    EXPECT_NE(pane.recorderStatus()->text(), QStringLiteral("Recording"));
    EXPECT_EQ(pane.timeText(), QStringLiteral("--:--"));
    EXPECT_FALSE(pane.recordButton()->isEnabled());
    EXPECT_FALSE(pane.recordButton()->pulsing());
    const auto asked = overlays();
    // One monitor was shared, so there is one overlay, however many screens there are.
    ASSERT_EQ(asked.size(), 1);
    drag(asked.first(), QPoint(300, 200), QPoint(100, 50));
    ASSERT_TRUE(pane.isRecording());
    // Choosing the area makes the pane record at once, but pictures arrive later; a second of
    // recorded length shows that the take has real content before sharing is stopped.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane.avrecorder() && pane.avrecorder()->duration() >= 1.0; }, 60000));
    EXPECT_FALSE(pane.takeInProgress().isEmpty());
    // From the first picture on it records, and says so.
    EXPECT_EQ(pane.recorderStatus()->text(), QStringLiteral("Recording"));
    EXPECT_NE(pane.timeText(), QStringLiteral("--:--"));
    EXPECT_TRUE(pane.recordButton()->isEnabled());
    EXPECT_TRUE(pane.recordButton()->pulsing());

    // The spy is connected before the session closes, so the signal cannot slip by.
    QSignalSpy completed(&pane, &SimpleVideoView::takeCompleted);
    server.portal().closeSession();
    ASSERT_TRUE(completed.wait(60000));
    EXPECT_FALSE(pane.isRecording());
    ASSERT_EQ(pane.playList().size(), 1);
    const QString take = QUrl(pane.playList().first().toString()).toLocalFile();
    // The overlay's 200 × 150 pixels, in the shared picture's pixels (smaller than the screen
    // here), at an even size.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Each side is scaled by shared size over screen size, rounded, then made even by clearing the
    // lowest bit. On a 1280 × 1024 screen, 200 × 320 / 1280 gives 50, and 150 × 240 / 1024 gives
    // 35.2, rounded to 35 and lowered to 34.
    EXPECT_EQ(probeMovie(take).size, QSize(int(std::lround(200.0 * 320 / screen.width())) & ~1,
                                           int(std::lround(150.0 * 240 / screen.height())) & ~1));
}

TEST_F(SimpleVideoViewTest, AnInterruptedTakeIsRecoveredWhenPlayableAndReportedWhenNot)
{
    const QString good = folder.filePath(QStringLiteral("GOOD.mov"));
    const QString broken = folder.filePath(QStringLiteral("BROKEN.mov"));
    ASSERT_TRUE(QFile::copy(movie, good));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file has a size but no movie structure, so it must be turned down for its content and
    // not merely for being empty.
    file.write(QByteArray(4096, '\0'));
    file.close();

    SimpleVideoView pane(nullptr);
    pane.recoverTake(QUrl::fromLocalFile(good).toString());
    ASSERT_EQ(pane.playList().size(), 1);
    EXPECT_GT(pane.duration(), 0.5);
    // Clears whatever the first recovery told, so that the box found below belongs to the broken
    // file. Deleting null does nothing when no box was shown.
    delete notice(QString());

    pane.recoverTake(QUrl::fromLocalFile(broken).toString());
    EXPECT_EQ(pane.playList().size(), 1);
    QMessageBox *report = notice(QString());
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->text().contains(QStringLiteral("BROKEN.mov")));
}

TEST_F(SimpleVideoViewTest, SeeksBeforeTheMovieShowsWaitForItAndLandOnTheirMoment)
{
    const QString a = folder.filePath(QStringLiteral("a.mov"));
    const QString b = folder.filePath(QStringLiteral("b.mov"));
    ASSERT_TRUE(QFile::copy(movie, a));
    // Three seconds behind the one-second movie: the timeline runs from 0 to about 1 in the first
    // file and on to about 4 in the second.
    ASSERT_TRUE(makeTestMovie(b, 3, QStringLiteral("32x24")));
    SimpleVideoView pane(nullptr);
    pane.loadPlayList({QUrl::fromLocalFile(a).toString(), QUrl::fromLocalFile(b).toString()});
    EXPECT_FALSE(pane.playButton()->isEnabled());
    // 2.4 lies about 1.4 seconds into the second file. No picture has been shown yet, so the
    // player keeps the moment as a delayed seek.
    pane.setCurrentTime(2.4);
    EXPECT_DOUBLE_EQ(pane.player()->delayedSeek(), 2.4);
    // The first picture enables playback and releases the waiting seek, which changes the source
    // to the second file. That file has to finish loading before the position counts.
    player->showFrame(QSize(64, 48));
    EXPECT_TRUE(pane.playButton()->isEnabled());
    EXPECT_EQ(pane.videoSize(), QSizeF(64, 48));
    EXPECT_EQ(player->source, QUrl::fromLocalFile(b));
    player->finishLoading(3);
    // The tolerances allow for encoded movies whose length is not exactly a whole number of
    // seconds.
    EXPECT_NEAR(pane.currentTime(), 2.4, 0.05);
    EXPECT_NEAR(pane.duration(), 4, 0.2);
}

TEST_F(SimpleVideoViewTest, AMoviePlayedToItsEndGoesBackToItsStartWhereverItsStreamEnded)
{
    const QString a = folder.filePath(QStringLiteral("a.mov"));
    ASSERT_TRUE(QFile::copy(movie, a));
    // Streams end at the full length, or at their last frame's time a frame or two before it.
    for (const double endsAt : {3.0, 3.0 - 1.0 / 15, 3.0 - 2.0 / 30}) {
        SCOPED_TRACE(endsAt);
        SimpleVideoView pane(nullptr);
        pane.openVideo(QUrl::fromLocalFile(a).toString());
        // The length is what the fake reports, not that of the copied file, which is about one
        // second long.
        player->finishLoading(3);
        player->showFrame();
        pane.setCurrentTime(2.0);
        pane.playPauseToggle();
        ASSERT_TRUE(player->playing);
        // Position and playing state are set before the end is announced, so the pane's handler
        // finds a stopped player resting at `endsAt`, as after a real stream.
        player->positionSeconds = endsAt;
        player->playing = false;
        player->reachEnd();
        EXPECT_FALSE(pane.isPlaying());
        EXPECT_DOUBLE_EQ(pane.currentTime(), 0.0);
        // Play again starts from the start.
        pane.playPauseToggle();
        EXPECT_TRUE(player->playing);
        EXPECT_DOUBLE_EQ(player->positionSeconds, 0.0);
    }
}

TEST_F(SimpleVideoViewTest, SpeedChosenWhilePausedAppliesWhenPlaying)
{
    const QString a = folder.filePath(QStringLiteral("a.mov"));
    ASSERT_TRUE(QFile::copy(movie, a));
    SimpleVideoView pane(nullptr);
    pane.openVideo(QUrl::fromLocalFile(a).toString());
    player->finishLoading(1);
    player->showFrame();
    // The argument names a choice and not a speed: 5 comes out as a rate of 1.25. A paused player
    // must only note it, since applying it must not start playback.
    pane.rateChanged(5);
    EXPECT_FALSE(player->playing);
    pane.playPauseToggle();
    EXPECT_TRUE(player->playing);
    EXPECT_DOUBLE_EQ(player->rate, double(1.25f));
}

TEST_F(SimpleVideoViewTest, ExportOfOneTakeCopiesItAndNeverLeavesAHalfFile)
{
    const QString a = folder.filePath(QStringLiteral("a.mov"));
    ASSERT_TRUE(QFile::copy(movie, a));
    SimpleVideoView pane(nullptr);
    pane.openVideo(QUrl::fromLocalFile(a).toString());
    const QString target = folder.filePath(QStringLiteral("Video.mov"));
    // An older file already has the target's name. Its three bytes must be replaced, which the
    // comparison of sizes shows.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QSignalSpy done(&pane, &SimpleVideoView::exportFinished);
    pane.exportTo(target);
    // With a single take the signal has been sent by the time exportTo() returns, so no wait is
    // needed.
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(done.first().at(0).toBool());
    EXPECT_EQ(QFileInfo(target).size(), QFileInfo(a).size());

    // A target folder that cannot be written: reported, nothing left behind.
    pane.exportTo(folder.filePath(QStringLiteral("missing/Video.mov")));
    ASSERT_EQ(done.count(), 2);
    EXPECT_FALSE(done.at(1).at(0).toBool());
    delete notice(QString());
}

TEST_F(SimpleVideoViewTest, ANoteThatTakesAnotherWorkingFolderShowsItsTakesInTheSamePane)
{
    PaneFactory factory;
    registerVideoPanes(factory);
    NotePanes::setFactory(&factory);
    // Takes the factory back on every way out, a failed assertion included. Declared after the
    // factory and before the note, it runs when the note is gone and the factory still exists.
    struct Unregister
    {
        ~Unregister() { NotePanes::setFactory(nullptr); }
    } unregister;

    KVQNoteRequest request;
    request.videoRecording = true;
    auto note = std::make_unique<KVQNote>(request);
    auto *pane = dynamic_cast<SimpleVideoView *>(note->panes().svv);
    ASSERT_TRUE(pane && pane->recordMode());
    pane->recordPauseToggle();
    ASSERT_TRUE(pane->isRecording());
    endTake(*pane, 1);
    // The save also writes the property lists that copyFolder uses as its pattern.
    ASSERT_TRUE(note->executeSave(-1)) << "autosave into the working folder";

    // Folders another session left: two takes listed where that session's folder was, and one
    // imported movie that is not recorded into.
    const auto copyFolder = [&](const QString &to, const QStringList &takes, bool recording) {
        ASSERT_TRUE(QDir().mkpath(to));
        QVariantList list;
        for (const QString &take : takes) {
            ASSERT_TRUE(QFile::copy(movie, to + '/' + take));
            // The listed paths lead nowhere, so the note can find the takes only by their file
            // names in the folder it reads.
            list << QUrl::fromLocalFile("/elsewhere/" + take).toString();
        }
        for (const QFileInfo &f : QDir(note->autoSavePath()).entryInfoList({"*.xml"}, QDir::Files)) {
            std::optional<QVariantMap> d = PropertyList::readDictionary(f.filePath());
            ASSERT_TRUE(d);
            (*d)["videoPlayList"] = list;
            // A folder without this key is read as one that holds an imported movie and is not
            // recorded into.
            if (!recording)
                d->remove("videoRecordMode");
            ASSERT_TRUE(PropertyList::writeFile(to + '/' + f.fileName(), *d));
        }
    };
    const QString restored = places.filePath("restored");
    copyFolder(restored, {"T1.mov", "T2.mov"}, true);
    note->setAutoSavePath(restored);
    ASSERT_TRUE(note->storage().loadContentsOfFolder(QUrl::fromLocalFile(restored)));
    ASSERT_EQ(note->panes().svv, pane) << "no second pane";
    const QVariantList expected{QUrl::fromLocalFile(restored + "/T1.mov").toString(),
                                QUrl::fromLocalFile(restored + "/T2.mov").toString()};
    EXPECT_EQ(pane->playList(), expected) << "the takes of the folder read, and only they";
    EXPECT_TRUE(pane->recordMode());
    // Two takes of one second each; the take recorded before must no longer count.
    EXPECT_NEAR(pane->duration(), 2.0, 0.2);
    // Formatted as the report does it, with six decimals, which ties the report to the pane as it
    // is now.
    EXPECT_TRUE(note->errorReportText({}).contains(QString::asprintf("duration=%f", pane->duration())));

    const QString imported = places.filePath("imported");
    copyFolder(imported, {"movie.mov"}, false);
    note->setAutoSavePath(imported);
    ASSERT_TRUE(note->storage().loadContentsOfFolder(QUrl::fromLocalFile(imported)));
    ASSERT_EQ(note->panes().svv, pane);
    EXPECT_EQ(pane->playList(), QVariantList{QUrl::fromLocalFile(imported + "/movie.mov").toString()});
    EXPECT_FALSE(pane->recordMode());
    EXPECT_FALSE(pane->previewShown());
    EXPECT_FALSE(pane->recordButton()->isVisibleTo(pane));
    EXPECT_NEAR(pane->duration(), 1.0, 0.1);
}

// A note closed without a window while a camera take runs: the take is ended, and the close
// question (with its save) waits, without running the event loop inside it, until the recorder
// has completed the take's file. The pane says it is finishing meanwhile. The saved note lists
// the whole take as a finished one: opened again it has it, and tells of no recovered take.
TEST_F(SimpleVideoViewTest, ANoteClosedDuringATakeWaitsForTheTakesFileAndKeepsItWhole)
{
    PaneFactory factory;
    registerVideoPanes(factory);
    NotePanes::setFactory(&factory);
    struct Unregister
    {
        ~Unregister() { NotePanes::setFactory(nullptr); }
    } unregister;

    KVQNoteRequest request;
    request.videoRecording = true;
    auto note = std::make_unique<KVQNote>(request);
    auto *pane = dynamic_cast<SimpleVideoView *>(note->panes().svv);
    ASSERT_TRUE(pane && pane->recordMode());
    const QString file = places.filePath(QStringLiteral("Lecture.reelquist"));
    // The note gets a file of its own first, so the save on closing has somewhere to go.
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));

    // From here the fake ends a take but holds its file back until finishTake(), which makes the
    // time between the two as long as the test needs.
    capture->holdFinish = true;
    pane->recordPauseToggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->takeInProgress().isEmpty(); }, 60000));
    const QString take = capture->takePath;
    const QString working = note->autoSavePath();

    std::optional<bool> mayClose;
    bool timerFired = false;
    // A zero timer fires as soon as the event loop runs, so it reveals a close that waits by
    // running a nested loop.
    QTimer::singleShot(0, note.get(), [&] { timerFired = true; });
    note->canCloseDocumentWithDelegateShouldCloseSelectorContextInfo([&](bool ok) { mayClose = ok; });
    EXPECT_FALSE(timerFired) << "the close ran the event loop";
    EXPECT_FALSE(mayClose.has_value()) << "the close went on before the take's file was complete";
    EXPECT_FALSE(pane->isRecording()) << "the take was not ended";
    // This wait does run the event loop; `finishHeld` then says that the recorder has been asked
    // to finish and is being held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture->finishHeld; }, 60000));
    QTest::qWait(100); // the close may not go on while the file is incomplete
    EXPECT_FALSE(mayClose.has_value());
    ASSERT_TRUE(pane->finishingNotice());
    EXPECT_TRUE(pane->finishingNotice()->isVisibleTo(pane));

    capture->finishTake();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mayClose.has_value(); }, 60000));
    EXPECT_TRUE(*mayClose);
    EXPECT_FALSE(pane->finishingNotice()->isVisibleTo(pane));
    note->close();
    EXPECT_FALSE(QFileInfo::exists(working)) << "the closed note left its working folder";
    note.reset();

    auto again = std::make_unique<KVQNote>();
    ASSERT_TRUE(again->readFromURLOfTypeError(QUrl::fromLocalFile(file), {}));
    auto *reopened = dynamic_cast<SimpleVideoView *>(again->panes().svv);
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->playList().size(), 1);
    const QString kept = QUrl(reopened->playList().first().toString()).toLocalFile();
    // The reopened note keeps the take in another folder, so names are compared and not paths.
    // Each fake take is a copy of the source movie, so equal sizes mean that it is whole.
    EXPECT_EQ(QFileInfo(kept).fileName(), QFileInfo(take).fileName());
    EXPECT_EQ(QFileInfo(kept).size(), QFileInfo(movie).size()) << "the take was saved cut short";
    EXPECT_EQ(notice(QString()), nullptr) << "a recovered take was reported";
}

// Record pressed again while the last take's file is still being completed starts nothing, and
// the last take still joins the play list once its file is complete.
TEST_F(SimpleVideoViewTest, RecordWhileTheLastTakeIsCompletedKeepsThatTake)
{
    SimpleVideoView pane(nullptr);
    pane.setRecordModePath(true, folder.path());
    capture->holdFinish = true;
    pane.recordPauseToggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.takeInProgress().isEmpty(); }, 60000));
    const QString first = capture->takePath;
    pane.recordPauseToggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture->finishHeld; }, 60000));
    // Kept apart, because a new recorder would move `capture` and the held take could then not be
    // finished.
    FakeCaptureBackend *ending = capture;
    pane.recordPauseToggle();
    EXPECT_FALSE(pane.isRecording());
    ending->finishTake();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.playList().size() == 1; }, 60000));
    EXPECT_EQ(QUrl(pane.playList().first().toString()).toLocalFile(), first);
}
