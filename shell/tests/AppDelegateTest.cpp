/*
 * Drives an AppDelegate through a RecordingController, which notes each document it is asked to
 * make, and checks opening by name, reopening working folders, the first launch, quitting and the
 * conflict copies of a sync tool. The fixture builds settings, subject list, controller and
 * delegate in a temporary folder; the tests then compare controller->made, the collected alerts
 * and the files on disk with what is expected. State that belongs to the process, such as
 * AppTerminating, the current CloudBackend and the shared NewNoteRequest, has to be put back, or
 * one test would change the next. The last tests need no delegate object and call static functions
 * directly.
 */
#include "AppDelegate.h"

#include "ClassList.h"
#include "CloudBackend.h"
#include "KVQNote.h"
#include "NewNoteRequest.h"
#include "NoteAudio.h"
#include "NoteKindFlags.h"
#include "NoteShellServices.h"
#include "NoteUndoLists.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "SessionState.h"
#include "ShellTestSupport.h"
#include "SyncthingCloudBackend.h"
#include "UserDefaults.h"
#include "UserFolders.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>
#include <thread>

namespace {

// In seconds, so 20 * Day is an age of 1,728,000 seconds; qint64 is the type addSecs() takes.
constexpr qint64 Day = 86400;

// QFile::setFileTime works only on an open file. ReadWrite keeps the contents, where WriteOnly
// alone would truncate them; a missing file would be created empty.
bool setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// Each test gets a new fixture object, so the temporary folder, the settings and the list of made
// documents start afresh. The folder for working files is not inside that temporary folder's
// control and is emptied by SetUp() instead.
class AppDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        temporaryFiles = UserFolders::temporaryFilesFolder();
        ASSERT_FALSE(temporaryFiles.isEmpty());
        // Removes working folders left by an earlier test, which openAutosaves() would otherwise
        // find and count. The path is asked for again afterwards because the folder itself has
        // just gone.
        QDir(temporaryFiles).removeRecursively();
        temporaryFiles = UserFolders::temporaryFilesFolder();
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        // The folder has to be there before the subject list is built on it in the next step.
        QDir().mkpath(dir.filePath("Documents"));
        classList = std::make_unique<ClassList>(dir.filePath("Documents"), defaults.get());
        controller = std::make_unique<RecordingController>();
        delegate = std::make_unique<AppDelegate>(defaults.get());
        // The delegate is given bare pointers here; the fixture goes on owning the controller and
        // the subject list, so both must outlive the delegate.
        delegate->setDocumentController(controller.get());
        delegate->setClassList(classList.get());
        delegate->setSubjectListShower([this] { ++listShown; });
        // Tests that quit read this same file back through a SessionState of their own.
        delegate->setSession(std::make_unique<SessionState>(dir.filePath("session.xml")));
        // Only the first half of a launch runs for every test. applicationDidFinishLaunching() is
        // left to the test of the first launch, which checks what it creates.
        delegate->applicationWillFinishLaunching();
    }
    // The order matters: the delegate goes before the controller it points to, then deletions
    // still queued are carried out, since no event loop runs between tests. AppTerminating is
    // global and stays true after a quit, so it is reset for the next test.
    void TearDown() override
    {
        delegate.reset();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppTerminating = false;
    }

    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; a
    // failed write is reported and the test goes on.
    QString file(const QString &name, const QByteArray &data = "x")
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeBytes(path, data));
        return path;
    }
    // A working folder with one file, last changed `age` seconds ago.
    QString workingFolder(const QString &name, qint64 age)
    {
        const QString path = temporaryFiles + '/' + name;
        EXPECT_TRUE(writeBytes(path + "/note.xml", "<plist/>"));
        // The age is set last, because creating the file inside renews the folder's own
        // modification time.
        EXPECT_TRUE(setModifiedSecondsAgo(path, age));
        return path;
    }
    // Lists what the controller was asked to make, in order, with local files as plain paths and
    // web addresses as text, so a test can compare against a simple list.
    QStringList madePaths() const
    {
        QStringList paths;
        for (const auto &made : controller->made)
            paths << (made.url.isLocalFile() ? made.url.toLocalFile() : made.url.toString());
        return paths;
    }

    QTemporaryDir dir;
    QString temporaryFiles;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ClassList> classList;
    std::unique_ptr<RecordingController> controller;
    // Declared after the objects it points to, so the reverse order of destruction also ends it
    // before them.
    std::unique_ptr<AppDelegate> delegate;
    // Takes the alert texts in place of a message box, so a test can count them without anyone
    // having to answer.
    AlertCollector alerts;
    int listShown = 0;
};

