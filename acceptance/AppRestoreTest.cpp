// Reopening at launch: a working folder that a crash during a book's conversion left holding only
// the unpacked book is cleared at the next launch and comes back as no note at all; notes built
// around files of the command line come back by those files' names after a quit; after a kill,
// a saved note untouched since its save comes back unedited, and one edited and autosaved since
// comes back by its name with its text.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "BookTestFiles.h"
#include "ModalWatcher.h"
#include "NoteStorage.h"

#include "PropertyList.h"
#include "TarLibrary.h"

#include <QLabel>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>

using namespace AppTest;

namespace {

const QString kLeftFolderVariable = QStringLiteral("TQ_RESTORE_LEFT_FOLDER");

QString supportFolderOf(const QString &root)
{
    return root + QStringLiteral("/data/com.Quorvane.TonequillMac");
}

// Starts one disabled test of this suite as a launch of its own over the private folders at root,
// with `files` on its command line.
void startChild(QProcess &child, const QString &root, const QString &test, const QStringList &environment,
                const QStringList &files = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(RootVariable), root);
    for (const QString &entry : environment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--gtest_filter=AppRestoreTest.") + test,
                            QStringLiteral("--gtest_also_run_disabled_tests")} +
                    files);
}

// Runs one disabled test of this suite as a launch of its own over the private folders at root.
bool launchChild(const QString &root, const QString &test, const QStringList &environment, QString *output,
                 const QStringList &files = {})
{
    QProcess child;
    startChild(child, root, test, environment, files);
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

// Notes built around files given on the command line are named after them, and keep those names
// through Quit and the next launch.
TEST(AppRestoreTest, NotesImportedFromTheCommandLineKeepTheirNamesAfterAQuit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lecture = dir.filePath(QStringLiteral("lecture.wav"));
    const QString handout = dir.filePath(QStringLiteral("handout.pdf"));
    ASSERT_TRUE(writeTone(lecture));
    ASSERT_TRUE(writeBook(handout, 2));
    const Launch later = launchProgram(privateRoot(), 60000, {}, {lecture, handout});
    ASSERT_TRUE(later.finished) << later.errors.toStdString();
    const auto names = [] {
        QStringList shown;
        for (KVQNoteWindow *window : acceptance::noteWindows())
            shown << window->windowTitle().remove(QStringLiteral("[*]"));
        shown.sort();
        return shown;
    };
    const QStringList expected{QStringLiteral("handout"), QStringLiteral("lecture")};
    ASSERT_TRUE(QTest::qWaitFor([&] { return names() == expected; }, 60000))
        << acceptance::str(names().join(QStringLiteral(", ")));

    QString why;
    ASSERT_TRUE(acceptance::chooseMenu(acceptance::frontNoteWindow(), {"File", "Quit"}, &why))
        << acceptance::str(why);
    QString output;
    EXPECT_TRUE(acceptance::relaunch(
        QStringLiteral("AppRestoreTest.DISABLED_ImportedNotesComeBackByTheirNames"), &output))
        << acceptance::str(output);
}

// The launch after that quit.
TEST(AppRestoreTest, DISABLED_ImportedNotesComeBackByTheirNames)
{
    ASSERT_TRUE(acceptance::waitForNoteWindow(2, 20000)) << "the notes did not come back";
    QStringList shown;
    for (KVQNoteWindow *window : acceptance::noteWindows()) {
        shown << window->windowTitle().remove(QStringLiteral("[*]"));
        EXPECT_EQ(window->note()->displayName(), shown.constLast());
    }
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("handout"), QStringLiteral("lecture")}));
}

namespace {

const QString kKillMe = QStringLiteral("KILL ME NOW");

QString savedNotePath(const QString &name)
{
    return documentsFolder() + QLatin1Char('/') + name + QStringLiteral(".tonequill");
}

} // namespace

