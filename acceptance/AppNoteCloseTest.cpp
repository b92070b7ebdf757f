// Closing a note window closes the note, in the running application: the close question, the
// working folder, the subject list coming back, the window titles, and what the next launch of
// the program brings back.
#include "AppTestSupport.h"
#include "AudioBarsController.h"
#include "AudioControls.h"
#include "ClassProj.h"
#include "ClassTableView.h"
#include "MyDocument.h"
#include "NoteAudio.h"
#include "NoteKindFlags.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "NoteSubjectSaving.h"
#include "PropertyList.h"
#include "SaveToClassWindow.h"
#include "SessionState.h"
#include "SpellCheckedTextView.h"
#include "UserDefaults.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <QFileInfo>

using namespace AppTest;

namespace {

class AppNoteCloseTest : public AppFixture
{
protected:
    // Types into the note's text as the user does.
    static void type(KVQNote *note, const QString &text)
    {
        KVQNoteWindow *window = windowOf(note);
        ASSERT_TRUE(window);
        SpellCheckedTextView *edit = window->page()->text();
        edit->setFocus();
        QTest::keyClicks(edit, text);
        ASSERT_TRUE(note->plainText().contains(text));
    }

    // Closes the note's window as its close box does, answering the question (if one comes) with
    // `answer`. Answers whether a question came.
    static bool closeWindowAnswering(KVQNote *note, const QString &answer, const QString &savePath = {})
    {
        auto asked = std::make_shared<bool>(false);
        QPointer<QTimer> poll = whenModal(
            [asked, answer, savePath](QWidget *question) {
                *asked = true;
                if (!savePath.isEmpty())
                    whenModal([savePath](QWidget *panel) { chooseFiles(panel, {savePath}); }, "QFileDialog");
                pressButton(question, answer);
            },
            "QMessageBox");
        windowOf(note)->close();
        // Either the question came or the note closed without one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return *asked || !isOpen(note); }, 60000));
        delete poll.data(); // no question came
        return *asked;
    }

    static bool isOpen(KVQNote *note) { return openNotes().contains(note); }

    // The text of the note whose working folder this is.
    static QString textInFolder(const QString &folder)
    {
        for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files))
            if (const auto dict = PropertyList::readDictionary(file.filePath()))
                return dict->value(QStringLiteral("fulltext")).toString();
        return {};
    }
};

} // namespace

TEST_F(AppNoteCloseTest, EditedUntitledNoteAsksAndCancelKeepsItAndDontSaveClosesIt)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    QPointer<KVQNoteWindow> window = windowOf(note);
    const QString folder = note->autoSavePath();
    type(note, QStringLiteral("Lecture one"));
    ASSERT_TRUE(note->isDocumentEdited());
    // The user put the subject list away; it comes back when the last note goes.
    subjectList().window()->close();

    EXPECT_TRUE(closeWindowAnswering(note, QStringLiteral("Cancel")));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(isOpen(note));
    EXPECT_FALSE(subjectList().window()->isVisible());

    QPointer<KVQNote> closing = note;
    EXPECT_TRUE(closeWindowAnswering(note, QStringLiteral("Don't Save")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull() && closing.isNull(); }, 60000));
    EXPECT_TRUE(controller()->documents().isEmpty());
    // Never saved and the user chose not to: nothing of it is kept for the next launch.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(subjectList().window()->isVisible());
    EXPECT_FALSE(AppTerminating) << "closing a note is no quit";
}

