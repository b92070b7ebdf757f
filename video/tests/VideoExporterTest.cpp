/*
 * Exports small generated movies into one and inspects the result with probeMovie and movieFrame,
 * or, when the export fails or is cancelled, what is left in the folder. Every test but the cancel
 * one goes through exportAndWait, which starts an exporter, runs the event loop until finished
 * arrives and returns its arguments with the last progress value. The cancel test drives the
 * exporter itself, as it has to act between the first progress and the end. othersThan shows
 * whether temporary files remain beside the target.
 */
#include "VideoExporter.h"

#include "MovieTestFiles.h"
#include "TestFiles.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The defaults stand for a run that did not finish in time: ok false with an empty message, which
// a failed export must not give. A lastProgress of -1 means no progress was reported.
struct ExportResult
{
    bool ok = false;
    QString message;
    double lastProgress = -1;
};

ExportResult exportAndWait(const QStringList &takes, const QString &target)
{
    VideoExporter exporter(takes, target);
    // The spies are attached before start(), so no signal can slip by; finished carries ok and
    // then the message.
    QSignalSpy finished(&exporter, &VideoExporter::finished);
    QSignalSpy progress(&exporter, &VideoExporter::progress);
    exporter.start();
    ExportResult result;
    if (!finished.wait(120000))
        return result;
    result.ok = finished.at(0).at(0).toBool();
    result.message = finished.at(0).at(1).toString();
    if (!progress.isEmpty())
        result.lastProgress = progress.last().at(0).toDouble();
    EXPECT_EQ(finished.size(), 1);
    return result;
}

QColor centre(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class VideoExporterTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    // Everything in the folder besides the given files: temporary files left behind.
    QStringList othersThan(const QStringList &expected) const
    {
        // Hidden entries are listed too, since a temporary file may have a name that starts with a
        // dot.
        QStringList found = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : expected)
            found.removeAll(name);
        return found;
    }

    QTemporaryDir dir;
};

TEST_F(VideoExporterTest, JoinsTakesOfDifferentSizesAtTheFirstTakesSize)
{
    ASSERT_TRUE(writeTestMovie(path("a.mov"), {320, 240}, 1.0, Qt::red, true));
    ASSERT_TRUE(writeTestMovie(path("b.mov"), {640, 360}, 1.5, Qt::blue, true));

    const ExportResult result = exportAndWait({path("a.mov"), path("b.mov")}, path("Video.mov"));
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_DOUBLE_EQ(result.lastProgress, 1.0);

    const MovieInfo info = probeMovie(path("Video.mov"));
    ASSERT_TRUE(info.readable);
    // 1.0 s and 1.5 s end to end; the tolerance allows for whole frames and audio packets.
    EXPECT_NEAR(info.duration, 2.5, 0.15);
    EXPECT_EQ(info.videoStreams, 1);
    EXPECT_EQ(info.audioStreams, 1);
    EXPECT_EQ(info.videoCodec, "h264");
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_EQ(info.size, QSize(320, 240));
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_NEAR(double(info.audioBitRate), 128000, 16000);
    EXPECT_NEAR(info.audioDuration, 2.5, 0.15);

    // The takes in order; the wider second take fits the width with black bars above and below.
    const QImage first = movieFrame(path("Video.mov"), 0.5);
    // 2.0 s lies 1.0 s into the second take, which starts where the 1.0 s first take ends; both
    // samples keep clear of the join.
    const QImage second = movieFrame(path("Video.mov"), 2.0);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(similarColour(centre(first), Qt::red)) << centre(first).name().toStdString();
    EXPECT_TRUE(similarColour(centre(second), Qt::blue)) << centre(second).name().toStdString();
    // 640x360 scaled to 320 wide is 180 high, which leaves 240 - 180 = 60 rows, 30 above and 30
    // below; row 4 is inside the upper bar.
    EXPECT_TRUE(similarColour(second.pixelColor(160, 4), Qt::black))
        << second.pixelColor(160, 4).name().toStdString();
    EXPECT_TRUE(othersThan({"a.mov", "b.mov", "Video.mov"}).isEmpty())
        << othersThan({"a.mov", "b.mov", "Video.mov"}).join(' ').toStdString();
}

TEST_F(VideoExporterTest, TakeWithoutSoundLeavesSilenceSoLaterTakesStayInStep)
{
    ASSERT_TRUE(writeTestMovie(path("quiet.mov"), {320, 240}, 1.0, Qt::green, false));
    ASSERT_TRUE(writeTestMovie(path("loud.mov"), {320, 240}, 1.0, Qt::red, true));

    const ExportResult result = exportAndWait({path("quiet.mov"), path("loud.mov")}, path("Video.mov"));
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    const MovieInfo info = probeMovie(path("Video.mov"));
    EXPECT_EQ(info.audioStreams, 1);
    // Had the quiet take added no silence, the sound would last about 1.0 s and the loud take's
    // tone would start a second early.
    EXPECT_NEAR(info.audioDuration, 2.0, 0.15);
    EXPECT_NEAR(info.duration, 2.0, 0.15);
}

