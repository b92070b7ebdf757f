/*
 * Checks how an autosave moves an untitled note into the subject folder it was made for. A note
 * with an assigned subject and pending edits is saved there under the first free draft name, and
 * from then on it has a file URL and no assignment. With no subject due, the autosave succeeds and
 * adds nothing to the subject; after a failed save the note keeps its assignment for the next try.
 * The tests steer this with a note subclass whose draft name and saves they set, and with the
 * subject folder hook.
 */
#include "KVQNote.h"

#include "NoteKindFlags.h"
#include "NoteStorage.h"
#include "NoteTestSupport.h"
#include "NoteUndoLists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <functional>
#include <memory>

namespace {

// A note whose draft name and full saves a test decides.
class ScriptedNote : public KVQNote
{
public:
    using KVQNote::KVQNote;
    // Null means the note's own default name; any other value, even an empty one, is used as
    // given.
    QString draftName;
    bool failFullSaves = false;

    QString defaultDraftName() const override
    {
        return draftName.isNull() ? KVQNote::defaultDraftName() : draftName;
    }
    bool executeSave(int saveOperation) override
    {
        // Negative operations still reach the real save, so the flag makes just the full saves
        // fail.
        if (failFullSaves && saveOperation >= 0)
            return false;
        return KVQNote::executeSave(saveOperation);
    }
};

class KVQNoteSubjectAutosaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(subject()));
    }

    QString subject() const { return dir.filePath("Biology.syllabind"); }

    // A note made for `assignedClass` with one edit not yet autosaved.
    std::unique_ptr<ScriptedNote> editedNote(const QString &assignedClass)
    {
        KVQNoteRequest request;
        request.assignedClass = assignedClass;
        auto note = std::make_unique<ScriptedNote>(request);
        QTextCursor(note->textDocument()).insertText("cell walls");
        note->undoLists()->addBlankUndo();
        // An autosave with nothing pending creates no draft, as the "no changes" case below shows,
        // so the helper makes sure that its edit counts.
        EXPECT_TRUE(note->hasUnautosavedChanges());
        return note;
    }

    // Runs the framework's autosave; answers what the handler got.
    static QString autosave(KVQNote &note)
    {
        // Starts with a text of its own, because success is an empty string: a handler that has
        // not run by the return must not look like one.
        QString answer = QStringLiteral("handler not called");
        note.autosaveWithImplicitCancellabilityCompletionHandler(true, [&](const QString &e) { answer = e; });
        return answer;
    }

    QStringList subjectEntries() const
    {
        // Hidden and System bring in dot files and links whose target is missing, so such
        // leftovers are counted too. Sorting by name gives the list a fixed order to compare with.
        return QDir(subject()).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    }

    void writeFile(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QTemporaryDir dir;
};

TEST_F(KVQNoteSubjectAutosaveTest, DraftLandsInTheSubjectUnderItsName)
{
    auto note = editedNote(subject());
    note->setDraft(true);
    QStringList told;
    // The hook holds two functions. The first maps an assigned class to its folder and is left
    // empty here, so the assigned path is used; the second is told the path of the new file.
    note->setSubjectFolderHook({{}, [&](const QString &path) { told << path; }});

    EXPECT_EQ(autosave(*note), QString());

    // The note's URL holds the resolved folder, which differs from the plain path when the
    // temporary folder is reached through a link.
    const QString expected = QFileInfo(subject()).canonicalFilePath() + "/Untitled.tonequill";
    EXPECT_EQ(subjectEntries(), QStringList{"Untitled.tonequill"});
    EXPECT_EQ(note->fileURL(), QUrl::fromLocalFile(expected));
    EXPECT_FALSE(note->isDraft());
    EXPECT_TRUE(note->kind().assignedClass().isEmpty());
    EXPECT_EQ(told, QStringList{expected});

    // Once it has its file the note autosaves there; no second draft appears.
    QTextCursor(note->textDocument()).insertText("more ");
    // Makes the added text count as pending, so that the second autosave has something to write.
    note->undoLists()->addBlankUndo();
    EXPECT_EQ(autosave(*note), QString());
    EXPECT_EQ(subjectEntries(), QStringList{"Untitled.tonequill"});

    // Reading the file into a fresh note shows that the text reached the disk and not just a file
    // name.
    KVQNote reopened;
    QString error;
    ASSERT_TRUE(reopened.readFromURLOfTypeError(QUrl::fromLocalFile(expected), {}, &error))
        << error.toStdString();
    EXPECT_TRUE(reopened.plainText().contains("cell walls"));
}

