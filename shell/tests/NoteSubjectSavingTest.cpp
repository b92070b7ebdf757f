#include "NoteSubjectSaving.h"

#include "ClassList.h"
#include "KVQNote.h"
#include "SaveToClassWindow.h"
#include "SaveToClassWindowController.h"
#include "TarLibrary.h"
#include "ShellDocumentPanels.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

namespace {

// Records every save panel a document asks for; the user always cancels it.
class CountingPanels : public DocumentPanels
{
public:
    int savePanels = 0;
    bool sheetWantedThen = true;
    NoteSubjectSaving *saving = nullptr;
    CloseAnswer askSaveChanges(Document &) override { return CloseAnswer::Cancel; }
    QUrl askSaveLocation(Document &, const QString &, const QString &) override
    {
        ++savePanels;
        if (saving)
            sheetWantedThen = saving->wantsSubjectSheet();
        return {};
    }
    void showAlert(const QString &, const QString &) override {}
};

class NoteSubjectSavingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return saving->sheetWindow() != nullptr; }, 3000));
}

TEST_F(NoteSubjectSavingTest, SavePanelAccessoryListsSubjectsAndHandsOverToTheSheet)
{
    KVQNote *note = newNote();
    NoteSubjectSaving *saving = NoteSubjectSaving::forNote(note, classList.get());
    ShellDocumentPanels shellPanels(classList.get());
    QStringList items;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QComboBox *subjects = nullptr;
        for (QComboBox *box : dialog->findChildren<QComboBox *>())
            if (box->count() > 0 && box->itemText(0) == "-None Selected-")
                subjects = box;
        ASSERT_NE(subjects, nullptr);
        for (int i = 0; i < subjects->count(); ++i)
            items << subjects->itemText(i);
        dialog->findChild<QLineEdit *>()->setText("Typed.tonequill");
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

    saving->saveToClass()->setSelectedItem(0);
    EXPECT_FALSE(saving->sheetWindow()->window()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panels.savePanels == 1; }, 3000));
    EXPECT_FALSE(panels.sheetWantedThen) << "the system's save does not loop back to the sheet";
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
    EXPECT_EQ(saving->saveToClass()->selectedItem(), 1);
}

// A child of ParallelSavesIntoOneSubjectKeepEveryNote: once the parent says go, saves 30 notes
// named "Week 3" into the subject "Biology" of the Documents folder it is given, each through the
// subject sheet, and prints where each went.
TEST_F(NoteSubjectSavingTest, DISABLED_ChildSavesThirtyNotesNamedWeek3)
{
    const QString documents = qEnvironmentVariable("TQ_PARALLEL_DOCUMENTS");
    const QString tag = qEnvironmentVariable("TQ_PARALLEL_TAG");
    ASSERT_FALSE(documents.isEmpty());
    ClassList shared(documents, defaults.get());
    shared.reload();
    const QString biology = documents + "/Biology.syllabind";
    ASSERT_GE(shared.indexOfClassPath(biology), 0);
    AlertCollector alerts;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(documents + "/go"); }, 30000));
    for (int i = 0; i < 30; ++i) {
        KVQNote *note = newNote(biology);
        note->setLocation(QString("%1-%2").arg(tag).arg(i));
        NoteSubjectSaving *saving = NoteSubjectSaving::forNote(note, &shared);
        saving->saveDocument();
        ASSERT_NE(saving->saveToClass(), nullptr);
        saving->saveToClass()->setFileName("Week 3");
        const QString proposed = saving->saveToClass()->targetPath();
        const qsizetype told = alerts.messages.size();
        QString error;
        ASSERT_TRUE(saving->saveToClass()->executeSave(&error)) << error.toStdString();
        const QString where = note->fileURL().toLocalFile();
        std::printf("saved %s\n", qPrintable(where));
        // A name the other process took in the meantime: the user hears the name it went to.
        if (alerts.messages.size() > told) {
            EXPECT_EQ(alerts.messages.size(), told + 1);
            EXPECT_TRUE(alerts.messages.last().contains(QFileInfo(where).fileName()));
            EXPECT_NE(where, proposed);
            std::printf("moved on\n");
        }
    }
    std::fflush(stdout);
}

TEST_F(NoteSubjectSavingTest, ParallelSavesIntoOneSubjectKeepEveryNote)
{
    const QString documents = dir.filePath("Documents");
    QList<QProcess *> children;
    for (const QString tag : {"A", "B"}) {
        auto *child = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TQ_PARALLEL_DOCUMENTS", documents);
        env.insert("TQ_PARALLEL_TAG", tag);
        child->setProcessEnvironment(env);
        // Only the saved names come back on the pipe; the log goes straight through.
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_also_run_disabled_tests",
                      "--gtest_filter=NoteSubjectSavingTest.DISABLED_ChildSavesThirtyNotesNamedWeek3"});
        ASSERT_TRUE(child->waitForStarted());
        children << child;
    }
    auto cleanup = qScopeGuard([&] { qDeleteAll(children); });
    ASSERT_TRUE(writeBytes(documents + "/go", "go"));
    QStringList saved;
    for (QProcess *child : children) {
        ASSERT_TRUE(child->waitForFinished(240000));
        const QString out = QString::fromUtf8(child->readAllStandardOutput());
        EXPECT_EQ(child->exitCode(), 0) << out.toStdString() << child->readAllStandardError().toStdString();
        for (const QString &line : out.split('\n'))
            if (line.startsWith("saved "))
                saved << line.mid(6);
    }
    // Sixty notes under sixty names, each holding its own note.
    EXPECT_EQ(saved.size(), 60);
    EXPECT_EQ(QSet<QString>(saved.cbegin(), saved.cend()).size(), 60);
    const QStringList files = QDir(subject("Biology")).entryList({"Week 3*.tonequill"}, QDir::Files);
    EXPECT_EQ(files.size(), 60) << files.join(", ").toStdString();
    QSet<QString> locations;
    for (const QString &name : files) {
        const auto d = TarLibrary::extractXMLFileFromTARNamed(subject("Biology") + '/' + name);
        ASSERT_TRUE(d) << name.toStdString();
        locations << d->value("location").toString();
        EXPECT_EQ(d->value("title").toString(), QFileInfo(name).completeBaseName());
    }
    EXPECT_EQ(locations.size(), 60);
}

} // namespace
