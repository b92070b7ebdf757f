#include "NoteSubjectSaving.h"

#include "ClassList.h"
#include "KVQNote.h"
#include "SaveToClassWindow.h"
#include "SaveToClassWindowController.h"
#include "ShellDocumentPanels.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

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

} // namespace