TEST_F(VideoExporterTest, WritesOnlyTheKindsOfStreamTheTakesHave)
{
    struct Case
    {
        const char *name;
        QSize size; // empty: no picture
        bool sound;
        int videoStreams, audioStreams;
    } cases[] = {
        {"picture only", {160, 120}, false, 1, 0},
        {"sound only", {}, true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass overwrites the takes, and the second also exports over the first one's
        // Video.mov, so a leftover picture stream would show in its counts.
        ASSERT_TRUE(writeTestMovie(path("a.mov"), c.size, 0.6, Qt::red, c.sound));
        ASSERT_TRUE(writeTestMovie(path("b.mov"), c.size, 0.6, Qt::blue, c.sound));
        const ExportResult result = exportAndWait({path("a.mov"), path("b.mov")}, path("Video.mov"));
        ASSERT_TRUE(result.ok) << result.message.toStdString();
        const MovieInfo info = probeMovie(path("Video.mov"));
        EXPECT_EQ(info.videoStreams, c.videoStreams);
        EXPECT_EQ(info.audioStreams, c.audioStreams);
        EXPECT_NEAR(info.duration, 1.2, 0.15);
    }
}

TEST_F(VideoExporterTest, ReplacesAnExistingTargetWhenComplete)
{
    ASSERT_TRUE(writeTestMovie(path("a.mov"), {160, 120}, 0.5, Qt::red, true));
    ASSERT_TRUE(writeTestMovie(path("b.mov"), {160, 120}, 0.5, Qt::blue, true));
    // Plain text, not a movie, so the duration probed below can only come from the new export.
    ASSERT_TRUE(writeBytes(path("Video.mov"), "an older export"));

    const ExportResult result = exportAndWait({path("a.mov"), path("b.mov")}, path("Video.mov"));
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_NEAR(probeMovie(path("Video.mov")).duration, 1.0, 0.15);
    EXPECT_TRUE(othersThan({"a.mov", "b.mov", "Video.mov"}).isEmpty());
}

TEST_F(VideoExporterTest, FailureKeepsTheTargetAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(writeTestMovie(path("a.mov"), {160, 120}, 0.5, Qt::red, true));
    ASSERT_TRUE(writeBytes(path("broken.mov"), QByteArray(4096, 'x')));
    ASSERT_TRUE(writeBytes(path("Video.mov"), "an older export"));

    struct Case
    {
        const char *name;
        QStringList takes;
        QString target;
        // An empty part is found in any string, so for those cases the check asks only for some
        // message.
        const char *messagePart;
    } cases[] = {
        {"unreadable take", {path("a.mov"), path("broken.mov")}, path("Video.mov"), "broken.mov"},
        {"missing take", {path("a.mov"), path("gone.mov")}, path("Video.mov"), "gone.mov"},
        {"no takes", {}, path("Video.mov"), ""},
        // A name from the note that would make the libraries read through another protocol.
        {"protocol in a take's name",
         {"concat:" + path("a.mov") + "|" + path("a.mov")},
         path("Video.mov"),
         ""},
        {"folder missing", {path("a.mov")}, path("no/such/folder/Video.mov"), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ExportResult result = exportAndWait(c.takes, c.target);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.isEmpty());
        EXPECT_TRUE(result.message.contains(QLatin1String(c.messagePart))) << result.message.toStdString();
        // Holds for the missing folder too: that target lies elsewhere, and the old file here must
        // stay as it was.
        EXPECT_EQ(readBytes(path("Video.mov")), "an older export");
        EXPECT_TRUE(othersThan({"a.mov", "broken.mov", "Video.mov"}).isEmpty());
    }
}

TEST_F(VideoExporterTest, CancelKeepsTheTargetAndLeavesNoTemporaryFile)
{
    // Twelve seconds of 640x480 in all, so that cancel() comes while there is still much to
    // encode.
    ASSERT_TRUE(writeTestMovie(path("a.mov"), {640, 480}, 6.0, Qt::red, true));
    ASSERT_TRUE(writeTestMovie(path("b.mov"), {640, 480}, 6.0, Qt::blue, true));
    ASSERT_TRUE(writeBytes(path("Video.mov"), "an older export"));

    VideoExporter exporter({path("a.mov"), path("b.mov")}, path("Video.mov"));
    QSignalSpy finished(&exporter, &VideoExporter::finished);
    QSignalSpy progress(&exporter, &VideoExporter::progress);
    exporter.start();
    // The first progress signal shows that the export is under way; an earlier cancel could end it
    // before a temporary file existed.
    ASSERT_TRUE(progress.wait(60000));
    // Under way: the temporary file exists beside the target.
    EXPECT_FALSE(othersThan({"a.mov", "b.mov", "Video.mov"}).isEmpty());
    exporter.cancel();
    ASSERT_TRUE(finished.wait(60000));
    // A cancelled export still sends finished, with ok false, and by then must have stopped and
    // removed its file.
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(readBytes(path("Video.mov")), "an older export");
    EXPECT_TRUE(othersThan({"a.mov", "b.mov", "Video.mov"}).isEmpty())
        << othersThan({"a.mov", "b.mov", "Video.mov"}).join(' ').toStdString();
    EXPECT_FALSE(exporter.isRunning());
}
