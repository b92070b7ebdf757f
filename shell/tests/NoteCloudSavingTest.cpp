// Notes in the shared folder, made, shown and saved by the application's document controller: a
// save packs the note under coordination and stores its summary for other machines, a save that
// could not write leaves the previous file and no summary, and another writer of the note file
// first has the note stop its take and save, on the main thread.
#include "AudioBarsController.h"
#include "AudioControls.h"
#include "AudioQueueTestDevice.h"
#include "CloudBackend.h"
#include "CloudWindowServices.h"
#include "FileCoordinator.h"
#include "KVQNote.h"
#include "KVQNoteWindow.h"
#include "NoteAudio.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "Note_icloud_helper.h"
#include "PropertyList.h"
#include "ShellTestSupport.h"
#include "SpellCheckedTextView.h"
#include "TarLibrary.h"
#include "TestFiles.h"
#include "UbiquitousKeyValueStore.h"
#include "UserDefaults.h"
#include "iCloudManager.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

// Warnings Qt gives when an object is touched from a thread it does not live in.
QStringList crossThreadWarnings;
QMutex crossThreadMutex;
QtMessageHandler previousHandler = nullptr;

void collectCrossThreadWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("another thread")) ||
        message.contains(QLatin1String("different thread"))) {
        QMutexLocker lock(&crossThreadMutex);
        crossThreadWarnings << message;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Holds a coordinated read of a file from another thread until released, as another program
// reading the note would.
class Reader : public QThread
{
public:
    explicit Reader(QString path) : m_path(std::move(path)) {}
    void run() override
    {
        FileCoordinator().coordinateReading(m_path, FileCoordinator::ReadingWithoutChanges,
                                            [this](const QString &) {
                                                held = true;
                                                while (!release)
                                                    QThread::msleep(1);
                                            });
    }
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};

private:
    QString m_path;
};

class NoteCloudSavingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath("Shared");
        subject = root + "/Biology.syllabind";
        ASSERT_TRUE(QDir().mkpath(subject));
        CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>(root));
        // The touch-tool hint after a first take would change the tool.
        UserDefaults::standard().setIntegerForKey(1, QStringLiteral("SelectionDialog"));
    }
    void TearDown() override
    {
        for (const QPointer<KVQNote> &note : std::as_const(notes))
            if (note) {
                note->audio().endTake();
                note->close();
            }
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller.documents().isEmpty(); }, 60000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>());
    }

    KVQNote *show(Document *document)
    {
        auto *note = qobject_cast<KVQNote *>(document);
        EXPECT_TRUE(note);
        if (!note)
            return nullptr;
        controller.addAndShowDocument(note);
        notes << note;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window(note)));
        return note;
    }
    KVQNote *newNote() { return show(controller.makeUntitledDocumentOfTypeError(controller.defaultType())); }
    KVQNote *open(const QString &path)
    {
        QString error;
        Document *document = controller.makeDocumentWithContentsOfURLOfTypeError(
            QUrl::fromLocalFile(path), controller.defaultType(), &error);
        EXPECT_TRUE(document) << error.toStdString();
        return document ? show(document) : nullptr;
    }
    KVQNoteWindow *window(KVQNote *note) const
    {
        return qobject_cast<KVQNoteWindow *>(controller.windowForDocument(note));
    }
    void type(KVQNote *note, const QString &text)
    {
        SpellCheckedTextView *view = window(note)->page()->text();
        view->setFocus();
        QTest::keyClicks(view, text);
    }
    static bool saveAs(KVQNote *note, const QString &path)
    {
        QString error;
        return note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(path), QString(),
                                                          Document::SaveAs, &error);
    }
    // The summaries as the other machines read them: the store's file in the shared folder.
    QVariantMap storedSummaries() const
    {
        return PropertyList::readDictionary(root + "/" + UbiquitousKeyValueStore::ContainerFileName)
            .value_or(QVariantMap());
    }
    static QString packedText(const QString &path, QString *member = nullptr)
    {
        QString name;
        const std::optional<QVariantMap> properties = TarLibrary::extractXMLFileFromTARNamed(path, &name);
        if (member)
            *member = name;
        return properties ? properties->value("fulltext").toString() : QString();
    }

    QTemporaryDir dir;
    QString root;
    QString subject;
    KVQDocumentController controller;
    AlertCollector alerts;
    QList<QPointer<KVQNote>> notes;
};

