#include "MyDocument.h"

#include "CharacterStamps.h"
#include "DeferredFileWrites.h"
#include "DocumentController.h"
#include "NoteAudio.h"
#include "NotePageInterface.h"
#include "NotePageModel.h"
#include "NoteRecord.h"
#include "NoteSeeking.h"
#include "NoteStorage.h"
#include "NoteTestSupport.h"
#include "NoteUndoLists.h"
#include "NoteWiring.h"
#include "PropertyList.h"
#include "PropertyListTokenReader.h"
#include "TarLibrary.h"
#include "TarReader.h"
#include "TextStamping.h"
#include "UndoItem.h"
#include "UserDefaults.h"
#include "UserFolders.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QUuid>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/fs.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Collects the note's warnings while it lives.
class NoteWarnings
{
public:
    NoteWarnings()
    {
        s_seen = &m_seen;
        m_previous = qInstallMessageHandler(&NoteWarnings::handle);
    }
    ~NoteWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_seen = nullptr;
    }
    const QStringList &seen() const { return m_seen; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_seen && type == QtWarningMsg && QByteArray(context.category) == "tonequill.note")
            s_seen->append(message);
    }
    static inline QStringList *s_seen = nullptr;
    QStringList m_seen;
    QtMessageHandler m_previous = nullptr;
};

class MyDocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        controller.setUserDefaults(defaults.get());
        controller.registerDocumentType("com.quorvane.tonequill3", {"tonequill"}, [this] {
            auto *note = new MyDocument;
            attach(note);
            return note;
        });
    }

    // A note in the controller with its fakes attached.
    MyDocument *newNote()
    {
        auto *note = new MyDocument;
        note->setFileType("com.quorvane.tonequill3");
        attach(note);
        controller.addDocument(note);
        return note;
    }
    // As a window wires its note; the loads the notes tell their views are counted.
    void attach(MyDocument *note)
    {
        note->setAppServices(&app);
        wirings.push_back(
            std::make_unique<NoteWiring>(note, NoteWiring::Views{.page = &page, .audioBars = &bars}));
        QObject::connect(note, &MyDocument::loaded, [this] { ++loads; });
    }
    MyDocument *open(const QString &path, QString *error = nullptr)
    {
        return qobject_cast<MyDocument *>(
            controller.openDocumentWithContentsOfURLDisplayError(QUrl::fromLocalFile(path), true, error));
    }
    // Text of two paragraphs, the first word bold; every unit stamped.
    static void fillNote(MyDocument *note, double systemTime = 789000000.7)
    {
        QTextCursor cursor(note->textDocument());
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        cursor.insertText("Hello", bold);
        cursor.insertText(" world \u00e9\u4e2d", QTextCharFormat());
        cursor.insertBlock();
        cursor.insertText("second line");
        const qsizetype n = note->plainText().size();
        note->stamps().seed(n, systemTime);
        for (qsizetype i = 0; i < n; ++i) {
            note->stamps().charTimecodes.set(i, i == 0 ? -1.0 : 0.25 * double(i));
            note->stamps().highlighting.set(i, int(i % 3));
        }
    }
    static QString addRecording(MyDocument *note, const QByteArray &data)
    {
        const QString path = note->autoSavePath() + '/' +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".caf";
        EXPECT_TRUE(writeBytes(path, data));
        note->audio().audioFullPaths().append(path);
        return path;
    }
    static int countEntries(const QString &folder)
    {
        return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    }
    QString extract(const QString &archive)
    {
        // A second save returns once its journal is synced and puts the new version in place of
        // the note on a worker: an outside reader finds the new version once that has run.
        DeferredFileWrites::waitForAll();
        const QString out = dir.filePath("extracted-" + QString::number(++extractions));
        QDir().mkpath(out);
        int code = -1;
        runProgram("tar", {"-xf", archive, "-C", out}, &code);
        EXPECT_EQ(code, 0) << "GNU tar could not read" << archive.toStdString();
        return out;
    }
    static QString onlyXml(const QString &folder)
    {
        const QStringList xml = QDir(folder).entryList({"*.xml"}, QDir::Files);
        EXPECT_EQ(xml.size(), 1) << xml.join(",").toStdString();
        return xml.isEmpty() ? QString() : folder + '/' + xml.first();
    }

    TakeInput takeInput; // first, so it outlives the notes' takes
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    DocumentController controller;
    FakeBars bars;
    FakeApp app;
    FakePage page;
    int loads = 0;
    std::vector<std::unique_ptr<NoteWiring>> wirings; // gone first: they let go of the fakes
    int extractions = 0;
};

TEST_F(MyDocumentTest, WorkingFoldersAreDistinctAndInsideTemporaryFiles)
{
    MyDocument a;
    MyDocument b;
    EXPECT_NE(a.autoSavePath(), b.autoSavePath());
    for (const MyDocument *note : {&a, &b}) {
        EXPECT_TRUE(QFileInfo(note->autoSavePath()).isDir());
        EXPECT_EQ(QFileInfo(note->autoSavePath()).absolutePath(), UserFolders::temporaryFilesFolder());
        EXPECT_TRUE(QFileInfo(note->autoSavePath()).fileName().startsWith("Autosave_"));
        EXPECT_TRUE(note->autoSavePath().endsWith(".tonequill"));
        EXPECT_TRUE(note->storage().autosavXmlPath().startsWith(note->autoSavePath() + '/'));
    }
    EXPECT_EQ(b.storage().myPlayerNumber(), a.storage().myPlayerNumber() + 1);
}

TEST_F(MyDocumentTest, AdoptingAFolderCopiesOnlyWhatItLacks)
{
    MyDocument note;
    writeBytes(note.autoSavePath() + "/a.caf", "old a");
    writeBytes(note.autoSavePath() + "/b.caf", "old b");
    const QString other = UserFolders::temporaryFilesFolder() + "/Adopted.tonequill";
    writeBytes(other + "/a.caf", "new a");
    const QString old = note.autoSavePath();
    note.setAutoSavePath(other);
    EXPECT_EQ(readBytes(other + "/a.caf"), "new a");
    EXPECT_EQ(readBytes(other + "/b.caf"), "old b");
    EXPECT_TRUE(QFileInfo::exists(old)); // the caller decides about the old folder
    QDir(other).removeRecursively();
    QDir(old).removeRecursively();
}

TEST_F(MyDocumentTest, SaveCloseReopenKeepsTextStampsKindKeysAndRecordings)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QByteArray take = fakeRecording(50000, 1);
    addRecording(note, take);
    note->mutableDict()["textOnlyNote"] = true; // a kind key set by the note kind
    note->setLocation("Room {101}");
    const QString file = dir.filePath("Biology;Week 3.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    EXPECT_EQ(note->fileURL(), QUrl::fromLocalFile(file));
    EXPECT_FALSE(note->isDocumentEdited());
    const QString text = note->plainText();
    const CharacterStamps stamps = note->stamps();
    const QString working = note->autoSavePath();
    note->close();
    EXPECT_FALSE(QFileInfo::exists(working)) << "a saved note's working folder goes at close";

    MyDocument *again = open(file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->plainText(), text);
    EXPECT_EQ(again->stamps().charTimecodes, stamps.charTimecodes);
    EXPECT_EQ(again->stamps().highlighting, stamps.highlighting);
    // Whole seconds, rounded from the double value (a float would give 789000000).
    ASSERT_EQ(again->stamps().systemTimecodes.size(), text.size());
    EXPECT_EQ(again->stamps().systemTimecodes.first(), 789000001.0);
    // A note without panes keeps no empty record for its characters.
    EXPECT_TRUE(again->stamps().universalTCs.isEmpty());
    EXPECT_TRUE(again->dict().value("textOnlyNote").toBool());
    EXPECT_EQ(again->dict().value("title").toString(), "Week 3");
    EXPECT_EQ(again->location(), "Room {101}");
    EXPECT_FALSE(again->storage().wasPlainText());
    EXPECT_EQ(again->textDocument()->begin().begin().fragment().charFormat().fontWeight(), QFont::Bold);
    ASSERT_EQ(again->audio().audioFullPaths().size(), 1);
    EXPECT_TRUE(again->audio().audioFullPaths().first().startsWith(again->autoSavePath() + '/'));
    // The recordings come out of the file behind the load.
    ASSERT_TRUE(again->awaitRecordings());
    EXPECT_EQ(readBytes(again->audio().audioFullPaths().first()), take);
    EXPECT_EQ(loads, 1) << "the note told its views of the load";
}

TEST_F(MyDocumentTest, IndependentReadersAcceptTheSavedNote)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QString take = QFileInfo(addRecording(note, fakeRecording(3000, 2))).fileName();
    const QString file = dir.filePath("Readers.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));

    int code = -1;
    const QStringList members =
        QString::fromUtf8(runProgram("tar", {"-tf", file}, &code)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(code, 0);
    auto listed = [&](const QString &name) {
        return std::any_of(members.begin(), members.end(),
                           [&](const QString &m) { return m.endsWith(name); });
    };
    for (const QString &name : {QFileInfo(note->storage().xmlFilePath()).fileName(), take, QString("TXT.rtf"),
                                QString("Note.txt"), QString("ReadMe.txt")})
        EXPECT_TRUE(listed(name)) << name.toStdString() << " not in " << members.join(' ').toStdString();

    const QString folder = extract(file);
    const QString script =
        "import plistlib, sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "assert isinstance(d, dict)\n"
        "print(d['title']); print(len(d['charTimecodes'])); print(d['recordFileNames'][0])\n"
        "print(d['systemTimecodes'].split(',')[1]); print(type(d['highlighting'][1]).__name__)\n";
    const QStringList lines =
        QString::fromUtf8(runProgram("python3", {"-c", script, onlyXml(folder)}, &code)).split('\n');
    ASSERT_EQ(code, 0);
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], "Readers");
    EXPECT_EQ(lines[1].toInt(), note->plainText().size());
    EXPECT_EQ(lines[2], take);
    EXPECT_EQ(lines[3], "789000001");
    EXPECT_EQ(lines[4], "int");
    EXPECT_EQ(readBytes(folder + "/Note.txt"), note->plainText().toUtf8());
}