TEST_F(AppNoteCloseTest, TitlesAreUntitledNumbersThenTheFileNameAndMarkUnsavedChanges)
{
    KVQNote *first = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(first);
    KVQNote *second = newNoteFromPicker(windowOf(first));
    ASSERT_TRUE(second);
    EXPECT_EQ(windowOf(first)->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Untitled"));
    EXPECT_EQ(windowOf(second)->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Untitled 2"));

    // The first closes (nothing to ask); the next new note takes the free number.
    EXPECT_FALSE(closeWindowAnswering(first, QStringLiteral("Don't Save")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !isOpen(first); }, 60000));
    KVQNote *third = newNoteFromPicker(windowOf(second));
    ASSERT_TRUE(third);
    EXPECT_EQ(windowOf(third)->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Untitled"));

    const QString path = QDir(privateRoot()).filePath(QStringLiteral("home/Documents/Chemistry.tonequill"));
    type(second, QStringLiteral("Acids"));
    // The title bar marks the unsaved change the desktop's way.
    EXPECT_TRUE(windowOf(second)->isWindowModified());
    EXPECT_EQ(windowOf(second)->windowHandle()->title(), QStringLiteral("Untitled 2*"));
    windowOf(second)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(windowOf(second)));
    whenModal([&](QWidget *panel) { chooseFiles(panel, {path}); }, "QFileDialog");
    ASSERT_TRUE(clickMenuItem(windowOf(second), QStringLiteral("saveDocument:")));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(windowOf(second)->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Chemistry"));
    EXPECT_FALSE(windowOf(second)->isWindowModified());
    EXPECT_EQ(windowOf(second)->windowHandle()->title(), QStringLiteral("Chemistry"));
}

TEST_F(AppNoteCloseTest, SavedNoteClosesForGoodAndTheUnsavedOnesComeBackAtTheNextLaunch)
{
    const QString documents = QDir(privateRoot()).filePath(QStringLiteral("home/Documents"));
    const QString path = documents + QStringLiteral("/Biology.tonequill");

    // An edited untitled note saved through the close question.
    KVQNote *saved = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(saved);
    const QString savedFolder = saved->autoSavePath();
    type(saved, QStringLiteral("Cells and membranes"));
    EXPECT_TRUE(closeWindowAnswering(saved, QStringLiteral("Save"), path));
    ASSERT_TRUE(QTest::qWaitFor([] { return openNotes().isEmpty(); }, 60000));
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_FALSE(QFileInfo::exists(savedFolder)) << "a saved note takes its working folder with it";

    // Opening it again opens it again, in a window of its own.
    ASSERT_TRUE(delegate()->applicationOpenFile(path));
    ASSERT_EQ(openNotes().size(), 1);
    KVQNote *again = openNotes().first();
    ASSERT_TRUE(windowOf(again));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(windowOf(again)));
    EXPECT_TRUE(again->plainText().contains(QStringLiteral("Cells and membranes")));
    EXPECT_EQ(windowOf(again)->windowTitle().remove(QStringLiteral("[*]")), QStringLiteral("Biology"));
    const QString againFolder = again->autoSavePath();
    EXPECT_FALSE(closeWindowAnswering(again, QStringLiteral("Save")));
    ASSERT_TRUE(QTest::qWaitFor([] { return openNotes().isEmpty(); }, 60000));
    EXPECT_FALSE(QFileInfo::exists(againFolder));

    // An untitled note closed without saving is gone for good.
    KVQNote *discarded = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(discarded);
    type(discarded, QStringLiteral("Scratch"));
    ASSERT_TRUE(discarded->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    EXPECT_TRUE(closeWindowAnswering(discarded, QStringLiteral("Don't Save")));
    ASSERT_TRUE(QTest::qWaitFor([] { return openNotes().isEmpty(); }, 60000));

    // Untitled notes still open when the user quits come back: one whose text was autosaved, and
    // one made from an audio file before anything wrote its property list.
    KVQNote *draft = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(draft);
    type(draft, QStringLiteral("Draft thoughts"));
    ASSERT_TRUE(draft->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    const QString tone = documents + QStringLiteral("/Seminar.wav");
    ASSERT_TRUE(writeTone(tone));
    whenModal([&](QWidget *panel) { chooseFiles(panel, {tone}); }, "QFileDialog");
    ASSERT_TRUE(clickMenuItem(subjectList().window(), QStringLiteral("importAudioFiles:")));
    ASSERT_EQ(openNotes().size(), 2);
    KVQNote *imported = openNotes().last();
    ASSERT_EQ(imported->audio().audioFullPaths().size(), 1);
    const QString importedName = QFileInfo(imported->audio().audioFullPaths().first()).fileName();
    ASSERT_TRUE(clickMenuItem(subjectList().window(), QStringLiteral("terminate:")));
    ASSERT_TRUE(QTest::qWaitFor([] { return openNotes().isEmpty(); }, 60000));

    // The next launch of the program (its own runtime folder, so it does not hand over to this
    // one) writes what it reopened into the session when it quits.
    const QString sessionPath = SessionState::defaultPath();
    QFile::remove(sessionPath);
    const QString otherRuntime = QDir(privateRoot()).filePath(QStringLiteral("next-launch-run"));
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    const Launch next =
        launchProgram(privateRoot(), 4000, {QStringLiteral("XDG_RUNTIME_DIR=") + otherRuntime});
    ASSERT_TRUE(next.finished) << next.errors.toStdString();
    EXPECT_EQ(next.exitCode, 0);
    QStringList files;
    QStringList texts;
    QStringList folderFiles;
    for (const QVariantMap &entry : SessionState(sessionPath).read()) {
        files << entry.value(QStringLiteral("fileURL")).toString();
        const QString folder = entry.value(QStringLiteral("autosavePath")).toString();
        texts << textInFolder(folder);
        folderFiles << QDir(folder).entryList(QDir::Files);
    }
    EXPECT_FALSE(files.contains(path)) << next.errors.toStdString();
    EXPECT_EQ(texts.filter(QStringLiteral("Draft thoughts")).size(), 1) << next.errors.toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("Scratch")).isEmpty()) << next.errors.toStdString();
    EXPECT_TRUE(folderFiles.contains(importedName)) << next.errors.toStdString();
}

TEST_F(AppNoteCloseTest, SubjectNoteSavedFromTheCloseQuestionLandsInItsSubjectAndCloses)
{
    // A note made through the first subject's pane.
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Basic Note"));
    ASSERT_TRUE(note);
    ASSERT_EQ(note->kind().assignedClass(), subject);
    QPointer<KVQNoteWindow> window = windowOf(note);
    type(note, QStringLiteral("Mitosis"));

    // Save in the question brings the subject sheet; the window waits for it.
    EXPECT_TRUE(closeWindowAnswering(note, QStringLiteral("Save")));
    NoteSubjectSaving *saving = NoteSubjectSaving::forNote(note);
    ASSERT_TRUE(QTest::qWaitFor(
        [saving] { return saving->sheetWindow() && saving->sheetWindow()->window()->isVisible(); }, 60000));
    EXPECT_TRUE(window && window->isVisible());
    SaveToClassWindow *sheet = saving->sheetWindow();
    sheet->fileName()->setText(QStringLiteral("Cell division"));
    QTest::mouseClick(sheet->save(), Qt::LeftButton);

    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 60000)) << "the note closes once saved";
    EXPECT_TRUE(openNotes().isEmpty());
    // The list, up all along, comes to the front with its own menus.
    QWidget *list = subjectList().window();
    EXPECT_TRUE(QTest::qWaitForWindowActive(list));
    EXPECT_FALSE(menuBarItem(menuBarOf(list), QStringLiteral("recordMenuItem:")));
    EXPECT_TRUE(QFileInfo(subject + QStringLiteral("/Cell division.tonequill")).isFile());
}