// A run killed with a saved note open, untouched since its save: the next launch brings it back
// unedited.
TEST(AppRestoreTest, AfterAKillASavedUntouchedNoteComesBackUnedited)
{
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    privateEnvironment(root);

    QProcess first;
    startChild(first, root, QStringLiteral("DISABLED_SavesANoteUntilKilled"), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QString output;
    const bool ready = QTest::qWaitFor(
        [&] {
            output += QString::fromLocal8Bit(first.readAll());
            return output.contains(kKillMe) || first.state() == QProcess::NotRunning;
        },
        120000);
    first.kill(); // SIGKILL: nothing of the application runs after this
    first.waitForFinished(10000);
    ASSERT_TRUE(ready && output.contains(kKillMe)) << "the first run did not get going:\n"
                                                   << output.toStdString();

    EXPECT_TRUE(launchChild(root, QStringLiteral("DISABLED_SavedNoteComesBackAfterTheKill"), {}, &output))
        << output.toStdString();
}

// The killed run: a note saved through the save panel.
TEST(AppRestoreTest, DISABLED_SavesANoteUntilKilled)
{
    acceptance::ModalWatcher watcher;
    QString why;
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Basic Note"));
    ASSERT_TRUE(note);
    acceptance::typeIntoNote(windowOf(note), QStringLiteral("Mitosis"));
    const QString saved = savedNotePath(QStringLiteral("Cells"));
    watcher.expect(QStringLiteral("save panel"), acceptance::ModalWatcher::fileDialog(),
                   acceptance::ModalWatcher::chooseFile(saved));
    ASSERT_TRUE(acceptance::chooseMenu(windowOf(note), {"File", "Save"}, &why)) << acceptance::str(why);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo(saved).size() > 0 && !note->isDocumentEdited(); }, 60000))
        << "not saved: " << acceptance::str(watcher.unexpected.join('\n'));
    // The session lists the note by its file before the kill.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            const auto session = PropertyList::readDictionary(
                privateRoot() + QStringLiteral("/data/com.Quorvane.TonequillMac/SavedState.xml"));
            const QVariantList windows =
                session ? session->value(QStringLiteral("windows")).toList() : QVariantList();
            return windows.size() == 1 &&
                   !windows.first().toMap().value(QStringLiteral("fileURL")).toString().isEmpty();
        },
        60000));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << acceptance::str(watcher.unexpected.join('\n'));
    std::printf("%s\n", qPrintable(kKillMe));
    std::fflush(stdout);
    (void)QTest::qWaitFor([] { return false; }, 60000); // until killed
}

// The launch after the kill.
TEST(AppRestoreTest, DISABLED_SavedNoteComesBackAfterTheKill)
{
    KVQNote *cells = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (KVQNote *note : openNotes())
                if (note->displayName() == QStringLiteral("Cells") && windowOf(note))
                    cells = note;
            return cells != nullptr;
        },
        60000))
        << "the saved note did not come back";
    EXPECT_TRUE(cells->plainText().contains(QStringLiteral("Mitosis")));
    EXPECT_FALSE(cells->isDocumentEdited()) << "the untouched note came back edited";
    EXPECT_FALSE(windowOf(cells)->isWindowModified());
}