// A saved note holds what a subject's listing shows of it at the start of its list: the listing
// reads that start of the note file and no more, however long the text and its stamps, and gets
// what a reading of the whole list gives.
TEST_F(MyDocumentTest, SavedNoteListsFromTheStartOfItsList)
{
    MyDocument *note = newNote();
    QTextCursor(note->textDocument()).insertText(QString(3000, QLatin1Char('w')));
    const qsizetype n = note->plainText().size();
    note->stamps().seed(n, 789000000.0);
    for (qsizetype i = 0; i < n; ++i)
        note->stamps().charTimecodes.set(i, 0.25 * double(i));
    note->mutableDict()["textOnlyNote"] = true;
    const QString file = dir.filePath("Long.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));

    const QSet<QString> keys{"title", "myCreationDate", "textOnlyNote", "isAssignment", "eventID"};
    std::optional<QVariantMap> fromHead;
    QString name;
    const std::optional<QByteArray> read =
        TarLibrary::extractXMLBytesFromTARNamed(file, &name, [&](const QByteArray &head) {
            fromHead = PropertyList::dictionaryHeadKeeping(head, keys);
            return fromHead.has_value();
        });
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(fromHead.has_value()) << "the whole list was read";
    EXPECT_EQ(read->size(), kXmlHeadBytes);
    const std::optional<QVariantMap> whole = TarLibrary::extractXMLFileFromTARNamed(file);
    ASSERT_TRUE(whole.has_value());
    QVariantMap expected;
    for (const QString &key : keys) {
        if (whole->contains(key))
            expected.insert(key, whole->value(key));
    }
    EXPECT_EQ(*fromHead, expected);
    EXPECT_EQ(fromHead->value("title").toString(), "Long");
    EXPECT_TRUE(fromHead->value("textOnlyNote").toBool());
    EXPECT_TRUE(fromHead->contains("myCreationDate"));
}

TEST_F(MyDocumentTest, SecondSaveKeepsRecordingsByteForByte)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QByteArray first = fakeRecording(70000, 3);
    const QByteArray second = fakeRecording(1234, 4);
    const QString a = QFileInfo(addRecording(note, first)).fileName();
    const QString b = QFileInfo(addRecording(note, second)).fileName();
    const QString file = dir.filePath("Twice.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    QTextCursor(note->textDocument()).insertText("x");
    note->stamps().insertRun(0, 1, 3.0, 789000000, 0, MakeEmptyUniversalTimecode());
    note->updateChangeCount(Document::ChangeDone);
    ASSERT_TRUE(note->saveDocument());

    const QString folder = extract(file);
    EXPECT_EQ(readBytes(folder + '/' + a), first);
    EXPECT_EQ(readBytes(folder + '/' + b), second);
    EXPECT_EQ(PropertyList::readDictionary(onlyXml(folder))->value("fulltext").toString(), note->plainText());
}

TEST_F(MyDocumentTest, AutosaveWhileRecordingKeepsTheTake)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QString take = addRecording(note, fakeRecording(1000, 5));
    bars.startTake(note);
    note->updateChangeCount(Document::ChangeDone);
    EXPECT_TRUE(note->storage().isAutoSaveTimerPending());

    note->storage().invokeAutosaving();
    EXPECT_FALSE(note->storage().isAutoSaveTimerPending());
    EXPECT_EQ(bars.takesStopped, 0);
    EXPECT_TRUE(bars.recording());
    // Written on a worker while the take runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(note->storage().autosavXmlPath()); }));
    auto written = PropertyList::readDictionary(note->storage().autosavXmlPath());
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->contains("Autosaved"));
    EXPECT_EQ(written->value("recordFileNames").toList().value(0).toString(), take)
        << "full paths in an autosave";
    EXPECT_FALSE(QFileInfo::exists(note->autoSavePath() + "/TXT.rtf")) << "no companion files in an autosave";

    // The framework's own autosave is refused while the take runs, after the note wrote itself.
    QString refusal;
    note->autosaveWithImplicitCancellabilityCompletionHandler(true, [&](const QString &e) { refusal = e; });
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_TRUE(bars.recording());

    // A full save writes the note and leaves the take recording.
    const QString file = dir.filePath("Recording.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    EXPECT_EQ(bars.takesStopped, 0);
    EXPECT_EQ(bars.takesStarted, 0);
    EXPECT_TRUE(bars.recording());
    EXPECT_TRUE(note->hasEdited()) << "the running take keeps changing the note";
}

TEST_F(MyDocumentTest, AutosaveTimerIsSetByTheFirstChangeAndQuietNotesWriteNothing)
{
    MyDocument *note = newNote();
    note->storage().invokeAutosaving();
    EXPECT_FALSE(QFileInfo::exists(note->storage().autosavXmlPath())) << "an unchanged note writes nothing";

    note->updateChangeCount(Document::ChangeDone);
    ASSERT_TRUE(note->storage().isAutoSaveTimerPending());
    auto activeTimer = [note]() -> QTimer * {
        for (QTimer *t : note->findChildren<QTimer *>())
            if (t->isActive())
                return t;
        return nullptr;
    };
    const QTimer *timer = activeTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 60000);
    const int remaining = timer->remainingTime();
    note->updateChangeCount(Document::ChangeDone);
    EXPECT_EQ(activeTimer(), timer);
    EXPECT_LE(timer->remainingTime(), remaining) << "later changes do not postpone it";

    // A sheet's activity holds the autosave until it ends.
    std::function<void()> done;
    note->performActivityWithSynchronousWaitingUsingBlock([&](std::function<void()> d) { done = d; });
    note->storage().invokeAutosaving();
    EXPECT_FALSE(QFileInfo::exists(note->storage().autosavXmlPath()));
    done();
    EXPECT_TRUE(QFileInfo::exists(note->storage().autosavXmlPath()));
}

TEST_F(MyDocumentTest, LeftOverWorkingFolderReopensUntitledAndEdited)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QString take = addRecording(note, fakeRecording(800, 6));
    note->setHasEdited(true);
    ASSERT_TRUE(note->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    const QString working = note->autoSavePath();
    const QString text = note->plainText();
    controller.removeDocument(note); // the "crash": the note never closes

    MyDocument *again = open(working);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->autoSavePath(), working);
    EXPECT_TRUE(again->fileURL().isEmpty());
    EXPECT_TRUE(again->hasEdited());
    EXPECT_TRUE(again->isDocumentEdited());
    EXPECT_EQ(again->undoLists()->undoList(), QList<UndoItem *>{again->undoLists()->undoNothing()})
        << "taking over the folder pushes the no-op step";
    EXPECT_EQ(again->plainText(), text);
    EXPECT_EQ(again->audio().audioFullPaths(), QStringList{take});
    // Closed by a quit, an untitled note keeps its folder for the next launch.
    AppTerminating = true;
    again->close();
    AppTerminating = false;
    EXPECT_TRUE(QFileInfo::exists(working)) << "an untitled note keeps its folder for the next launch";
    QDir(working).removeRecursively();
}

TEST_F(MyDocumentTest, SecondOpenOfTheSameNoteIsRefusedAndLeavesNoFolder)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QString file = dir.filePath("Once.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    note->close();
    ASSERT_NE(open(file), nullptr);

    const int before = countEntries(UserFolders::temporaryFilesFolder());
    MyDocument second;
    EXPECT_EQ(countEntries(UserFolders::temporaryFilesFolder()), before + 1);
    QDir(dir.path()).mkdir("sub");
    QString error;
    EXPECT_FALSE(second.readFromURLOfTypeError(QUrl::fromLocalFile(dir.filePath("sub/../Once.tonequill")),
                                               "com.quorvane.tonequill3", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(countEntries(UserFolders::temporaryFilesFolder()), before);
}

TEST_F(MyDocumentTest, FailedPackStopsTheCloseAndKeepsTheWorkingFolder)
{
    MyDocument *note = newNote();
    fillNote(note);
    QDir(dir.path()).mkdir("shelf");
    const QString file = dir.filePath("shelf/Kept.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    // The note file's folder is replaced by a plain file: the next pack cannot be written.
    ASSERT_TRUE(QDir(dir.filePath("shelf")).removeRecursively());
    writeBytes(dir.filePath("shelf"), "not a folder");
    QTextCursor(note->textDocument()).insertText("more ");
    note->stamps().insertRun(0, 5, 1.0, 789000000, 0, MakeEmptyUniversalTimecode());
    note->updateChangeCount(Document::ChangeDone);

    bool mayClose = true;
    note->canCloseDocumentWithDelegateShouldCloseSelectorContextInfo([&](bool ok) { mayClose = ok; });
    EXPECT_FALSE(mayClose);
    EXPECT_EQ(app.alerts.size(), 1) << "one alert for one failed save";
    EXPECT_FALSE(note->storage().lastSaveError().isEmpty());

    const QString working = note->autoSavePath();
    note->close(); // closed anyway (say, by quitting): the only copy of the edits stays
    EXPECT_TRUE(QFileInfo::exists(working));
    EXPECT_TRUE(QFileInfo(working + '/' + QFileInfo(note->storage().xmlFilePath()).fileName()).isFile());
    QDir(working).removeRecursively();
}

// A save that returned (its journal synced) but whose new version could not be put in the note file
// is told as failed, and then it is: the note file keeps its previous version for every reader, now
// and after, and the note stays edited until a save reaches the file. Here another save holds the
// side file the new version is made in.
TEST_F(MyDocumentTest, SaveThatCannotReachItsFileKeepsThePreviousVersionAsTold)
{
    const QString file = dir.filePath("Held.tonequill");
    MyDocument *note = newNote();
    fillNote(note);
    addRecording(note, fakeRecording(200000, 3));
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    const QString oldText = note->plainText();
    QTextCursor(note->textDocument()).insertText("New ");
    note->stamps().insertRun(0, 4, 2.0, 789000000, 0, MakeEmptyUniversalTimecode());
    note->updateChangeCount(Document::ChangeDone);

    const QString replacement = dir.filePath(".Held.tonequill.tqsave-new");
    const int held = ::open(QFile::encodeName(replacement).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(note->saveDocument());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.alerts.isEmpty(); }, 60000));
    EXPECT_TRUE(app.alerts.last().startsWith("The file could not be saved."))
        << app.alerts.last().toStdString();
    EXPECT_TRUE(note->isDocumentEdited());
    ::close(held);
    ASSERT_TRUE(QFile::remove(replacement));

    EXPECT_FALSE(QFileInfo::exists(dir.filePath(".Held.tonequill.tqsave-journal")));
    const std::optional<QVariantMap> kept = TarLibrary::extractXMLFileFromTARNamed(file);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value("fulltext").toString(), oldText);

    ASSERT_TRUE(note->saveDocument());
    EXPECT_TRUE(TarLibrary::waitForPendingSave(file));
    const std::optional<QVariantMap> saved = TarLibrary::extractXMLFileFromTARNamed(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("fulltext").toString(), "New " + oldText);
    EXPECT_EQ(app.alerts.size(), 1);
    note->close();
}

// In a child run with a small disk of its own mounted at TQ_CHILD_FOLDER (below).
TEST_F(MyDocumentTest, DISABLED_ChildSavesOnAFullDisk)
{
    const QString folder = qEnvironmentVariable("TQ_CHILD_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    const QString file = folder + "/Lecture.tonequill";
    constexpr qint64 recording = 6 * 1024 * 1024;
    MyDocument *note = newNote();
    fillNote(note);
    addRecording(note, fakeRecording(int(recording), 4));
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    const QString oldText = note->plainText();
    // Room for the new part of a one-word save, not for the whole new version beside the old.
    const qint64 room = QStorageInfo(folder).bytesAvailable();
    ASSERT_GT(room, 3 * 1024 * 1024);
    ASSERT_TRUE(writeBytes(folder + "/filler", QByteArray(int(room - 2 * 1024 * 1024), 'f')));
    QTextCursor(note->textDocument()).insertText("New ");
    note->stamps().insertRun(0, 4, 2.0, 789000000, 0, MakeEmptyUniversalTimecode());
    note->updateChangeCount(Document::ChangeDone);
    ASSERT_TRUE(note->saveDocument());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.alerts.isEmpty(); }, 60000));

    const qint64 needed = TarLibrary::roomNeededToSave(note->autoSavePath(), file);
    EXPECT_GT(needed, recording);
    EXPECT_LT(needed, recording + 1024 * 1024);
    const QString alert = app.alerts.last();
    EXPECT_TRUE(alert.startsWith("The file could not be saved.")) << alert.toStdString();
    EXPECT_TRUE(alert.contains(QLocale().formattedDataSize(needed))) << alert.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/.Lecture.tonequill.tqsave-journal"));
    const std::optional<QVariantMap> kept = TarLibrary::extractXMLFileFromTARNamed(file);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value("fulltext").toString(), oldText);

    // With the room made, the same save goes through.
    ASSERT_TRUE(QFile::remove(folder + "/filler"));
    ASSERT_TRUE(note->saveDocument());
    EXPECT_TRUE(TarLibrary::waitForPendingSave(file));
    const std::optional<QVariantMap> saved = TarLibrary::extractXMLFileFromTARNamed(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value("fulltext").toString(), "New " + oldText);
    EXPECT_EQ(app.alerts.size(), 1);
    note->close();
}