TEST_F(NoteCloudSavingTest, SavedIntoASharedSubjectTheNoteIsPackedWithItsSummary)
{
    KVQNote *note = newNote();
    ASSERT_TRUE(note);
    type(note, "Cell walls");
    const QString path = subject + "/Week 1.tonequill";
    ASSERT_TRUE(saveAs(note, path));

    QString member;
    EXPECT_TRUE(packedText(path, &member).startsWith("Cell walls"));
    const QVariantMap summary = storedSummaries().value("Week 1.tonequill").toMap();
    EXPECT_EQ(summary.value("title").toString(), "Week 1");
    EXPECT_EQ(summary.value("xmlFileName").toString(), QFileInfo(member).fileName());
    EXPECT_EQ(summary.value("recordDuration").toDouble(), 0.0);
    EXPECT_NEAR(summary.value("myCreationDate").toDouble(),
                PropertyList::secondsSinceReferenceDate(note->startDate()), 1.0);
    EXPECT_FALSE(note->hasEdited());
    EXPECT_TRUE(alerts.messages.isEmpty());
    // From now on the note hears of other writers of its file.
    auto *presenter = note->findChild<Note_icloud_helper *>();
    ASSERT_TRUE(presenter);
    EXPECT_EQ(presenter->presentedItemPath(), path);

    // Opened again, the file is unpacked under coordination; reading it stores nothing.
    note->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.documents().isEmpty(); }, 60000));
    QFile::remove(root + "/" + UbiquitousKeyValueStore::ContainerFileName);
    KVQNote *again = open(path);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->plainText().startsWith("Cell walls"));
    EXPECT_FALSE(storedSummaries().contains("Week 1.tonequill"));
}

TEST_F(NoteCloudSavingTest, SaveThatCannotWriteKeepsTheOldFileAndStoresNoSummary)
{
    // A note another machine put into the subject.
    const QString folder = dir.filePath("other/ABC.tonequill");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(PropertyList::writeFile(folder + "/ABC.xml", QVariantMap{{"fulltext", "old text"},
                                                                         {"title", "Week 2"},
                                                                         {"myCreationDate", 1.0},
                                                                         {"recordDuration", 0.0}}));
    const QString path = subject + "/Week 2.tonequill";
    ASSERT_TRUE(TarLibrary::tarFolderTo(folder, path));
    const QByteArray before = readBytes(path);

    KVQNote *note = open(path);
    ASSERT_TRUE(note);
    type(note, "new ");
    ASSERT_TRUE(note->hasEdited());

    // Another program reads the file for longer than a save waits.
    const int timeout = FileCoordinator::timeoutMs();
    FileCoordinator::setTimeoutMs(300);
    Reader reader(path);
    reader.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.held.load(); }, 60000));
    EXPECT_FALSE(note->storage().saveWithoutExitingNote(Document::Save));
    reader.release = true;
    reader.wait();
    FileCoordinator::setTimeoutMs(timeout);

    EXPECT_EQ(readBytes(path), before);
    EXPECT_FALSE(storedSummaries().contains("Week 2.tonequill"));
    EXPECT_TRUE(note->hasEdited());
    EXPECT_EQ(alerts.messages,
              QStringList{"The file could not be saved. Please try saving to a different location."});

    // Once the file is free the next save writes it.
    EXPECT_TRUE(note->storage().saveWithoutExitingNote(Document::Save));
    EXPECT_TRUE(packedText(path).contains("new"));
    EXPECT_TRUE(packedText(path).contains("old text"));
    EXPECT_EQ(storedSummaries().value("Week 2.tonequill").toMap().value("title").toString(), "Week 2");
}

