// One running application: launches of the real program started together in the same folders
// leave one running with every launch's file open in it, and a launch that hands over many files
// at once is asked about before the rest opens.
#include "AppTestSupport.h"
#include "SessionState.h"
#include "SingleInstance.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace AppTest;

namespace {

using AppInstanceTest = AppFixture;

// The names of the files each note of a session holds: its file and its working folder's files.
QStringList filesInSession(const QString &sessionPath)
{
    QStringList names;
    for (const QVariantMap &entry : SessionState(sessionPath).read()) {
        names << QFileInfo(QUrl(entry.value(QStringLiteral("fileURL")).toString()).toLocalFile()).fileName();
        names << QDir(entry.value(QStringLiteral("autosavePath")).toString()).entryList(QDir::Files);
    }
    return names;
}

} // namespace

TEST_F(AppInstanceTest, ThreeLaunchesStartedTogetherLeaveOneRunningWithEveryFileOpen)
{
    // Folders of their own, apart from this test's running application (a short name: the
    // socket's path has a length limit).
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/i-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path();
    privateEnvironment(root);
    const QStringList tones = {QStringLiteral("Anatomy.wav"), QStringLiteral("Botany.wav"),
                               QStringLiteral("Chemistry.wav")};
    for (const QString &tone : tones)
        ASSERT_TRUE(writeTone(root + QLatin1Char('/') + tone));

    std::vector<std::unique_ptr<QProcess>> launches;
    for (const QString &tone : tones)
        launches.push_back(startProgram(root, 10000, {}, {root + QLatin1Char('/') + tone}));
    const auto running = [&launches] {
        return std::count_if(launches.begin(), launches.end(),
                             [](const auto &p) { return p->state() != QProcess::NotRunning; });
    };
    // The two that hand over end while the one they handed to keeps running (until it quits on
    // its own).
    ASSERT_TRUE(QTest::qWaitFor([&] { return running() <= 1; }, 60000));
    EXPECT_EQ(running(), 1);
    QString errors;
    for (const auto &launch : launches) {
        const Launch ended = finishProgram(*launch);
        EXPECT_TRUE(ended.finished);
        EXPECT_EQ(ended.exitCode, 0);
        errors += ended.errors;
    }

    // The one left wrote every note it had open into its session.
    const QString sessionPath = root + QStringLiteral("/data/com.Quorvane.TonequillMac/SavedState.xml");
    const QStringList files = filesInSession(sessionPath);
    // (A note made from an audio file keeps it under a name that ends with the file's.)
    for (const QString &tone : tones)
        EXPECT_EQ(
            files.filter(QRegularExpression(QRegularExpression::escape(tone) + QLatin1Char('$'))).size(), 1)
            << tone.toStdString() << " not in " << files.join(' ').toStdString() << "\n"
            << errors.toStdString();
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
    QTest::qWait(200);
    EXPECT_EQ(openNotes().size(), SingleInstance::MaximumOpenedWithoutAsking);
    delete poll;
}