// A disk that fills: a save that needs more room than the disk has says how much it needs, and the
// note file keeps its previous version. The disk is a small memory file system mounted for a child
// run in a user and mount namespace of its own (no privileges needed where the kernel allows them).
TEST_F(MyDocumentTest, SaveOnAFullDiskSaysHowMuchRoomItNeeds)
{
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty())
        GTEST_SKIP() << "unshare (util-linux) is not installed";
    const QString folder = dir.filePath("small disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TQ_CHILD_FOLDER", folder);
    child.setProcessEnvironment(env);
    child.start(unshare, {"--user", "--map-root-user", "--mount", "sh", "-c",
                          "mount -t tmpfs -o size=16m tmpfs \"$1\" || exit 77; shift; exec \"$@\"", "sh",
                          folder, QCoreApplication::applicationFilePath(), "--gtest_also_run_disabled_tests",
                          "--gtest_filter=MyDocumentTest.DISABLED_ChildSavesOnAFullDisk"});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QByteArray output = child.readAll();
    if (!output.contains("[ RUN      ]"))
        GTEST_SKIP() << "no mount namespace of its own here: " << output.trimmed().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[       OK ]")) << output.toStdString();
}

// A note never writes a property list it could not read back: a save that would go beyond the
// reader's limits (lowered here, so that a short note reaches them) is refused, with an alert when
// the user saves and quietly when it is an autosave into the working folder, and every file stays
// as it was. Within the limits again, the same text saves and reopens whole.
TEST_F(MyDocumentTest, SaveBeyondWhatTheNoteCanReadBackIsRefusedAndKeepsTheFiles)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QString file = dir.filePath("Long.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    const QByteArray savedFile = readBytes(file);
    const QString list = note->storage().xmlFilePath();
    const QByteArray savedList = readBytes(list);
    ASSERT_FALSE(savedList.isEmpty());

    struct LowerLimits
    {
        PropertyListLimits saved = NoteRecord::limits();
        explicit LowerLimits(qint64 maxBytes)
        {
            PropertyListLimits lower = saved;
            lower.maxBytes = maxBytes;
            NoteRecord::setLimits(lower);
        }
        ~LowerLimits() { NoteRecord::setLimits(saved); }
    };
    std::optional<LowerLimits> lower(std::in_place, savedList.size() + 1000);
    // Each character adds its stamps to the list: far more than the thousand bytes of room.
    const QString more(500, u'x');
    {
        TextStamping::DirectChange direct(note->textStamping());
        QTextCursor(note->textDocument()).insertText(more);
        note->stamps().insertRun(0, more.size(), 1.0, 789000000, 0, MakeEmptyUniversalTimecode());
    }
    note->updateChangeCount(Document::ChangeDone);
    const QString text = note->plainText();

    EXPECT_FALSE(note->saveDocument());
    ASSERT_EQ(app.alerts.size(), 1) << "one alert for one refused save";
    EXPECT_TRUE(app.alerts.first().contains("too long to be saved")) << app.alerts.first().toStdString();
    EXPECT_FALSE(note->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    EXPECT_EQ(app.alerts.size(), 1) << "an autosave fails quietly";

    EXPECT_EQ(readBytes(file), savedFile) << "the note file changed";
    EXPECT_EQ(readBytes(list), savedList) << "the working folder's list changed";
    EXPECT_EQ(note->plainText(), text);
    EXPECT_TRUE(note->isDocumentEdited());

    lower.reset();
    ASSERT_TRUE(note->saveDocument()) << note->storage().lastSaveError().toStdString();
    note->close();
    MyDocument *reopened = open(file);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->plainText(), text);
    EXPECT_EQ(reopened->stamps().charTimecodes.at(0), 1.0);
}

TEST_F(MyDocumentTest, SaveAsKeepsOneNotePropertyListAndTheUsersOtherXml)
{
    MyDocument *note = newNote();
    fillNote(note);
    // A second property list, as left by a note loaded under another name, and a user's file.
    PropertyList::writeFile(note->autoSavePath() + "/OLD-NAME.xml", QVariantMap{{"fulltext", "stale"}});
    writeBytes(note->autoSavePath() + "/mine.xml", "<notes>the user's own</notes>");
    const QString file = dir.filePath("One.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    EXPECT_FALSE(QFileInfo::exists(note->autoSavePath() + "/OLD-NAME.xml"));
    EXPECT_EQ(readBytes(note->autoSavePath() + "/mine.xml"), "<notes>the user's own</notes>");
    const QString text = note->plainText();
    note->close();

    MyDocument *again = open(file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->plainText(), text) << "the user's .xml is not taken for the note";
    EXPECT_TRUE(QFileInfo::exists(again->autoSavePath() + "/mine.xml"));
}

// Archives that a user could be handed: each opens safely or is refused with a reason, and
// nothing outside the note's folder changes.
TEST_F(MyDocumentTest, HostileNotesOpenSafelyOrAreRefused)
{
    const QString victim = dir.filePath("victim/Important.caf");
    writeBytes(victim, "the user's own recording");
    const QString temporary = UserFolders::temporaryFilesFolder();
    auto plist = [](const QVariantMap &map) { return PropertyList::toXml(map); };
    const QVariantMap base{
        {"fulltext", "abc"}, {"charTimecodes", QVariantList{1.0, 2.0, 3.0}}, {"platform", "Mac"}};
    QVariantMap absolute = base;
    absolute["Autosaved"] = qint64(0);
    absolute["recordFileNames"] = QVariantList{victim};
    QVariantMap dotdot = base;
    dotdot["recordFileNames"] = QVariantList{"../../escape.caf", ".."};
    QVariantMap recorded = base;
    recorded["recordFileNames"] = QVariantList{"a.caf"};
    QVariantMap pdf = base;
    pdf["backgroundStyle"] = qint64(3);
    pdf["PDFBackgroundPath"] = victim;

    struct Case
    {
        const char *name;
        QByteArray archive;
        int opens;                     // 1 opens, 0 is refused, -1 either
        const char *refusal = nullptr; // words the reason for a refusal holds
    };
    const Case cases[] = {
        {"absolute recording path", tarMember("n.xml", plist(absolute)) + tarEnd(), true},
        {"dot-dot recording names", tarMember("n.xml", plist(dotdot)) + tarEnd(), true},
        {"absolute paper path", tarMember("n.xml", plist(pdf)) + tarEnd(), true},
        {"dot-dot member", tarMember("n.xml", plist(base)) + tarMember("../escape.txt", "out") + tarEnd(),
         true},
        {"absolute member",
         tarMember("n.xml", plist(base)) + tarMember(dir.filePath("abs.txt").toUtf8(), "x") + tarEnd(), true},
        {"array property list", tarMember("n.xml", PropertyList::toXml(QVariantList{1, 2})) + tarEnd(),
         false},
        {"damaged property list", tarMember("n.xml", plist(base).left(60)) + tarEnd(), false},
        {"oversized member", tarMember("n.xml", plist(base)) + tarMember("big.caf", "tiny", 1ll << 33), -1},
        // The recordings come out after the window shows, but a cut one is found before.
        {"recording cut short",
         tarMember("n.xml", plist(recorded)) + tarMember("a.caf", QByteArray(4000, 'a')).left(1500), false,
         "is damaged"},
        {"not an archive", QByteArray(3000, 'x'), false},
        // A note file keeps its text and list of recordings in its property list: one without it
        // is not opened as an empty note, and the reason names what is wrong.
        {"no property list", tarMember("Take 1.caf", QByteArray(600, 'r')) + tarEnd(), false,
         "holds no property list"},
        {"property list that is a link",
         tarMember("n.xml", QByteArray(), -1, '2') + tarMember("Take 1.caf", QByteArray(600, 'r')) + tarEnd(),
         false, "is a link"},
        {"empty file, a note not written yet", QByteArray(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString("hostile/%1.tonequill").arg(c.name));
        ASSERT_TRUE(writeBytes(file, c.archive));
        const int before = countEntries(temporary);
        QString error;
        MyDocument *note = open(file, &error);
        if (!note) {
            EXPECT_NE(c.opens, 1) << error.toStdString();
            EXPECT_FALSE(error.isEmpty());
            if (c.refusal) {
                EXPECT_TRUE(error.contains(c.refusal)) << error.toStdString();
            }
            EXPECT_EQ(countEntries(temporary), before) << "a refused open leaves no working folder";
            continue;
        }
        EXPECT_NE(c.opens, 0);
        for (const QString &path : note->audio().audioFullPaths())
            EXPECT_TRUE(path.startsWith(note->autoSavePath() + '/')) << path.toStdString();
        const QString paper = note->pageModel().pdfBackgroundPath();
        EXPECT_TRUE(paper.isEmpty() || paper.startsWith(note->autoSavePath() + '/'));
        // Saving and closing neither moves, packs nor deletes the user's file.
        ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(
            QUrl::fromLocalFile(dir.filePath("out.tonequill")), {}, Document::SaveAs));
        note->close();
        EXPECT_EQ(readBytes(victim), "the user's own recording");
        EXPECT_FALSE(QFileInfo::exists(temporary + "/escape.txt"));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("hostile/escape.txt")));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("abs.txt")));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("escape.caf")));
        int code = -1;
        const QString listing =
            QString::fromUtf8(runProgram("tar", {"-tf", dir.filePath("out.tonequill")}, &code));
        EXPECT_FALSE(listing.contains("Important.caf"));
    }
}

// A note may list recordings by the thousand, a hostile one by the million, all missing: the open
// reads the folder once and looks for the missing ones once, all together, on the worker that
// brings the recordings out of the note file, not one search each on the main thread. Those found
// are in place when the note plays; the rest stay listed, for a later restore.
TEST_F(MyDocumentTest, ManyMissingRecordingsAreLookedForOnceOffTheMainThread)
{
    constexpr int listed = 50000;
    QVariantList names;
    for (int i = 0; i < listed; ++i)
        names << QStringLiteral("Take %1.caf").arg(i);
    const QString file = dir.filePath("Missing.tonequill");
    const QVariantMap list{{"fulltext", "abc"},
                           {"charTimecodes", QVariantList{1.0, 2.0, 3.0}},
                           {"platform", "Mac"},
                           {"recordFileNames", names}};
    ASSERT_TRUE(writeBytes(file, tarMember("Take 7.caf", fakeRecording(2000, 7)) +
                                     tarMember("n.xml", PropertyList::toXml(list)) + tarEnd()));
    QStringList wanted;
    bool onMainThread = true;
    int searches = 0;
    app.search = [&](const QStringList &paths) {
        ++searches;
        wanted = paths;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // One of them is found.
        return writeBytes(paths.at(2), fakeRecording(2000, 2)) ? QStringList{paths.at(2)} : QStringList();
    };
    MyDocument *note = open(file);
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->awaitRecordings());
    EXPECT_EQ(searches, 1);
    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(app.finds, 0);
    EXPECT_EQ(wanted.size(), listed - 1) << "the recording in the note file is not missing";
    EXPECT_FALSE(wanted.contains(note->autoSavePath() + "/Take 7.caf"));
    EXPECT_EQ(note->audio().audioFullPaths().size(), listed);
    EXPECT_TRUE(QFileInfo::exists(note->autoSavePath() + "/Take 2.caf"));
    EXPECT_TRUE(QFileInfo::exists(note->autoSavePath() + "/Take 7.caf"));
    ASSERT_EQ(app.reports.size(), 1);
    EXPECT_LT(app.reports.first().count('\n'), 30) << "the report names the first few";
    note->close();
}

