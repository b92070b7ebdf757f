#include "SessionState.h"

#include "DocumentController.h"
#include "MyDocument.h"
#include "PropertyList.h"
#include "ShellTestSupport.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QTextDocument>

namespace {

class SessionStateTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        for (MyDocument *note : notes) {
            const QString folder = note->autoSavePath();
            note->close();
            QDir(folder).removeRecursively();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    MyDocument *newNote()
    {
        auto *note = new MyDocument;
        note->setMediaBars(&bars);
        note->setAppServices(&app);
        note->setPageParts(&page);
        controller.addDocument(note);
        notes << note;
        return note;
    }
    // An untitled note whose working folder holds the text, as a crashed run leaves it.
    QString leftFolder(const QString &text)
    {
        MyDocument *left = newNote();
        left->textDocument()->setPlainText(text);
        left->stamps().seed(text.size(), 0);
        left->setHasEdited(true);
        EXPECT_TRUE(left->saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
        const QString folder = left->autoSavePath();
        notes.removeAll(left);
        controller.removeDocument(left);
        return folder;
    }

    QTemporaryDir dir;
    DocumentController controller;
    FakeBars bars;
    FakeApp app;
    FakePage page;
    QList<MyDocument *> notes;
};

TEST_F(SessionStateTest, WrittenStateReadsBackAndDamagedEntriesAreDropped)
{
    SessionState session(dir.filePath("SavedState.xml"));
    MyDocument *note = newNote();
    note->setDraft(true);
    ASSERT_TRUE(session.writeDocuments(controller.documents()));
    const QList<QVariantMap> entries = session.read();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].value("autosavePath").toString(), note->autoSavePath());
    EXPECT_EQ(entries[0].value("documentIsDraft").toBool(), true);
    EXPECT_TRUE(entries[0].value("fileURL").toString().isEmpty());

    const QVariantList windows{QVariantMap{{"autosavePath", qint64(5)}}, QVariantMap{{"fileURL", ""}},
                               QString("not a dictionary"),
                               QVariantMap{{"fileURL", "/x.tonequill"}, {"documentIsDraft", "yes"}},
                               QVariantMap{{"fileURL", "/y.tonequill"}}};
    ASSERT_TRUE(PropertyList::writeFile(session.path(), QVariantMap{{"windows", windows}}));
    ASSERT_EQ(session.read().size(), 1);
    EXPECT_EQ(session.read()[0].value("fileURL").toString(), "/y.tonequill");

    ASSERT_TRUE(writeBytes(session.path(), "<plist><dict><key>windows"));
    EXPECT_TRUE(session.read().isEmpty());
}

TEST_F(SessionStateTest, UntitledNoteTakesTheNewerWorkingFolder)
{
    const QString left = leftFolder("written before the crash");
    MyDocument *note = newNote();
    const QString own = note->autoSavePath();

    SessionState::restoreStateWithCoder(*note, {{"autosavePath", left}, {"documentIsDraft", true}});
    EXPECT_EQ(note->autoSavePath(), left);
    EXPECT_EQ(note->plainText(), "written before the crash");
    EXPECT_TRUE(note->isDocumentEdited());
    EXPECT_FALSE(QFileInfo::exists(own)) << "the folder made for the note is replaced, not kept";
}