TEST_F(AppDelegateTest, OpenedNamesReachTheirKindThroughTheController)
{
    EXPECT_TRUE(delegate->applicationOpenFile(file("take.reelquist")));
    // The ending is matched without regard to case.
    EXPECT_TRUE(delegate->applicationOpenFile(file("research.WHARLOW")));
    EXPECT_TRUE(delegate->applicationOpenFile(file("talk.mp3")));
    // ASSERT stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(controller->made.size(), 3);
    EXPECT_EQ(controller->made[0].type, "com.Quorvane.Reelquist");
    EXPECT_EQ(controller->made[1].type, "com.Quorvane.Linkery");
    EXPECT_EQ(controller->made[2].type, "com.Quorvane.Tonequill");
    EXPECT_EQ(controller->documents().size(), 3);
    EXPECT_TRUE(alerts.messages.isEmpty());
}

TEST_F(AppDelegateTest, BooksMoviesWebAddressesAndOtherFilesAreOpenedForImportUnderTheirTypes)
{
    // Books become book notes, movies and web addresses video notes; anything else is opened
    // under the default type, whose note decides what it becomes.
    EXPECT_TRUE(delegate->applicationOpenFile(file("novel.epub")));
    EXPECT_TRUE(delegate->applicationOpenFile(file("book.PDF")));
    EXPECT_TRUE(delegate->applicationOpenFile(file("lecture.MOV")));
    // The address rule comes before the ending: this name ends in .pdf, yet it is expected under
    // the video type and not as a book. The scheme in capitals counts as well.
    EXPECT_TRUE(delegate->applicationOpenFile("HTTPS://EXAMPLE.ORG/talk.pdf"));
    EXPECT_TRUE(delegate->applicationOpenFile(file("notes.txt")));
    EXPECT_TRUE(alerts.messages.isEmpty());
    ASSERT_EQ(controller->made.size(), 5);
    EXPECT_EQ(controller->made[0].type, "com.Quorvane.Folianne");
    EXPECT_EQ(controller->made[1].type, "com.Quorvane.Folianne");
    EXPECT_EQ(controller->made[2].type, "com.Quorvane.Reelquist");
    EXPECT_EQ(controller->made[3].type, "com.Quorvane.Reelquist");
    EXPECT_EQ(controller->made[4].type, "com.Quorvane.Tonequill");
}

TEST_F(AppDelegateTest, AlreadyOpenComparesCanonicalPathsNotSubstrings)
{
    const QString note = file("notes/n.tonequill");
    ASSERT_TRUE(delegate->applicationOpenFile(note));
    // A symbolic link has a path with nothing in common with the note's but the folder, so only
    // resolving it shows that both are one file.
    ASSERT_TRUE(QFile::link(note, dir.filePath("link.tonequill")));

    EXPECT_TRUE(delegate->applicationOpenFile(dir.filePath("notes/../notes/n.tonequill")));
    EXPECT_TRUE(delegate->applicationOpenFile(dir.filePath("link.tonequill")));
    EXPECT_EQ(controller->made.size(), 1) << "the same file is brought forward, not opened again";

    // An open note whose path merely contains the new name is another file.
    const QString nested = file("a" + dir.path() + "/other.tonequill");
    // With a temporary folder /tmp/x, nested is /tmp/x/a/tmp/x/other.tonequill and plain is
    // /tmp/x/other.tonequill. The first contains the second, so a substring test would take plain
    // for already open.
    const QString plain = file("other.tonequill");
    ASSERT_TRUE(delegate->applicationOpenFile(nested));
    ASSERT_TRUE(nested.contains(plain));
    EXPECT_TRUE(delegate->applicationOpenFile(plain));
    // One for the first note, one for nested and one for plain; the two other spellings of the
    // first note added none.
    EXPECT_EQ(controller->made.size(), 3);
}

TEST_F(AppDelegateTest, FailedOpenShowsOneAlertAndReportsFailure)
{
    const QString book = file("book.folianne");
    // The controller refuses this name under every type it is offered, so both types of a book are
    // used up. The user still sees one alert and not one for each attempt.
    controller->failing << "book.folianne";
    EXPECT_FALSE(delegate->applicationOpenFile(book));
    EXPECT_EQ(controller->made.size(), 2) << "the book type, then the audio type";
    EXPECT_EQ(alerts.messages.size(), 1);
    EXPECT_TRUE(controller->documents().isEmpty());

    alerts.messages.clear();
    // A file that does not exist and an address without a host both fail before the controller is
    // asked: made stays at 2, while each gives its own alert.
    EXPECT_FALSE(delegate->applicationOpenFile(dir.filePath("missing.tonequill")));
    EXPECT_FALSE(delegate->applicationOpenFile("https://"));
    EXPECT_EQ(alerts.messages.size(), 2);
    EXPECT_EQ(controller->made.size(), 2);
}