TEST_F(MyDocumentTest, FolderWithoutPropertyListLoadsAsEmptyAutosavedNote)
{
    MyDocument note;
    QTemporaryDir empty;
    ASSERT_TRUE(note.storage().loadContentsOfFolder(QUrl::fromLocalFile(empty.path())));
    EXPECT_TRUE(note.storage().wasAutosaved());
    EXPECT_TRUE(note.dict().value("autosaved").toBool());
    EXPECT_TRUE(note.plainText().isEmpty());
}

TEST_F(MyDocumentTest, NoteWithoutAWindowSavesItsInkPhotosAndPaperAsRead)
{
    // A note file's page content, as a window would have stored it: strokes and a text box, two
    // photos, PDF paper beside them.
    const QVariantMap stroke{{"points", "10,20;11,22;13,25"},
                             {"color", QVariantList{0.0, 0.0, 1.0, 1.0}},
                             {"lineWidth", 2.5},
                             {"timecode", 3.25},
                             {"universal", QVariantMap{{"urlIndex", qint64(1)}, {"page", qint64(4)}}}};
    const QVariantMap drawing{
        {"ex.x", 10.0},
        {"ex.y", 20.0},
        {"strokeGroups",
         QVariantList{QVariantMap{{"anchorCharacter", qint64(2)}, {"strokes", QVariantList{stroke}}}}},
        {"textDrawings", QVariantList{QVariantMap{{"text", "box \u00e9"}, {"frame", "{{5, 6}, {70, 20}}"}}}}};
    const QVariantList images{
        QVariantMap{{"filename", "p1.tiff"}, {"frame", "{{40, 300}, {200, 150}}"}, {"timecode", 1.5}},
        QVariantMap{{"filename", "p2.tiff"}, {"frame", "{{40, 500}, {100, 80}}"}, {"locked", true}}};
    const QVariantMap stored{{"fulltext", "abc"},
                             {"charTimecodes", QVariantList{1.0, 2.0, 3.0}},
                             {"platform", "Mac"},
                             {"StoredAnchorOffsets", true},
                             {"drawing", drawing},
                             {"images", images},
                             {"backgroundStyle", qint64(3)},
                             {"PDFBackgroundPath", "paper.pdf"}};
    const QByteArray list = PropertyList::toXml(stored);
    const QString source = dir.filePath("Source.tonequill");
    ASSERT_TRUE(writeBytes(source, tarMember("N.xml", list) + tarMember("paper.pdf", "%PDF-1.4 the paper") +
                                       tarMember("p1.tiff", "one") + tarMember("p2.tiff", "two") + tarEnd()));
    // The values as the reader gives them back, to compare with what a save writes.
    const QVariantMap read = PropertyList::fromXml(list)->toMap();

    MyDocument note;
    note.setFileType("com.quorvane.tonequill3");
    QString error;
    ASSERT_TRUE(note.readFromURLOfTypeError(QUrl::fromLocalFile(source), {}, &error)) << error.toStdString();
    ASSERT_EQ(note.page(), nullptr);
    EXPECT_EQ(note.pageModel().drawing(), read.value("drawing").toMap());
    EXPECT_EQ(note.pageModel().photos(), read.value("images").toList());
    EXPECT_EQ(note.pageModel().backgroundStyle(), 3);
    EXPECT_EQ(QFileInfo(note.pageModel().pdfBackgroundPath()).fileName(), "paper.pdf");

    const QString file = dir.filePath("Windowless.tonequill");
    ASSERT_TRUE(note.saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs))
        << note.storage().lastSaveError().toStdString();
    const QString folder = extract(file);
    const QVariantMap written = *PropertyList::readDictionary(onlyXml(folder));
    EXPECT_EQ(written.value("drawing"), read.value("drawing"));
    EXPECT_EQ(written.value("images"), read.value("images"));
    EXPECT_EQ(written.value("backgroundStyle").toInt(), 3);
    EXPECT_EQ(written.value("PDFBackgroundPath").toString(), "paper.pdf");
    EXPECT_EQ(readBytes(folder + "/paper.pdf"), "%PDF-1.4 the paper");
    EXPECT_EQ(readBytes(folder + "/p2.tiff"), "two");

    // Read again, the note holds the same page.
    MyDocument again;
    ASSERT_TRUE(again.readFromURLOfTypeError(QUrl::fromLocalFile(file), {}, &error)) << error.toStdString();
    EXPECT_EQ(again.pageModel().drawing(), read.value("drawing").toMap());
    EXPECT_EQ(again.pageModel().photos(), read.value("images").toList());
    note.close();
}

