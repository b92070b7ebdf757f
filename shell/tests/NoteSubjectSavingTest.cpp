/*
 * Checks how a note gets into a subject folder through the subject sheet, and when the ordinary
 * save panel is asked for instead. Tests work on a temporary Documents folder with two subjects,
 * take the NoteSubjectSaving of a note and drive its sheet, while a panels object counts the
 * requests that reach it. The last two tests belong together: one starts this same program twice
 * with the disabled test as the child, the children keep in step through marker files, and the
 * lines they print are compared with the files on disk. The wording of those lines must therefore
 * match on both sides.
 */
#include "NoteSubjectSaving.h"

#include "ClassList.h"
#include "KVQNote.h"
#include "NoteKindFlags.h"
#include "SaveToClassWindow.h"
#include "SaveToClassWindowController.h"
#include "ShellDocumentPanels.h"
#include "ShellTestSupport.h"
#include "TarLibrary.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <cstdio>

namespace {

// Records every save panel a document asks for; the user always cancels it.
class CountingPanels : public DocumentPanels
{
public:
    int savePanels = 0;
    // Starts as true so that the later check for false passes just when a panel was really asked
    // for with saving set.
    bool sheetWantedThen = true;
    NoteSubjectSaving *saving = nullptr;
    CloseAnswer askSaveChanges(Document &) override { return CloseAnswer::Cancel; }
    QUrl askSaveLocation(Document &, const QString &, const QString &) override
    {
        ++savePanels;
        // Asked during the call, because the answer holds for that moment: the None test sees
        // false here and true again afterwards.
        if (saving)
            sheetWantedThen = saving->wantsSubjectSheet();
        return {};
    }
    void showAlert(const QString &, const QString &) override {}
};

// Gives each test its own Documents folder, settings and controller. The order of the members
// matters: they are destroyed from the last to the first, so the controller goes before the panels
// it points to, and the class list before the defaults it was given.
class NoteSubjectSavingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        // Both subjects must be on disk before reload() for the list to hold them. With the entry
        // for none as item 0, they become items 1 and 2 of the popups.
        QDir().mkpath(dir.filePath("Documents/Biology.syllabind"));
        QDir().mkpath(dir.filePath("Documents/Chemistry.syllabind"));
        classList = std::make_unique<ClassList>(dir.filePath("Documents"), defaults.get());
        classList->reload();
        controller.setPanels(&panels);
    }
    void TearDown() override
    {
        for (KVQNote *note : notes) {
            const QString folder = note->autoSavePath();
            note->close();
            QDir(folder).removeRecursively();
        }
        // Carries out deletions put off with deleteLater() now, while the controller and the
        // panels still exist; no event loop runs here to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    KVQNote *newNote(const QString &subject = {})
    {
        KVQNoteRequest request;
        request.assignedClass = subject;
        auto *note = new KVQNote(request);
        controller.addDocument(note);
        notes << note;
        return note;
    }
    QString subject(const QString &name) const { return dir.filePath("Documents/" + name + ".syllabind"); }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ClassList> classList;
    CountingPanels panels;
    DocumentController controller;
    QList<KVQNote *> notes;
};