TEST_F(AppDelegateTest, SubjectArchiveUnpacksIntoAFreeSubjectAndNowhereElse)
{
    // One ordinary member, one that climbs out of the subject with .. and one with an absolute
    // path. The archive still opens and memo.memo is unpacked, but the climbing member must not
    // appear in the folder above.
    const QByteArray tar = tarMember("memo.memo", "memo") + tarMember("../escaped.txt", "x") +
                           tarMember("/tmp/absolute-escape.txt", "x") + tarEnd();
    const QString archive = file("incoming/Biology.syllabind", tar);
    // Takes the name Biology beforehand, so the archive has to unpack into "Biology 2" and cannot
    // mix with the existing subject.
    QDir().mkpath(dir.filePath("Documents/Biology.syllabind"));

    EXPECT_TRUE(delegate->applicationOpenFile(archive));
    const QString made = dir.filePath("Documents/Biology 2.syllabind");
    EXPECT_EQ(readBytes(made + "/memo.memo"), "memo");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Documents/escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(made + "/../escaped.txt"));
    EXPECT_TRUE(classList->indexOfClassPath(made) >= 0) << "the subject list was reloaded";
    // An archive becomes a folder in the subject list and never a document.
    EXPECT_TRUE(controller->made.isEmpty());

    // A damaged archive leaves no half-made subject behind.
    const QString damaged = file("incoming/Broken.syllabind", QByteArray(700, 'z'));
    // 700 bytes are more than one 512-byte tar block, so there is a whole header to read, but its
    // contents are not a valid one.
    EXPECT_FALSE(delegate->applicationOpenFile(damaged));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Documents/Broken.syllabind")));
    EXPECT_EQ(alerts.messages.size(), 1);
}

TEST_F(AppDelegateTest, WorkingFoldersAreReopenedLeftOrDeletedByAge)
{
    // The cut-off lies five days back. The folder of 1 day is newer and is reopened; the one of 10
    // days is older and is left alone; the one of 20 days is old enough to be deleted.
    const QDateTime cutOff = QDateTime::currentDateTimeUtc().addSecs(-5 * Day);
    defaults->setDoubleForKey(PropertyList::secondsSinceReferenceDate(cutOff), "firstAutoOpen");

    const QString fresh = workingFolder("Left_1.tonequill", 1 * Day);
    const QString middle = workingFolder("Left_2.tonequill", 10 * Day);
    const QString stale = workingFolder("Left_3.reelquist", 20 * Day);
    // As recent as the reopened folder, but its ending is no note kind, so it is neither opened
    // nor removed.
    const QString other = workingFolder("photos.other", 1 * Day);
    // Named like a note but with nothing in it, so there is nothing to reopen.
    const QString empty = temporaryFiles + "/Left_4.tonequill";
    QDir().mkpath(empty);
    // A link to a folder elsewhere is neither reopened nor followed when old.
    const QString outside = dir.filePath("outside.tonequill");
    ASSERT_TRUE(writeBytes(outside + "/keep.txt", "k"));
    // Older than the folder that gets deleted, so a clean-up that followed the link would remove
    // keep.txt.
    ASSERT_TRUE(setModifiedSecondsAgo(outside, 30 * Day));
    ASSERT_TRUE(QFile::link(outside, temporaryFiles + "/Left_5.tonequill"));
    // The working folder of a note already open is left to that note.
    auto *note = new KVQNote;
    controller->addDocument(note);
    ASSERT_TRUE(writeBytes(note->autoSavePath() + "/note.xml", "<plist/>"));
    // Taken after the open note was added, so mid(before) below holds only what the reopening
    // itself makes.
    const int before = controller->made.size();

    delegate->openAutosaves();

    EXPECT_EQ(listShown, 1);
    EXPECT_EQ(madePaths().mid(before), QStringList{fresh});
    EXPECT_TRUE(QFileInfo::exists(middle));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(empty));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(note->autoSavePath()));
    // The guard key is set while notes are being reopened and has to be gone once that ends, or
    // the next launch would skip its reopening.
    EXPECT_FALSE(defaults->contains("startingAutoOpen"));
    note->close();
    QDir(note->autoSavePath()).removeRecursively();
}

