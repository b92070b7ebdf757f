// A video note in the running application: a movie opened from the file manager becomes a video
// note, what the user types while it plays is stamped with the movie's time, a click on a word
// brings the movie back to that moment, the note keeps its play list through a save and a
// reopen, and a movie that cannot be played is said so over its picture.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "NotePage.h"
#include "QtVideoPlayerBackend.h"
#include "SimpleVideoView.h"
#include "SpellCheckedTextView.h"
#include "UserDefaults.h"
#include "VideoTimelinePlayer.h"

#include <QLabel>
#include <QTextCursor>
#include <QToolButton>

using namespace AppTest;
using namespace acceptance;

namespace {

using AppVideoNoteTest = AppFixture;

SimpleVideoView *videoPane(KVQNote *note)
{
    return note ? dynamic_cast<SimpleVideoView *>(note->panes().svv) : nullptr;
}

// A movie with a picture and a tone, made by the ffmpeg command.
bool writeMovie(const QString &path, int seconds)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QProcess process;
    process.start(ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i",
                           QStringLiteral("testsrc=duration=%1:size=160x120:rate=10").arg(seconds), "-f",
                           "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                           "-c:v", "mpeg4", "-c:a", "aac", "-shortest", path});
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// The pane's picture, above its controls, is more than a black box.
bool showsAPicture(SimpleVideoView *pane)
{
    const QImage picture = pane->grab(QRect(0, 0, pane->width(), pane->height() / 2)).toImage();
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            if (qGray(picture.pixel(x, y)) > 40)
                return true;
    return false;
}

// Seconds into the movie of the frame the pane shows; -1 when it has none.
double shownFrameTime(SimpleVideoView *pane)
{
    auto *backend = qobject_cast<QtVideoPlayerBackend *>(pane->player()->backend());
    if (!backend)
        return -1;
    return backend->currentFrameTime();
}

// The picture is the frame of the pane's present moment (the movies have ten frames a second).
bool showsItsMoment(SimpleVideoView *pane)
{
    return std::abs(shownFrameTime(pane) - pane->currentTime()) < 0.25 && showsAPicture(pane);
}

} // namespace

TEST_F(AppVideoNoteTest, TypingWhileAMoviePlaysIsStampedWithItsTimeAndAClickSeeksIt)
{
    const QString movie = QDir(privateRoot()).filePath(QStringLiteral("Lecture.mov"));
    ASSERT_TRUE(writeMovie(movie, 12)) << "the ffmpeg command could not make the movie";

    ASSERT_TRUE(delegate()->applicationOpenFile(movie));
    ASSERT_TRUE(waitFor([] { return openNotes().size() == 1; }, 60000));
    KVQNote *note = openNotes().first();
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    SimpleVideoView *pane = videoPane(note);
    ASSERT_TRUE(pane) << "the movie made no video pane";
    EXPECT_TRUE(window->isAncestorOf(pane));
    ASSERT_EQ(pane->playList().size(), 1);
    EXPECT_NE(QUrl(pane->playList().first().toString()).toLocalFile(), movie)
        << "the movie is copied into the note";
    ASSERT_TRUE(waitFor([&] { return pane->playButton()->isEnabled(); }, 60000)) << "the movie never showed";
    EXPECT_NEAR(pane->duration(), 12, 0.5);
    EXPECT_TRUE(waitFor([&] { return showsAPicture(pane); }, 60000))
        << "the opened movie is a black box until Play";

    // Play, and type while it plays.
    click(pane->playButton());
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 2.0; }, 60000)) << "the movie does not play";
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();
    typeText(text, QStringLiteral("Alpha "));
    ASSERT_TRUE(waitFor([&] { return pane->currentTime() >= 6.0; }, 60000));
    typeText(text, QStringLiteral("Omega"));
    click(pane->playButton());
    ASSERT_TRUE(waitFor([&] { return !pane->isPlaying(); }));

    const int alpha = note->plainText().indexOf(QStringLiteral("Alpha"));
    const int omega = note->plainText().indexOf(QStringLiteral("Omega"));
    ASSERT_GE(alpha, 0);
    ASSERT_GE(omega, 0);
    const double alphaTime = note->stamps().charTimecodes.at(alpha + 1);
    const double omegaTime = note->stamps().charTimecodes.at(omega + 1);
    EXPECT_GE(alphaTime, 2.0);
    EXPECT_LT(alphaTime, 6.0);
    EXPECT_GE(omegaTime, 6.0);

    // A click on a word brings the movie to the moment it was typed (less the seek offset, on a
    // whole second).
    QString why;
    ASSERT_TRUE(chooseMenu(window, {"Note", "Selection Mode"}, &why)) << str(why);
    const double offset = UserDefaults::standard().objectForKey(QStringLiteral("seekOffset")).toDouble();
    auto landsNear = [&](double stamp) {
        const double t = pane->currentTime();
        return t >= std::floor(stamp) - offset - 1.0 && t <= stamp + 1.0;
    };
    clickCharacter(window, alpha + 2);
    EXPECT_TRUE(waitFor([&] { return landsNear(alphaTime); }, 60000))
        << "the movie is at " << pane->currentTime() << ", Alpha was typed at " << alphaTime;
    clickCharacter(window, omega + 2);
    EXPECT_TRUE(waitFor([&] { return landsNear(omegaTime); }, 60000))
        << "the movie is at " << pane->currentTime() << ", Omega was typed at " << omegaTime;

    // The pane in a window of its own keeps the movie's proportions; closing that window brings
    // the pane back above the page.
    click(pane->windowedButton());
    ASSERT_TRUE(waitFor([&] { return pane->window() != window && pane->window()->isVisible(); }))
        << "the pane did not get its own window";
    EXPECT_EQ(window->paneArrangement(), KVQNoteWindowInterface::Windowed);
    const QSize paneWindow = pane->window()->size();
    EXPECT_NEAR(double(paneWindow.width()) / (paneWindow.height() - 79), 160.0 / 120.0, 0.02)
        << paneWindow.width() << "x" << paneWindow.height();
    pane->window()->close();
    ASSERT_TRUE(waitFor([&] { return pane->window() == window; })) << "the pane did not come back";
    EXPECT_EQ(window->paneArrangement(), KVQNoteWindowInterface::Stacked);

    // Save, close and reopen: the play list comes back, in the new working folder.
    const QString saved = documentsFolder() + QStringLiteral("/Lecture notes.reelquist");
    ModalWatcher watcher;
    watcher.expect(QStringLiteral("save panel"), ModalWatcher::fileDialog(), ModalWatcher::chooseFile(saved));
    ASSERT_TRUE(chooseMenu(window, {"File", "Save As…"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return QFileInfo(saved).isFile() && !note->isDocumentEdited(); }, 60000))
        << "not saved; unexpected: " << str(watcher.unexpected.join('\n'));
    const QString take = QFileInfo(QUrl(pane->playList().first().toString()).toLocalFile()).fileName();
    QPointer<KVQNote> closing(note);
    ASSERT_TRUE(chooseMenu(window, {"File", "Close"}, &why)) << str(why);
    ASSERT_TRUE(waitFor([&] { return !closing; }, 60000));

    ASSERT_TRUE(delegate()->applicationOpenFile(saved));
    ASSERT_EQ(openNotes().size(), 1);
    note = openNotes().first();
    window = windowOf(note);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    pane = videoPane(note);
    ASSERT_TRUE(pane);
    ASSERT_EQ(pane->playList().size(), 1);
    const QString reopened = QUrl(pane->playList().first().toString()).toLocalFile();
    EXPECT_EQ(QFileInfo(reopened).fileName(), take);
    EXPECT_EQ(QFileInfo(reopened).absolutePath(), QFileInfo(note->autoSavePath()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(reopened).isFile());
    EXPECT_EQ(note->stamps().charTimecodes.at(omega + 1), omegaTime);

    // A click before the movie has shown a frame is kept and applied when it shows.
    ASSERT_TRUE(chooseMenu(window, {"Note", "Selection Mode"}, &why)) << str(why);
    clickCharacter(window, omega + 2);
    EXPECT_TRUE(waitFor([&] { return pane->playButton()->isEnabled() && landsNear(omegaTime); }, 60000))
        << "the movie is at " << pane->currentTime() << ", Omega was typed at " << omegaTime;
    // Paused, the reopened movie shows the picture of each moment a click brings it to.
    EXPECT_TRUE(waitFor([&] { return showsItsMoment(pane); }, 60000))
        << "at " << pane->currentTime() << " the pane shows the frame of " << shownFrameTime(pane);
    clickCharacter(window, alpha + 2);
    ASSERT_TRUE(waitFor([&] { return landsNear(alphaTime); }, 60000))
        << "the movie is at " << pane->currentTime() << ", Alpha was typed at " << alphaTime;
    EXPECT_TRUE(waitFor([&] { return showsItsMoment(pane); }, 60000))
        << "at " << pane->currentTime() << " the pane shows the frame of " << shownFrameTime(pane);
    EXPECT_FALSE(pane->isPlaying());
}