TEST_F(NoteSubjectSavingTest, NoteMadeForASubjectOffersThatSubjectsSheet)
{
    KVQNote *note = newNote(subject("Chemistry"));
    NoteSubjectSaving *saving = NoteSubjectSaving::forNote(note, classList.get());
    ASSERT_TRUE(saving->wantsSubjectSheet());

    saving->saveDocument();
    ASSERT_NE(saving->saveToClass(), nullptr);
    const int row = classList->indexOfClassPath(subject("Chemistry"));
    EXPECT_EQ(saving->saveToClass()->selectedItem(), row + 1);
    EXPECT_EQ(panels.savePanels, 0) << "the sheet comes instead of the save panel";

    // Saving through the sheet writes the note into the subject.
    saving->saveToClass()->setFileName("Lab");
    QString error;
    ASSERT_TRUE(saving->saveToClass()->executeSave(&error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(subject("Chemistry") + "/Lab.tonequill").isFile());
    EXPECT_FALSE(note->isDraft());

    // A subject that is gone falls back to the system's save.
    KVQNote *orphan = newNote(dir.filePath("Documents/Gone.syllabind"));
    NoteSubjectSaving::forNote(orphan, classList.get())->saveDocument();
    EXPECT_EQ(panels.savePanels, 1);
}

TEST_F(NoteSubjectSavingTest, SavePanelPopupTurnsToTheSheetWithTheTypedName)
{
    KVQNote *note = newNote();
    NoteSubjectSaving *saving = NoteSubjectSaving::forNote(note, classList.get());
    EXPECT_FALSE(saving->savePanelClassChanged(0, "Typed.tonequill")) << "-None Selected- changes nothing";
    EXPECT_EQ(saving->saveToClass(), nullptr);

    EXPECT_TRUE(saving->savePanelClassChanged(2, "Typed.tonequill"));
    ASSERT_NE(saving->saveToClass(), nullptr);
    EXPECT_EQ(saving->saveToClass()->selectedItem(), 2);
    EXPECT_EQ(saving->saveToClass()->fileName(), "Typed.tonequill");
    EXPECT_EQ(saving->sheetWindow(), nullptr) << "the sheet waits until the panel has gone";
    // The sheet object is there at once but its window comes later from the event loop, which
    // qWaitFor() keeps running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return saving->sheetWindow() != nullptr; }, 60000));
}

TEST_F(NoteSubjectSavingTest, SavePanelAccessoryListsSubjectsAndHandsOverToTheSheet)
{
    KVQNote *note = newNote();
    NoteSubjectSaving *saving = NoteSubjectSaving::forNote(note, classList.get());
    ShellDocumentPanels shellPanels(classList.get());
    QStringList items;
    // askSaveLocation() blocks in the dialog's own event loop, so the user's part is queued
    // beforehand and runs inside that loop. A failed ASSERT in here leaves just the lambda, not
    // the test; the dialog then stays open until the second timer closes it.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QComboBox *subjects = nullptr;
        // A file dialog has combo boxes of its own, so the one with the subjects is known by its
        // first entry.
        for (QComboBox *box : dialog->findChildren<QComboBox *>())
            if (box->count() > 0 && box->itemText(0) == "-None Selected-")
                subjects = box;
        ASSERT_NE(subjects, nullptr);
        for (int i = 0; i < subjects->count(); ++i)
            items << subjects->itemText(i);
        dialog->findChild<QLineEdit *>()->setText("Typed.tonequill");
        // Emitted by hand because setCurrentIndex() does not give activated(), which is for a
        // choice made by the user.
        emit subjects->activated(0); // changes nothing
        ASSERT_TRUE(dialog->isVisible());
        emit subjects->activated(2);
    });
    // Should the panel not go away as it ought to, the test still ends (only while it runs).
    QObject running;
    QTimer::singleShot(5000, &running, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    EXPECT_TRUE(shellPanels.askSaveLocation(*note, "Untitled", {}).isEmpty());
    EXPECT_EQ(items, (QStringList{"-None Selected-"} + classList->classNames()));
    ASSERT_NE(saving->saveToClass(), nullptr);
    EXPECT_EQ(saving->saveToClass()->selectedItem(), 2);
    EXPECT_EQ(saving->saveToClass()->fileName(), "Typed.tonequill");
}

TEST_F(NoteSubjectSavingTest, NoneInTheSheetEndsItAndTheSystemSaveFollows)
{
    KVQNote *note = newNote(subject("Biology"));
    NoteSubjectSaving *saving = NoteSubjectSaving::forNote(note, classList.get());
    panels.saving = saving;
    saving->saveDocument();
    ASSERT_NE(saving->sheetWindow(), nullptr);
    ASSERT_TRUE(saving->sheetWindow()->window()->isVisible());

    // Choosing item 0 hides the sheet before the call returns, while the system's save is started
    // later from the event loop; hence the wait for the count.
    saving->saveToClass()->setSelectedItem(0);
    EXPECT_FALSE(saving->sheetWindow()->window()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panels.savePanels == 1; }, 60000));
    EXPECT_FALSE(panels.sheetWantedThen) << "the system's save does not loop back to the sheet";
    // The sheet is put aside for that one save; the next save would offer it again.
    EXPECT_TRUE(saving->wantsSubjectSheet());
}