TEST_F(AppDelegateTest, GuardKeyOfADeadReopeningSkipsOneReopeningButShowsTheList)
{
    // The cut-off is a day old, so the folder below, changed a minute ago, is on the side that
    // gets reopened.
    defaults->setDoubleForKey(
        PropertyList::secondsSinceReferenceDate(QDateTime::currentDateTimeUtc().addSecs(-Day)),
        "firstAutoOpen");
    const QString fresh = workingFolder("Left_1.tonequill", 60);
    bool guardedWhileOpening = false;
    // Runs while the controller is making a document, which is the moment at which the key must
    // already be stored.
    controller->onMake = [&] { guardedWhileOpening = defaults->contains("startingAutoOpen"); };

    // Plays a launch that ended in the middle of reopening and left its key behind. A note that
    // brings the program down is thus not opened again at every start.
    defaults->setIntegerForKey(1, "startingAutoOpen");
    delegate->openAutosaves();
    EXPECT_EQ(listShown, 1) << "the subject list still comes up";
    EXPECT_TRUE(controller->made.isEmpty());
    EXPECT_FALSE(defaults->contains("startingAutoOpen"));

    // The first call removed the key, so the same folder is now reopened; the skip costs one round
    // and the work is still there.
    delegate->openAutosaves();
    EXPECT_EQ(madePaths(), QStringList{fresh});
    EXPECT_TRUE(guardedWhileOpening) << "the guard is written before anything is reopened";
    EXPECT_FALSE(defaults->contains("startingAutoOpen"));
}

TEST_F(AppDelegateTest, FirstLaunchMakesTheFirstSubjectOnce)
{
    // This subject goes to Documents in the home folder and not to the fixture's own, so a copy
    // from an earlier run is removed first; otherwise it could pass for the result.
    const QString subject = QDir::homePath() + "/Documents/My First Subject.syllabind";
    QDir(subject).removeRecursively();
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(QFileInfo(subject).isDir());
    EXPECT_EQ(defaults->integerForKey("FirstKVQOpen"), 1);
    EXPECT_TRUE(defaults->contains("firstAutoOpen"));
    // With the folder gone, a second launch that made it again would show. FirstKVQOpen is 1 by
    // now, and that prevents it.
    QDir(subject).removeRecursively();
    delegate->applicationDidFinishLaunching();
    EXPECT_FALSE(QFileInfo::exists(subject));
}

TEST_F(AppDelegateTest, CancelledQuitLeavesEverythingRunning)
{
    auto *first = new PlainDocument;
    auto *second = new PlainDocument;
    // The refusing document comes second on purpose: if documents were closed while they were
    // being asked, the first would already be gone by the time this one refuses.
    second->refuseClose = true;
    controller->addDocument(first);
    controller->addDocument(second);

    EXPECT_FALSE(delegate->terminate());
    EXPECT_FALSE(AppTerminating);
    EXPECT_EQ(controller->documents().size(), 2) << "nothing is closed when one document refuses";

    // A cancelled quit leaves the delegate usable, and the same call succeeds once nobody refuses.
    second->refuseClose = false;
    EXPECT_TRUE(delegate->terminate());
    EXPECT_TRUE(AppTerminating);
    EXPECT_TRUE(controller->documents().isEmpty());
}

TEST_F(AppDelegateTest, QuitStopsTheTakeAndKeepsTheUntitledNotesFolder)
{
    TakeInput input;
    FakeBars bars;
    auto *note = new KVQNote;
    note->audio().setAudioBars(&bars);
    bars.startTake(note);
    // Marks the note as touched, which is what sets it apart from the second note: its working
    // folder is kept at quit and the other one is emptied.
    note->setHasEdited(true);
    controller->addDocument(note);
    // Both paths are copied now, because quitting closes the notes.
    const QString working = note->autoSavePath();
    auto *untouched = new KVQNote;
    controller->addDocument(untouched);
    const QString untouchedFolder = untouched->autoSavePath();

    EXPECT_TRUE(delegate->terminate());
    EXPECT_TRUE(QDir(untouchedFolder).isEmpty()) << "a note nobody touched is not brought back";
    EXPECT_EQ(bars.takesStopped, 1);
    // Reads the file with a new object, so the check sees what reached the disk. Both notes are
    // listed, the one added first at index 0, even though the untouched one leaves nothing in its
    // folder.
    const QList<QVariantMap> session = SessionState(dir.filePath("session.xml")).read();
    ASSERT_EQ(session.size(), 2) << "the session is written before the notes close";
    EXPECT_EQ(session[0].value("autosavePath").toString(), working);
    EXPECT_FALSE(QDir(working).entryList({"*.xml"}, QDir::Files).isEmpty())
        << "the untitled note's working folder holds its property list for the next launch";
    // Carries out deletions still queued while bars, which the note was given by pointer, is
    // alive; TearDown() would do so only after the locals of this test are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir(working).removeRecursively();
    QDir(untouchedFolder).removeRecursively();
}

