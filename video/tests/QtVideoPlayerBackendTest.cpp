// The segment player on the real media framework (no fakes): what the user sees of a movie that
// is open but not playing.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "QtVideoPlayerBackend.h"
#include "VideoFakes.h"

TEST(QtVideoPlayerBackendTest, APausedMovieShowsItsPictureEvenWhenTheWindowWasBusyAsItCame)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString movie = folder.filePath(QStringLiteral("movie.mov"));
    ASSERT_TRUE(makeTestMovie(movie, 3)) << "the ffmpeg command could not make a movie";

    QtVideoPlayerBackend backend;
    bool loaded = false;
    QObject::connect(&backend, &VideoPlayerBackend::loaded, &backend, [&] {
        loaded = true;
        // Opened, not to play: paused, so its frame shows. The media framework hands that one
        // frame to the window's thread and waits for it only a short while; a window busy just
        // then (a long layout, a loaded machine) misses it, and a paused movie sends no other.
        backend.pause();
        QThread::msleep(1500);
    });
    backend.setSource(QUrl::fromLocalFile(movie));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 60000)) << "the movie never opened";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !backend.currentFrame().isNull(); }, 60000))
        << "the paused movie shows no picture";
    EXPECT_FALSE(backend.isPlaying());
    EXPECT_NEAR(backend.position(), 0, 0.05);
}

// The window's thread busy with every frame for longer than the media framework waits for it to
// take one (a frame drawn with a slow renderer, a loaded machine) costs frames at most: the movie
// plays on to its end, its frames keep coming, and nothing fails.
TEST(QtVideoPlayerBackendTest, AMoviePlaysToItsEndWhileTheWindowIsBusyWithEachFrame)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString movie = folder.filePath(QStringLiteral("movie.mov"));
    ASSERT_TRUE(makeTestMovie(movie, 3)) << "the ffmpeg command could not make a movie";

    QtVideoPlayerBackend backend;
    bool loaded = false;
    bool ended = false;
    QString failure;
    QList<double> frameTimes;
    QObject::connect(&backend, &VideoPlayerBackend::loaded, &backend, [&] { loaded = true; });
    QObject::connect(&backend, &VideoPlayerBackend::endOfMedia, &backend, [&] { ended = true; });
    QObject::connect(&backend, &VideoPlayerBackend::failed, &backend,
                     [&](const QString &why) { failure = why; });
    QObject::connect(&backend, &VideoPlayerBackend::frameShown, &backend, [&] {
        frameTimes << backend.currentFrameTime();
        QThread::msleep(400); // past the 0.3 s the framework waits for a frame to be taken
    });
    backend.setSource(QUrl::fromLocalFile(movie));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded || !failure.isEmpty(); }, 60000))
        << "the movie never opened";
    backend.play();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended || !failure.isEmpty(); }, 60000))
        << "the movie did not end";
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_GE(frameTimes.size(), 2);
    EXPECT_GE(frameTimes.last(), 1.5) << "the frames stopped at " << frameTimes.last();
    EXPECT_FALSE(backend.currentFrame().isNull());
}