TEST_F(NoteSubjectSavingTest, MoveToSubjectProposesUntitledWithTheKindsExtension)
{
    KVQNote *note = newNote();
    note->setFileExtension("folianne");
    NoteSubjectSaving *saving = NoteSubjectSaving::forNote(note, classList.get());
    saving->moveToSubject();
    ASSERT_NE(saving->saveToClass(), nullptr);
    EXPECT_TRUE(saving->saveToClass()->moving());
    EXPECT_EQ(saving->saveToClass()->fileName(), "Untitled.folianne");
    // Without an assigned subject the move starts on item 1, the first subject, and not on item 0.
    EXPECT_EQ(saving->saveToClass()->selectedItem(), 1);
}

// Rounds in each child. Both children save once a round, so 20 rounds give 40 files; the odd
// rounds, 1 to 19, are the moves, 20 of the 40.
constexpr int kParallelRounds = 20;

// Waits until the other process has reached the same point. Spinning, both go on within
// microseconds of each other, so each round is a real race; the first meeting, while the other
// process may still be starting, waits without spinning.
bool meetTheOtherProcess(const QString &sync, const QString &tag, const QString &other, const QString &point,
                         bool spin = true)
{
    // The own marker is written before looking for the other's; the other way round both would
    // wait in vain. For A at save-3 the file is A-save-3 and the one awaited B-save-3. Markers are
    // not removed, so a point's name must be used once, which is why the round is part of it.
    if (!writeBytes(sync + '/' + tag + '-' + point, "here"))
        return false;
    const QString theirs = sync + '/' + other + '-' + point;
    if (!spin)
        return QTest::qWaitFor([&] { return QFileInfo::exists(theirs); }, 60000);
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(theirs)) {
        if (waited.elapsed() > 60000)
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

// A child of ParallelSavesIntoOneSubjectKeepEveryNote, over the same per-user folder as the other
// child: in each round both make a note at the same moment and, at the same moment again, save it
// as "Week 3" into the subject "Biology" of the Documents folder they are given, through the
// subject sheet (odd rounds move a note saved elsewhere into the subject instead). Prints where
// each went, or why it was refused.
TEST_F(NoteSubjectSavingTest, DISABLED_ChildSavesWeek3InRounds)
{
    const QString documents = qEnvironmentVariable("TQ_PARALLEL_DOCUMENTS");
    const QString sync = qEnvironmentVariable("TQ_PARALLEL_SYNC");
    const QString tag = qEnvironmentVariable("TQ_PARALLEL_TAG");
    const QString other = tag == "A" ? "B" : "A";
    ASSERT_FALSE(documents.isEmpty());
    ASSERT_FALSE(sync.isEmpty());
    // The per-user folder (TemporaryFiles) of both children is one, as for two launches of one user.
    qputenv("XDG_DATA_HOME", qgetenv("TQ_PARALLEL_DATA"));
    // Reads the parent's Documents folder, which both children share, and not the one in this
    // fixture's own temporary folder.
    ClassList shared(documents, defaults.get());
    shared.reload();
    const QString biology = documents + "/Biology.syllabind";
    const int row = shared.indexOfClassPath(biology);
    ASSERT_GE(row, 0);
    AlertCollector alerts;
    ASSERT_TRUE(meetTheOtherProcess(sync, tag, other, "start", false));
    for (int round = 0; round < kParallelRounds; ++round) {
        const bool moving = round % 2 == 1;
        // Serves as the note's identity: A-3 is the note of child A in round 3. It is stored in
        // the saved file, where the parent compares it with the printed line.
        const QString location = QString("%1-%2").arg(tag).arg(round);
        ASSERT_TRUE(meetTheOtherProcess(sync, tag, other, QString("make-%1").arg(round)));
        KVQNote *note = newNote(moving ? QString() : biology);
        note->setLocation(location);
        NoteSubjectSaving *saving = NoteSubjectSaving::forNote(note, &shared);
        QString original;
        if (moving) {
            original = dir.filePath(location + ".tonequill");
            QString error;
            ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(
                QUrl::fromLocalFile(original), note->kind().kindFileType(), Document::SaveAs, &error))
                << error.toStdString();
            saving->moveToSubject();
            ASSERT_NE(saving->saveToClass(), nullptr);
            saving->saveToClass()->setSelectedItem(row + 1);
        } else {
            saving->saveDocument();
            ASSERT_NE(saving->saveToClass(), nullptr);
        }
        saving->saveToClass()->setFileName("Week 3");
        // Meeting after all the preparation leaves just executeSave() to race, with both children
        // having proposed the same name.
        ASSERT_TRUE(meetTheOtherProcess(sync, tag, other, QString("save-%1").arg(round)));
        QString error;
        if (saving->saveToClass()->executeSave(&error)) {
            // The path comes last because it contains blanks; the parent splits off the first two
            // words and takes the rest.
            std::printf("%s %s %s\n", moving ? "moved" : "saved", qPrintable(location),
                        qPrintable(note->fileURL().toLocalFile()));
            if (moving) {
                EXPECT_FALSE(QFileInfo::exists(original)) << "a moved note leaves its old place";
            }
        } else {
            std::printf("refused %s %s\n", qPrintable(location), qPrintable(error));
        }
        // Output to a pipe is buffered in blocks, so without this the lines of finished rounds
        // would be lost if the child were killed.
        std::fflush(stdout);
    }
}

