// The segment player on the real media framework (no fakes): what the user sees of a movie that
// is open but not playing.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend.videoSink()->videoFrame().isValid(); }, 60000))
        << "the paused movie shows no picture";
    EXPECT_FALSE(backend.isPlaying());
    EXPECT_NEAR(backend.position(), 0, 0.05);
}