TEST_F(AppDelegateTest, AlertWhileATakeRunsWaitsBesideTheWindowsWithoutTheKeyboard)
{
    ShellAlerts::setHandler({}); // the real message box
    TakeInput input;
    FakeBars bars;
    auto *note = new KVQNote;
    note->audio().setAudioBars(&bars);
    bars.startTake(note);
    controller->addDocument(note);

    // Finds message boxes by looking through the top-level windows, as show() is called here
    // without keeping any handle to the box. Hidden ones are left out, so a closed box stops
    // counting at once.
    const auto boxes = [] {
        QList<QMessageBox *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                shown << box;
        }
        return shown;
    };
    bool held = false; // a modal box would hold the test here: it is closed and counted
    // A zero timer fires only when an event loop runs. A modal box would run its own loop inside
    // show(), and the timer would close it there; if show() returns without one, held stays false.
    QTimer::singleShot(0, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            held = true;
            modal->close();
        }
    });
    ShellAlerts::show("The subject could not be saved.");
    EXPECT_FALSE(held) << "the alert did not wait for an answer";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing holds the windows";
    ASSERT_EQ(boxes().size(), 1) << "the alert returned at once and still shows";
    QMessageBox *box = boxes().first();
    EXPECT_EQ(box->text(), "The subject could not be saved.");
    EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating)) << "the keyboard stays with the note";
    box->close();
    // Delivers only deferred deletions, so the zero timer from above is still waiting after this
    // line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(boxes().isEmpty()) << "a closed alert goes away";
    // Lets that first timer fire now, with no modal box open. Left in the queue, it would close
    // the second alert before the second timer looked, and wasModal would stay false.
    QCoreApplication::processEvents();

    note->audio().endTake();
    bool wasModal = false;
    // Needed to get past the next show(), which waits for an answer: the timer fires inside the
    // box's own loop, notes the box and closes it.
    QTimer::singleShot(0, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            wasModal = qobject_cast<QMessageBox *>(modal) != nullptr;
            modal->close();
        }
    });
    ShellAlerts::show("The subject could not be saved.");
    EXPECT_TRUE(wasModal) << "with no take the alert is application-modal as before";
}