// Two processes save notes under one name into one subject, round after round, each round a race
// for the same free name: every save succeeds, under a name of its own, and every file named
// holds the note that was saved there.
TEST_F(NoteSubjectSavingTest, ParallelSavesIntoOneSubjectKeepEveryNote)
{
    const QString documents = dir.filePath("Documents");
    const QString sync = dir.filePath("sync");
    const QString data = dir.filePath("data");
    ASSERT_TRUE(QDir().mkpath(sync));
    ASSERT_TRUE(QDir().mkpath(data));
    QList<QProcess *> children;
    // An ASSERT below returns early; the guard then kills a child that still runs before its
    // QProcess is deleted.
    auto cleanup = qScopeGuard([&] {
        for (QProcess *child : children)
            if (child->state() != QProcess::NotRunning)
                child->kill();
        qDeleteAll(children);
    });
    for (const QString tag : {"A", "B"}) {
        auto *child = new QProcess;
        children << child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TQ_PARALLEL_DOCUMENTS", documents);
        env.insert("TQ_PARALLEL_SYNC", sync);
        env.insert("TQ_PARALLEL_DATA", data);
        env.insert("TQ_PARALLEL_TAG", tag);
        child->setProcessEnvironment(env);
        // Only the outcomes come back on the pipe; the log goes straight through.
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Both arguments are needed: the first lets a disabled test run at all, the filter keeps
        // the child from running the other tests, this one included, which would start children
        // again.
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_also_run_disabled_tests",
                      "--gtest_filter=NoteSubjectSavingTest.DISABLED_ChildSavesWeek3InRounds"});
        ASSERT_TRUE(child->waitForStarted());
    }
    QMap<QString, QString> savedAt; // file -> the note (its location) saved there
    QSet<QString> moved;            // the files a move put in place: they keep their old title
    QStringList refused;
    int saves = 0;
    for (QProcess *child : children) {
        ASSERT_TRUE(child->waitForFinished(240000));
        const QString out = QString::fromUtf8(child->readAllStandardOutput());
        EXPECT_EQ(child->exitCode(), 0) << out.toStdString();
        for (const QString &line : out.split('\n')) {
            if (line.startsWith("saved ") || line.startsWith("moved ")) {
                ++saves;
                // From "moved A-1 /d/Week 3.tonequill" this takes A-1, and the next line all from
                // the third word on, blanks included.
                const QString location = line.section(' ', 1, 1);
                const QString file = line.section(' ', 2);
                if (line.startsWith("moved "))
                    moved << file;
                EXPECT_FALSE(savedAt.contains(file)) << "two saves reported " << file.toStdString();
                savedAt.insert(file, location);
            } else if (line.startsWith("refused ")) {
                refused << line;
            }
        }
    }
    EXPECT_EQ(saves, 2 * kParallelRounds);
    EXPECT_EQ(refused, QStringList());
    const QStringList files = QDir(subject("Biology")).entryList({"Week 3*"}, QDir::Files);
    EXPECT_EQ(files.size(), 2 * kParallelRounds) << files.join(", ").toStdString();
    for (auto it = savedAt.cbegin(); it != savedAt.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const auto d = TarLibrary::extractXMLFileFromTARNamed(it.key());
        ASSERT_TRUE(d) << "the file a save named holds no note";
        EXPECT_EQ(d->value("location").toString(), it.value()) << "the file holds another note";
        // A note saved through the sheet has the name it finally got as its title, so the title
        // must agree with the file's name without extension.
        if (!moved.contains(it.key())) {
            EXPECT_EQ(d->value("title").toString(), QFileInfo(it.key()).completeBaseName());
        }
    }
}

} // namespace