TEST_F(KVQNoteSubjectAutosaveTest, TakenNamesAreSkippedNeverReplaced)
{
    // The lowest free number wins: with Untitled and Untitled 3 in use the draft becomes Untitled
    // 2. Notes of other kinds take up a name whatever their extension, so three of them push the
    // draft to Untitled 4, while a PDF or CAF file of the same name does not count.
    struct Case
    {
        const char *name;
        QStringList files;    // present before, each holding "keep"
        QStringList danglers; // links to a missing file outside the subject
        const char *expected;
    } cases[] = {
        {"free", {}, {}, "Untitled.tonequill"},
        {"two taken", {"Untitled.tonequill", "Untitled 2.tonequill"}, {}, "Untitled 3.tonequill"},
        {"gap is used", {"Untitled.tonequill", "Untitled 3.tonequill"}, {}, "Untitled 2.tonequill"},
        {"dangling link is taken", {"Untitled.tonequill"}, {"Untitled 2.tonequill"}, "Untitled 3.tonequill"},
        {"notes of other kinds take their names",
         {"Untitled.omfld", "Untitled 2.folianne", "Untitled 3.wharlow"},
         {},
         "Untitled 4.tonequill"},
        {"other files do not", {"Untitled.pdf", "Untitled.caf"}, {}, "Untitled.tonequill"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty subject, or files from the case before would shift the
        // numbers.
        QDir(subject()).removeRecursively();
        QFile::remove(dir.filePath("outside.tonequill"));
        ASSERT_TRUE(QDir().mkpath(subject()));
        for (const QString &f : c.files)
            writeFile(subject() + '/' + f, "keep");
        // The target does not exist, so an existence check that follows links would call this name
        // free, and writing to it would create the file outside the subject.
        for (const QString &f : c.danglers)
            ASSERT_TRUE(QFile::link(dir.filePath("outside.tonequill"), subject() + '/' + f));

        auto note = editedNote(subject());
        EXPECT_EQ(autosave(*note), QString());
        EXPECT_EQ(QFileInfo(note->fileURL().toLocalFile()).fileName(), c.expected);
        for (const QString &f : c.files) {
            QFile kept(subject() + '/' + f);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), "keep") << f.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("outside.tonequill")))
            << "nothing written through a link";
    }
}