TEST_F(AppDelegateTest, SubjectDraftSavedAtQuitIsRecordedWithItsFile)
{
    const QString subject = dir.filePath("Documents/Biology.syllabind");
    ASSERT_TRUE(QDir().mkpath(subject));
    KVQNoteRequest request;
    // The subject is set on the request, before the note exists, so the note belongs to that
    // subject from its creation.
    request.assignedClass = subject;
    auto *note = new KVQNote(request);
    note->setDraft(true);
    QTextCursor(note->textDocument()).insertText("cell walls");
    note->undoLists()->addBlankUndo();
    controller->addDocument(note);
    // Remembered for the clean-up, since the note is closed by the quit below.
    const QString working = note->autoSavePath();

    EXPECT_TRUE(delegate->terminate());
    // The draft was never given a file name, so the one file found here was made by the quit
    // itself.
    const QStringList saved = QDir(subject).entryList({"*.tonequill"}, QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    const QList<QVariantMap> session = SessionState(dir.filePath("session.xml")).read();
    ASSERT_EQ(session.size(), 1);
    // Both sides are made canonical, so a link somewhere in the temporary path cannot make one
    // file look like two.
    EXPECT_EQ(QFileInfo(session[0].value("fileURL").toString()).canonicalFilePath(),
              QFileInfo(QDir(subject).filePath(saved[0])).canonicalFilePath())
        << "the next launch reopens the note's new file";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir(working).removeRecursively();
}

TEST_F(AppDelegateTest, NewNoteTakesTheRequestAndGetsItsWindow)
{
    int windows = 0;
    QWidget window;
    // Returns the same window on every call and counts the calls, so a note that asked for its
    // window twice would show.
    controller->setWindowMaker([&](KVQNote *) {
        ++windows;
        return &window;
    });
    // The request is shared by the whole process and read when the new note is made. It is cleared
    // straight after newDocument(), or the next new note would be text only and land in this
    // subject.
    NewNoteRequest::shared().textOnly = true;
    NewNoteRequest::shared().subject = dir.filePath("Documents/Biology.syllabind");
    ASSERT_TRUE(controller->newDocument());
    NewNoteRequest::shared().clearFlags();
    NewNoteRequest::shared().subject.clear();

    ASSERT_EQ(controller->documents().size(), 1);
    auto *note = qobject_cast<KVQNote *>(controller->documents().first());
    ASSERT_NE(note, nullptr);
    // Checked after the shared request was cleared, so the note must have kept the values for
    // itself. A text-only request shows up in the note as hidden audio controls.
    EXPECT_TRUE(note->kind().hideAudioControls());
    EXPECT_EQ(note->kind().assignedClass(), dir.filePath("Documents/Biology.syllabind"));
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(controller->windowForDocument(note), &window);
    const QString folder = note->autoSavePath();
    note->close();
    QDir(folder).removeRecursively();
}

TEST_F(AppDelegateTest, AnotherMachinesVersionOpensBesideTheNoteUnderItsMachineAndDate)
{
    // A container that Syncthing shares (not running: its files alone tell of the conflict).
    struct Restore
    {
        // A failing ASSERT returns from the test at once, so the backend is put back by a
        // destructor; code at the end of the test would be skipped and the next test would run
        // with this backend.
        ~Restore() { CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString())); }
    } restore;
    const QString root = dir.filePath("Shared");
    const QString folder = root + "/Biology.syllabind";
    // The conflict file names carry only MFZWI3D, the first group of the device ID, and this file
    // links it to a machine name. The slash in that name is deliberate, as it cannot stand in a
    // file name.
    ASSERT_TRUE(
        writeBytes(dir.filePath("syncthing/config.xml"),
                   "<configuration><folder id=\"notes\" path=\"" + root.toUtf8() +
                       "\"></folder><device id=\"MFZWI3D-BONSGYC\" name=\"Lap/top\"></device>"
                       "<gui><address>127.0.0.1:1</address><apikey>k</apikey></gui></configuration>"));
    const QString note = file("Shared/Biology.syllabind/Week 1.tonequill", "mine");
    const QString theirs =
        file("Shared/Biology.syllabind/Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill", "theirs");
    // The same version again under a second name, and a copy that only repeats the note.
    const QString again =
        file("Shared/Biology.syllabind/Week 1.sync-conflict-20261214-101459-MFZWI3D.tonequill", "theirs");
    const QString same =
        file("Shared/Biology.syllabind/Week 1.sync-conflict-20261213-090000-MFZWI3D.tonequill", "mine");
    // Each version keeps the time its machine saved it.
    ASSERT_TRUE(setModified(theirs, QDateTime(QDate(2026, 12, 14), QTime(10, 15))));
    ASSERT_TRUE(setModified(again, QDateTime(QDate(2026, 12, 14), QTime(10, 14))));
    ASSERT_TRUE(setModified(same, QDateTime(QDate(2026, 12, 13), QTime(9, 0))));
    auto backend = SyncthingCloudBackend::forContainer(root, dir.filePath("syncthing/config.xml"));
    ASSERT_NE(backend, nullptr);
    // Syncthing is found not to answer (asked from another thread, which waits for the answer), so
    // nothing is waited for: the files alone tell whose each version is.
    std::thread([&] { EXPECT_FALSE(backend->isAnswering()); }).join();
    CloudBackend::setCurrent(std::move(backend));

    // Opening the note also takes in the versions kept beside it: the note is made first, then the
    // remaining version under its new name.
    ASSERT_TRUE(delegate->applicationOpenFile(note));
    // The slash of the machine name has become a dash and the time is written 10.15, so the whole
    // label can be part of a file name.
    const QString kept = folder + "/Week 1 (Lap-top, 2026-12-14 10.15).tonequill";
    EXPECT_EQ(madePaths(), (QStringList{note, kept}));
    EXPECT_EQ(readBytes(kept), "theirs");
    EXPECT_EQ(readBytes(note), "mine");
    // Of the two files holding "theirs", the one of 10:15 gives the name and the one of 10:14
    // goes. The file holding "mine" says the same as the note and goes as well, so one extra
    // document is left of three conflict files.
    EXPECT_FALSE(QFile::exists(theirs));
    EXPECT_FALSE(QFile::exists(again)) << "a second copy of the same version stayed";
    EXPECT_FALSE(QFile::exists(same)) << "a copy that repeats the note stayed";
    EXPECT_EQ(controller->documents().at(1)->displayName(), "Week 1 (Lap-top, 2026-12-14 10.15)");

    // Opened on its own (from the file manager), a kept version takes its name the same way; a
    // taken name is numbered.
    const QString later =
        file("Shared/Biology.syllabind/Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill", "later");
    // The file name is free again since the first version was renamed, but the label it leads to
    // is taken, hence the 2 at the end of the expected name.
    ASSERT_TRUE(setModified(later, QDateTime(QDate(2026, 12, 14), QTime(10, 15))));
    ASSERT_TRUE(delegate->applicationOpenFile(later));
    EXPECT_EQ(madePaths().last(), folder + "/Week 1 (Lap-top, 2026-12-14 10.15) 2.tonequill");

    // A version that arrives while the note is open shows when the user goes to the note again.
    const QString arrived =
        file("Shared/Biology.syllabind/Week 1.sync-conflict-20261214-111500-MFZWI3D.tonequill", "newer");
    ASSERT_TRUE(setModified(arrived, QDateTime(QDate(2026, 12, 14), QTime(11, 15))));
    // The note is open already and is not made a second time, yet the call looks for versions
    // beside it again and opens the one that has come in.
    ASSERT_TRUE(delegate->applicationOpenFile(note));
    EXPECT_EQ(madePaths().last(), folder + "/Week 1 (Lap-top, 2026-12-14 11.15).tonequill");
    EXPECT_TRUE(alerts.messages.isEmpty());
}

