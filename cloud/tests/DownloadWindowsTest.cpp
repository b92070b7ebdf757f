/*
 * Exercises the download-wait windows against a simulated container in a temporary folder. The
 * fixture installs a simulated backend and keeps a raw pointer to it, so a test can add
 * placeholders, set percentages and finish downloads while the windows poll in Qt's event loop.
 * Results come back through a callback into an optional, empty until something is reported, and
 * through a QPointer that turns null when its window is deleted. Check interval, time limit and
 * current backend are shared by the whole process, so TearDown puts them back for the next test.
 */
#include "CloudBackend.h"
#include "CloudWindows.h"
#include "DownloadingClassController.h"
#include "DownloadingController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

bool writeFile(const QString &path, const QByteArray &contents = "item")
{
    // Makes the parent folders first, so a nested path such as "Lab/a.tonequill" works; if that
    // fails, the open below fails too and the answer is false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

// A container whose items can stand as placeholders until the test finishes their download; the
// windows check every 20 ms here.
class DownloadWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath("container/Documents");
        QDir(temp.path()).mkpath("out");
        // canonicalFilePath answers an empty string for a missing path, so the folder is made
        // first. Resolving links here keeps the paths built by the tests comparable with resolved
        // ones.
        root = QFileInfo(temp.filePath("container")).canonicalFilePath();
        docs = root + "/Documents";
        out = QFileInfo(temp.filePath("out")).canonicalFilePath();
        auto backend = std::make_unique<SimulatedCloudBackend>(root);
        // The raw pointer has to be taken before the move below empties the unique_ptr.
        simulated = backend.get();
        CloudBackend::setCurrent(std::move(backend));
        DownloadWaitWindow::setCheckIntervalMs(20);
    }
    void TearDown() override
    {
        DownloadWaitWindow::setCheckIntervalMs(1000);
        // Ten minutes, 600000 ms. Restored here and not in the test that shortens it, because a
        // failed ASSERT leaves a test body early.
        DownloadWaitWindow::setTimeoutMs(10 * 60 * 1000);
        CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString()));
    }
    // A subject folder with one local note and one that is only a placeholder.
    QString subjectWaitingForOneNote()
    {
        const QString subject = docs + "/Biology";
        writeFile(subject + "/here.tonequill");
        writeFile(subject + "/.DS_Store");
        // The placeholder is registered under the name the note will have once it is here, which
        // is also the name used later to finish it.
        simulated->addPlaceholder(subject + "/coming.tonequill");
        return subject;
    }

    QTemporaryDir temp;
    QString root, docs, out;
    SimulatedCloudBackend *simulated = nullptr;
};

TEST_F(DownloadWindowsTest, WhetherEverythingIsHere)
{
    const QString subject = docs + "/Biology";
    EXPECT_TRUE(DownloadingClassController::isDownloaded(subject)); // nothing there yet
    ASSERT_TRUE(QDir().mkpath(subject));
    EXPECT_TRUE(DownloadingClassController::isDownloaded(subject)); // empty
    ASSERT_TRUE(writeFile(subject + "/.DS_Store"));
    // The notes sit one level down in Lab, so the answers below depend on the check going into
    // subfolders.
    ASSERT_TRUE(writeFile(subject + "/Lab/a.tonequill"));
    EXPECT_TRUE(DownloadingClassController::isDownloaded(subject));
    ASSERT_TRUE(simulated->addPlaceholder(subject + "/Lab/b.tonequill"));
    EXPECT_FALSE(DownloadingClassController::isDownloaded(subject));
    // The two notes swap roles: b arrives while a, whose file is still on disk, is marked as not
    // downloaded. The answer must follow the backend's state and not the mere presence of a file.
    simulated->setDownloaded(subject + "/Lab/a.tonequill", false);
    ASSERT_TRUE(simulated->finishDownload(subject + "/Lab/b.tonequill", "b"));
    EXPECT_FALSE(DownloadingClassController::isDownloaded(subject));
    simulated->setDownloaded(subject + "/Lab/a.tonequill", true);
    EXPECT_TRUE(DownloadingClassController::isDownloaded(subject));
}

TEST_F(DownloadWindowsTest, MoveWaitsForEveryItemThenMovesAndReports)
{
    const QString subject = subjectWaitingForOneNote();
    // Three states matter: empty while waiting, true after a completed move, false after a cancel
    // or time-out.
    std::optional<bool> finished;
    QPointer<DownloadingClassController> window = DownloadingClassController::initMoveFromTo(
        subject, out + "/Biology", [&finished](bool done) { finished = done; });
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->messageText(), "Downloading\nBiology");
    // The download of the missing note was asked for.
    EXPECT_TRUE(simulated->downloadRequests().contains(subject + "/coming.tonequill"));

    QTest::qWait(150); // a few checks pass: none may end the wait while the note is missing
    EXPECT_FALSE(finished.has_value());
    EXPECT_TRUE(QFileInfo::exists(subject + "/here.tonequill"));

    ASSERT_TRUE(simulated->finishDownload(subject + "/coming.tonequill", "c"));
    // qWaitFor runs the event loop and returns as soon as the condition holds; the 60000 ms are
    // only a ceiling for slow machines.
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished.has_value(); }, 60000));
    EXPECT_TRUE(*finished);
    EXPECT_TRUE(QFileInfo::exists(out + "/Biology/coming.tonequill"));
    EXPECT_FALSE(QFileInfo::exists(subject));
    EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, 60000));
}

