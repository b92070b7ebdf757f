// One running application: launches of the real program started together in the same folders
// leave one running with every launch's file open in it, and a launch that hands over many files
// at once is asked about before the rest opens.
#include "AppTestSupport.h"
#include "SingleInstance.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace AppTest;

namespace {

using AppInstanceTest = AppFixture;

} // namespace

TEST_F(AppInstanceTest, ThreeLaunchesStartedTogetherLeaveOneRunningWithEveryFileOpen)
{
    const QStringList tones = {QStringLiteral("Anatomy.wav"), QStringLiteral("Botany.wav"),
                               QStringLiteral("Chemistry.wav")};
    // A few rounds: which launch takes the lock and how far the others have got when it serves
    // differs each time.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Folders of their own, apart from this test's running application (a short name: the
        // socket's path has a length limit).
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/i-XXXXXX"));
        ASSERT_TRUE(folder.isValid());
        const QString root = folder.path();
        privateEnvironment(root);
        for (const QString &tone : tones)
            ASSERT_TRUE(writeTone(root + QLatin1Char('/') + tone));

        // The one left is ended by the test once it has every file; it would quit on its own
        // much later.
        std::vector<std::unique_ptr<QProcess>> launches;
        for (const QString &tone : tones)
            launches.push_back(startProgram(root, 120000, {}, {root + QLatin1Char('/') + tone}));
        const auto running = [&launches] {
            return std::count_if(launches.begin(), launches.end(),
                                 [](const auto &p) { return p->state() != QProcess::NotRunning; });
        };
        // The two that hand over end while the one they handed to keeps running. (The bound only
        // catches a launch that never ends; how fast they end is measured by the launch benchmark.)
        ASSERT_TRUE(QTest::qWaitFor([&] { return running() <= 1; }, 60000));
        ASSERT_EQ(running(), 1);

        // Every launch's file is open in the one left: a note made from an audio file keeps it in
        // its working folder, under a name that ends with the file's.
        const QString working = root + QStringLiteral("/data/com.Quorvane.TonequillMac/TemporaryFiles");
        QStringList kept;
        const auto everyFileOpen = [&] {
            kept.clear();
            QDirIterator files(working, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext())
                kept << files.next();
            for (const QString &tone : tones)
                if (kept.filter(QRegularExpression(QRegularExpression::escape(tone) + QLatin1Char('$')))
                        .size() != 1)
                    return false;
            return true;
        };
        const bool allOpen = QTest::qWaitFor(everyFileOpen, 60000);
        QString errors;
        for (const auto &launch : launches) {
            if (launch->state() != QProcess::NotRunning) {
                launch->kill();
                launch->waitForFinished(10000);
                errors += QString::fromLocal8Bit(launch->readAllStandardError());
                continue;
            }
            const Launch ended = finishProgram(*launch);
            EXPECT_TRUE(ended.finished);
            EXPECT_EQ(ended.exitCode, 0) << ended.errors.toStdString();
            errors += ended.errors;
        }
        EXPECT_TRUE(allOpen) << kept.join(' ').toStdString() << "\n" << errors.toStdString();
    }
}

TEST_F(AppInstanceTest, ALaunchWithManyFilesAsksBeforeOpeningTheRest)
{
    QTemporaryDir folder;
    QStringList tones;
    for (int i = 0; i < SingleInstance::MaximumOpenedWithoutAsking + 2; ++i) {
        tones << folder.filePath(QStringLiteral("Tone %1.wav").arg(i));
        ASSERT_TRUE(writeTone(tones.last()));
    }
    QString question;
    QPointer<QTimer> poll = whenModal(
        [&](QWidget *modal) {
            question =
                qobject_cast<QMessageBox *>(modal) ? qobject_cast<QMessageBox *>(modal)->text() : QString();
            pressButton(modal, QStringLiteral("Cancel"));
        },
        "QMessageBox", 60000);

    // The later launch hands its files to this application and ends; the first ones open, then
    // the question comes up.
    const Launch later = launchProgram(privateRoot(), 60000, {}, tones);
    ASSERT_TRUE(later.finished);
    EXPECT_EQ(later.exitCode, 0) << later.errors.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !question.isEmpty(); }, 60000));
    EXPECT_TRUE(question.contains(QStringLiteral("Open 2 more"))) << question.toStdString();
    QTest::qWait(200); // no further note may open while the question waits
    EXPECT_EQ(openNotes().size(), SingleInstance::MaximumOpenedWithoutAsking);
    delete poll;
}
