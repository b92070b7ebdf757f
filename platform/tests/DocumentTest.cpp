/*
 * Exercises documents and their controller on real files in a temporary folder, with fakes at both
 * ends: a document whose contents are one byte array, and panels that give preset answers and
 * record what they were asked. The fixture hands the controller its settings, panels and one
 * document type before each test. Some tests open files through the controller, others build a
 * document directly and drive its edited state, saving or closing. Documents built directly still
 * reach the fixture's panels, which is how the close test can count the questions.
 */
#include "Document.h"
#include "DocumentController.h"
#include "UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

// A document whose contents are one text, written as the file's bytes.
class TextDocument : public Document
{
public:
    QByteArray text;
    int writes = 0;
    bool failWrites = false;

    bool readFromDataOfTypeError(const QByteArray &data, const QString &, QString *) override
    {
        text = data;
        return true;
    }
    QByteArray dataOfTypeError(const QString &, QString *errorText) override
    {
        // Counted before the failure check, so this is the number of attempts, not of successful
        // writes.
        ++writes;
        if (failWrites) {
            // A caller may pass no error string, so the reason is stored only when there is
            // somewhere to put it.
            if (errorText)
                *errorText = QStringLiteral("disk full");
            return {};
        }
        return text;
    }
};

class FakePanels : public DocumentPanels
{
public:
    // Cancel unless a test sets something else, so a question nobody expected keeps the document
    // open instead of closing it.
    CloseAnswer answer = CloseAnswer::Cancel;
    // Empty until a test sets it; the fake hands it back unchanged, whatever name or type is
    // proposed.
    QUrl location;
    QStringList alerts;
    int questions = 0;

    CloseAnswer askSaveChanges(Document &) override
    {
        ++questions;
        return answer;
    }
    QUrl askSaveLocation(Document &, const QString &, const QString &) override { return location; }
    void showAlert(const QString &message, const QString &) override { alerts << message; }
};

class DocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(dir.isValid());
        // The settings file lies in the test's own folder, so each test starts with no settings
        // from another.
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        controller.setUserDefaults(defaults.get());
        controller.setPanels(&panels);
        controller.registerDocumentType("com.example.text", {"txt", "text"}, [] { return new TextDocument; });
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    void write(const QString &name, const QByteArray &data)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A file that cannot be opened reads as empty, so this cannot tell a missing file from an
    // empty one; tests of absence ask QFile::exists instead.
    QByteArray read(const QString &name)
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order: first the controller, then the panels and settings
    // it was given by raw pointer, and last the folder with the files. Keep the controller below
    // the things it points to.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    FakePanels panels;
    DocumentController controller;
};

TEST_F(DocumentTest, TypesAreFoundByExtensionIgnoringCase)
{
    EXPECT_EQ(controller.typeForContentsOfURLError(QUrl::fromLocalFile("/x/a.TXT")), "com.example.text");
    QString error;
    EXPECT_TRUE(controller.typeForContentsOfURLError(QUrl::fromLocalFile("/x/a.pdf"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DocumentTest, OpeningTheSameFileTwiceGivesTheOpenDocument)
{
    write("a.txt", "hello");
    // The folder has to exist for the second spelling to work: the system looks up sub before it
    // steps back out of it with "..".
    QDir(dir.path()).mkdir("sub");
    auto *first =
        controller.openDocumentWithContentsOfURLDisplayError(QUrl::fromLocalFile(path("a.txt")), true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<TextDocument *>(first)->text, "hello");
    // Another spelling of the same path is the same file.
    auto *second =
        controller.openDocumentWithContentsOfURLDisplayError(QUrl::fromLocalFile(path("sub/../a.txt")), true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(controller.documents().size(), 1);
    EXPECT_EQ(controller.recentDocumentURLs().value(0), QUrl::fromLocalFile(path("a.txt")));
}

TEST_F(DocumentTest, SaveOperationsSetFileURLAndEditedStateAsTheirKindSays)
{
    write("a.txt", "one");
    auto *doc = static_cast<TextDocument *>(
        controller.openDocumentWithContentsOfURLDisplayError(QUrl::fromLocalFile(path("a.txt")), true));
    ASSERT_NE(doc, nullptr);
    // Assigning the field tells the document nothing, so the change has to be counted by hand on
    // the next line.
    doc->text = "two";
    doc->updateChangeCount(Document::ChangeDone);
    EXPECT_TRUE(doc->isDocumentEdited());

    // Save to: a copy; the document keeps its file and stays edited.
    ASSERT_TRUE(doc->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(path("copy.txt")), {},
                                                          Document::SaveTo));
    EXPECT_EQ(read("copy.txt"), "two");
    EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(path("a.txt")));
    EXPECT_TRUE(doc->isDocumentEdited());

    // Save as: the new file becomes the document's, the edits are saved, and it is recent.
    ASSERT_TRUE(
        doc->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(path("b.txt")), {}, Document::SaveAs));
    EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(path("b.txt")));
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(controller.recentDocumentURLs().value(0), QUrl::fromLocalFile(path("b.txt")));
    // The old file still has its first text, since neither Save To nor Save As wrote to it.
    EXPECT_EQ(read("a.txt"), "one");

    // A failed write reports the reason and keeps the document edited.
    doc->updateChangeCount(Document::ChangeDone);
    doc->failWrites = true;
    QString error;
    EXPECT_FALSE(doc->saveToURLOfTypeForSaveOperationError(doc->fileURL(), {}, Document::Save, &error));
    EXPECT_EQ(error, "disk full");
    EXPECT_TRUE(doc->isDocumentEdited());
    // The document's text is still "two" as well, so this shows that the failed save did not empty
    // or remove the file, not which text it holds.
    EXPECT_EQ(read("b.txt"), "two");
}