TEST_F(DownloadWindowsTest, CancelEndsTheWaitAndLeavesTheSourceAlone)
{
    const QString subject = subjectWaitingForOneNote();
    std::optional<bool> finished;
    // Constructing the object makes it the current window service, as the next line checks, so it
    // must live as long as the test uses it.
    CloudWindows windows;
    ASSERT_EQ(CloudWindowServices::current(), &windows);
    windows.transferWhenDownloaded(CloudWindowServices::Transfer::Export, subject, out + "/Biology.zip",
                                   [&finished](bool done) { finished = done; });
    // transferWhenDownloaded is not used for a window pointer here, so the window is picked out of
    // the application's top-level widgets by its type.
    QPointer<DownloadWaitWindow> window;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *w = qobject_cast<DownloadingClassController *>(top))
            window = w;
    ASSERT_TRUE(window);

    // Closing the window does not stop the wait; Cancel does.
    window->close();
    EXPECT_FALSE(window.isNull());
    EXPECT_TRUE(window->isWaiting());
    QPushButton *cancel = window->findChild<QPushButton *>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    cancel->click();
    // Checked straight after the click without running the event loop, so the callback must be
    // called from within the click itself.
    ASSERT_TRUE(finished.has_value());
    EXPECT_FALSE(*finished);
    EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, 60000));

    // The item arriving later changes nothing.
    ASSERT_TRUE(simulated->finishDownload(subject + "/coming.tonequill", "c"));
    QTest::qWait(100); // nothing may be moved or written after the cancel
    EXPECT_FALSE(QFileInfo::exists(out + "/Biology.zip"));
    EXPECT_TRUE(QFileInfo::exists(subject + "/here.tonequill"));
}

TEST_F(DownloadWindowsTest, AWaitThatNeverEndsTimesOut)
{
    // Set before the window is created; at one check per 20 ms this leaves room for about five
    // checks.
    DownloadWaitWindow::setTimeoutMs(100);
    const QString note = docs + "/Lectures;Week 1.tonequill";
    ASSERT_TRUE(simulated->addPlaceholder(note));
    QPointer<DownloadingController> window = DownloadingController::initForFile(note);
    // Only the part after the semicolon is shown: "Lectures;Week 1.tonequill" becomes "Week
    // 1.tonequill".
    EXPECT_EQ(window->messageText(), "Downloading\nWeek 1.tonequill");
    // Timing out ends the wait but not the window, which stays to show the failure until its
    // button, now "Close", is clicked.
    ASSERT_TRUE(QTest::qWaitFor([&window] { return !window->isWaiting(); }, 60000));
    EXPECT_EQ(window->messageText(), "\"Week 1.tonequill\" could not be downloaded.");
    QPushButton *close = window->findChild<QPushButton *>();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->text(), "Close");
    close->click();
    EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, 60000));

    // An export that times out reports that it did not happen.
    std::optional<bool> finished;
    // The 100 ms limit still applies, and the note is never finished, so the callback must report
    // false.
    DownloadingClassController::initExportOfTo(subjectWaitingForOneNote(), out + "/Biology",
                                               [&finished](bool done) { finished = done; });
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished.has_value(); }, 60000));
    EXPECT_FALSE(*finished);
    EXPECT_FALSE(QFileInfo::exists(out + "/Biology"));
}

TEST_F(DownloadWindowsTest, ANoteOpensOnceHereWithTheBarCountingAsItComes)
{
    const QString note = docs + "/Week 1.tonequill";
    ASSERT_TRUE(simulated->addPlaceholder(note));
    QPointer<DownloadingController> window = DownloadingController::initForFile(note);
    ASSERT_TRUE(window);
    // The manager asked for the download.
    EXPECT_TRUE(simulated->downloadRequests().contains(note));
    auto *bar = window->findChild<QProgressBar *>();
    ASSERT_TRUE(bar);
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // percentage.
    EXPECT_EQ(bar->maximum(), 0) << "busy until something has come";

    // No count yet, then 0 %: still busy; the first report above 0 % makes the bar count.
    QTest::qWait(60); // a few checks pass with no count: the bar must stay busy
    simulated->setPercentDownloaded(note, 0);
    QTest::qWait(60); // a few checks pass with nothing to count
    EXPECT_EQ(bar->maximum(), 0);
    simulated->setPercentDownloaded(note, 42.5);
    // Both conditions are needed: the range has to switch from busy to 100, and 42.5 has to appear
    // as the whole number 42.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() == 100 && bar->value() == 42; }, 60000));
    simulated->setPercentDownloaded(note, 80);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == 80; }, 60000));
    EXPECT_TRUE(window->isWaiting());

    // Finishing the download closes the window by itself, from 80 % and without a click.
    ASSERT_TRUE(simulated->finishDownload(note, "w1"));
    EXPECT_TRUE(QTest::qWaitFor([&window] { return window.isNull(); }, 60000));
}

} // namespace
