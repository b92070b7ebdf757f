// Saves cut off after their journal was complete, before their new version was in place: the next
// launch of the real program finishes them beside the notes it knows (a recent note outside any
// subject, a subject's note), none of them opened, so that every other reader of those notes (the
// system's tar here) finds the new version without the note being opened again.
#include "AppTestSupport.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace AppTest;

namespace {

// The note's text as the system's tar reads it; empty when tar finds the note damaged.
QString textForTar(const QString &note)
{
    int code = -1;
    const QByteArray xml = runProgram("tar", {"--wildcards", "-xOf", note, "*.xml"}, &code);
    const std::optional<QVariant> root = PropertyList::fromXml(xml);
    return code == 0 && root ? root->toMap().value("fulltext").toString() : QString();
}

bool writeList(const QString &folder, const QString &text)
{
    return PropertyList::writeFile(folder + QStringLiteral("/3C1F0A2B-6E4D-4B8A-9F1E-7D2C5B0A8E64.xml"),
                                   QVariantMap{{"fulltext", text}});
}

// Leaves `note` saved with a recording and "Old", beside a complete journal of a save of "New" that
// keeps the recording, as a kill just after the journal was written leaves it: the save runs in a
// child run of this program, killed there.
void leaveJournal(const QString &note)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QString::fromLatin1(RootVariable));
    environment.insert(QStringLiteral("TQ_ACCEPTANCE_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TQ_CHILD_NOTE"), note);
    environment.insert(QStringLiteral("TONEQUILL_TEST_KILL_AT_WRITE"), QStringLiteral("journal"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=AppInterruptedSaveTest.DISABLED_ChildSavesANote")});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QByteArray output = child.readAllStandardOutput();
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
    const QFileInfo info(note);
    ASSERT_TRUE(QFileInfo::exists(info.path() + "/." + info.fileName() + ".tqsave-journal"));
    ASSERT_EQ(textForTar(note), QStringLiteral("Old"));
}

} // namespace

// In a child run: saves "Old" into the note named by TQ_CHILD_NOTE, then "New", whose save its
// kill point ends once the journal is complete.
TEST(AppInterruptedSaveTest, DISABLED_ChildSavesANote)
{
    const QString note = qEnvironmentVariable("TQ_CHILD_NOTE");
    ASSERT_FALSE(note.isEmpty());
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(writeBytes(work.filePath(QStringLiteral("Take 1.caf")), QByteArray(300000, 'r')));
    ASSERT_TRUE(writeList(work.path(), QStringLiteral("Old")));
    ASSERT_TRUE(TarLibrary::tarFolderTo(work.path(), note));
    ASSERT_TRUE(writeList(work.path(), QStringLiteral("New")));
    ASSERT_TRUE(TarLibrary::tarFolderToFinishingLater(work.path(), note, {}));
    TarLibrary::waitForPendingSave(note);
    FAIL() << "the save was not ended after its journal";
}

TEST(AppInterruptedSaveTest, LaunchFinishesSavesLeftBesideTheNotesItKnows)
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/s-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path();
    privateEnvironment(root);
    const QString subject = root + QStringLiteral("/home/Documents/Botany.syllabind");
    const QString elsewhere = root + QStringLiteral("/home/Lectures");
    ASSERT_TRUE(QDir().mkpath(subject));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QStringList notes = {subject + QStringLiteral("/Week 1.tonequill"),
                               elsewhere + QStringLiteral("/Week 2.tonequill")};
    for (const QString &note : notes) {
        SCOPED_TRACE(note.toStdString());
        leaveJournal(note);
    }
    {
        UserDefaults defaults(root + QStringLiteral("/config/Quorvane/Tonequill.ini"));
        defaults.setObjectForKey(QStringList{notes.at(1)}, QStringLiteral("recentDocuments"));
        defaults.synchronize();
    }

    const std::unique_ptr<QProcess> program = startProgram(root, 120000);
    const auto onlyTheNote = [](const QString &note) {
        const QFileInfo info(note);
        return QDir(info.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{info.fileName()};
    };
    for (const QString &note : notes) {
        SCOPED_TRACE(note.toStdString());
        EXPECT_TRUE(QTest::qWaitFor([&] { return onlyTheNote(note); }, 60000));
        EXPECT_EQ(textForTar(note), QStringLiteral("New"));
    }
    program->kill();
    program->waitForFinished(10000);
}
