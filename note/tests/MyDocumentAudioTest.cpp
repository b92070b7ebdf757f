#include "MyDocument.h"

#include "AudioDurationProbe.h"
#include "CAFWriter.h"
#include "CharacterStamps.h"
#include "HeldUnpack.h"
#include "NoteAudio.h"
#include "NoteAudioBars.h"
#include "NoteStorage.h"
#include "NoteTestSupport.h"
#include "NoteTransport.h"
#include "NoteUndoLists.h"
#include "PropertyList.h"
#include "TarLibrary.h"
#include "TextStamping.h"
#include "UndoItem.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Recordings are real IMA4 CAF files of a given length (silence), so the note's transport and
// the audio engine measure, play, join and cut them.
void writeLength(const QString &path, double seconds)
{
    // 16 kHz mono IMA4: 64 frames in each 34-byte packet, 250 packets a second.
    CAFWriter file;
    ASSERT_TRUE(file.create(path, CAStreamBasicDescription::ima4(16000, 1)));
    const auto packets = int64_t(seconds * 250.0 + 0.5);
    const QByteArray silence(int(packets) * 34, '\0');
    ASSERT_TRUE(file.writePackets(silence.constData(), packets));
    ASSERT_TRUE(file.finish());
}

std::optional<double> lengthOf(const QString &path)
{
    return AudioDurationProbe::durationOfFile(path);
}

// Bars that mirror which bar the note's mode shows and keep the alerts and notices they are asked
// to show.
struct FakeAudioBars : NoteAudioBars
{
    bool recordingShown = false;
    QStringList calls;
    QStringList alerts;
    QObject mirroring; // the mirror's connection goes with the bars

    void mirror(NoteAudio &audio)
    {
        QObject::connect(&audio, &NoteAudio::modeChanged, &mirroring,
                         [this](bool recording) { recordingShown = recording; });
    }
    void hideVolume() override { calls << "hideVolume"; }
    void showMode(NoteMode) override {}
    void relayout() override {}
    void showAlert(const QString &message) override { alerts << message; }
    void showTakeNotice(const QString &message, bool) override { alerts << message; }
};

struct AudioNote
{
    QTemporaryDir dir;
    MyDocument doc;
    FakeAudioBars bars;
    AudioNote()
    {
        bars.mirror(doc.audio());
        doc.audio().setAudioBars(&bars);
    }
    ~AudioNote() { doc.audio().setAudioBars(nullptr); }
    // A take that has ended: in the note's list and on its timeline.
    QString addTake(double seconds)
    {
        const QString path = doc.audio().newAudioFileName();
        writeLength(path, seconds);
        doc.audio().audioFullPaths().append(path);
        doc.transport()->updateAudioFiles();
        return path;
    }
    double position() { return doc.transport()->currentTime(); }
    void seek(double seconds) { doc.transport()->setCurrentTime(seconds); }
};

} // namespace

TEST(MyDocumentAudioTest, TrimKeepsTheRangeAndRetimesEverything)
{
    AudioNote n;
    const QString a = n.addTake(40), b = n.addTake(60);
    n.doc.stamps().charTimecodes = {30, 10, 90, -1};
    QSignalSpy trimmed(&n.doc, &MyDocument::recordingsTrimmed);
    n.seek(30);
    ASSERT_TRUE(n.doc.audio().shortenToStartEnd(0.25f, 0.75f));
    ASSERT_EQ(n.doc.audio().audioFullPaths().size(), 1);
    const QString cut = n.doc.audio().audioFullPaths().first();
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    // The engine cuts in whole chunks, so the cut is 50 s give or take one; the note goes by what
    // it measured.
    const float length = float(lengthOf(cut).value_or(0));
    EXPECT_NEAR(length, 50, 0.2);
    // The views are told to retime their ink and photos: the cut-off start goes, the cut's end
    // is the latest time.
    ASSERT_EQ(trimmed.size(), 1);
    EXPECT_EQ(trimmed.first().at(0).toFloat(), 25.0f);
    EXPECT_EQ(trimmed.first().at(1).toFloat(), length);
    const QList<double> retimed = n.doc.stamps().charTimecodes.toList();
    ASSERT_EQ(retimed.size(), 4);
    EXPECT_NEAR(retimed[0], 5, 0.01);
    EXPECT_NEAR(retimed[1], 0, 0.01);
    EXPECT_NEAR(retimed[2], length, 0.01); // 65 s is past the cut's end
    EXPECT_EQ(retimed[3], -1);
    EXPECT_NEAR(n.doc.transport()->recordOffset(), length, 0.01);  // the next take starts after the cut
    EXPECT_NEAR(n.doc.transport()->totalDuration(), length, 0.01); // the timeline plays the cut
    EXPECT_NEAR(n.position(), 0, 0.01);
}