TEST_F(KVQNoteSubjectAutosaveTest, DraftNamesAreCleaned)
{
    // From a path just the last part is kept, then its extension goes: a..b..c.x loses .x and its
    // double dots shrink to single ones, giving a.b.c. Leading dots, backslashes and control
    // characters are dropped, and a name with nothing left becomes Untitled. The literal with
    // control characters is split because a hex escape would otherwise take the b or d after it as
    // another digit.
    struct Case
    {
        QString given;
        QString expected;
    } cases[] = {
        {"Untitled", "Untitled"},
        {"My.Note.tonequill", "My.Note"},
        {"../../etc/passwd", "passwd"},
        {"..", "Untitled"},
        {".hidden", "hidden"},
        {"a..b..c.x", "a.b.c"},
        {QString("a\x01"
                 "b\nc\x7f"
                 "d"),
         "abcd"},
        {"back\\slash", "backslash"},
        {"  ", "Untitled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(KVQNote::cleanDraftName(c.given), c.expected);
    }
    // A long name is cut at a whole character, leaving room for " <n>.<kind>".
    const QString longName = KVQNote::cleanDraftName(QString(200, QChar(0x00e9)));
    // The 200 characters take 2 bytes each, 400 in all; a limit of 180 bytes leaves 90 whole
    // characters.
    EXPECT_LE(longName.toUtf8().size(), 180);
    EXPECT_EQ(longName, QString(90, QChar(0x00e9)));
}

TEST_F(KVQNoteSubjectAutosaveTest, HostileDraftNameStaysInsideTheSubject)
{
    for (const QString &hostile :
         {QStringLiteral("../../escaped"), QStringLiteral(".."), QStringLiteral("/tmp/x\n")}) {
        SCOPED_TRACE(hostile.toStdString());
        QDir(subject()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(subject()));
        auto note = editedNote(subject());
        note->draftName = hostile;
        EXPECT_EQ(autosave(*note), QString());
        const QFileInfo saved(note->fileURL().toLocalFile());
        // The file's folder must be the subject itself, so neither the parent steps nor the
        // absolute path in the name had any effect.
        EXPECT_EQ(saved.absolutePath(), QFileInfo(subject()).canonicalFilePath());
        EXPECT_EQ(subjectEntries().size(), 1);
        EXPECT_FALSE(saved.fileName().startsWith('.'));
    }
    // Only the subject folder and nothing else beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Biology.syllabind"});
}

TEST_F(KVQNoteSubjectAutosaveTest, WithoutADueSubjectOnlyTheWorkingFolderIsWritten)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Notes")));
    // An empty function leaves the hook unset. The last case has an existing subject and a pending
    // edit, so the hook's empty answer is what holds the draft back. In each case the autosave
    // still has to succeed, with an empty error.
    struct Case
    {
        const char *name;
        QString assignedClass;
        bool edited;
        std::function<QString(const QString &)> folderForClass;
    } cases[] = {
        {"no subject", QString(), true, {}},
        {"subject folder gone", dir.filePath("Gone.syllabind"), true, {}},
        {"not a subject folder", dir.filePath("Notes"), true, {}},
        {"no changes", subject(), false, {}},
        {"the shell no longer lists it", subject(), true, [](const QString &) { return QString(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVQNoteRequest request;
        request.assignedClass = c.assignedClass;
        KVQNote note(request);
        if (c.edited) {
            QTextCursor(note.textDocument()).insertText("x");
            note.undoLists()->addBlankUndo();
        }
        note.setSubjectFolderHook({c.folderForClass, {}});
        EXPECT_EQ(autosave(note), QString());
        EXPECT_TRUE(note.fileURL().isEmpty());
        EXPECT_TRUE(subjectEntries().isEmpty());
        EXPECT_TRUE(QDir(dir.filePath("Notes")).isEmpty());
    }
}

TEST_F(KVQNoteSubjectAutosaveTest, FailedDraftSaveIsReportedAndNothingIsLeftBehind)
{
    // The subject's note file cannot be written: the reserved name goes again and the note stays
    // an untitled note of its subject, so the next autosave tries again.
    auto note = editedNote(subject());
    note->failFullSaves = true;
    EXPECT_FALSE(autosave(*note).isEmpty());
    EXPECT_TRUE(subjectEntries().isEmpty());
    EXPECT_TRUE(note->fileURL().isEmpty());
    EXPECT_TRUE(note->storage().TARSaveFileURL().isEmpty())
        << "a later Save must not reuse the abandoned name";
    // Kept after a failure, while a successful save clears it; the retry below depends on it.
    EXPECT_EQ(note->kind().assignedClass(), subject());

    note->failFullSaves = false;
    EXPECT_EQ(autosave(*note), QString());
    // The plain name and not Untitled 2, which shows that the failed try gave its reserved name
    // back.
    EXPECT_EQ(subjectEntries(), QStringList{"Untitled.tonequill"});

    // A folder where no file can be made at all.
    auto unwritable = editedNote(subject());
    // The hook's answer takes the place of the assigned folder. On Linux no ordinary file can be
    // created in /proc, even by root, whereas a folder made read-only would not stop root.
    unwritable->setSubjectFolderHook({[](const QString &) { return QStringLiteral("/proc"); }, {}});
    EXPECT_FALSE(autosave(*unwritable).isEmpty());
    EXPECT_TRUE(unwritable->fileURL().isEmpty());
}

TEST_F(KVQNoteSubjectAutosaveTest, UnderASheetTheDraftWaitsForTheSheet)
{
    auto note = editedNote(subject());
    std::function<void()> endSheet;
    // Stores the callback that ends the activity instead of calling it, so the note behaves as if
    // a sheet were open until endSheet is called.
    note->performActivityWithSynchronousWaitingUsingBlock(
        [&](std::function<void()> done) { endSheet = done; });
    autosave(*note);
    EXPECT_TRUE(subjectEntries().isEmpty());
    EXPECT_TRUE(note->fileURL().isEmpty());

    // The draft that was held back has to be saved within this call, as the checks after it do not
    // run the event loop.
    endSheet();
    EXPECT_EQ(subjectEntries(), QStringList{"Untitled.tonequill"});
    EXPECT_FALSE(note->fileURL().isEmpty());
}

TEST_F(KVQNoteSubjectAutosaveTest, TimedAutosaveAlsoBringsTheDraftIntoTheSubject)
{
    // Declared before the notes that point to it, so it outlives them.
    FakeApp app;
    auto note = editedNote(subject());
    note->setAppServices(&app);
    note->storage().autoSave();
    EXPECT_TRUE(subjectEntries().isEmpty()) << "only once the working-folder save has finished";
    // Waiting runs the event loop, which the timed save needs to finish before the draft can
    // follow into the subject.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note->fileURL().isEmpty(); }, 60000));
    EXPECT_EQ(subjectEntries(), QStringList{"Untitled.tonequill"});
    EXPECT_TRUE(app.alerts.isEmpty());

    // A failure reaches the user instead of passing for a saved note.
    auto failing = editedNote(subject());
    failing->setAppServices(&app);
    failing->setSubjectFolderHook({[](const QString &) { return QStringLiteral("/proc"); }, {}});
    failing->storage().autoSave();
    // The list was checked to be empty above, so the alert waited for here tells of this note's
    // failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.alerts.isEmpty(); }, 60000));
    EXPECT_TRUE(failing->fileURL().isEmpty());
}

} // namespace