TEST_F(SessionStateTest, TitledNoteSwitchesToItsNewerWorkingFolder)
{
    // A saved note that was edited and autosaved into its working folder when the run died.
    MyDocument *before = newNote();
    before->textDocument()->setPlainText("saved");
    before->stamps().seed(5, 0);
    const QString file = dir.filePath("Lecture.tonequill");
    QString error;
    ASSERT_TRUE(before->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), QString(),
                                                             Document::SaveAs, &error))
        << error.toStdString();
    before->textDocument()->setPlainText("saved and edited");
    before->stamps().seed(16, 0);
    before->setHasEdited(true);
    ASSERT_TRUE(before->saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    const QString newer = before->autoSavePath();
    notes.removeAll(before);
    controller.removeDocument(before);

    MyDocument *note = newNote();
    note->setFileURL(QUrl::fromLocalFile(file)); // as the controller opens it
    ASSERT_TRUE(note->readFromURLOfTypeError(QUrl::fromLocalFile(file), "com.quorvane.tonequill3", &error))
        << error.toStdString();
    ASSERT_EQ(note->plainText(), "saved");
    const QString unpacked = note->autoSavePath();

    SessionState::restoreStateWithCoder(*note, {{"fileURL", file}, {"autosavePath", newer}});
    EXPECT_EQ(note->autoSavePath(), newer);
    EXPECT_EQ(note->plainText(), "saved and edited");
    EXPECT_EQ(note->fileURL().toLocalFile(), file) << "the note stays the same file";
    EXPECT_TRUE(note->isDocumentEdited());
    EXPECT_FALSE(QFileInfo::exists(unpacked)) << "the folder just unpacked is thrown away";

    // A folder without a usable property list leaves the note as it is.
    const QString damaged = UserFolders::temporaryFilesFolder() + "/Damaged.tonequill";
    ASSERT_TRUE(writeBytes(damaged + "/note.xml", "<plist><dict><key>fulltext"));
    SessionState::restoreStateWithCoder(*note, {{"fileURL", file}, {"autosavePath", damaged}});
    EXPECT_EQ(note->autoSavePath(), newer);
    EXPECT_EQ(note->plainText(), "saved and edited");
    QDir(damaged).removeRecursively();
}

TEST_F(SessionStateTest, FoldersOutsideOursAreNeverAdoptedOrDeleted)
{
    // A working folder outside TemporaryFiles is not adopted.
    const QString left = leftFolder("elsewhere");
    const QString moved = dir.filePath("moved.tonequill");
    ASSERT_TRUE(QDir().rename(left, moved));
    MyDocument *note = newNote();
    const QString own = note->autoSavePath();

    // The system's extra autosave is deleted only inside our folders.
    const QString outsideAutosave = dir.filePath("Autosave Information/n.tonequill");
    const QString ownAutosave = UserFolders::autosaveBackupsFolder() + "/n.tonequill";
    ASSERT_TRUE(writeBytes(outsideAutosave, "a"));
    ASSERT_TRUE(writeBytes(ownAutosave, "a"));

    SessionState::restoreStateWithCoder(*note,
                                        {{"autosavePath", moved}, {"systemAutosave", outsideAutosave}});
    SessionState::restoreStateWithCoder(*note, {{"autosavePath", own}, {"systemAutosave", ownAutosave}});
    EXPECT_EQ(note->autoSavePath(), own);
    EXPECT_TRUE(QFileInfo::exists(moved + "/"));
    EXPECT_TRUE(QFileInfo::exists(outsideAutosave));
    EXPECT_FALSE(QFileInfo::exists(ownAutosave));
}

TEST_F(SessionStateTest, RestoreReopensFilesAndLeftFoldersOnly)
{
    const QString left = leftFolder("left");
    const QString noteFile = dir.filePath("kept.tonequill");
    ASSERT_TRUE(writeBytes(noteFile, "tar"));
    const QList<QVariantMap> entries{
        {{"fileURL", noteFile}, {"autosavePath", UserFolders::temporaryFilesFolder() + "/Gone.tonequill"}},
        {{"fileURL", ""}, {"autosavePath", left}},
        {{"fileURL", dir.filePath("deleted.tonequill")}, {"autosavePath", ""}},
        {{"fileURL", ""}, {"autosavePath", dir.path()}},
    };
    QStringList opened;
    SessionState::restoreEntries(entries, [&](const QString &path) -> MyDocument * {
        opened << path;
        return nullptr;
    });
    EXPECT_EQ(opened, (QStringList{noteFile, left}));
}

} // namespace