// A run killed after a saved note was edited and autosaved: the next launch brings the note back
// by its name, with its text.
TEST(AppRestoreTest, AfterAKillAnEditedAutosavedNoteComesBackByItsName)
{
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    privateEnvironment(root);

    QProcess first;
    startChild(first, root, QStringLiteral("DISABLED_EditsASavedNoteUntilKilled"), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QString output;
    const bool ready = QTest::qWaitFor(
        [&] {
            output += QString::fromLocal8Bit(first.readAll());
            return output.contains(kKillMe) || first.state() == QProcess::NotRunning;
        },
        180000);
    first.kill();
    first.waitForFinished(10000);
    ASSERT_TRUE(ready && output.contains(kKillMe)) << "the first run did not get going:\n"
                                                   << output.toStdString();

    EXPECT_TRUE(launchChild(root, QStringLiteral("DISABLED_EditedNoteComesBackAfterTheKill"), {}, &output))
        << output.toStdString();
}

// The killed run: a note saved through the save panel, then edited and autosaved.
TEST(AppRestoreTest, DISABLED_EditsASavedNoteUntilKilled)
{
    acceptance::ModalWatcher watcher;
    QString why;
    KVQNote *note = newNoteFromPicker(subjectList().window(), QStringLiteral("Basic Note"));
    ASSERT_TRUE(note);
    acceptance::typeIntoNote(windowOf(note), QStringLiteral("Mitosis"));
    const QString saved = savedNotePath(QStringLiteral("Cells"));
    watcher.expect(QStringLiteral("save panel"), acceptance::ModalWatcher::fileDialog(),
                   acceptance::ModalWatcher::chooseFile(saved));
    ASSERT_TRUE(acceptance::chooseMenu(windowOf(note), {"File", "Save"}, &why)) << acceptance::str(why);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo(saved).size() > 0 && !note->isDocumentEdited(); }, 60000))
        << "not saved: " << acceptance::str(watcher.unexpected.join('\n'));

    acceptance::typeIntoNote(windowOf(note), QStringLiteral(" Meiosis"));
    ASSERT_TRUE(note->isDocumentEdited());
    // The timed autosave into the working folder, a minute after the edit.
    const QString list = note->storage().xmlFilePath();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(list);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("Meiosis");
        },
        120000))
        << "the edit was not autosaved into " << acceptance::str(list);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << acceptance::str(watcher.unexpected.join('\n'));
    std::printf("%s\n", qPrintable(kKillMe));
    std::fflush(stdout);
    (void)QTest::qWaitFor([] { return false; }, 60000); // until killed
}

// The launch after the kill.
TEST(AppRestoreTest, DISABLED_EditedNoteComesBackAfterTheKill)
{
    ASSERT_TRUE(acceptance::waitForNoteWindow(1, 20000)) << "no note came back";
    QStringList names;
    for (KVQNote *note : openNotes())
        names << note->displayName();
    ASSERT_EQ(openNotes().size(), 1) << acceptance::str(names.join(", "));
    KVQNote *cells = openNotes().first();
    EXPECT_EQ(cells->displayName(), QStringLiteral("Cells"));
    EXPECT_EQ(windowOf(cells)->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Cells"));
    EXPECT_EQ(cells->fileURL(), QUrl::fromLocalFile(savedNotePath(QStringLiteral("Cells"))));
    EXPECT_TRUE(cells->plainText().contains(QStringLiteral("Mitosis Meiosis")))
        << acceptance::str(cells->plainText());
}

namespace {

const QString kReplacedVariable = QStringLiteral("TQ_RESTORE_REPLACED_NOTE");

// The note file at `path` as another machine's copy of it: "Mitosis" reads "Osmosis" (as long, so
// that every character keeps its stamp), written whole in its place a minute later than it was.
bool replaceWithAnotherVersion(const QString &path, const QString &scratch)
{
    const QString folder = scratch + QStringLiteral("/other");
    if (!QDir().mkpath(folder) || !TarLibrary::untarFileTo(path, folder))
        return false;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files)) {
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = file.readAll();
        file.close();
        if (!bytes.contains("Mitosis"))
            continue;
        bytes.replace("Mitosis", "Osmosis");
        if (!writeBytes(entry.filePath(), bytes))
            return false;
    }
    const QString made = scratch + QStringLiteral("/other.tonequill");
    if (!TarLibrary::tarFolderTo(folder, made))
        return false;
    QFile file(made);
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(QFileInfo(path).lastModified().addSecs(60), QFileDevice::FileModificationTime))
        return false;
    file.close();
    return QFile::remove(path) && QFile::rename(made, path);
}

} // namespace