// A movie cut short (as an interrupted copy leaves it: its index at the end is gone) cannot be
// played. The pane says so over the picture, without an alert and without taking the keyboard,
// its button does not pretend to play, and the note goes on taking what the user types.
TEST_F(AppVideoNoteTest, AMovieThatCannotBePlayedIsSaidOverThePictureAndTheNoteStaysUsable)
{
    const QString movie = QDir(privateRoot()).filePath(QStringLiteral("Cut short.mov"));
    ASSERT_TRUE(writeMovie(movie, 6)) << "the ffmpeg command could not make the movie";
    QFile cut(movie);
    ASSERT_TRUE(cut.resize(cut.size() / 2));

    ModalWatcher watcher;
    ASSERT_TRUE(delegate()->applicationOpenFile(movie));
    ASSERT_TRUE(waitFor([] { return openNotes().size() == 1; }, 60000));
    KVQNote *note = openNotes().first();
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    SimpleVideoView *pane = videoPane(note);
    ASSERT_TRUE(pane) << "the movie made no video pane";

    ASSERT_TRUE(
        waitFor([&] { return pane->playbackProblem() && pane->playbackProblem()->isVisible(); }, 60000))
        << "nothing says the movie cannot be played";
    QLabel *problem = pane->playbackProblem();
    EXPECT_TRUE(problem->text().startsWith(QStringLiteral("This recording cannot be played")))
        << str(problem->text());
    EXPECT_EQ(problem->window(), window);
    EXPECT_EQ(problem->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(pane->rect().contains(problem->geometry())) << "the line is cut off";

    // Play, if offered, gives up at once instead of showing Pause over a clock that never moves.
    if (pane->playButton()->isEnabled()) {
        click(pane->playButton());
        EXPECT_TRUE(waitFor([&] { return !pane->isPlaying(); }, 60000)) << "the pane still says it plays";
    }

    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();
    typeText(text, QStringLiteral("Still taking notes"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Still taking notes"))) << str(note->plainText());
    EXPECT_EQ(QApplication::focusWidget(), text) << "the keyboard left the page";
    EXPECT_TRUE(watcher.alerts.isEmpty()) << "an alert came up: " << str(watcher.alerts.join('\n'));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}
