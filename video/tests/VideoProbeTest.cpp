#include "VideoProbe.h"

#include "MovieTestFiles.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The probe reads the take from its own bytes: a file and the same bytes in memory say the same.
TEST(VideoProbeTest, FileAndMemoryGiveTheSameMovie)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("take.mov"));
    ASSERT_TRUE(writeTestMovie(movie, QSize(64, 48), 1.0, Qt::red, true));
    const std::optional<VideoProbe::Info> fromFile = VideoProbe::probe(movie);
    ASSERT_TRUE(fromFile.has_value());
    EXPECT_TRUE(fromFile->hasVideo);
    EXPECT_TRUE(fromFile->hasAudio);
    EXPECT_EQ(fromFile->videoSize, QSize(64, 48));
    EXPECT_NEAR(fromFile->duration, 1.0, 0.2);

    QByteArray bytes = readBytes(movie);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const std::optional<VideoProbe::Info> fromMemory =
        VideoProbe::probeDevice(&buffer, QStringLiteral("memory"));
    ASSERT_TRUE(fromMemory.has_value());
    EXPECT_EQ(fromMemory->videoSize, fromFile->videoSize);
    EXPECT_EQ(fromMemory->duration, fromFile->duration);
    EXPECT_EQ(fromMemory->hasAudio, fromFile->hasAudio);

    QByteArray cut = bytes.left(100);
    QBuffer cutBuffer(&cut);
    ASSERT_TRUE(cutBuffer.open(QIODevice::ReadOnly));
    EXPECT_FALSE(VideoProbe::probeDevice(&cutBuffer, QStringLiteral("cut")).has_value());
}

// A file that is a playlist or a concatenation list naming a movie beside it is no take: libavformat
// would open the movie it names (or a web address), and the probe would answer for that one.
TEST(VideoProbeTest, ListsNamingOtherMoviesGiveNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(
        writeTestMovie(dir.filePath(QStringLiteral("other.mp4")), QSize(64, 48), 1.0, Qt::blue, false));
    struct Case
    {
        const char *name;
        QByteArray text;
    };
    const Case cases[] = {
        {"playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\nother.mp4\n#EXT-X-ENDLIST\n"},
        {"playlist with an absolute name", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" +
                                               dir.filePath(QStringLiteral("other.mp4")).toUtf8() +
                                               "\n#EXT-X-ENDLIST\n"},
        {"concatenation list", "ffconcat version 1.0\nfile other.mp4\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString take = dir.filePath(QStringLiteral("take.mov"));
        ASSERT_TRUE(writeBytes(take, c.text));
        EXPECT_FALSE(VideoProbe::probe(take).has_value());
    }
}