// A sync tool that can say whose a kept version is only once `answered`: until then the version is
// named from the ID in its file name and marked as waiting for the answer.
class SlowNamingBackend : public LocalCloudBackend
{
public:
    using LocalCloudBackend::LocalCloudBackend;
    std::optional<ConflictVersion> conflictVersionAtPath(const QString &path) const override
    {
        // Answers for conflict files of Week 1 only, and only while they exist; once such a file
        // has been renamed, its old path gives no version.
        if (!QFileInfo(path).fileName().startsWith("Week 1.sync-conflict-") || !QFileInfo::exists(path))
            return std::nullopt;
        ConflictVersion version;
        version.path = path;
        version.itemPath = QFileInfo(path).dir().filePath("Week 1.tonequill");
        version.machine = answered ? "Desk" : "MFZWI3D";
        version.saved = QDateTime(QDate(2026, 12, 14), QTime(10, 15));
        // While this is set, machine holds the bare ID and must not be used for a lasting file
        // name.
        version.machinePending = !answered;
        return version;
    }
    QList<ConflictVersion> conflictVersionsOfItem(const QString &itemPath) const override
    {
        QList<ConflictVersion> versions;
        const QDir folder = QFileInfo(itemPath).dir();
        // The pattern finds conflict files of any item in the folder; the comparison with itemPath
        // keeps those of the item asked for. It compares text, so the path has to be spelled as
        // filePath() builds it.
        for (const QString &name : folder.entryList({"*.sync-conflict-*"}, QDir::Files))
            if (const auto version = conflictVersionAtPath(folder.filePath(name));
                version && version->itemPath == itemPath)
                versions << *version;
        return versions;
    }
    // Read anew on each call, so changing it takes effect at the next question, without replacing
    // the backend.
    bool answered = false;
};

TEST_F(AppDelegateTest, AKeptVersionOpenedBeforeTheSyncToolSaysWhoseItIsIsRenamedOnlyOnceItDoes)
{
    struct Restore
    {
        ~Restore() { CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(QString())); }
    } restore;
    const QString folder = dir.filePath("Shared/Biology.syllabind");
    const QString note = file("Shared/Biology.syllabind/Week 1.tonequill", "mine");
    const QString theirs =
        file("Shared/Biology.syllabind/Week 1.sync-conflict-20261214-101500-MFZWI3D.tonequill", "theirs");
    auto owned = std::make_unique<SlowNamingBackend>(QFileInfo(dir.filePath("Shared")).canonicalFilePath());
    // Ownership moves to CloudBackend in the next step; this pointer stays good until restore sets
    // another backend at the end of the test.
    SlowNamingBackend *backend = owned.get();
    CloudBackend::setCurrent(std::move(owned));
    // Plays the sync tool reporting a change of status. It is sent once before the answer and once
    // after, so the first round shows that the notification alone renames nothing.
    const auto post = [] {
        NotificationCenter::defaultCenter().postNotificationNameObject(
            QString::fromLatin1(CloudBackend::StatusChangedNotification));
    };

    // Opened on its own, and beside its note: it opens under its own file's name, which stays.
    ASSERT_TRUE(delegate->applicationOpenFile(theirs));
    // The version is open already, so opening its note adds only the note: two documents, in the
    // order they were opened.
    ASSERT_TRUE(delegate->applicationOpenFile(note));
    EXPECT_EQ(madePaths(), (QStringList{theirs, note}));
    post();
    // Gives queued work a chance to run; without it a rename that came too early could go unseen
    // by the check below.
    QCoreApplication::processEvents();
    // Sorted by name, the conflict file comes first, because "Week 1.s" sorts before "Week 1.t".
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{theirs.section('/', -1), "Week 1.tonequill"}))
        << "renamed before the sync tool said whose it is";

    backend->answered = true;
    post();
    const QString kept = folder + "/Week 1 (Desk, 2026-12-14 10.15).tonequill";
    // Runs the event loop until the file appears, as the rename need not have happened when post()
    // returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(kept); })) << "not renamed once the answer came";
    EXPECT_EQ(readBytes(kept), "theirs");
    EXPECT_FALSE(QFile::exists(theirs));
    EXPECT_EQ(readBytes(note), "mine");
    EXPECT_TRUE(alerts.messages.isEmpty());
}

