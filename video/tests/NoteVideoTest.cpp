// A video note's takes as the note's own operation: started and ended without a window or a pane,
// with the recorder a test hands the note, and nothing waited for on the way.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "AVRecorderDocument.h"
#include "KVQNote.h"
#include "NoteVideo.h"
#include "VideoFakes.h"

namespace {

class NoteVideoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        movie = folder.filePath(QStringLiteral("source-movie.mov"));
        ASSERT_TRUE(makeTestMovie(movie, 1)) << "the ffmpeg command could not make a movie";
        AVRecorderDocument::setBackendFactory([this] {
            auto fake = std::make_unique<FakeCaptureBackend>(1, 1);
            fake->takeSource = movie;
            capture = fake.get();
            return fake;
        });
    }
    void TearDown() override { AVRecorderDocument::setBackendFactory({}); }

    QTemporaryDir folder;
    QString movie;
    FakeCaptureBackend *capture = nullptr;
};

} // namespace

TEST_F(NoteVideoTest, ANoteWithoutAWindowStartsAndEndsACameraTakeIntoItsWorkingFolder)
{
    KVQNote note;
    AVRecorderDocument recorder(-1, nullptr);
    NoteVideo &video = note.video();
    video.setRecorder(&recorder);
    QSignalSpy began(&video, &NoteVideo::takeBegan);
    QSignalSpy ended(&video, &NoteVideo::takeEnded);

    ASSERT_TRUE(video.startTake());
    const QString take = video.runningTake();
    EXPECT_EQ(QFileInfo(take).absolutePath(), QFileInfo(note.autoSavePath()).absoluteFilePath());
    EXPECT_TRUE(take.endsWith(QStringLiteral(".mov")));
    EXPECT_TRUE(video.isRecording());
    EXPECT_FALSE(video.startTake()) << "a second take over the running one";
    ASSERT_TRUE(began.wait(60000));
    EXPECT_EQ(video.takeInProgress(), take) << "a save lists the take being written apart";
    EXPECT_TRUE(note.isDocumentEdited());

    // Ending returns at once: the event loop runs on (a timer fires) before the take is complete,
    // and a save meanwhile still keeps the take apart from the finished ones.
    bool timerFired = false;
    QTimer::singleShot(0, &note, [&] { timerFired = true; });
    ASSERT_TRUE(video.endTake());
    EXPECT_FALSE(timerFired) << "the end of the take ran the event loop";
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_FALSE(video.isRecording());
    EXPECT_EQ(video.takeInProgress(), take);
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_TRUE(timerFired);
    EXPECT_EQ(ended.first().at(0).toString(), take);
    EXPECT_TRUE(QFileInfo(take).isFile());
    EXPECT_TRUE(video.takeInProgress().isEmpty());
    EXPECT_FALSE(video.endTake()) << "nothing left to end";

    // The recorder is ready for the next take.
    AVRecorderDocument next(-1, nullptr);
    video.setRecorder(&next);
    ASSERT_TRUE(video.startTake());
    EXPECT_NE(video.runningTake(), take);
    ASSERT_TRUE(video.endTake());
    ASSERT_TRUE(ended.wait(60000));
    video.setRecorder(nullptr);
}

TEST_F(NoteVideoTest, ATakeWithoutARecorderOrWhoseRecorderGoesIsRefusedOrForgotten)
{
    KVQNote note;
    QString why;
    EXPECT_FALSE(note.video().startTake(&why));
    EXPECT_FALSE(why.isEmpty());
    {
        AVRecorderDocument recorder(-1, nullptr);
        note.video().setRecorder(&recorder);
        ASSERT_TRUE(note.video().startTake());
        note.video().setRecorder(nullptr);
    }
    EXPECT_FALSE(note.video().isRecording());
    EXPECT_TRUE(note.video().runningTake().isEmpty());
}

// A close waits for the take's file. From a recorder that completes it, the close goes on from the
// event loop once it is complete; from one that stays silent, after the bound, with what was
// written kept as the take in progress, and that take is not waited for a second time.
TEST_F(NoteVideoTest, WaitingForTheTakesFileEndsWithTheFileOrAfterTheBound)
{
    class SilentRecorder : public NoteVideoRecorder
    {
    public:
        void setTakeListener(Listener *l) override { listener = l; }
        void beginTake(const QString &) override
        {
            QTimer::singleShot(0, [this] { listener->takeFileBegun(); });
        }
        void endTake() override {} // never completes the file
        double takeSeconds() const override { return 0; }
        Listener *listener = nullptr;
    };

    KVQNote note;
    NoteVideo &video = note.video();
    EXPECT_FALSE(video.endTakeThen([] {})) << "nothing to wait for without a take";

    AVRecorderDocument recorder(-1, nullptr);
    video.setRecorder(&recorder);
    ASSERT_TRUE(video.startTake());
    ASSERT_TRUE(QSignalSpy(&video, &NoteVideo::takeBegan).wait(60000));
    int wentOn = 0;
    ASSERT_TRUE(video.endTakeThen([&] { ++wentOn; }));
    EXPECT_FALSE(video.isRecording()) << "the take was not ended";
    EXPECT_EQ(wentOn, 0) << "went on before the file was complete";
    ASSERT_TRUE(QTest::qWaitFor([&] { return wentOn == 1; }, 60000));
    EXPECT_TRUE(video.takeInProgress().isEmpty()) << "the completed take is still in progress";
    video.setRecorder(nullptr);

    SilentRecorder silent;
    video.setRecorder(&silent);
    ASSERT_TRUE(video.startTake());
    ASSERT_TRUE(QSignalSpy(&video, &NoteVideo::takeBegan).wait(60000));
    const QString take = video.runningTake();
    ASSERT_TRUE(video.endTakeThen([&] { ++wentOn; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wentOn == 2; }, NoteVideo::kCompletionBoundMs + 60000));
    EXPECT_EQ(video.takeInProgress(), take) << "what was written must stay the take in progress";
    EXPECT_FALSE(video.endTakeThen([&] { ++wentOn; })) << "the silent recorder was waited for again";
    video.setRecorder(nullptr);
}
