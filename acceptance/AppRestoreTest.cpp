// Reopening at launch: a working folder that a crash during a book's conversion left holding only
// the unpacked book is cleared at the next launch and comes back as no note at all.
#include "AppTestSupport.h"

#include "PropertyList.h"

#include <QScopeGuard>

using namespace AppTest;

namespace {

const QString kLeftFolderVariable = QStringLiteral("TQ_RESTORE_LEFT_FOLDER");

QString supportFolderOf(const QString &root)
{
    return root + QStringLiteral("/data/com.Quorvane.TonequillMac");
}

// Runs one disabled test of this suite as a launch of its own over the private folders at root.
bool launchChild(const QString &root, const QString &test, const QStringList &environment, QString *output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(RootVariable), root);
    for (const QString &entry : environment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AppRestoreTest.") + test,
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child.waitForStarted(10000))
        return false;
    const bool finished = child.waitForFinished(120000);
    *output = QString::fromLocal8Bit(child.readAll());
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace

// The launch after the crash: the reopening is over once the launch has finished (the suite waits
// for that before the first test).
TEST(AppRestoreTest, DISABLED_LaunchAfterAnInterruptedBookConversion)
{
    const QString left = qEnvironmentVariable(kLeftFolderVariable.toLatin1().constData());
    ASSERT_FALSE(left.isEmpty());
    EXPECT_TRUE(openNotes().isEmpty()) << "an empty note came back for " << left.toStdString();
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible() && window->windowTitle().contains(QStringLiteral("Untitled")));
    EXPECT_FALSE(QFileInfo::exists(left));
}

TEST(AppRestoreTest, AWorkingFolderHoldingOnlyAnUnpackedBookIsClearedAndNotReopened)
{
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    privateEnvironment(root);

    // What a crash in the middle of an ePub's conversion leaves: the note was listed for the next
    // launch, and its working folder holds the unpacked book and nothing else.
    const QString support = supportFolderOf(root);
    const QString left = support + QStringLiteral("/TemporaryFiles/") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".folianne");
    ASSERT_TRUE(QDir().mkpath(left + QStringLiteral("/epub_tmp/OEBPS")));
    ASSERT_TRUE(writeBytes(left + QStringLiteral("/epub_tmp/OEBPS/chapter1.xhtml"), "<html/>"));
    ASSERT_TRUE(writeBytes(left + QStringLiteral("/epub_tmp/mimetype"), "application/epub+zip"));
    const QVariantMap entry{{QStringLiteral("fileURL"), QString()},
                            {QStringLiteral("autosavePath"), left},
                            {QStringLiteral("documentIsDraft"), false}};
    ASSERT_TRUE(PropertyList::writeFile(support + QStringLiteral("/SavedState.xml"),
                                        QVariantMap{{QStringLiteral("windows"), QVariantList{entry}}}));

    QString output;
    EXPECT_TRUE(launchChild(root, QStringLiteral("DISABLED_LaunchAfterAnInterruptedBookConversion"),
                            {kLeftFolderVariable + QLatin1Char('=') + left}, &output))
        << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(left));
}