TEST_F(DocumentTest, UndoStackAwayFromCleanMarksEdited)
{
    TextDocument doc;
    EXPECT_FALSE(doc.isDocumentEdited());
    // The stack takes ownership of the command and deletes it.
    doc.undoManager()->push(new QUndoCommand("x"));
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_TRUE(doc.hasUnautosavedChanges());
    doc.undoManager()->undo();
    EXPECT_FALSE(doc.isDocumentEdited());
}

TEST_F(DocumentTest, StepsThatChangeNothingLeaveTheDocumentUnedited)
{
    TextDocument doc;
    QUndoStack *stack = doc.undoManager();
    // With false the step goes on the undo stack but leaves the contents alone. The stack moves
    // away from its clean index while the document must stay unedited, so the two states part
    // here.
    stack->push(new DocumentUndoCommand(false));
    EXPECT_FALSE(doc.isDocumentEdited()) << "a mark that changes nothing is no edit";
    EXPECT_FALSE(doc.hasUnautosavedChanges());
    stack->undo();
    EXPECT_FALSE(doc.isDocumentEdited());
    EXPECT_FALSE(doc.hasUnautosavedChanges()) << "undoing the mark changes nothing either";
    // Puts the mark back first, because a push deletes the steps that are undone at that moment
    // and the mark would be lost.
    stack->redo();

    // A real change on top of the mark edits the document; undoing it back to the mark does not.
    stack->push(new DocumentUndoCommand(true));
    EXPECT_TRUE(doc.isDocumentEdited());
    EXPECT_TRUE(doc.hasUnautosavedChanges());
    stack->undo();
    EXPECT_FALSE(doc.isDocumentEdited());
    stack->undo();
    EXPECT_FALSE(doc.isDocumentEdited());

    // Saved after the change: undoing the change edits, undoing the mark below it adds nothing.
    stack->redo();
    stack->redo();
    // Both steps are done again, so the saved state lies above the change: mark, change, saved.
    // One undo already leaves it, and the second only moves further down.
    doc.updateChangeCount(Document::ChangeCleared);
    stack->undo();
    EXPECT_TRUE(doc.isDocumentEdited());
    stack->undo();
    EXPECT_TRUE(doc.isDocumentEdited());
    // A new step where the saved state was: that state is gone for good.
    stack->push(new DocumentUndoCommand(false));
    // The push deleted both undone steps, so no redo leads back to the saved contents. The new
    // step changes nothing itself, yet the document has to stay edited.
    EXPECT_TRUE(doc.isDocumentEdited());
}

TEST_F(DocumentTest, MoveKeepsContentsAndRefusesToReplace)
{
    write("a.txt", "moved");
    write("taken.txt", "keep me");
    auto *doc =
        controller.openDocumentWithContentsOfURLDisplayError(QUrl::fromLocalFile(path("a.txt")), true);
    ASSERT_NE(doc, nullptr);
    // The refusal must also leave the document on a.txt, since the next move starts from there.
    EXPECT_FALSE(doc->moveToURL(QUrl::fromLocalFile(path("taken.txt"))));
    EXPECT_EQ(read("taken.txt"), "keep me");
    ASSERT_TRUE(doc->moveToURL(QUrl::fromLocalFile(path("b.txt"))));
    EXPECT_FALSE(QFile::exists(path("a.txt")));
    EXPECT_EQ(read("b.txt"), "moved");
    EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(path("b.txt")));
}