TEST_F(MyDocumentTest, LoadingRepairsOlderAndShorterFiles)
{
    struct Case
    {
        const char *name;
        QVariantMap dict;
        QString text;
        QList<double> system;
        bool plain;
    };
    const QVariantMap arrays{{"fulltext", "abc"}, {"charTimecodes", QVariantList{1.0, 2.0, 3.0}}};
    QVariantMap csv = arrays;
    csv["systemTimecodes"] = "100,,200";
    QVariantMap list = arrays;
    list["systemTimecodes"] = QVariantList{100.0, -1.0, 200.0};
    // Rich text much shorter than its stamps: the plain text is newer.
    QTextDocument shortDoc;
    shortDoc.setPlainText("a");
    QVariantMap stale = arrays;
    stale["RTFData"] = QByteArray("{\\rtf1 a}");
    stale["systemTimecodes"] = "1,2,3";
    // Rich text with a composed letter against the decomposed plain text.
    QVariantMap composed{{"fulltext", QString("e\u0301!")},
                         {"charTimecodes", QVariantList{1.0, 1.0, 2.0}},
                         {"systemTimecodes", "5,5,6"},
                         {"RTFData", QByteArray("{\\rtf1 {\\b \\u233?!}}")}};
    QVariantMap damaged = arrays;
    damaged["RTFData"] = QByteArray("{\\rtf1 {{{ abc");
    damaged["systemTimecodes"] = "1,2,3";

    const Case cases[] = {
        {"comma-separated wall-clock times", csv, "abc", {100, -1, 200}, true},
        {"wall-clock times as an array", list, "abc", {100, -1, 200}, true},
        {"stale rich text", stale, "abc", {1, 2, 3}, true},
        {"composed rich text", composed, QString("e\u0301!"), {5, 5, 6}, false},
        {"damaged rich text", damaged, "abc", {1, 2, 3}, true},
    };
    QLocale::setDefault(QLocale(QLocale::German)); // file formats ignore the user's locale
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        PropertyList::writeFile(folder.filePath("N.xml"), c.dict);
        MyDocument note;
        ASSERT_TRUE(note.storage().loadContentsOfFolder(QUrl::fromLocalFile(folder.path())));
        EXPECT_EQ(note.plainText(), c.text);
        EXPECT_EQ(note.stamps().systemTimecodes, c.system);
        EXPECT_EQ(note.stamps().highlighting.size(), c.text.size());
        EXPECT_EQ(note.storage().wasPlainText(), c.plain);
        EXPECT_TRUE(note.storage().oldMacFile()) << "no \"platform\": an old file";
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(MyDocumentTest, RichTextIndexNamesEveryFileOnce)
{
    struct Case
    {
        const char *name;
        QStringList takes;
        QStringList present;
        QStringList absent;
    };
    const Case cases[] = {
        {"no audio", {}, {"Note data", "Note.txt"}, {"Recording"}},
        {"one take", {"A.caf"}, {"Recording:", "\\NeXTGraphic A.caf \\width3200"}, {"Recording 1"}},
        {"two takes", {"A.caf", "B.caf"}, {"Recording 1:", "Recording 2:"}, {"Recording:"}},
        {"odd name", {"we{ird}\\\u00e9.caf"}, {"we\\{ird\\}\\\\\\u233?.caf"}, {"we{ird}"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument note;
        for (const QString &take : c.takes)
            note.audio().audioFullPaths().append(note.autoSavePath() + '/' + take);
        note.mutableDict()["fulltext"] = "text";
        note.storage().makeRTFFile();
        const QString rtf = QString::fromUtf8(readBytes(note.autoSavePath() + "/TXT.rtf"));
        EXPECT_TRUE(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252"));
        EXPECT_TRUE(rtf.endsWith("\\\n}"));
        EXPECT_EQ(rtf.count("\\NeXTGraphic"), c.takes.size() + 2);
        for (const QString &s : c.present)
            EXPECT_TRUE(rtf.contains(s)) << s.toStdString();
        for (const QString &s : c.absent)
            EXPECT_FALSE(rtf.contains(s)) << s.toStdString();
        EXPECT_EQ(readBytes(note.autoSavePath() + "/Note.txt"), "text");
        EXPECT_TRUE(QFileInfo::exists(note.autoSavePath() + "/ReadMe.txt"));
        QDir(note.autoSavePath()).removeRecursively();
    }
}

TEST_F(MyDocumentTest, TimedTextLabelsEachStampedParagraph)
{
    struct Case
    {
        const char *name;
        QString extension;
        QList<double> paragraphTimes;
        QString expected;
    };
    const Case cases[] = {
        {"minutes past an hour", "tonequill", {4503.7, -1, 0, 61}, "75:03\tA\nB\nC\n1:01\tD"},
        {"book pages", "folianne", {12, -1}, "pg 12\tA\nB"},
        {"empty note", "tonequill", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument note;
        note.setFileExtension(c.extension);
        QStringList paragraphs;
        for (qsizetype i = 0; i < c.paragraphTimes.size(); ++i)
            paragraphs << QString(QChar(char16_t('A' + i)));
        note.textDocument()->setPlainText(paragraphs.join('\n'));
        note.stamps().seed(note.plainText().size(), 789000000);
        for (qsizetype i = 0; i < c.paragraphTimes.size(); ++i)
            note.stamps().charTimecodes.set(2 * i, c.paragraphTimes[i]);
        const MyDocument::TimedText timed = note.storage().timedText();
        EXPECT_EQ(timed.plain, c.expected);
        EXPECT_TRUE(timed.rtf.startsWith("{\\rtf1"));
        QDir(note.autoSavePath()).removeRecursively();
    }
}

TEST_F(MyDocumentTest, TimedTextWithWallClockShowsEachDateOnce)
{
    MyDocument note;
    note.setPage(&page);
    page.systemTime = true;
    note.textDocument()->setPlainText("A\nB\nC");
    note.stamps().seed(5, 789000000);
    note.stamps().charTimecodes = {1, -1, 2, -1, 3};
    note.stamps().systemTimecodes.set(4, 789000000 + 3 * 86400);
    const QStringList lines = note.storage().timedText().plain.split('\n');
    ASSERT_EQ(lines.size(), 3);
    const QLocale locale;
    const QDateTime first = PropertyList::dateFromSecondsSinceReferenceDate(789000000).toLocalTime();
    const QDateTime later =
        PropertyList::dateFromSecondsSinceReferenceDate(789000000 + 3 * 86400).toLocalTime();
    EXPECT_TRUE(lines[0].startsWith(locale.toString(first.date(), QLocale::ShortFormat) + ' '));
    EXPECT_FALSE(lines[1].contains(locale.toString(first.date(), QLocale::ShortFormat)));
    EXPECT_FALSE(lines[1].contains(' '));
    EXPECT_TRUE(lines[1].endsWith("\tB"));
    EXPECT_TRUE(lines[2].startsWith(locale.toString(later.date(), QLocale::ShortFormat)));
    QDir(note.autoSavePath()).removeRecursively();
}

TEST_F(MyDocumentTest, SavingMovesOnlyOurOwnFilesAndCopiesTheUsers)
{
    struct Case
    {
        const char *name;
        QString source;
        bool moved;
    };
    const Case cases[] = {
        // Not the note's own folder: copied, so a file another note may name stays where it is.
        {"a take left in TemporaryFiles", UserFolders::temporaryFilesFolder() + "/Loose.caf", false},
        {"a recording of the user's", dir.filePath("music/Lecture.caf"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument *note = newNote();
        const QString file = dir.filePath(QString("%1.tonequill").arg(c.name));
        ASSERT_TRUE(
            note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
        // A recording still outside the folder at the next plain save, the one that moves files.
        ASSERT_TRUE(writeBytes(c.source, "take"));
        note->audio().audioFullPaths().append(c.source);
        ASSERT_TRUE(note->saveDocument());
        const QString inside = note->autoSavePath() + '/' + QFileInfo(c.source).fileName();
        EXPECT_EQ(note->audio().audioFullPaths(), QStringList{inside});
        EXPECT_EQ(readBytes(inside), "take");
        EXPECT_EQ(QFileInfo::exists(c.source), !c.moved);
        note->close();
        EXPECT_EQ(QFileInfo::exists(c.source), !c.moved) << "closing deletes only the working folder";
        QFile::remove(c.source);
    }
}

// Every file under folder (links not followed) with its bytes, printable in a failure.
static std::map<std::string, std::string> snapshot(const QString &folder)
{
    std::map<std::string, std::string> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.toStdString()] = it.fileInfo().isSymLink()
                                        ? "link to " + it.fileInfo().symLinkTarget().toStdString()
                                        : readBytes(path).toStdString();
    }
    return files;
}

TEST_F(MyDocumentTest, NoteTakesNothingFromFoldersNotItsOwn)
{
    // Another open note with a take, a take left loose in TemporaryFiles, a recording of the user's.
    MyDocument *other = newNote();
    const QString otherTake = addRecording(other, "the other note's take");
    const QString otherFolder = other->autoSavePath();
    const QString takeName = QFileInfo(otherTake).fileName();
    const QString temporary = UserFolders::temporaryFilesFolder();
    const QString loose = temporary + "/Loose.caf";
    const QString music = dir.filePath("music");
    ASSERT_TRUE(writeBytes(loose, "a loose take"));
    ASSERT_TRUE(writeBytes(music + "/Lecture.caf", "the user's lecture"));
    ASSERT_TRUE(QFile::link(otherFolder, dir.filePath("alias")));
    const QString own = temporary + "/Autosave_1.tonequill"; // a folder the last run left open

    struct Case
    {
        const char *name;
        QString entry; // the recording path the note names
        bool present;  // a file of that name is in the note's own folder too (an honest copy)
    };
    const Case cases[] = {
        {"another note's working folder", otherTake, false},
        {"an honest copy naming its old working folder", otherTake, true},
        {"TemporaryFiles", loose, false},
        {"dot-dot into another note",
         temporary + "/Autosave_0.tonequill/../" + QFileInfo(otherFolder).fileName() + '/' + takeName, false},
        {"dot-dot out of its own folder", own + "/../" + QFileInfo(otherFolder).fileName() + '/' + takeName,
         false},
        {"a link elsewhere", dir.filePath("alias/") + takeName, false},
        {"a link inside its own folder", own + "/link/" + takeName, false},
        {"absolute path elsewhere", music + "/Lecture.caf", false},
    };
    const auto others = snapshot(otherFolder);
    const auto users = snapshot(music);
    for (const Case &c : cases) {
        for (const bool fromArchive : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (fromArchive ? ", opened from a note file" : ", left over by the last run"));
            QVariantMap d{{"fulltext", "abc"},
                          {"charTimecodes", QVariantList{1.0, 2.0, 3.0}},
                          {"platform", "Mac"},
                          {"Autosaved", qint64(0)},
                          {"recordFileNames", QVariantList{c.entry}},
                          {"backgroundStyle", qint64(3)},
                          {"PDFBackgroundPath", c.entry}};
            QString path;
            if (fromArchive) {
                QByteArray archive = tarMember("n.xml", PropertyList::toXml(d));
                if (c.present)
                    archive += tarMember(QFileInfo(c.entry).fileName().toUtf8(), "own copy");
                path = dir.filePath("hostile.tonequill");
                ASSERT_TRUE(writeBytes(path, archive + tarEnd()));
            } else {
                ASSERT_TRUE(QDir().mkpath(own));
                ASSERT_TRUE(PropertyList::writeFile(own + "/n.xml", d));
                ASSERT_TRUE(QFile::link(otherFolder, own + "/link"));
                if (c.present) {
                    ASSERT_TRUE(writeBytes(own + '/' + QFileInfo(c.entry).fileName(), "own copy"));
                }
                path = own;
            }
            MyDocument *note = open(path);
            ASSERT_NE(note, nullptr);
            const QString expected = note->autoSavePath() + '/' + QFileInfo(c.entry).fileName();
            EXPECT_EQ(note->audio().audioFullPaths(), QStringList{expected})
                << "only the name, looked up at home";
            EXPECT_EQ(note->pageModel().pdfBackgroundPath(), expected);
            // A plain save (the one that moves files in) after a first save to a file of its own.
            ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(
                QUrl::fromLocalFile(dir.filePath("out.tonequill")), {}, Document::SaveAs));
            ASSERT_TRUE(note->saveDocument());
            if (c.present)
                EXPECT_EQ(readBytes(expected), "own copy");
            else
                EXPECT_FALSE(QFileInfo::exists(expected)) << "a take found in another note's folder";
            note->close();
            EXPECT_EQ(snapshot(otherFolder), others);
            EXPECT_EQ(snapshot(music), users);
            EXPECT_EQ(readBytes(loose), "a loose take");
            QDir(own).removeRecursively();
        }
    }
    QFile::remove(loose);
}

TEST_F(MyDocumentTest, MissingFilesAreRestoredOnlyFromOurOwnFolder)
{
    MyDocument *note = newNote();
    const QString spare = UserFolders::supportFolder() + "/AutosaveBackups/deep/Spare.caf";
    ASSERT_TRUE(writeBytes(spare, "spare copy"));
    ASSERT_TRUE(writeBytes(dir.filePath("elsewhere/Other.caf"), "not ours to take"));
    note->audio().audioFullPaths() << note->autoSavePath() + "/Spare.caf"
                                   << note->autoSavePath() + "/Other.caf";
    note->mutableDict()["webView"] =
        QVariantMap{{"urlList", QVariantList{QVariantMap{{"url", "file:///x/%2E%2E"}}}}}; // names ".."
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(dir.filePath("R.tonequill")),
                                                           {}, Document::SaveAs));
    EXPECT_EQ(readBytes(note->autoSavePath() + "/Spare.caf"), "spare copy");
    EXPECT_FALSE(QFileInfo::exists(note->autoSavePath() + "/Other.caf"));
    EXPECT_FALSE(app.reports.isEmpty()) << "the missing recording is reported";
    QFile::remove(spare);
}

TEST_F(MyDocumentTest, QuittingDuringARecordingStopsTheTakeBeforeTheFinalAutosave)
{
    MyDocument *note = newNote();
    fillNote(note);
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(
        QUrl::fromLocalFile(dir.filePath("Quit.tonequill")), {}, Document::SaveAs));
    bars.startTake(note);
    note->updateChangeCount(Document::ChangeDone);
    AppTerminating = true;
    EXPECT_FALSE(static_cast<Document *>(note)->autosavingIsImplicitlyCancellable());
    QString error = "not called";
    note->autosaveWithImplicitCancellabilityCompletionHandler(false, [&](const QString &e) { error = e; });
    AppTerminating = false;
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(bars.recording());
    EXPECT_EQ(bars.takesStopped, 1);
    EXPECT_EQ(bars.takesStarted, 0) << "no new take while quitting";
}

TEST_F(MyDocumentTest, RevertGoesBackToTheSavedNote)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QString file = dir.filePath("Revert.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    const QString saved = note->plainText();
    const StampColumn<double> times = note->stamps().charTimecodes;
    QTextCursor(note->textDocument()).insertText("scratch ");
    note->stamps().insertRun(0, 8, 9.0, 789000000, 0, MakeEmptyUniversalTimecode());
    note->updateChangeCount(Document::ChangeDone);

    QString error;
    ASSERT_TRUE(note->storage().revertToContentsOfURLOfTypeError(QUrl::fromLocalFile(file), {}, &error))
        << error.toStdString();
    EXPECT_EQ(note->plainText(), saved);
    EXPECT_EQ(note->stamps().charTimecodes, times);
    QCoreApplication::processEvents();
    EXPECT_FALSE(note->isDocumentEdited());
}

TEST_F(MyDocumentTest, ClosingDeletesNoFolderOutsideTemporaryFiles)
{
    const QString users = dir.filePath("UsersFolder");
    const QString link = UserFolders::temporaryFilesFolder() + "/Linked.tonequill";
    ASSERT_TRUE(writeBytes(users + "/keep.txt", "keep"));
    ASSERT_TRUE(QFile::link(users, link));
    for (const QString &folder : {users, link}) {
        SCOPED_TRACE(folder.toStdString());
        MyDocument *note = newNote();
        const QString made = note->autoSavePath();
        note->setAutoSavePath(folder);
        QDir(made).removeRecursively();
        ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(
            QUrl::fromLocalFile(dir.filePath("F.tonequill")), {}, Document::SaveAs));
        note->close();
        EXPECT_EQ(readBytes(users + "/keep.txt"), "keep");
    }
    QFile::remove(link);
}

TEST_F(MyDocumentTest, LoadAndRevertKeepTheStoredStampsWithoutRepair)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QString file = dir.filePath("Stamped.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    const QString text = note->plainText();
    const CharacterStamps saved = note->stamps();
    note->close();

    NoteWarnings warnings;
    // The stamping exists before the load, as it does once the note's window is built.
    MyDocument loaded;
    attach(&loaded);
    loaded.textStamping();
    const auto expectSaved = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(loaded.plainText(), text);
        EXPECT_EQ(loaded.stamps().charTimecodes, saved.charTimecodes);
        EXPECT_EQ(loaded.stamps().highlighting, saved.highlighting);
        EXPECT_EQ(loaded.stamps().systemTimecodes, QList<double>(text.size(), 789000001.0));
        EXPECT_TRUE(loaded.stamps().universalTCs.isEmpty());
        EXPECT_TRUE(warnings.seen().isEmpty()) << warnings.seen().join("; ").toStdString();
    };
    ASSERT_TRUE(loaded.readFromURLOfTypeError(QUrl::fromLocalFile(file), {}));
    expectSaved("load");

    loaded.textStamping()->replaceCharactersInRange(0, 0, "scratch ", QTextCharFormat());
    loaded.undoLists()->addBlankUndo();
    ASSERT_EQ(loaded.stamps().count(), text.size() + 8);
    ASSERT_TRUE(loaded.storage().revertToContentsOfURLOfTypeError(QUrl::fromLocalFile(file), {}));
    expectSaved("revert");
    EXPECT_TRUE(loaded.undoLists()->undoList().isEmpty());
    EXPECT_TRUE(loaded.undoLists()->redoList().isEmpty());
    loaded.close();
}

