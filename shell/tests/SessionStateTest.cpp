/*
 * Exercises writing the list of open notes, reading it back and restoring notes from it after a
 * crash or a quit. An entry can name a note's file, the working folder that holds its unsaved
 * text, or both. The fixture's tests make such folders by autosaving a note and letting go of it
 * without closing it, then restore a new note from an entry. The last test runs a whole launch and
 * quit through the application delegate and checks that the saved file and the unsaved text both
 * survive.
 */
#include "SessionState.h"

#include "AppDelegate.h"
#include "CharacterStamps.h"
#include "DocumentController.h"
#include "KVQDocumentController.h"
#include "KVQNote.h"
#include "MyDocument.h"
#include "NoteStorage.h"
#include "PropertyList.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"
#include "UserFolders.h"
#include "NoteAudio.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Notes get pointers to bars, app and page, so these fakes must outlive them; TearDown closes the
// notes while the fakes still exist.
class SessionStateTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        for (MyDocument *note : notes) {
            // The path is read before close(), as the note may not be used afterwards. The folder
            // lies outside dir, so removing dir would not take it along.
            const QString folder = note->autoSavePath();
            note->close();
            QDir(folder).removeRecursively();
        }
        // Objects handed to deleteLater during the closing go now, before the fixture's members
        // are destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    MyDocument *newNote()
    {
        auto *note = new MyDocument;
        note->audio().setAudioBars(&bars);
        note->setAppServices(&app);
        note->setPage(&page);
        controller.addDocument(note);
        // Being on this list is what makes TearDown close the note and delete its working folder.
        notes << note;
        return note;
    }
    // An untitled note whose working folder holds the text, as a crashed run leaves it.
    QString leftFolder(const QString &text)
    {
        MyDocument *left = newNote();
        left->textDocument()->setPlainText(text);
        // The count matches the length of the text, here and in the tests below: 5 for "saved", 16
        // for "saved and edited".
        left->stamps().seed(text.size(), 0);
        left->setHasEdited(true);
        EXPECT_TRUE(left->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
        const QString folder = left->autoSavePath();
        // Once off the list, the note is not closed by TearDown and its folder is not deleted
        // there, so the folder stays behind for the test to restore from.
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

    // Five entries go in and one comes out. Dropped are a number where a path belongs, an empty
    // file path without a folder, a string in place of a dictionary, and a draft flag given as
    // text instead of a boolean.
    const QVariantList windows{QVariantMap{{"autosavePath", qint64(5)}}, QVariantMap{{"fileURL", ""}},
                               QString("not a dictionary"),
                               QVariantMap{{"fileURL", "/x.tonequill"}, {"documentIsDraft", "yes"}},
                               QVariantMap{{"fileURL", "/y.tonequill"}}};
    ASSERT_TRUE(PropertyList::writeFile(session.path(), QVariantMap{{"windows", windows}}));
    ASSERT_EQ(session.read().size(), 1);
    EXPECT_EQ(session.read()[0].value("fileURL").toString(), "/y.tonequill");

    // A list cut off in the middle yields no entries at all, not the part that could still be
    // read.
    ASSERT_TRUE(writeBytes(session.path(), "<plist><dict><key>windows"));
    EXPECT_TRUE(session.read().isEmpty());
}

TEST_F(SessionStateTest, UntitledNoteTakesTheNewerWorkingFolder)
{
    const QString left = leftFolder("written before the crash");
    MyDocument *note = newNote();
    // A new note already has a working folder, so restoring has to swap folders and not just fill
    // in a missing one.
    const QString own = note->autoSavePath();

    SessionState::restoreStateWithCoder(*note, {{"autosavePath", left}, {"documentIsDraft", true}});
    EXPECT_EQ(note->autoSavePath(), left);
    EXPECT_EQ(note->plainText(), "written before the crash");
    // The text exists only in the working folder, so the note must still count as having unsaved
    // changes.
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
    // This edit goes to the working folder only. The file keeps "saved", so the two texts tell
    // which source a restored note was read from.
    before->textDocument()->setPlainText("saved and edited");
    before->stamps().seed(16, 0);
    before->setHasEdited(true);
    ASSERT_TRUE(before->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    const QString newer = before->autoSavePath();
    notes.removeAll(before);
    controller.removeDocument(before);

    MyDocument *note = newNote();
    note->setFileURL(QUrl::fromLocalFile(file)); // as the controller opens it
    ASSERT_TRUE(note->readFromURLOfTypeError(QUrl::fromLocalFile(file), "com.quorvane.tonequill3", &error))
        << error.toStdString();
    // Opening gives the older text from the file, so "saved and edited" further down can only come
    // from the working folder.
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
    // The folder is inside TemporaryFiles, so its place is no reason to refuse it; the broken
    // property list is. The note must then keep what the first restore gave it.
    ASSERT_TRUE(writeBytes(damaged + "/note.xml", "<plist><dict><key>fulltext"));
    SessionState::restoreStateWithCoder(*note, {{"fileURL", file}, {"autosavePath", damaged}});
    EXPECT_EQ(note->autoSavePath(), newer);
    EXPECT_EQ(note->plainText(), "saved and edited");
    // No note ever took this folder over, so TearDown does not know of it and it is removed here.
    QDir(damaged).removeRecursively();
}

TEST_F(SessionStateTest, FoldersOutsideOursAreNeverAdoptedOrDeleted)
{
    // A working folder outside TemporaryFiles is not adopted.
    const QString left = leftFolder("elsewhere");
    const QString moved = dir.filePath("moved.tonequill");
    // The folder was written by a real autosave and only its place has changed, so a refusal must
    // come from where it lies and not from what it holds.
    ASSERT_TRUE(QDir().rename(left, moved));
    MyDocument *note = newNote();
    const QString own = note->autoSavePath();

    // The system's extra autosave is deleted only inside our folders.
    const QString outsideAutosave = dir.filePath("Autosave Information/n.tonequill");
    const QString ownAutosave = UserFolders::autosaveBackupsFolder() + "/n.tonequill";
    ASSERT_TRUE(writeBytes(outsideAutosave, "a"));
    ASSERT_TRUE(writeBytes(ownAutosave, "a"));

    // The first call offers a folder and an autosave that both lie outside, and neither may be
    // touched. The second offers the note's own folder and an autosave among the backups, and that
    // autosave is the one file that must go.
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
    // Four entries lead to two openings. The first opens its file although its working folder is
    // gone, and the second has no file, so its folder is opened. The third file does not exist,
    // and the last entry names a folder outside TemporaryFiles.
    const QList<QVariantMap> entries{
        {{"fileURL", noteFile}, {"autosavePath", UserFolders::temporaryFilesFolder() + "/Gone.tonequill"}},
        {{"fileURL", ""}, {"autosavePath", left}},
        {{"fileURL", dir.filePath("deleted.tonequill")}, {"autosavePath", ""}},
        {{"fileURL", ""}, {"autosavePath", dir.path()}},
    };
    QStringList opened;
    // A null answer stands for a note that could not be opened. It comes back for the first entry
    // already, so the second path shows that the restore goes on regardless.
    SessionState::restoreEntries(entries, [&](const QString &path) -> MyDocument * {
        opened << path;
        return nullptr;
    });
    EXPECT_EQ(opened, (QStringList{noteFile, left}));
}

TEST(SessionRestoreAtLaunchTest, RestoredNotesAreNoEditsAndLoseNothing)
{
    QTemporaryDir dir;
    const QString temporaryFiles = UserFolders::temporaryFilesFolder();
    // Working folders left by earlier tests could add documents, and the launch below must end up
    // with exactly two.
    QDir(temporaryFiles).removeRecursively();

    // A saved note, last changed days ago.
    const QString file = dir.filePath("Restored.tonequill");
    {
        KVQNote maker;
        QTextCursor(maker.textDocument()).insertText("saved text");
        maker.stamps().seed(10, 700000000.0);
        ASSERT_TRUE(maker.saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), maker.fileType(),
                                                               Document::SaveAs));
        maker.close();
    }
    // Three days back, 3 * 86400 seconds, is far enough that rewriting the file would show in its
    // time of change. Bytes and time are recorded after this step, as they are compared at the
    // end.
    ASSERT_TRUE(setModifiedSecondsAgo(file, 3 * 86400));
    const QByteArray bytes = readBytes(file);
    const QDateTime time = QFileInfo(file).lastModified();

    // An untitled note whose working folder holds its text, as the last run left it.
    QString draft;
    {
        KVQNote left;
        QTextCursor(left.textDocument()).insertText("draft");
        left.stamps().seed(5, 700000000.0);
        left.setHasEdited(true);
        ASSERT_TRUE(left.storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
        draft = left.autoSavePath();
        // While this global is set, close() keeps the working folder of an unsaved note, which the
        // check below relies on. It is reset at once so that the launch does not start as if it
        // were quitting.
        AppTerminating = true; // the last run quit with it open
        left.close();
        AppTerminating = false;
    }
    ASSERT_TRUE(QFileInfo(draft).isDir());

    const QString sessionPath = dir.filePath("session.xml");
    const QVariantList windows{
        QVariantMap{{"fileURL", file}, {"autosavePath", temporaryFiles + "/Autosave_1.tonequill"}},
        QVariantMap{{"fileURL", ""}, {"autosavePath", draft}},
    };
    ASSERT_TRUE(PropertyList::writeFile(sessionPath, QVariantMap{{"windows", windows}}));

    // The launch as the application runs it: real controller, real note windows.
    UserDefaults defaults(dir.filePath("defaults.ini"));
    AlertCollector alerts;
    {
        AppDelegate delegate(&defaults);
        delegate.setSession(std::make_unique<SessionState>(sessionPath));
        delegate.setSubjectListShower([] {});
        delegate.applicationWillFinishLaunching();
        delegate.openAutosaves();
        KVQDocumentController *controller = delegate.documentController();
        ASSERT_EQ(controller->documents().size(), 2);
        MyDocument *saved = nullptr;
        MyDocument *untitled = nullptr;
        // The order of the documents is not relied on: the one without a file is the draft. Two of
        // the same kind would leave one pointer null, which the assertion after the loop catches.
        for (Document *document : controller->documents()) {
            auto *note = qobject_cast<MyDocument *>(document);
            ASSERT_NE(note, nullptr);
            (note->fileURL().isEmpty() ? untitled : saved) = note;
        }
        ASSERT_TRUE(saved && untitled);
        EXPECT_NE(controller->windowForDocument(saved), nullptr);
        // Queued events run first, so that an edit or a save timer set off by them would show in
        // the checks that follow.
        QCoreApplication::processEvents();
        EXPECT_FALSE(saved->isDocumentEdited()) << "a restore is no edit";
        EXPECT_FALSE(saved->storage().isAutoSaveTimerPending()) << "and nothing is due to be saved";
        EXPECT_EQ(untitled->plainText(), "draft");

        // The quit must go through with the draft still unsaved, and without an alert, because the
        // text stays in the working folder.
        EXPECT_TRUE(delegate.terminate());
        EXPECT_TRUE(alerts.messages.isEmpty()) << alerts.messages.join("; ").toStdString();
        // The closed windows go before the notes they show.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Put back to false, so that notes closed by later tests in this process are not treated as
    // part of a quit.
    AppTerminating = false;

    EXPECT_EQ(readBytes(file), bytes) << "the note file keeps its bytes";
    EXPECT_EQ(QFileInfo(file).lastModified(), time) << "and its time of change";
    // The property list is found by its ending, not by a fixed name; exactly one must be there
    // before first() is used.
    const QStringList lists = QDir(draft).entryList({"*.xml"}, QDir::Files);
    ASSERT_EQ(lists.size(), 1) << "the untitled note is kept for the next launch";
    EXPECT_EQ(PropertyList::readDictionary(draft + '/' + lists.first())->value("fulltext").toString(),
              "draft");
    // The quit kept this folder for a next launch that does not come here, so the test deletes it.
    QDir(draft).removeRecursively();
}

} // namespace
