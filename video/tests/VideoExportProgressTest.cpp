/*
 * Drives real exports through the progress window and checks what the user is left with: no window
 * and no message after success or cancel, a message box naming the bad take after a failure. The
 * fixture makes two half-second movies in a temporary folder and shows a parent widget. Tests hold
 * the window by QPointer because it is deleted while they wait, and spy on exportFinished before
 * they let the event loop run.
 */
#include "VideoExportProgress.h"
#include "VideoExporter.h"

#include "MovieTestFiles.h"
#include "TestFiles.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Hidden boxes are passed over, so one that was closed but not yet deleted does not count as a
// message.
QMessageBox *messageBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

class VideoExportProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeTestMovie(dir.filePath("a.mov"), {320, 240}, 0.5, Qt::red, true));
        ASSERT_TRUE(writeTestMovie(dir.filePath("b.mov"), {320, 240}, 0.5, Qt::blue, true));
        parent.show();
    }
    void TearDown() override
    {
        // The failure test leaves its box open; deleted here, it cannot turn up in a later test's
        // messageBox().
        if (QMessageBox *box = messageBox())
            delete box;
    }

    QTemporaryDir dir;
    QWidget parent;
};

TEST_F(VideoExportProgressTest, ShowsTheExportAndClosesWhenItIsDone)
{
    QPointer<VideoExportProgress> window = VideoExportProgress::run(
        &parent, {dir.filePath("a.mov"), dir.filePath("b.mov")}, dir.filePath("Video.mov"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    QSignalSpy done(window.data(), &VideoExportProgress::exportFinished);
    ASSERT_TRUE(done.wait(60000));
    EXPECT_TRUE(done.at(0).at(0).toBool());
    // The window may outlive the signal by a few turns of the event loop, so its end is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    EXPECT_EQ(probeMovie(dir.filePath("Video.mov")).videoStreams, 1);
    EXPECT_EQ(messageBox(), nullptr);
}

TEST_F(VideoExportProgressTest, SaysWhyAnExportFailed)
{
    ASSERT_TRUE(writeBytes(dir.filePath("broken.mov"), QByteArray(2048, 'x')));
    QPointer<VideoExportProgress> window = VideoExportProgress::run(
        &parent, {dir.filePath("a.mov"), dir.filePath("broken.mov")}, dir.filePath("Video.mov"));
    QSignalSpy done(window.data(), &VideoExportProgress::exportFinished);
    ASSERT_TRUE(done.wait(60000));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    QMessageBox *box = messageBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->informativeText().contains("broken.mov")) << box->informativeText().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("Video.mov")));
}

TEST_F(VideoExportProgressTest, CancelEndsTheExportQuietly)
{
    // Eight seconds at 640x480 leave the export work to do after its first progress signal, so
    // that the click reaches it while it runs.
    ASSERT_TRUE(writeTestMovie(dir.filePath("long.mov"), {640, 480}, 8.0, Qt::green, true));
    QPointer<VideoExportProgress> window = VideoExportProgress::run(
        &parent, {dir.filePath("long.mov"), dir.filePath("a.mov")}, dir.filePath("Video.mov"));
    QSignalSpy progress(window->exporter(), &VideoExporter::progress);
    QSignalSpy done(window.data(), &VideoExportProgress::exportFinished);
    ASSERT_TRUE(progress.wait(60000));
    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(done.wait(60000));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
    EXPECT_EQ(messageBox(), nullptr);
    EXPECT_FALSE(QFile::exists(dir.filePath("Video.mov")));
}