// Another writer of the note's file gets the note saved first, on the main thread, with the take as
// far as it went; the take records on in its file.
TEST_F(NoteCloudSavingTest, AnotherWriterGetsTheSavedNoteWithTheRunningTakeOnTheMainThread)
{
    std::vector<int16_t> tone(16000 * 4);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440.0 * double(i) / 16000.0));
    AudioQueueTestDevice device;
    device.setInput(tone, true, 16000, true);

    KVQNote *note = newNote();
    ASSERT_TRUE(note);
    const QString path = subject + "/Week 3.tonequill";
    ASSERT_TRUE(saveAs(note, path));
    AudioBarsController *bars = window(note)->bars();
    auto *record = bars->audio()->findChild<QToolButton *>(QStringLiteral("recordSimple"));
    ASSERT_TRUE(record);
    record->click();
    ASSERT_TRUE(bars->isRecording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bars->recordTime() >= 0.3f; }, 60000));
    type(note, "Mitosis");

    previousHandler = qInstallMessageHandler(collectCrossThreadWarnings);
    std::atomic<bool> written{false};
    QVariantMap whenWriting;
    std::thread writer([&] {
        FileCoordinator().coordinateWriting(path, FileCoordinator::WritingForReplacing, [&](const QString &) {
            whenWriting = TarLibrary::extractXMLFileFromTARNamed(path, nullptr).value_or(QVariantMap());
        });
        written = true;
    });
    const bool finished = QTest::qWaitFor([&] { return written.load(); }, 10000);
    writer.join();
    qInstallMessageHandler(previousHandler);

    ASSERT_TRUE(finished);
    // The writer found the typed text and the take so far in the file.
    EXPECT_TRUE(whenWriting.value("fulltext").toString().startsWith("Mitosis"));
    EXPECT_EQ(whenWriting.value("recordFileNames").toList().size(), 1);
    EXPECT_TRUE(bars->isRecording());
    // The note was saved on the main thread.
    EXPECT_TRUE(crossThreadWarnings.isEmpty()) << crossThreadWarnings.join('\n').toStdString();
    EXPECT_TRUE(alerts.messages.isEmpty());
}

// The subject list renames a subject on the main thread while one of its notes is open: the note
// cannot save first then (the main thread is the one waiting), so the move goes on at once and the
// note follows its file.
TEST_F(NoteCloudSavingTest, SubjectMovedOnTheMainThreadTakesTheOpenNoteAlong)
{
    KVQNote *note = newNote();
    ASSERT_TRUE(note);
    ASSERT_TRUE(saveAs(note, subject + "/Week 5.tonequill"));
    type(note, "Osmosis");
    const QString moved = root + "/Botany.syllabind";
    ASSERT_TRUE(iCloudManager::theManager().coordinateMovingFolderFromTo(subject, moved));
    EXPECT_TRUE(QFileInfo(moved + "/Week 5.tonequill").isFile());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return note->findChild<Note_icloud_helper *>()->presentedItemPath() ==
                   moved + "/Week 5.tonequill";
        },
        60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->fileURL().toLocalFile() == moved + "/Week 5.tonequill"; }))
        << "the note still names the file where it was";
    EXPECT_TRUE(note->storage().saveWithoutExitingNote(Document::Save));
    EXPECT_TRUE(packedText(moved + "/Week 5.tonequill").startsWith("Osmosis"));
    EXPECT_FALSE(QFileInfo::exists(subject));
}

// Stands for the shared folder's windows: records the names the save panel is offered.
struct SavePanelRecorder : CloudWindowServices
{
    SavePanelRecorder() { CloudWindowServices::setCurrent(this); }
    ~SavePanelRecorder() override { CloudWindowServices::setCurrent(nullptr); }
    void showBrowser() override {}
    void showSavePanel(Document &, const QString &proposedName) override { asked << proposedName; }
    void openNoteWhenDownloaded(const QString &) override {}
    void transferWhenDownloaded(Transfer, const QString &, const QString &, Finished, TransferWork) override
    {
    }
    QStringList asked;
};

TEST_F(NoteCloudSavingTest, SaveToSharedFolderOffersThePanelOnlyWhileTheFolderIsSetUp)
{
    SavePanelRecorder windows;
    QStringList &asked = windows.asked;
    KVQNote *note = newNote();
    ASSERT_TRUE(note);
    ASSERT_TRUE(saveAs(note, subject + "/Week 4.tonequill"));
    note->storage().saveToiCloud();
    EXPECT_EQ(asked, QStringList{"Week 4.tonequill"});
    EXPECT_TRUE(alerts.messages.isEmpty());

    CloudBackend::setCurrent(std::make_unique<LocalCloudBackend>());
    note->storage().saveToiCloud();
    EXPECT_EQ(asked.size(), 1);
    ASSERT_EQ(alerts.messages.size(), 1);
    EXPECT_TRUE(alerts.messages[0].startsWith("Shared Folder is not enabled on this computer."));
}

} // namespace