TEST_F(MyDocumentTest, ClosingStopsTheSeeksFromReachingThePage)
{
    MyDocument *note = newNote();
    // The window's wiring outlives the note's close while the window goes.
    const NoteWiring wiring(note, {.page = &page});
    EXPECT_EQ(note->seeking()->parts().page, &page);
    note->close();
    EXPECT_EQ(note->seeking()->parts().page, nullptr);
}

TEST_F(MyDocumentTest, UniversalModeReachesTheStamps)
{
    MyDocument *note = newNote();
    note->setUniversalMode(true);
    EXPECT_TRUE(note->stamps().universalMode);
    note->setUniversalMode(false);
    EXPECT_FALSE(note->stamps().universalMode);
}

} // namespace

// Run only as the child of KilledSaveLeavesTheOldOrTheNewNote: opens the note, types and saves it,
// with the kill point the parent chose armed for the save, says when the save has returned, and
// closes the note, which waits for the rest of the save.
TEST_F(MyDocumentTest, DISABLED_ChildSavesANote)
{
    const QString file = qEnvironmentVariable("TQ_CHILD_NOTE");
    ASSERT_FALSE(file.isEmpty());
    MyDocument *note = open(file);
    ASSERT_NE(note, nullptr);
    QTextCursor(note->textDocument()).insertText("New ");
    note->stamps().insertRun(0, 4, 2.0, 789000000, 0, MakeEmptyUniversalTimecode());
    note->updateChangeCount(Document::ChangeDone);
    ASSERT_TRUE(note->saveDocument());
    // The user has the save back now; putting its new version in place may still be under way.
    std::fputs("save returned\n", stdout);
    std::fflush(stdout);
    note->close();
}

namespace {

// Sets or clears the file's immutable flag, which keeps even root from opening it for writing.
// False where the file system or the user's rights do not allow it.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

TEST_F(MyDocumentTest, KilledSaveLeavesTheOldOrTheNewNote)
{
    struct Case
    {
        const char *label;
        bool withRecording; // a kept recording: the new tail goes through a journal
    } cases[] = {{"recording kept", true}, {"nothing kept", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir.filePath(QStringLiteral("Killed %1.tonequill").arg(c.withRecording));
        MyDocument *note = newNote();
        fillNote(note);
        if (c.withRecording)
            addRecording(note, fakeRecording(200000, 5));
        ASSERT_TRUE(
            note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
        const QString oldText = note->plainText();
        const QString newText = "New " + oldText;
        note->close();
        const QByteArray saved = readBytes(file);
        const QString name = QFileInfo(file).fileName();
        auto besideTheNote = [&] {
            return QDir(dir.path()).entryList({"*" + name + "*"}, QDir::Files | QDir::Hidden);
        };
        const QString journal = dir.filePath("." + name + ".tqsave-journal");
        // Saves the note in a child process killed at `point`; false when the save returned.
        auto killedSave = [&](const QString &point, bool *finished) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TQ_CHILD_NOTE", file);
            env.insert("TONEQUILL_TEST_KILL_AT_WRITE", point);
            // A killed child never removes its own temporary folder: it makes it in ours.
            env.insert("TMPDIR", dir.path());
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_also_run_disabled_tests",
                         "--gtest_filter=MyDocumentTest.DISABLED_ChildSavesANote"});
            EXPECT_TRUE(child.waitForFinished(60000));
            const QByteArray childOutput = child.readAllStandardOutput();
            *finished = child.exitStatus() == QProcess::NormalExit; // the save has fewer writes than this
            if (*finished) {
                EXPECT_EQ(child.exitCode(), 0) << childOutput.toStdString();
            }
            return childOutput.contains("save returned");
        };
        // The text of the note as the system's tar reads it, before any reader of ours has seen it:
        // what a sync tool or a backup would take. Empty when tar finds the note damaged.
        auto textForTar = [&] {
            int code = -1;
            const QByteArray xml = runProgram("tar", {"--wildcards", "-xOf", file, "*.xml"}, &code);
            const std::optional<QVariant> root = PropertyList::fromXml(xml);
            return code == 0 && root ? root->toMap().value("fulltext").toString() : QString();
        };
        QString journalPoint; // the last kill point that left a complete journal

        bool sawOld = false;
        bool sawNew = false;
        bool finished = false;
        for (int step = 1; step < 400 && !finished; ++step) {
            for (const QString &point : {QString::number(step), QStringLiteral("%1/2").arg(step)}) {
                SCOPED_TRACE(point.toStdString());
                ASSERT_TRUE(writeBytes(file, saved));
                // A save that returned to the user is durable, whatever kill follows.
                const bool returned = killedSave(point, &finished);
                // Only hidden files may be left beside the note: no subject list shows them.
                for (const QString &entry : besideTheNote())
                    EXPECT_TRUE(entry == name || entry.startsWith('.')) << entry.toStdString();
                // Every reader finds the note whole at once, also one that knows nothing of journals.
                const QString tarText = textForTar();
                EXPECT_TRUE(tarText == oldText || tarText == newText) << tarText.toStdString();
                if (finished) {
                    EXPECT_EQ(tarText, newText);
                }
                const bool leftAJournal = QFileInfo::exists(journal);

                // Either reader of ours finds the note whole: the subject list's and the note's open.
                if (step % 2) {
                    const std::optional<QVariantMap> dict = TarLibrary::extractXMLFileFromTARNamed(file);
                    ASSERT_TRUE(dict);
                    const QString text = dict->value("fulltext").toString();
                    EXPECT_TRUE(text == oldText || text == newText) << text.toStdString();
                }
                MyDocument *again = open(file);
                ASSERT_NE(again, nullptr);
                const QString text = again->plainText();
                EXPECT_TRUE(text == oldText || text == newText) << text.toStdString();
                sawOld = sawOld || text == oldText;
                sawNew = sawNew || (text == newText && !finished);
                if (finished || returned) {
                    EXPECT_EQ(text, newText);
                }
                again->close();
                if (leftAJournal && tarText == oldText && text == newText)
                    journalPoint = point;
                EXPECT_EQ(besideTheNote(), QStringList{name}) << "side files are cleaned up";
                EXPECT_EQ(textForTar(), text);
                if (finished)
                    break;
            }
        }
        EXPECT_TRUE(finished);
        EXPECT_TRUE(sawOld);
        // With a journal, a kill after it is complete still ends in the new version; a whole new
        // archive replaces the note in one step, so every kill before that keeps the old one.
        EXPECT_EQ(sawNew, c.withRecording);
        if (!c.withRecording)
            continue;

        // The note as the kill after its journal was complete left it: the old note, whole, and the
        // journal beside it.
        ASSERT_FALSE(journalPoint.isEmpty());
        auto leaveJournal = [&] {
            bool ended = false;
            ASSERT_TRUE(writeBytes(file, saved));
            ASSERT_TRUE(killedSave(journalPoint, &ended));
            ASSERT_FALSE(ended);
            ASSERT_TRUE(QFileInfo::exists(journal));
            ASSERT_EQ(readBytes(file), saved);
        };

        // A complete journal over a note that cannot be written just now is its only whole copy of
        // the new tail: readers leave it, a save refuses to write over it, and the first reader
        // that can replace the note finishes it.
        leaveJournal();
        const QByteArray lastJournal = readBytes(journal);
        if (!setImmutable(file, true)) {
            std::printf("immutable files are not available here; the unwritable note is not tried\n");
        } else {
            auto writable = qScopeGuard([&] { setImmutable(file, false); });
            const std::optional<QVariantMap> unfinished = TarLibrary::extractXMLFileFromTARNamed(file);
            ASSERT_TRUE(unfinished);
            EXPECT_EQ(unfinished->value("fulltext").toString(), oldText);
            EXPECT_EQ(readBytes(journal), lastJournal);
            const QString unpacked = dir.filePath("Unpacked");
            ASSERT_TRUE(TarLibrary::untarFileTo(file, unpacked));
            ASSERT_TRUE(writeBytes(unpacked + "/Added.txt", "changed since"));
            EXPECT_FALSE(TarLibrary::tarFolderTo(unpacked, file));
            EXPECT_EQ(readBytes(journal), lastJournal);
            EXPECT_EQ(readBytes(file), saved);
            ASSERT_TRUE(setImmutable(file, false));
            writable.dismiss();
        }
        const std::optional<QVariantMap> settled = TarLibrary::extractXMLFileFromTARNamed(file);
        ASSERT_TRUE(settled);
        EXPECT_EQ(settled->value("fulltext").toString(), newText);
        EXPECT_FALSE(QFileInfo::exists(journal));
        const QByteArray appliedNote = readBytes(file);

        // Nor does a journal harm the note it already finished (its removal is not synced, so a
        // power cut may bring it back): that note stays byte for byte as it was.
        ASSERT_TRUE(writeBytes(journal, lastJournal));
        ASSERT_TRUE(TarLibrary::extractXMLFileFromTARNamed(file));
        EXPECT_FALSE(QFileInfo::exists(journal));
        EXPECT_EQ(readBytes(file), appliedNote);

        // A complete journal finishes only the note it was written for, not another note that a
        // sync tool or another program put in its place meanwhile: that one stays as it came, be it
        // written over the note or put in place as a new file with the very same bytes.
        MyDocument *other = newNote();
        QTextCursor(other->textDocument()).insertText("Other");
        addRecording(other, fakeRecording(200000, 6));
        const QString otherFile = dir.filePath("Other.tonequill");
        ASSERT_TRUE(other->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(otherFile), {},
                                                                Document::SaveAs));
        other->close();
        struct Replay
        {
            const char *label;
            QByteArray note;
            QString text;
            bool replaced; // put in place as a new file, as a sync tool does
        } replays[] = {{"another note written over it", readBytes(otherFile), "Other", false},
                       {"the same bytes as a new file", saved, oldText, true}};
        for (const Replay &r : replays) {
            SCOPED_TRACE(r.label);
            leaveJournal();
            if (r.replaced) {
                const QString arriving = dir.filePath(".arriving.tonequill");
                ASSERT_TRUE(writeBytes(arriving, r.note));
                ASSERT_EQ(
                    ::rename(QFile::encodeName(arriving).constData(), QFile::encodeName(file).constData()),
                    0);
            } else {
                ASSERT_TRUE(writeBytes(file, r.note));
            }
            MyDocument *again = open(file);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->plainText(), r.text);
            again->close();
            EXPECT_FALSE(QFileInfo::exists(journal));
            EXPECT_EQ(readBytes(file), r.note);
        }
    }
}