TEST(MyDocumentAudioTest, FailedTrimLeavesTheRecordingsAsTheyWere)
{
    // Both recordings are changed on disk after the timeline measured them (40 s and 60 s).
    struct Case
    {
        const char *name;
        bool unreadable;    // the second one is no audio any more: the engine cannot join them
        double firstLength; // else the first one is rewritten shorter: the cut comes out short
    };
    const Case cases[] = {{"converter failed", true, 40}, {"cut of the wrong length", false, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioNote n;
        const QString a = n.addTake(40), b = n.addTake(60);
        n.doc.stamps().charTimecodes = {30, 90};
        writeLength(a, c.firstLength);
        if (c.unreadable)
            writeBytes(b, "not audio");
        QString error;
        EXPECT_FALSE(n.doc.audio().shortenToStartEnd(0.25f, 0.75f, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(n.doc.audio().audioFullPaths(), (QStringList{a, b}));
        EXPECT_TRUE(QFile::exists(a) && QFile::exists(b));
        EXPECT_EQ(n.doc.stamps().charTimecodes, (QList<double>{30, 90}));
        EXPECT_NEAR(n.doc.transport()->totalDuration(), 100, 0.01);             // the timeline is unchanged
        EXPECT_EQ(QDir(n.doc.autoSavePath()).entryList(QDir::Files).size(), 2); // no stray cut left
    }
}

TEST(MyDocumentAudioTest, LockedNoteAndFailedStartDoNotSwapBars)
{
    {
        // The recorder cannot write the take: its folder is a file.
        TakeInput input;
        AudioNote n;
        const QString folder = n.doc.autoSavePath();
        ASSERT_TRUE(QDir(folder).removeRecursively());
        writeBytes(folder, "not a folder");
        EXPECT_FALSE(n.doc.audio().recordMode());
        EXPECT_FALSE(n.bars.recordingShown);
        EXPECT_FALSE(n.doc.audio().inRecordMode());
        EXPECT_TRUE(n.doc.audio().audioFullPaths().isEmpty());
        ASSERT_EQ(n.bars.alerts.size(), 1);
        EXPECT_TRUE(n.bars.alerts.first().startsWith("The recording failed to start."));
        QFile::remove(folder);
    }
    {
        TakeInput input;
        AudioNote n;
        const QString saved = n.dir.filePath("Locked.tonequill");
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        f.setPermissions(QFile::ReadOwner);
        n.doc.readFromURLOfTypeError(QUrl::fromLocalFile(saved), "com.quorvane.tonequill3");
        ASSERT_EQ(n.doc.storage().savePath(), saved);
        EXPECT_FALSE(n.doc.audio().recordMode());
        EXPECT_FALSE(n.bars.recordingShown);
        EXPECT_TRUE(n.doc.audio().audioFullPaths().isEmpty()) << "refused before a take began";
        EXPECT_EQ(n.bars.alerts.size(), 1);
    }
}

TEST(MyDocumentAudioTest, TransportCommands)
{
    TakeInput input;
    AudioNote n;
    n.addTake(60);
    n.seek(10);
    n.doc.audio().rwdPressed();
    EXPECT_NEAR(n.position(), 0, 0.01);
    n.seek(10);
    n.doc.audio().ffwdPressed();
    EXPECT_NEAR(n.position(), 24, 0.01);
    n.seek(58);
    n.doc.audio().ffwdPressed();
    EXPECT_NEAR(n.position(), 59.5, 0.01);

    ASSERT_TRUE(n.doc.audio().recordMode());
    n.seek(10);
    n.doc.audio().ffwdPressed(); // nothing while a take runs
    EXPECT_NEAR(n.position(), 10, 0.01);

    for (const char *title : {"75", "75%", " 75 %"}) {
        SCOPED_TRACE(title);
        n.doc.audio().setPlaybackSpeed("100");
        n.doc.audio().setPlaybackSpeed(title);
        EXPECT_FLOAT_EQ(n.doc.audio().playbackSpeed(), 0.75f);
    }
    n.doc.audio().setPlaybackSpeed("Normal"); // no number: unchanged
    EXPECT_FLOAT_EQ(n.doc.audio().playbackSpeed(), 0.75f);
    const bool amplifying = n.doc.transport()->amplifying();
    n.doc.audio().automaticallyAmplify();
    EXPECT_NE(n.doc.transport()->amplifying(), amplifying);
}

TEST(MyDocumentAudioTest, ExportReplacesTheTargetOnlyWhenComplete)
{
    AudioNote n;
    n.addTake(12);
    const QString target = n.dir.filePath("Bio.CAF");
    writeLength(target, 99);

    const QString take = n.doc.audio().audioFullPaths().first();
    writeBytes(take, "not audio"); // the engine cannot join it
    QString error;
    EXPECT_FALSE(n.doc.audio().exportAudioToPath(target, false, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(lengthOf(target), 99.0); // the old file is untouched
    EXPECT_EQ(QDir(n.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    writeLength(take, 12);
    EXPECT_TRUE(n.doc.audio().exportAudioToPath(target, false, &error));
    EXPECT_EQ(lengthOf(target), 12.0);
    EXPECT_EQ(QDir(n.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(MyDocumentAudioTest, OpeningAnAudioFileImportsItAndMarksTheNote)
{
    AudioNote n;
    QTemporaryDir outside;
    const QString good = outside.filePath("Interview.caf");
    writeLength(good, 12);
    ASSERT_TRUE(n.doc.readFromURLOfTypeError(QUrl::fromLocalFile(good), "com.quorvane.tonequill3"));
    ASSERT_EQ(n.doc.audio().audioFullPaths().size(), 1);
    EXPECT_TRUE(n.doc.audio().audioFullPaths().first().startsWith(n.doc.autoSavePath() + '/'));
    EXPECT_TRUE(n.doc.audio().audioFullPaths().first().endsWith("Interview.caf"));
    EXPECT_NEAR(n.doc.audio().totalDuration(), 12, 0.01) << "the note plays what it imported";
    EXPECT_NEAR(n.doc.transport()->recordOffset(), 12, 0.01); // the next take starts after it
    EXPECT_TRUE(n.doc.storage().savePath().isEmpty()) << "the note stays untitled";
    EXPECT_TRUE(n.doc.isDocumentEdited());
    EXPECT_TRUE(n.doc.hasEdited());
    EXPECT_EQ(n.doc.undoLists()->undoList(), QList<UndoItem *>{n.doc.undoLists()->undoNothing()});

    // A file without length is refused with one alert; the note keeps what it had.
    const QString silent = outside.filePath("silent.m4a");
    writeLength(silent, 0);
    EXPECT_TRUE(n.doc.readFromURLOfTypeError(QUrl::fromLocalFile(silent), "com.quorvane.tonequill3"));
    EXPECT_EQ(n.doc.audio().audioFullPaths().size(), 1);
    EXPECT_EQ(n.bars.alerts, QStringList{QString("The file \"%1\" could not be imported").arg(silent)});
}

TEST(MyDocumentAudioTest, ImportCopiesUnderAShortNameOrRefuses)
{
    AudioNote n;
    QTemporaryDir outside;
    const QString good = outside.filePath("Lecture recording 2019.m4a");
    writeLength(good, 30);
    ASSERT_TRUE(n.doc.audio().importAudioFile(good));
    ASSERT_EQ(n.doc.audio().audioFullPaths().size(), 1);
    const QString stored = QFileInfo(n.doc.audio().audioFullPaths().first()).fileName();
    EXPECT_EQ(stored.size(), 36 + 17);
    EXPECT_TRUE(stored.endsWith("Lecture recor.m4a"));

    const QString empty = outside.filePath("silence.wav");
    writeLength(empty, 0);
    QString error;
    EXPECT_FALSE(n.doc.audio().importAudioFile(empty, &error));
    EXPECT_EQ(error, QString("The file \"%1\" could not be imported").arg(empty));
    EXPECT_EQ(n.doc.audio().audioFullPaths().size(), 1);

    EXPECT_FALSE(n.doc.audio().isAudioEditable());
    EXPECT_FALSE(n.doc.audio().prepareAudioEditing(&error));
}

namespace {

// A note that lists the saves it actually runs.
struct SaveCountingNote : MyDocument
{
    QList<int> saves;
    bool executeSave(int op) override
    {
        saves << op;
        return MyDocument::executeSave(op);
    }
};

} // namespace

TEST(MyDocumentAudioTest, SavesRequestedUnderASheetRunOnceWhenItEnds)
{
    QTemporaryDir dir;
    SaveCountingNote note;
    note.setHasEdited(true);
    std::function<void()> sheetEnds;
    note.performActivityWithSynchronousWaitingUsingBlock(
        [&](std::function<void()> done) { sheetEnds = done; });
    ASSERT_TRUE(note.storage().savesHeld());

    note.storage().invokeAutosaving(); // the autosave timer fires twice while the sheet is up
    note.storage().invokeAutosaving();
    EXPECT_FALSE(note.storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    EXPECT_FALSE(note.storage().lastSaveError().isEmpty());
    const QString file = dir.filePath("Held.tonequill");
    QString error;
    EXPECT_FALSE(
        note.saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs, &error));
    EXPECT_FALSE(error.isEmpty()); // held, not reported as done
    QString closeAnswer = "no answer";
    note.autosaveWithImplicitCancellabilityCompletionHandler(false,
                                                             [&](const QString &e) { closeAnswer = e; });
    EXPECT_NE(closeAnswer, "no answer"); // a close is told at once that nothing was written
    EXPECT_FALSE(closeAnswer.isEmpty());
    EXPECT_TRUE(note.saves.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));

    sheetEnds();
    EXPECT_FALSE(note.storage().savesHeld());
    EXPECT_EQ(note.saves.count(MyDocument::AutosaveIntoWorkingFolder), 1);
    EXPECT_EQ(note.saves.count(Document::SaveAs), 1);
    // The held Save As went where it was asked to go.
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(note.fileURL(), QUrl::fromLocalFile(file));

    const qsizetype ran = note.saves.size();
    sheetEnds(); // ending twice runs nothing more
    EXPECT_EQ(note.saves.size(), ran);
    EXPECT_TRUE(
        note.storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder)); // no longer held
    EXPECT_EQ(note.saves.size(), ran + 1);
}

namespace {

// The property list a note keeps in a folder (empty when there is none).
QVariantMap listIn(const QString &folder)
{
    for (const QFileInfo &xml : QDir(folder).entryInfoList({"*.xml"}, QDir::Files))
        if (auto dict = PropertyList::readDictionary(xml.filePath()))
            return *dict;
    return {};
}

} // namespace

TEST(MyDocumentAudioTest, RunningTakeIsListedFromItsStartAndNeverMarkedInTheNoteFile)
{
    TakeInput input;
    AudioNote n;
    n.doc.textStamping()->replaceCharactersInRange(0, 0, "Osmosis", QTextCharFormat());
    ASSERT_TRUE(n.doc.audio().startTake());
    const QString take = n.doc.audio().audioFullPaths().value(0);
    const QString folder = n.doc.autoSavePath();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listIn(folder).value("recordingInProgress").isValid(); }, 60000))
        << "the take's start did not write the working folder";
    QVariantMap list = listIn(folder);
    EXPECT_EQ(list.value("recordingInProgress").toString(), QFileInfo(take).fileName());
    EXPECT_EQ(list.value("recordFileNames").toStringList(), QStringList{take});
    EXPECT_EQ(list.value("fulltext").toString(), "Osmosis");

    // Typing goes on: the next tick writes it, the take still running.
    n.doc.textStamping()->replaceCharactersInRange(7, 0, " and diffusion", QTextCharFormat());
    EXPECT_TRUE(QTest::qWaitFor([&] { return listIn(folder).value("fulltext") == "Osmosis and diffusion"; },
                                (MyDocument::TakeSaveSeconds + 3) * 1000));
    EXPECT_TRUE(listIn(folder).contains("recordingInProgress"));

    // A save into a note file writes no running take, even while one runs.
    QTemporaryDir out;
    const QString file = out.filePath("Osmosis.tonequill");
    QString error;
    ASSERT_TRUE(
        n.doc.saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(file), {}, Document::SaveAs, &error))
        << error.toStdString();
    ASSERT_TRUE(TarLibrary::untarFileTo(file, out.filePath("unpacked")));
    EXPECT_FALSE(listIn(out.filePath("unpacked")).contains("recordingInProgress"));
    EXPECT_EQ(listIn(out.filePath("unpacked")).value("fulltext").toString(), "Osmosis and diffusion");

    // The take ends: the working folder's list soon says so.
    const bool hinted = UserDefaults::standard().contains("SelectionDialog");
    EXPECT_TRUE(n.doc.audio().endTake());
    if (!hinted)
        UserDefaults::standard().removeObjectForKey("SelectionDialog");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listIn(n.doc.autoSavePath()).contains("recordingInProgress"); },
                                60000));
}

// A note's recordings come out of its file on a worker once its record is read. What needs them
// meanwhile is held, not waited for: a seek reaches into the second recording once they are out,
// an autosave writes once they are out. A save asked for meanwhile packs them whole; a close of a
// note left unedited leaves the file as it was and no working folder behind.
TEST(MyDocumentAudioTest, CommandsWhileTheRecordingsComeOutOfTheFileRunOnceTheyAreOut)
{
    QTemporaryDir dir;
    const QString made = dir.filePath("made");
    ASSERT_TRUE(QDir().mkpath(made));
    writeLength(made + "/A.caf", 600);
    writeLength(made + "/B.caf", 900);
    ASSERT_TRUE(PropertyList::writeFile(made + "/N.xml",
                                        QVariantMap{{"platform", "Mac"},
                                                    {"fulltext", "ab"},
                                                    {"charTimecodes", QVariantList{1.0, 700.0}},
                                                    {"recordFileNames", QVariantList{"A.caf", "B.caf"}}}));
    const QString file = dir.filePath("Lecture.tonequill");
    ASSERT_TRUE(TarLibrary::tarFolderTo(made, file));
    const QByteArray original = readBytes(file);
    const QUrl url = QUrl::fromLocalFile(file);
    QString error;

    {
        HeldUnpack held;
        MyDocument note;
        ASSERT_TRUE(note.readFromURLOfTypeError(url, {}, &error)) << error.toStdString();
        ASSERT_TRUE(note.audio().recordingsLoading());
        EXPECT_TRUE(note.transport()->playbackState().recordingsLoading) << "the bars cannot show it";
        note.transport()->setCurrentTime(1000);
        EXPECT_EQ(note.transport()->currentTime(), 0) << "the seek ran before the recordings were out";
        held.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !note.audio().recordingsLoading(); }, 60000));
        EXPECT_NEAR(note.transport()->currentTime(), 1000, 0.5);
        EXPECT_NEAR(note.transport()->totalDuration(), 1500, 0.5);
        EXPECT_NEAR(note.transport()->recordOffset(), 1500, 0.5)
            << "a take would start inside the recordings";
        EXPECT_FALSE(note.transport()->playbackState().recordingsLoading);
        note.close();
    }
    {
        HeldUnpack held;
        MyDocument note;
        ASSERT_TRUE(note.readFromURLOfTypeError(url, {}, &error)) << error.toStdString();
        note.textStamping()->replaceCharactersInRange(2, 0, "c", QTextCharFormat());
        // An autosave is held; a save the user asks for waits for the rest of the unpack.
        EXPECT_FALSE(note.storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
        EXPECT_FALSE(PropertyList::readFile(note.storage().xmlFilePath())
                         .value_or(QVariant())
                         .toMap()
                         .value("fulltext")
                         .toString()
                         .contains("abc"))
            << "the autosave did not wait for the recordings";
        held.release();
        ASSERT_TRUE(note.saveToURLOfTypeForSaveOperationError(url, {}, Document::Save, &error))
            << error.toStdString();
        note.close();
        const QString unpacked = dir.filePath("unpacked");
        ASSERT_TRUE(TarLibrary::untarFileTo(file, unpacked));
        for (const char *name : {"A.caf", "B.caf"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(readBytes(unpacked + '/' + name), readBytes(made + '/' + name));
        }
        EXPECT_EQ(PropertyList::readFile(unpacked + "/N.xml").value_or(QVariant()).toMap().value("fulltext"),
                  "abc");
    }
    ASSERT_TRUE(TarLibrary::tarFolderTo(made, file));
    const QByteArray packedAgain = readBytes(file);
    {
        HeldUnpack held;
        MyDocument note;
        ASSERT_TRUE(note.readFromURLOfTypeError(url, {}, &error)) << error.toStdString();
        const QString folder = note.autoSavePath();
        held.release();
        note.close();
        EXPECT_EQ(readBytes(file), packedAgain);
        EXPECT_FALSE(QFileInfo::exists(folder)) << "the working folder outlived the close";
    }
}

TEST(MyDocumentAudioTest, InterruptedTakeIsFoundOnceAfterLoadingItsWorkingFolder)
{
    QString folder;
    QString takeName;
    {
        // A run that died during its take: the list it wrote still marks the take.
        TakeInput input;
        AudioNote killed;
        ASSERT_TRUE(killed.doc.audio().startTake());
        takeName = QFileInfo(killed.doc.audio().audioFullPaths().value(0)).fileName();
        folder = killed.doc.autoSavePath();
        ASSERT_TRUE(QTest::qWaitFor([&] { return listIn(folder).contains("recordingInProgress"); }, 60000));
        // The recorder stops with nothing told to the note, as when the process is killed.
        killed.doc.transport()->endTake();
        killed.doc.audio().setAudioBars(nullptr);
    }
    ASSERT_TRUE(QFileInfo(folder + '/' + takeName).isFile()) << "an untitled note keeps its folder";
    // What a kill leaves of an IMA4 take: 500 whole packets (2 s at 16 kHz), the data chunk still
    // "to the end of the file", and half a packet more.
    {
        CAFWriter take;
        ASSERT_TRUE(take.create(folder + '/' + takeName, CAStreamBasicDescription::ima4(16000, 1)));
        const QByteArray packets(500 * 34, '\x11');
        ASSERT_TRUE(take.writePackets(packets.constData(), 500));
    }
    {
        QFile cut(folder + '/' + takeName);
        ASSERT_TRUE(cut.open(QIODevice::Append));
        cut.write(QByteArray(17, '\x11'));
    }

    struct Case
    {
        const char *name;
        QString marked; // the file the list marks as running
        bool found;
    };
    const Case cases[] = {
        {"the listed take", takeName, true},
        {"a file the list does not name", "Elsewhere.caf", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString xml = QDir(folder).entryInfoList({"*.xml"}, QDir::Files).value(0).filePath();
        auto dict = PropertyList::readDictionary(xml);
        ASSERT_TRUE(dict);
        (*dict)["recordingInProgress"] = c.marked;
        ASSERT_TRUE(PropertyList::writeFile(xml, *dict));

        MyDocument loaded;
        ASSERT_TRUE(loaded.readFromURLOfTypeError(QUrl::fromLocalFile(folder), {}));
        ASSERT_EQ(loaded.audio().audioFullPaths().size(), 1);
        const QString take = loaded.audio().takeInterruptedRecording();
        EXPECT_EQ(take, c.found ? loaded.audio().audioFullPaths().first() : QString());
        EXPECT_TRUE(loaded.audio().takeInterruptedRecording().isEmpty()) << "told twice";
        if (c.found) {
            EXPECT_FALSE(listIn(folder).contains("recordingInProgress"))
                << "the next launch would tell again";
            // The length the take's file holds, not the one the list had from during the take.
            EXPECT_NEAR(listIn(folder).value("recordDuration").toDouble(), 2.0, 1e-6);
            EXPECT_NEAR(loaded.dict().value("recordDuration").toDouble(), 2.0, 1e-6);
        }
    }
}

TEST(MyDocumentAudioTest, LoadedNoteWithoutAWindowReportsItsRecordingsLength)
{
    QString folder;
    {
        AudioNote made;
        made.addTake(2.0);
        made.addTake(1.5);
        folder = made.doc.autoSavePath();
        ASSERT_TRUE(made.doc.storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    }
    ASSERT_FALSE(listIn(folder).isEmpty()) << "an untitled note keeps its folder";
    // A length the list got wrong (written by another copy of the note, say).
    const QString xml = QDir(folder).entryInfoList({"*.xml"}, QDir::Files).value(0).filePath();
    QVariantMap stale = listIn(folder);
    stale["recordDuration"] = 99.0;
    ASSERT_TRUE(PropertyList::writeFile(xml, stale));

    MyDocument loaded; // no window: no page and no bars
    ASSERT_TRUE(loaded.readFromURLOfTypeError(QUrl::fromLocalFile(folder), {}));
    ASSERT_EQ(loaded.audio().audioFullPaths().size(), 2);
    EXPECT_NEAR(loaded.audio().totalDuration(), 3.5, 0.01);
    EXPECT_NEAR(loaded.transport()->recordOffset(), 3.5, 0.01); // the next take starts after them
    // It saves the length it measured, as a note in a window does.
    loaded.setHasEdited(true);
    ASSERT_TRUE(loaded.storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    EXPECT_NEAR(listIn(folder).value("recordDuration").toDouble(), 3.5, 0.01);

    // A recording the list names that is not here yet (a shared folder still bringing it) plays
    // as none: the stored length stays.
    ASSERT_TRUE(QFile::remove(loaded.audio().audioFullPaths().last()));
    MyDocument partial;
    ASSERT_TRUE(partial.readFromURLOfTypeError(QUrl::fromLocalFile(folder), {}));
    partial.setHasEdited(true);
    ASSERT_TRUE(partial.storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    EXPECT_NEAR(listIn(folder).value("recordDuration").toDouble(), 3.5, 0.01);
}

// A note without a window records: the take is the note's own operation, and what the bars would
// mirror comes as the note's signals. A take whose recorder stops on its own ends the same way.
TEST(MyDocumentAudioTest, NoteWithoutAWindowRecordsATake)
{
    TakeInput input;
    MyDocument note;
    QSignalSpy started(&note.audio(), &NoteAudio::takeStarted);
    QSignalSpy ended(&note.audio(), &NoteAudio::takeEnded);
    QSignalSpy modes(&note.audio(), &NoteAudio::modeChanged);

    QString error;
    ASSERT_TRUE(note.audio().startTake(&error)) << error.toStdString();
    ASSERT_EQ(started.size(), 1);
    const QString take = started.first().first().toString();
    EXPECT_TRUE(take.startsWith(note.autoSavePath() + '/') && take.endsWith(".caf")) << take.toStdString();
    EXPECT_EQ(note.audio().audioFullPaths(), QStringList{take});
    EXPECT_EQ(note.audio().runningTake(), take);
    EXPECT_TRUE(note.audio().inRecordMode());
    EXPECT_FALSE(note.audio().startTake()) << "one take at a time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return note.transport()->recordTime() >= 0.5; }, 60000));
    EXPECT_TRUE(note.audio().endTake());

    EXPECT_FALSE(note.audio().isRecording());
    EXPECT_FALSE(note.audio().inRecordMode());
    EXPECT_TRUE(note.audio().runningTake().isEmpty());
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended.first().first().toString(), take);
    ASSERT_EQ(modes.size(), 2);
    EXPECT_EQ(modes[0].first().toBool(), true);
    EXPECT_EQ(modes[1].first().toBool(), false);
    const auto length = lengthOf(take);
    ASSERT_TRUE(length);
    EXPECT_GE(*length, 0.5);
    EXPECT_NEAR(note.audio().totalDuration(), *length, 0.01) << "the timeline plays the take";
    EXPECT_FALSE(note.audio().endTake()) << "no take runs";
    // The working folder's list names the take, no longer as running.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QVariantMap list = listIn(note.autoSavePath());
            return list.value("recordFileNames").toStringList() == QStringList{take} &&
                   !list.contains("recordingInProgress");
        },
        60000));

    // The next take's recorder stops on its own: the note is back in play mode with what it wrote.
    ASSERT_TRUE(note.audio().startTake(&error)) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return note.transport()->recordTime() >= *length + 0.2; }, 60000));
    note.transport()->recordingFailed();
    EXPECT_EQ(ended.size(), 2);
    EXPECT_FALSE(note.audio().inRecordMode());
    EXPECT_TRUE(note.audio().runningTake().isEmpty());
    EXPECT_EQ(note.audio().audioFullPaths().size(), 2);
    EXPECT_GT(note.audio().totalDuration(), *length + 0.1);
}