TEST_F(DocumentTest, CloseQuestionFollowsAnswerAndSaveOutcome)
{
    struct Case
    {
        const char *name;
        bool hasFile;
        bool failWrites;
        DocumentPanels::CloseAnswer answer;
        bool mayClose;
        int questions;
    };
    // The rows with a file are never asked, and their answers would give the opposite result if
    // they were used: Cancel would stop the first close and DontSave would allow the second. So
    // they show that the outcome comes from the autosave alone.
    const Case cases[] = {
        {"file autosaves in place", true, false, DocumentPanels::CloseAnswer::Cancel, true, 0},
        {"failed autosave stops close", true, true, DocumentPanels::CloseAnswer::DontSave, false, 0},
        {"untitled, don't save", false, false, DocumentPanels::CloseAnswer::DontSave, true, 1},
        {"untitled, cancel", false, false, DocumentPanels::CloseAnswer::Cancel, false, 1},
        {"untitled, save where asked", false, false, DocumentPanels::CloseAnswer::Save, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, because the first row leaves "new" in the file and the second
        // expects "old" after its failed write.
        write("c.txt", "old");
        panels.questions = 0;
        panels.alerts.clear();
        panels.answer = c.answer;
        panels.location = QUrl::fromLocalFile(path("asked.txt"));
        TextDocument doc;
        doc.failWrites = c.failWrites;
        doc.text = "new";
        if (c.hasFile)
            doc.setFileURL(QUrl::fromLocalFile(path("c.txt")));
        doc.updateChangeCount(Document::ChangeDone);
        // Starts as the wrong answer, so a callback that does not run before the next check fails
        // the row.
        bool result = !c.mayClose;
        doc.canCloseDocumentWithDelegateShouldCloseSelectorContextInfo([&](bool ok) { result = ok; });
        EXPECT_EQ(result, c.mayClose);
        EXPECT_EQ(panels.questions, c.questions);
        EXPECT_EQ(panels.alerts.isEmpty(), !c.failWrites);
        if (c.hasFile) {
            EXPECT_EQ(read("c.txt"), c.failWrites ? "old" : "new");
        }
    }
}

TEST_F(DocumentTest, ActivityHoldsAutosaveUntilItEnds)
{
    write("a.txt", "x");
    TextDocument doc;
    doc.setFileURL(QUrl::fromLocalFile(path("a.txt")));
    doc.updateChangeCount(Document::ChangeDone);
    std::function<void()> done;
    // The handler is kept instead of called, so the activity goes on after the block has returned,
    // until done() is called below.
    doc.performActivityWithSynchronousWaitingUsingBlock([&](std::function<void()> d) { done = d; });
    bool finished = false;
    // The completion handler is held back together with the write. Both happen inside done(), with
    // no event loop in between.
    doc.autosaveWithImplicitCancellabilityCompletionHandler(true, [&](const QString &) { finished = true; });
    EXPECT_FALSE(finished);
    EXPECT_EQ(doc.writes, 0);
    done();
    EXPECT_TRUE(finished);
    EXPECT_EQ(doc.writes, 1);
    done(); // a second call of the handler is harmless
    EXPECT_FALSE(doc.isActivityRunning());
}

TEST_F(DocumentTest, RecentDocumentsAreBoundedAndNewestFirst)
{
    // Twelve has to be at least the maximum count. With a larger maximum the list could not fill
    // up, and the size check below would fail.
    for (int i = 0; i < 12; ++i)
        controller.noteNewRecentDocumentURL(QUrl::fromLocalFile(path(QString("n%1.txt").arg(i))));
    // After n0 to n11, n5 is the seventh newest. With a maximum of seven or more it is still
    // listed, and noting it again must move that entry to the front and not add a second one.
    controller.noteNewRecentDocumentURL(QUrl::fromLocalFile(path("n5.txt")));
    const auto urls = controller.recentDocumentURLs();
    ASSERT_EQ(urls.size(), DocumentController::maximumRecentDocumentCount());
    EXPECT_EQ(urls.first(), QUrl::fromLocalFile(path("n5.txt")));
    EXPECT_EQ(urls.count(QUrl::fromLocalFile(path("n5.txt"))), 1);
}

} // namespace