// Run only as the child of AnotherProcessOpeningANoteWhileItIsSavedFindsItWhole: opens the note
// and saves it again and again, a word more each time.
TEST_F(MyDocumentTest, DISABLED_ChildSavesANoteRepeatedly)
{
    const QString file = qEnvironmentVariable("TQ_CHILD_NOTE");
    ASSERT_FALSE(file.isEmpty());
    MyDocument *note = open(file);
    ASSERT_NE(note, nullptr);
    for (int i = 0; i < 60; ++i) {
        QTextCursor(note->textDocument()).insertText("Word ");
        note->stamps().insertRun(0, 5, 2.0, 789000000, 0, MakeEmptyUniversalTimecode());
        note->updateChangeCount(Document::ChangeDone);
        ASSERT_TRUE(note->saveDocument());
    }
    note->close();
}

TEST_F(MyDocumentTest, AnotherProcessOpeningANoteWhileItIsSavedFindsItWhole)
{
    // With a kept recording every save goes through the journal; without, straight to a new file.
    for (const bool withRecording : {true, false}) {
        SCOPED_TRACE(withRecording ? "recording kept" : "nothing kept");
        const QString file = dir.filePath(QStringLiteral("Busy %1.tonequill").arg(withRecording));
        MyDocument *note = newNote();
        fillNote(note);
        if (withRecording)
            addRecording(note, fakeRecording(400000, 7));
        ASSERT_TRUE(
            note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
        const QString firstText = note->plainText();
        note->close();

        QProcess saver;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TQ_CHILD_NOTE", file);
        saver.setProcessEnvironment(env);
        saver.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests",
                     "--gtest_filter=MyDocumentTest.DISABLED_ChildSavesANoteRepeatedly"});
        ASSERT_TRUE(saver.waitForStarted());
        // This process reads the note as the saver writes it: as the program's open does, and as
        // the system's tar does.
        int opens = 0;
        do {
            MyDocument *again = open(file);
            ASSERT_NE(again, nullptr) << "after " << opens << " opens";
            EXPECT_TRUE(again->plainText().endsWith(firstText));
            again->close();
            int code = -1;
            runProgram("tar", {"-tf", file}, &code);
            EXPECT_EQ(code, 0) << "after " << opens << " opens";
            ++opens;
        } while (!saver.waitForFinished(1));
        EXPECT_EQ(saver.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(saver.exitCode(), 0) << saver.readAllStandardOutput().toStdString();
        MyDocument *last = open(file);
        ASSERT_NE(last, nullptr);
        EXPECT_TRUE(last->plainText().startsWith("Word Word "));
        last->close();
    }
}

namespace {

// Peak resident memory of this process so far, in bytes (0 where /proc does not tell).
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// A property list of the given dictionary body, written as the note's only file and packed as a note.
bool writeCraftedNote(const QString &folder, const QString &note, const QByteArray &body)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                     "\t<key>platform</key>\n\t<string>Mac</string>\n";
    xml += body;
    xml += "</dict>\n</plist>\n";
    return QDir().mkpath(folder) && writeBytes(folder + "/0E9C7B1A-5B57-4C1B-9D3E-3C6A8F2E1D00.xml", xml) &&
           TarLibrary::tarFolderTo(folder, note);
}

} // namespace

// Run only as the child of OpeningAHostileNoteNeedsMemoryInProportionToItsFile: opens the note and
// prints the peak resident memory of the whole process.
TEST_F(MyDocumentTest, DISABLED_ChildOpensANote)
{
    const QString file = qEnvironmentVariable("TQ_CHILD_NOTE");
    ASSERT_FALSE(file.isEmpty());
    MyDocument *note = open(file);
    ASSERT_NE(note, nullptr);
    // The text's length without a copy of it, which would add to the peak measured.
    const qsizetype units = note->textDocument()->characterCount() - 1;
    EXPECT_TRUE(note->stamps().isInStepWith(units));
    std::printf("peak=%lld units=%lld\n", qint64(peakResidentBytes()), qint64(units));
    std::fflush(stdout);
    // Then, when asked, the peak of saving it as another note.
    const QString saveTo = qEnvironmentVariable("TQ_CHILD_SAVE_TO");
    if (!saveTo.isEmpty()) {
        ASSERT_TRUE(
            note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(saveTo), {}, Document::SaveAs));
        std::printf("saved=%lld\n", qint64(peakResidentBytes()));
        std::fflush(stdout);
    }
}

TEST_F(MyDocumentTest, OpeningAHostileNoteNeedsMemoryInProportionToItsFile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory hides the note's";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's own memory hides the note's";
#endif
#endif
    if (peakResidentBytes() == 0)
        GTEST_SKIP() << "no /proc/self/status";
    // Opens the note in a child process; its peak resident memory, or -1.
    auto peakOpening = [](const QString &file) -> qint64 {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TQ_CHILD_NOTE", file);
        child.setProcessEnvironment(env);
        child.start(
            QCoreApplication::applicationFilePath(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=MyDocumentTest.DISABLED_ChildOpensANote"});
        const bool finished = child.waitForFinished(300000);
        const QByteArray out = child.readAllStandardOutput();
        EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            << out.right(2000).toStdString();
        const qsizetype at = out.indexOf("peak=");
        return at < 0 ? -1 : out.mid(at + 5).split(' ').value(0).toLongLong();
    };
    const QString small = dir.filePath("Small.tonequill");
    ASSERT_TRUE(writeCraftedNote(dir.filePath("crafted small"), small,
                                 "\t<key>fulltext</key>\n\t<string>a</string>\n"));
    const qint64 fixedPart = peakOpening(small); // the program, Qt and a note
    ASSERT_GT(fixedPart, 0);

    constexpr qsizetype size = 24 * 1024 * 1024; // bytes of the property list's hostile part
    auto repeated = [](const QByteArray &unit, qsizetype bytes) {
        return unit.repeated(bytes / unit.size());
    };
    // Lecture notes as typed elsewhere and opened here: lines of 46 characters and a newline, no
    // stamps of any kind in the file. The text document alone takes about 8 times such a file (its
    // text, and a fragment and a block for each of 140 000 short lines); the stamps take nothing.
    auto lines = [](qsizetype bytes) {
        static const char *const words[] = {
            "the",     "membrane",   "potential", "of",     "a",        "neuron", "rests",  "near", "minus",
            "seventy", "millivolts", "while",     "sodium", "channels", "open",   "during", "each", "spike"};
        QByteArray out;
        out.reserve(bytes + 64);
        QByteArray line;
        for (unsigned k = 0; out.size() < bytes; k = k * 1103515245u + 12345u) {
            const char *word = words[(k >> 16) % std::size(words)];
            if (line.size() + 1 + qsizetype(std::strlen(word)) > 46) {
                out += line.leftJustified(46, ' ') + '\n';
                line.clear();
            }
            if (!line.isEmpty())
                line += ' ';
            line += word;
        }
        return out;
    };
    struct Case
    {
        const char *label;
        QByteArray body;
    } cases[] = {
        // Stamps for a text that is not there, each the smallest value a list can hold.
        {"stamps without text",
         "\t<key>charTimecodes</key>\n\t<array>" + repeated("<true/>", size) + "</array>\n"},
        // One empty wall-clock field per byte.
        {"commas", "\t<key>fulltext</key>\n\t<string>a</string>\n\t<key>systemTimecodes</key>\n\t<string>" +
                       repeated(",", size) + "</string>\n"},
        {"empty universal records", "\t<key>fulltext</key>\n\t<string>" + repeated("a", size / 8) +
                                        "</string>\n\t<key>universalTCs</key>\n\t<array>" +
                                        repeated("<dict/>", size) + "</array>\n"},
        {"plain text", "\t<key>fulltext</key>\n\t<string>" + lines(6 * 1024 * 1024) + "</string>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir.filePath(QStringLiteral("Hostile %1.tonequill").arg(c.label));
        ASSERT_TRUE(writeCraftedNote(dir.filePath(QStringLiteral("crafted %1").arg(c.label)), file, c.body));
        const qint64 fileSize = QFileInfo(file).size();
        const qint64 peak = peakOpening(file);
        ASSERT_GT(peak, 0);
        EXPECT_LT(peak - fixedPart, 12 * fileSize)
            << (peak >> 20) << " MB at the peak for a note of " << (fileSize >> 20) << " MB; "
            << (fixedPart >> 20) << " MB for a small one";
        QFile::remove(file);
    }
}

// Runs of equal stamps are kept as one value in memory; what a save writes back must still be
// what was read: 0 and -0 apart, and a kept key's integer and real apart.
TEST_F(MyDocumentTest, SavingWritesEveryStampBackAsItWasRead)
{
    const QString file = dir.filePath("Alike.tonequill");
    const QByteArray keep = "<key>audiotimecode</key><real>-1</real><key>pageHeight</key>";
    ASSERT_TRUE(writeCraftedNote(
        dir.filePath("crafted alike"), file,
        "<key>fulltext</key><string>abcd</string>"
        "<key>charTimecodes</key><array><real>0</real><real>-0</real><real>-0</real><real>-0</real></array>"
        "<key>highlighting</key><array><integer>0</integer><integer>0</integer><integer>0</integer>"
        "<integer>0</integer></array>"
        "<key>systemTimecodes</key><string>5,5,5,6</string>"
        "<key>universalTCs</key><array><dict>" +
            keep + "<integer>1</integer></dict><dict>" + keep + "<real>1</real></dict><dict>" + keep +
            "<real>1</real></dict><dict>" + keep + "<integer>1</integer></dict></array>"));
    MyDocument *note = open(file);
    ASSERT_NE(note, nullptr);
    const QString saved = dir.filePath("Alike saved.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(saved), {}, Document::SaveAs));
    const std::optional<QVariantMap> d = PropertyList::readDictionary(onlyXml(extract(saved)));
    ASSERT_TRUE(d.has_value());

    QList<bool> negative;
    for (const QVariant &t : d->value("charTimecodes").toList())
        negative.append(std::signbit(t.toDouble()));
    EXPECT_EQ(negative, (QList<bool>{false, true, true, true}));
    EXPECT_EQ(d->value("highlighting").toList(), (QVariantList{qint64(0), qint64(0), qint64(0), qint64(0)}));
    EXPECT_EQ(d->value("systemTimecodes").toString(), "5,5,5,6");
    QList<int> kinds;
    for (const QVariant &u : d->value("universalTCs").toList())
        kinds.append(u.toMap().value("pageHeight").typeId());
    EXPECT_EQ(kinds,
              (QList<int>{QMetaType::LongLong, QMetaType::Double, QMetaType::Double, QMetaType::LongLong}));
}

// The per-character arrays come from the reader as plain lists of reals or integers, or as
// variants when a file mixes kinds; each form gives the same stamps, and the note's other lists of
// numbers go back into the file as they came.
TEST_F(MyDocumentTest, StampArraysReadAlikeInEveryFormAndOtherNumberListsSurvive)
{
    struct Case
    {
        const char *label;
        QByteArray body;
        QList<double> times;
        QList<int> flags;
        QList<double> system;
    } cases[] = {
        {"reals and a wall-clock string",
         "<key>charTimecodes</key><array><real>1.5</real><real>-1</real><real>2</real></array>"
         "<key>highlighting</key><array><integer>1</integer><integer>512</integer><integer>0</integer></"
         "array>"
         "<key>systemTimecodes</key><string>7,8,9</string>",
         {1.5, -1, 2},
         {1, 512, 0},
         {7, 8, 9}},
        {"integers where reals are usual, reals where integers are",
         "<key>charTimecodes</key><array><integer>4</integer><integer>5</integer><integer>6</integer></array>"
         "<key>highlighting</key><array><real>256</real><real>2</real><real>0</real></array>"
         "<key>systemTimecodes</key><array><integer>7</integer><integer>8</integer><integer>9</integer></"
         "array>",
         {4, 5, 6},
         {256, 2, 0},
         {7, 8, 9}},
        {"mixed kinds and entries that are no numbers",
         "<key>charTimecodes</key><array><integer>4</integer><real>5.5</real><string>x</string></array>"
         "<key>highlighting</key><array><integer>3</integer><true/><real>1</real></array>"
         "<key>systemTimecodes</key><array><real>7</real><integer>8</integer><date>2001-01-01T00:00:00Z</"
         "date></array>",
         {4, 5.5, -1},
         {3, 1, 1},
         {7, 8, -1}},
        {"longer than the text, and one value throughout",
         "<key>charTimecodes</key><array><real>3</real><real>3</real><real>3</real><real>3</real><real>9</"
         "real></array>"
         "<key>highlighting</key><array><integer>2</integer><integer>2</integer><integer>2</"
         "integer><integer>2</integer></array>"
         "<key>systemTimecodes</key><string>7,7,7,7</string>",
         {3, 3, 3},
         {2, 2, 2},
         {7, 7, 7}},
    };
    const QByteArray others = "<key>zoomSteps</key><array><real>0.5</real><real>1</real></array>"
                              "<key>pageCounts</key><array><integer>3</integer><integer>-4</integer></array>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir.filePath(QStringLiteral("Forms %1.tonequill").arg(c.label));
        ASSERT_TRUE(writeCraftedNote(dir.filePath(QStringLiteral("crafted %1").arg(c.label)), file,
                                     "<key>fulltext</key><string>abc</string>" + c.body + others));
        MyDocument *note = open(file);
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->plainText(), "abc");
        EXPECT_EQ(note->stamps().charTimecodes.toList(), c.times);
        EXPECT_EQ(note->stamps().highlighting.toList(), c.flags);
        EXPECT_EQ(note->stamps().systemTimecodes.toList(), c.system);

        const QString saved = dir.filePath(QStringLiteral("Forms saved %1.tonequill").arg(c.label));
        ASSERT_TRUE(
            note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(saved), {}, Document::SaveAs));
        note->close();
        const std::optional<QVariantMap> d = PropertyList::readDictionary(onlyXml(extract(saved)));
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->value("zoomSteps").toList(), (QVariantList{0.5, 1.0}));
        EXPECT_EQ(d->value("pageCounts").toList(), (QVariantList{qint64(3), qint64(-4)}));
        QList<double> times;
        for (const QVariant &t : d->value("charTimecodes").toList())
            times.append(t.toDouble());
        EXPECT_EQ(times, c.times);
    }
}