TEST(FindAudioFileTest, LargerMatchWinsAndOnlyTheWorkingFolderIsWritten)
{
    QTemporaryDir dir;
    const QString sister = dir.filePath("sister");
    // Two files share the wanted name, with 100 and 300 bytes, at different depths. The 500-byte
    // file has another name, so its size must not matter.
    ASSERT_TRUE(writeBytes(sister + "/a/take.caf", QByteArray(100, 'a')));
    ASSERT_TRUE(writeBytes(sister + "/b/c/take.caf", QByteArray(300, 'b')));
    ASSERT_TRUE(writeBytes(sister + "/other.caf", QByteArray(500, 'o')));
    const QString working = dir.filePath("work");
    QDir().mkpath(working);

    QString message;
    EXPECT_TRUE(AppDelegate::findAudioFileErrorMessage(working + "/take.caf", &message, working, sister));
    EXPECT_EQ(readBytes(working + "/take.caf"), QByteArray(300, 'b'));
    // The message names both matches, also the smaller one that was not copied.
    EXPECT_EQ(message.count("Match found at "), 2);
    EXPECT_EQ(QDir(working).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1)
        << "no temporary copy is left behind";

    // Makes the third way out: the path of working/out/take.caf looks as if it were inside the
    // working folder, but the link leads elsewhere. The other two leave by a plain outside path
    // and by "..".
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), working + "/out"));
    for (const QString &wanted : {dir.filePath("elsewhere/take.caf"), working + "/../elsewhere/take.caf",
                                  working + "/out/take.caf"}) {
        SCOPED_TRACE(wanted.toStdString());
        // The target folder exists, so a copy could succeed; the file stays absent because the
        // search refuses the path and not because the folder is missing.
        QDir().mkpath(dir.filePath("elsewhere"));
        EXPECT_FALSE(AppDelegate::findAudioFileErrorMessage(wanted, &message, working, sister));
        EXPECT_FALSE(QFileInfo::exists(wanted));
    }
    EXPECT_FALSE(AppDelegate::findAudioFileErrorMessage(working + "/none.caf", &message, working, sister));
}

// The recordings a note lists may be missing by the thousand: they are looked for all at once, in
// one walk of the sister folder, each given the larger match of its name; those not found, and those
// outside the working folder, are not written.
TEST(FindAudioFileTest, ManyAtOnceInOneWalk)
{
    QTemporaryDir dir;
    const QString sister = dir.filePath("sister");
    ASSERT_TRUE(writeBytes(sister + "/a/one.caf", QByteArray(100, 'a')));
    ASSERT_TRUE(writeBytes(sister + "/b/one.caf", QByteArray(300, 'b')));
    ASSERT_TRUE(writeBytes(sister + "/two.caf", QByteArray(50, 't')));
    const QString working = dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(working));
    QStringList wanted;
    // 20,000 names with no match anywhere: a separate walk of the sister folder for each would
    // make this test very slow.
    for (int i = 0; i < 20000; ++i)
        wanted << working + QStringLiteral("/gone %1.caf").arg(i);
    // The last name does have a match in the sister folder, but lies outside the working folder,
    // so it must not be restored.
    wanted << working + "/one.caf" << working + "/two.caf" << dir.filePath("elsewhere/two.caf");
    QString message;
    const QStringList restored = AppDelegate::findAudioFiles(wanted, working, sister, &message);
    // The result keeps the order of the wanted list and leaves out whatever was not written.
    EXPECT_EQ(restored, (QStringList{working + "/one.caf", working + "/two.caf"}));
    EXPECT_EQ(readBytes(working + "/one.caf"), QByteArray(300, 'b'));
    EXPECT_EQ(readBytes(working + "/two.caf"), QByteArray(50, 't'));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("elsewhere/two.caf")));
    // Two matches for one.caf and one for two.caf. The name outside the working folder adds no
    // line.
    EXPECT_EQ(message.count("Match found at "), 3);
    EXPECT_EQ(QDir(working).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

TEST(NoteShellServicesTest, OnlyWebAndMailLinksAreHandedToTheDesktop)
{
    struct Case
    {
        const char *url;
        bool opens;
    };
    // An address opens only with one of the schemes http, https and mailto, in either case of
    // letters. A web scheme without a host is refused, and so is a bare path.
    const Case cases[] = {
        {"https://example.org/a?b=c", true},
        {"HTTP://EXAMPLE.ORG", true},
        {"mailto:someone@example.org", true},
        {"file:///usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"https://", false},
        {"/home/u/run.sh", false},
    };
    for (const Case &c : cases) {
        // Adds the address to a failure message, since every row runs through the same check.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(NoteShellServices::isOpenableURL(QString::fromUtf8(c.url)), c.opens);
    }
}

} // namespace