TEST_F(AppNoteCloseTest, QuitDuringATakeEndsItAndQuitsWithoutWaitingForAnyone)
{
    // The first take ever: its stop would explain the touch tool, but not at a quit.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("SelectionDialog"));
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    AudioBarsController *bars = windowOf(note)->bars();
    QTest::mouseClick(bars->audio()->findChild<QWidget *>(QStringLiteral("recordSimple")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([bars] { return bars->isRecording(); }, 60000));
    type(note, QStringLiteral("Said during the take"));
    ASSERT_TRUE(QTest::qWaitFor([bars] { return bars->recordTime() > 0.8f; }, 60000));
    const QString folder = note->autoSavePath();

    // Whatever window comes up and waits for an answer is written down and closed, so a quit held
    // up by one shows here instead of hanging.
    QStringList held;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&held] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            held << box->text();
            box->reject();
        }
    });
    poll.start();
    ASSERT_TRUE(clickMenuItem(windowOf(note), QStringLiteral("terminate:")));
    poll.stop();
    EXPECT_TRUE(held.isEmpty()) << held.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(openNotes().isEmpty());
    // The take and the text wait in the working folder for the next launch.
    EXPECT_EQ(textInFolder(folder).trimmed(), QStringLiteral("Said during the take"));
    const QFileInfoList takes = QDir(folder).entryInfoList({QStringLiteral("*.caf")}, QDir::Files);
    ASSERT_EQ(takes.size(), 1);
    EXPECT_GT(takes.first().size(), 1000);
}