// A run killed while a saved note held changes not saved to its file; meanwhile another machine's
// version took the file's place. The next launch, given the note on its command line as the file
// manager gives it, opens the note once, as its file is now, keeps the unsaved changes in a note
// file beside it and says so in the note's window without taking the keyboard; no old copy comes
// back as an untitled note, at that launch or the one after.
TEST(AppRestoreTest, ANoteReplacedOnDiskAfterAKillReopensOnceFromItsFileKeepingTheUnsavedChanges)
{
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    privateEnvironment(root);

    QProcess first;
    startChild(first, root, QStringLiteral("DISABLED_EditsASavedNoteUntilKilled"), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QString output;
    const bool ready = QTest::qWaitFor(
        [&] {
            output += QString::fromLocal8Bit(first.readAll());
            return output.contains(kKillMe) || first.state() == QProcess::NotRunning;
        },
        180000);
    first.kill();
    first.waitForFinished(10000);
    ASSERT_TRUE(ready && output.contains(kKillMe)) << "the first run did not get going:\n"
                                                   << output.toStdString();

    const QString cells = root + QStringLiteral("/home/Documents/Cells.tonequill");
    ASSERT_TRUE(replaceWithAnotherVersion(cells, root + QStringLiteral("/tmp")));
    const QStringList told{kReplacedVariable + QLatin1Char('=') + cells};
    EXPECT_TRUE(launchChild(root, QStringLiteral("DISABLED_ReplacedNoteOpensOnceFromItsFile"), told, &output,
                            {cells}))
        << output.toStdString();
    EXPECT_TRUE(
        launchChild(root, QStringLiteral("DISABLED_ReplacedNoteOpensOnceAgain"), told, &output, {cells}))
        << output.toStdString();
}

namespace {

// The one note open, once the launch has settled; every other window that came is named in *others.
KVQNote *theOneNote(QStringList *others)
{
    (void)QTest::qWaitFor([] { return !openNotes().isEmpty(); }, 60000);
    QTest::qWait(0);
    for (KVQNote *note : openNotes())
        *others << note->displayName();
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle().contains(QStringLiteral("Untitled")))
            *others << window->windowTitle();
    return openNotes().size() == 1 ? openNotes().first() : nullptr;
}

} // namespace

// The launch after the kill.
TEST(AppRestoreTest, DISABLED_ReplacedNoteOpensOnceFromItsFile)
{
    const QString path = qEnvironmentVariable(kReplacedVariable.toLatin1().constData());
    QStringList shown;
    KVQNote *note = theOneNote(&shown);
    ASSERT_TRUE(note) << "notes open: " << acceptance::str(shown.join(", "));
    EXPECT_EQ(note->fileURL(), QUrl::fromLocalFile(path));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Osmosis"))) << acceptance::str(note->plainText());
    EXPECT_FALSE(note->plainText().contains(QStringLiteral("Meiosis"))) << "the old session's copy came back";
    EXPECT_FALSE(note->isDocumentEdited());

    // The changes it held are in a note file of their own beside it, which the window names.
    const QFileInfoList kept = QDir(QFileInfo(path).absolutePath())
                                   .entryInfoList({QStringLiteral("Cells (unsaved changes, *).tonequill")});
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(kept.first().filePath());
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(keptFile.readAll().contains("Mitosis Meiosis"));
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    QWidget *notice = window->notice(QStringLiteral("keptChangesNotice"));
    ASSERT_TRUE(notice) << "the window does not say where the changes are";
    EXPECT_TRUE(notice->findChild<QLabel *>()->text().contains(kept.first().fileName()));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "an alert took the keyboard";
    // Nothing is left over to come back as a note of its own.
    EXPECT_EQ(QDir(temporaryFilesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// The launch after that one, given the note again.
TEST(AppRestoreTest, DISABLED_ReplacedNoteOpensOnceAgain)
{
    QStringList shown;
    KVQNote *note = theOneNote(&shown);
    ASSERT_TRUE(note) << "notes open: " << acceptance::str(shown.join(", "));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Osmosis")));
    EXPECT_EQ(windowOf(note)->notice(QStringLiteral("keptChangesNotice")), nullptr) << "told twice";
    const QString folder =
        QFileInfo(qEnvironmentVariable(kReplacedVariable.toLatin1().constData())).absolutePath();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("Cells (unsaved changes, *).tonequill")}).size(), 1);
}