// Wall-clock stamps go into the file as "%.0f" fields: ties round to even, a negative value that
// rounds to zero keeps its sign, and values beyond the exact integers stay as printf writes them.
TEST_F(MyDocumentTest, WallClockStampsAreWrittenAsWholeSecondsRoundedLikePrintf)
{
    const QList<double> values{0.5,
                               1.5,
                               2.5,
                               -2.5,
                               -0.4,
                               -0.0,
                               0.0,
                               789000000.5,
                               789000001.5,
                               1e300,
                               -1,
                               4503599627370497.5,
                               9007199254740993.0,
                               12.49999};
    MyDocument *note = newNote();
    QTextCursor(note->textDocument()).insertText(QString(values.size(), QLatin1Char('x')));
    note->stamps().seed(values.size(), 0);
    QStringList expected;
    for (qsizetype i = 0; i < values.size(); ++i) {
        note->stamps().systemTimecodes.set(i, values.at(i));
        expected << QString::asprintf("%.0f", values.at(i));
    }
    const QString file = dir.filePath("Seconds.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    note->close();
    const std::optional<QVariantMap> d = PropertyList::readDictionary(onlyXml(extract(file)));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->value("systemTimecodes").toString(), expected.join(','));
}

// A save rewrites only the companion files whose contents changed: the index and the read-me
// stay as they are (no rewrite and sync each time), the plain-text copy follows the text.
TEST_F(MyDocumentTest, SecondSaveRewritesOnlyTheCompanionFilesThatChanged)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QString file = dir.filePath("Companions.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    auto inode = [&](const char *name) {
        struct stat st = {};
        return ::stat(QFile::encodeName(note->autoSavePath() + '/' + name).constData(), &st) == 0
                   ? qint64(st.st_ino)
                   : qint64(-1);
    };
    const qint64 index = inode("TXT.rtf");
    const qint64 readme = inode("ReadMe.txt");
    const qint64 plain = inode("Note.txt");
    ASSERT_GT(index, 0);
    ASSERT_GT(readme, 0);

    QTextCursor(note->textDocument()).insertText("New ");
    note->stamps().insertRun(0, 4, 2.0, 789000000, 0, MakeEmptyUniversalTimecode());
    note->updateChangeCount(Document::ChangeDone);
    ASSERT_TRUE(note->saveDocument());
    EXPECT_EQ(inode("TXT.rtf"), index);
    EXPECT_EQ(inode("ReadMe.txt"), readme);
    EXPECT_NE(inode("Note.txt"), plain);
    EXPECT_EQ(readBytes(note->autoSavePath() + "/Note.txt"), note->plainText().toUtf8());
    const QString text = note->plainText();
    note->close();

    // The archive still holds every companion with its current contents.
    const QString out = extract(file);
    EXPECT_EQ(readBytes(out + "/Note.txt"), text.toUtf8());
    EXPECT_TRUE(QFileInfo::exists(out + "/TXT.rtf"));
    EXPECT_TRUE(QFileInfo::exists(out + "/ReadMe.txt"));
}

// The universal records are read and written by column when their keys allow it and as
// dictionaries otherwise; either way a note reopens with the same records, the file holds what
// their dictionaries say (to the reader the tests trust and to Python's reader), integers and
// reals apart.
TEST_F(MyDocumentTest, UniversalRecordsRoundTripInEitherForm)
{
    const QByteArray columns =
        "<dict><key>urlIndex</key><integer>2</integer></dict>"
        "<dict/>"
        "<dict><key>audiotimecode</key><real>12.25</real><key>timecode</key><real>-0</real>"
        "<key>urlIndex</key><integer>-1</integer>"
        "<key>embeddedVideoTimecode</key><real>1e-300</real></dict>"
        "<dict><key>pageHeight</key><real>792.5</real><key>pgWidth</key><integer>612</integer>"
        "<key>urlIndex</key><integer>9999999999</integer></dict>";
    // A note without panes keeps the records it stored, one for each character at most, and gets
    // none for characters without them.
    struct Case
    {
        const char *label;
        QByteArray records;
        qsizetype count;
    } cases[] = {
        {"columns", columns, 4},
        {"a kept key that is text", columns + "<dict><key>title</key><string>a &amp; b</string></dict>", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = dir.filePath(QStringLiteral("Universal %1.tonequill").arg(c.label));
        ASSERT_TRUE(
            writeCraftedNote(dir.filePath(QStringLiteral("crafted universal %1").arg(c.label)), file,
                             "<key>fulltext</key><string>abcde</string><key>charTimecodes</key><array>" +
                                 QByteArray("<real>1</real>").repeated(5) +
                                 "</array><key>universalTCs</key><array>" + c.records + "</array>"));
        MyDocument *note = open(file);
        ASSERT_NE(note, nullptr);
        const StampColumn<UniversalTimecode> read = note->stamps().universalTCs;
        ASSERT_EQ(read.size(), c.count);
        EXPECT_EQ(read.at(0).urlIndex, 2);
        EXPECT_EQ(read.at(1).fields, 0);
        EXPECT_EQ(read.at(2).audiotimecode, 12.25);
        EXPECT_TRUE(std::signbit(read.at(2).timecode));
        EXPECT_EQ(read.at(3).urlIndex, -1) << "beyond the 32-bit range";
        EXPECT_EQ(read.at(3).otherKeys.value("pgWidth").typeId(), QMetaType::LongLong);

        const QString saved = dir.filePath(QStringLiteral("Universal saved %1.tonequill").arg(c.label));
        ASSERT_TRUE(
            note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(saved), {}, Document::SaveAs));
        note->close();
        const QString xml = onlyXml(extract(saved));
        const std::optional<QVariant> judged = PropertyListTokenReader::fromXml(readBytes(xml));
        ASSERT_TRUE(judged.has_value());
        const QVariantList written = judged->toMap().value("universalTCs").toList();
        ASSERT_EQ(written.size(), read.size());
        for (qsizetype i = 0; i < read.size(); ++i) {
            const QVariantMap expected = read.at(i).representation(), actual = written.at(i).toMap();
            EXPECT_EQ(actual.keys(), expected.keys()) << i;
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                EXPECT_EQ(actual.value(it.key()).typeId(), it.value().typeId())
                    << i << it.key().toStdString();
                EXPECT_EQ(actual.value(it.key()), it.value()) << i << it.key().toStdString();
            }
        }
        int code = -1;
        const QString script =
            "import plistlib, sys\n"
            "u = plistlib.load(open(sys.argv[1], 'rb'))['universalTCs']\n"
            "print(len(u), sorted(u[2]), type(u[3]['pgWidth']).__name__, u[0]['urlIndex'])\n";
        EXPECT_EQ(QString::fromUtf8(runProgram("python3", {"-c", script, xml}, &code)).trimmed(),
                  QString::number(c.count) +
                      " ['audiotimecode', 'embeddedVideoTimecode', 'timecode', 'urlIndex'] int 2");
        EXPECT_EQ(code, 0);

        MyDocument *again = open(saved);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->stamps().universalTCs, read);
        again->close();
    }
}

TEST_F(MyDocumentTest, SavingOverAVersionWrittenElsewhereKeepsThatVersionBesideIt)
{
    MyDocument *note = newNote();
    fillNote(note);
    const QString file = dir.filePath("Shared.tonequill");
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs));
    // A save of an unchanged file keeps nothing.
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::Save));
    EXPECT_EQ(QDir(dir.path()).entryList({"Shared*"}, QDir::Files), QStringList{"Shared.tonequill"});
    EXPECT_TRUE(app.alerts.isEmpty());

    // Another machine's version arrives while the note is open here.
    const QByteArray other = readBytes(file) + QByteArray(512, '\0');
    ASSERT_TRUE(writeBytes(file, other));
    QFile(file).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::Save));

    const QStringList copies =
        QDir(dir.path()).entryList({"Shared (another version, *).tonequill"}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readBytes(dir.filePath(copies.first())), other) << "the other version is kept as it was";
    EXPECT_NE(readBytes(file), other) << "the note on screen is saved under its own name";
    ASSERT_EQ(app.alerts.size(), 1);
    EXPECT_TRUE(app.alerts.first().contains(copies.first()));

    // The subject pane listed the note once it had its file.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.subjectReloads >= 1; }, 60000));

    // Our own save is not mistaken for someone else's next time.
    ASSERT_TRUE(note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::Save));
    EXPECT_EQ(QDir(dir.path()).entryList({"Shared*"}, QDir::Files).size(), 2);
}
