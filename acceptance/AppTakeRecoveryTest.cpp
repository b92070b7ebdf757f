// A take cut off by a kill: the real application records while the user types and is killed a few
// seconds in; the next launch lists the take with its length (as its file holds it, also in the
// working folder's list) and the text typed up to the last write of the working folder, and tells
// the user once; after a quit, the launch after that reopens the note with that length and stamps
// later typing after the take.
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "CAFReader.h"
#include "CharacterStamps.h"
#include "NoteAudio.h"
#include "NotePage.h"
#include "PropertyList.h"
#include "RecordingControls.h"
#include "SpellCheckedTextView.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <cstdio>
#include <gtest/gtest.h>

using namespace acceptance;

namespace {

const QString kWritten = QStringLiteral("Chlorophyll ");     // typed, then seen in the working folder
const QString kAfterWrite = QStringLiteral("absorbs light"); // typed after that write
constexpr const char *kRecordedVariable = "TQ_TAKE_RECORDED_SECONDS";
constexpr const char *kSaveAsVariable = "TQ_TAKE_SAVE_AS"; // a file name in Documents, or empty
// "1": the take is killed at 2.4 s, before the working folder's list is rewritten during it (so
// the list still gives it no length), and nothing is typed.
constexpr const char *kShortTakeVariable = "TQ_TAKE_SHORT";
constexpr float kShortTakeSeconds = 2.4f;
// "1": the note holds a long text pasted before the take, and the user types on, one key after the
// other, while the working folder's list is rewritten during the take.
constexpr const char *kLongNoteVariable = "TQ_TAKE_LONG";
constexpr int kLongNoteLines = 4000;

// The text pasted into the long note (some 200,000 characters).
QString longText()
{
    QString text;
    for (int i = 0; i < kLongNoteLines; ++i)
        text += QStringLiteral("Line %1 of the notes pasted before the lecture.\n").arg(i);
    return text;
}

// The property list of the only working folder in TemporaryFiles under the private folders at
// root (this process's by default); empty when there is none.
QVariantMap workingFolderList(QString *folderPath = nullptr, const QString &root = AppTest::privateRoot())
{
    const QDir temporary(root + QStringLiteral("/data/com.Quorvane.TonequillMac/TemporaryFiles"));
    for (const QString &folder : temporary.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir dir(temporary.filePath(folder));
        for (const QString &xml : dir.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
            if (auto dict = PropertyList::readDictionary(dir.filePath(xml))) {
                if (folderPath)
                    *folderPath = dir.path();
                return *dict;
            }
        }
    }
    return {};
}

// The length of the take at path as its file holds it (whole packets), and the length of one packet
// in *packet; 0 when it cannot be read.
double takeLengthFromFile(const QString &path, double *packet)
{
    CAFReader reader;
    if (!reader.open(path) || reader.format().mSampleRate <= 0)
        return 0.0;
    *packet = reader.format().mFramesPerPacket / reader.format().mSampleRate;
    return reader.durationSeconds();
}

// This test program in a child process over the private folders at root, running one test.
void startChild(QProcess &child, const QString &root, const QString &test,
                const QStringList &environment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(AppTest::RootVariable), root);
    for (const QString &entry : environment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AppTakeRecoveryTest.") + test,
                 QStringLiteral("--gtest_also_run_disabled_tests")});
}

} // namespace

namespace {

// One kill and relaunch over fresh private folders; saveAs: the file the note is saved to before
// its take (none: the note stays untitled); shortTake: killed before any rewrite during the take;
// longNote: a long note typed on while it is rewritten.
void killDuringATakeAndRelaunch(const QString &saveAs, bool shortTake, bool longNote)
{
    const QString root = AppTest::makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    const QStringList variables{QString::fromLatin1(kSaveAsVariable) + QLatin1Char('=') + saveAs,
                                QString::fromLatin1(kShortTakeVariable) + QLatin1Char('=') +
                                    (shortTake ? QStringLiteral("1") : QString()),
                                QString::fromLatin1(kLongNoteVariable) + QLatin1Char('=') +
                                    (longNote ? QStringLiteral("1") : QString())};

    // First run: records and types, then says how long the take is; it is killed right then.
    QProcess recording;
    startChild(recording, root, QStringLiteral("DISABLED_RecordsAndTypesUntilKilled"), variables);
    ASSERT_TRUE(recording.waitForStarted(10000));
    QString output;
    QString seconds;
    const bool ready = QTest::qWaitFor(
        [&] {
            output += QString::fromLocal8Bit(recording.readAll());
            const qsizetype at = output.indexOf(QStringLiteral("KILL ME AT "));
            if (at < 0 || output.indexOf(QLatin1Char('\n'), at) < 0)
                return recording.state() == QProcess::NotRunning;
            seconds = output.mid(at + 11, output.indexOf(QLatin1Char('\n'), at) - at - 11).trimmed();
            return true;
        },
        60000);
    recording.kill(); // SIGKILL: nothing of the application runs after this
    recording.waitForFinished(10000);
    ASSERT_TRUE(ready && !seconds.isEmpty()) << "the recording run did not get going:\n" << str(output);

    // The killed run left the take in its working folder, listed, its data chunk unfinished.
    QString folder;
    const QVariantMap list = workingFolderList(&folder, root);
    const QStringList takes = QDir(folder).entryList({QStringLiteral("*.caf")}, QDir::Files);
    ASSERT_EQ(takes.size(), 1) << str(folder);
    EXPECT_EQ(list.value(QStringLiteral("recordingInProgress")).toString(), takes.first());
    CAFReader reader;
    ASSERT_TRUE(reader.open(QDir(folder).filePath(takes.first())));
    EXPECT_GE(reader.durationSeconds(), seconds.toDouble());

    // Second run over the same folders.
    QProcess relaunch;
    startChild(relaunch, root, QStringLiteral("DISABLED_RelaunchRecoversTheTake"),
               variables + QStringList{QString::fromLatin1(kRecordedVariable) + QLatin1Char('=') + seconds});
    ASSERT_TRUE(relaunch.waitForStarted(10000));
    const bool finished = QTest::qWaitFor([&] { return relaunch.state() == QProcess::NotRunning; }, 120000);
    if (!finished)
        relaunch.kill();
    relaunch.waitForFinished(5000);
    const QString relaunchOutput = QString::fromLocal8Bit(relaunch.readAll());
    EXPECT_TRUE(finished && relaunch.exitStatus() == QProcess::NormalExit && relaunch.exitCode() == 0)
        << str(relaunchOutput);

    // Third run: the note the second one quit with comes back.
    QProcess reopen;
    startChild(reopen, root, QStringLiteral("DISABLED_ReopenedNoteKeepsTheTakeAndRecordsAfterIt"), variables);
    ASSERT_TRUE(reopen.waitForStarted(10000));
    const bool reopened = QTest::qWaitFor([&] { return reopen.state() == QProcess::NotRunning; }, 120000);
    if (!reopened)
        reopen.kill();
    reopen.waitForFinished(5000);
    const QString reopenOutput = QString::fromLocal8Bit(reopen.readAll());
    EXPECT_TRUE(reopened && reopen.exitStatus() == QProcess::NormalExit && reopen.exitCode() == 0)
        << str(reopenOutput);
}

} // namespace

TEST(AppTakeRecoveryTest, TakeKilledMidwayComesBackWithItsTextAndTheUserIsTold)
{
    struct Case
    {
        const char *name;
        QString saveAs;
        bool shortTake;
        bool longNote;
    };
    const Case cases[] = {
        {"untitled note", {}, false, false},
        {"saved note", QStringLiteral("Biology.tonequill"), false, false},
        {"take killed before the list was rewritten during it", {}, true, false},
        {"long note typed on while its list is rewritten", {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        killDuringATakeAndRelaunch(c.saveAs, c.shortTake, c.longNote);
    }
}

// Run only as the first child above: a new note records while the user types (a short take: only
// records), until killed.
TEST(AppTakeRecoveryTest, DISABLED_RecordsAndTypesUntilKilled)
{
    ModalWatcher watcher;
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }, 60000));
    KVQNote *note = AppTest::newNoteFromPicker(subjectListWindow());
    ASSERT_NE(note, nullptr);
    KVQNoteWindow *window = AppTest::windowOf(note);
    const QString saveAs = qEnvironmentVariable(kSaveAsVariable);
    if (!saveAs.isEmpty()) {
        const QString file = AppTest::documentsFolder() + QLatin1Char('/') + saveAs;
        watcher.expect(QStringLiteral("save panel"), ModalWatcher::fileDialog(),
                       ModalWatcher::chooseFile(file));
        QString why;
        ASSERT_TRUE(chooseMenu(window, {"File", "Save As…"}, &why)) << str(why);
        ASSERT_TRUE(waitFor([&] { return QFileInfo(file).isFile() && note->fileURL().isLocalFile(); }, 60000))
            << "the note was not saved";
    }
    const bool longNote = qEnvironmentVariable(kLongNoteVariable) == QLatin1String("1");
    if (longNote) {
        QGuiApplication::clipboard()->setText(longText());
        window->page()->text()->setFocus();
        QString why;
        ASSERT_TRUE(chooseMenu(window, {"Edit", "Paste"}, &why)) << str(why);
        ASSERT_TRUE(note->plainText().startsWith(longText()));
    }
    AudioBarsController *bars = window->bars();
    click(bars->audio()->findChild<QWidget *>(QStringLiteral("recordSimple")));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";

    // The take is in the working folder's list from its start: the list is rewritten on a worker,
    // which on a busy machine takes its time with a long note.
    const QString take = QFileInfo(note->audio().audioFullPaths().value(0)).fileName();
    ASSERT_FALSE(take.isEmpty());
    ASSERT_TRUE(waitFor(
        [&] {
            return workingFolderList()
                .value(QStringLiteral("recordFileNames"))
                .toStringList()
                .join(' ')
                .contains(take);
        },
        60000))
        << "the running take is not listed";

    if (qEnvironmentVariable(kShortTakeVariable) == QLatin1String("1")) {
        ASSERT_TRUE(waitFor([&] { return note->audio().totalDuration() > kShortTakeSeconds; }, 60000));
        std::printf("KILL ME AT %.3f\n", double(note->audio().totalDuration()));
        std::fflush(stdout);
        waitFor([] { return false; }, 60000);
        ADD_FAILURE() << "not killed";
        return;
    }

    // A little into the take, so the typing has a recording time of its own.
    ASSERT_TRUE(waitFor([&] { return note->audio().totalDuration() > 0.5f; }));
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();
    typeText(text, kWritten);
    if (longNote) {
        // The user types on, a key at a time, through the rewrites of the list: every key lands,
        // and the list on disk is a whole note holding the text typed before it was taken. (A new
        // note's empty lines follow the caret.)
        const int caret = text->textCursor().position();
        const QString before = note->plainText().left(caret);
        const QString after = note->plainText().mid(caret);
        QString typedOn;
        QString onDisk;
        QVariantMap written;
        ASSERT_TRUE(waitFor(
            [&] {
                const QString key = kAfterWrite.at(typedOn.size() % kAfterWrite.size());
                typeText(text, key);
                typedOn += key;
                written = workingFolderList();
                onDisk = written.value(QStringLiteral("fulltext")).toString();
                return onDisk.startsWith(before);
            },
            60000))
            << "the text typed during the take was not written";
        EXPECT_EQ(note->plainText(), before + typedOn + after) << "keys were lost";
        ASSERT_TRUE(onDisk.endsWith(after));
        EXPECT_TRUE((before + typedOn).startsWith(onDisk.chopped(after.size())))
            << "text that was never typed";
        EXPECT_EQ(written.value(QStringLiteral("charTimecodes")).toList().size(), onDisk.size());
        EXPECT_TRUE(bars->isRecording());
        std::printf("KILL ME AT %.3f\n", double(note->audio().totalDuration()));
        std::fflush(stdout);
        waitFor([] { return false; }, 60000);
        ADD_FAILURE() << "not killed";
        return;
    }
    // Rewritten while the take runs, without the take ending.
    ASSERT_TRUE(waitFor(
        [] {
            return workingFolderList()
                .value(QStringLiteral("fulltext"))
                .toString()
                .contains(kWritten.trimmed());
        },
        60000))
        << "the text typed during the take was not written";
    EXPECT_TRUE(bars->isRecording());
    typeText(text, kAfterWrite);

    std::printf("KILL ME AT %.3f\n", double(note->audio().totalDuration()));
    std::fflush(stdout);
    waitFor([] { return false; }, 60000);
    ADD_FAILURE() << "not killed";
}

// Run only as the second child above: the launch after the kill.
TEST(AppTakeRecoveryTest, DISABLED_RelaunchRecoversTheTake)
{
    ModalWatcher watcher;
    watcher.expect(QStringLiteral("recovery notice"),
                   ModalWatcher::alertContaining(QStringLiteral("recovered")),
                   ModalWatcher::pressButton(QStringLiteral("OK")));
    const double recorded = qEnvironmentVariable(kRecordedVariable).toDouble();
    ASSERT_GT(recorded, 0.5);

    KVQNoteWindow *window = waitForNoteWindow(1, 10000);
    ASSERT_NE(window, nullptr) << "the note was not reopened";
    KVQNote *note = window->note();
    AudioBarsController *bars = window->bars();
    const QString saveAs = qEnvironmentVariable(kSaveAsVariable);
    if (!saveAs.isEmpty()) {
        EXPECT_EQ(note->fileURL().toLocalFile(), AppTest::documentsFolder() + QLatin1Char('/') + saveAs);
    }

    // The take with its real length, and the text written before the kill with its stamps in it.
    ASSERT_EQ(note->audio().audioFullPaths().size(), 1);
    EXPECT_TRUE(QFileInfo(note->audio().audioFullPaths().first()).isFile());
    const float length = bars->totalDuration();
    EXPECT_GE(length, recorded - 0.05) << "the take lost audio";
    EXPECT_LT(length, recorded + 5.0);
    if (qEnvironmentVariable(kShortTakeVariable) != QLatin1String("1")) {
        const bool longNote = qEnvironmentVariable(kLongNoteVariable) == QLatin1String("1");
        const QString text = note->plainText();
        const qsizetype word = text.indexOf(kWritten.trimmed());
        ASSERT_GE(word, 0) << str(text.right(200));
        if (longNote)
            EXPECT_TRUE(text.startsWith(longText() + kWritten)) << str(text.right(200));
        else
            EXPECT_TRUE((kWritten + kAfterWrite).startsWith(text.trimmed()))
                << "text that was never typed: " << str(text);
        const double stamp = note->stamps().charTimecodes.at(word);
        EXPECT_GT(stamp, 0.0);
        EXPECT_LE(stamp, length);
    }

    // Told once, naming the note; the working folder no longer marks a running take.
    ASSERT_TRUE(waitFor([&] { return watcher.pending().isEmpty(); }, 60000)) << "the user was not told";
    ASSERT_EQ(watcher.alerts.size(), 1);
    EXPECT_TRUE(watcher.alerts.first().contains(QLatin1Char('"') + note->displayName() + QLatin1Char('"')))
        << str(watcher.alerts.first());
    EXPECT_FALSE(workingFolderList().contains(QStringLiteral("recordingInProgress")));
    EXPECT_TRUE(note->isDocumentEdited() || note->hasEdited());

    // The working folder's list gives the take the length its file holds.
    double packet = 0.0;
    const double fileLength = takeLengthFromFile(note->audio().audioFullPaths().first(), &packet);
    ASSERT_GT(fileLength, 0.5);
    EXPECT_NEAR(workingFolderList().value(QStringLiteral("recordDuration")).toDouble(), fileLength, packet);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));

    // Quit with the note open; the third run reopens it.
    QString why;
    ASSERT_TRUE(chooseMenu(window, {"File", "Quit"}, &why)) << str(why);
}

// Run only as the third child above: the launch after a quit with the recovered note open.
TEST(AppTakeRecoveryTest, DISABLED_ReopenedNoteKeepsTheTakeAndRecordsAfterIt)
{
    ModalWatcher watcher;
    KVQNoteWindow *window = waitForNoteWindow(1, 10000);
    ASSERT_NE(window, nullptr) << "the note was not reopened";
    KVQNote *note = window->note();
    AudioBarsController *bars = window->bars();
    const QString saveAs = qEnvironmentVariable(kSaveAsVariable);
    if (!saveAs.isEmpty()) {
        EXPECT_EQ(note->fileURL().toLocalFile(), AppTest::documentsFolder() + QLatin1Char('/') + saveAs);
    }

    // The recovered take with the length its file holds, in the note and in its working folder,
    // once it is out of the note file (the bar says Loading until then).
    ASSERT_TRUE(waitFor([&] { return !note->audio().recordingsLoading(); }, 60000))
        << "the recordings did not come out of the note file";
    ASSERT_EQ(note->audio().audioFullPaths().size(), 1);
    double packet = 0.0;
    const double fileLength = takeLengthFromFile(note->audio().audioFullPaths().first(), &packet);
    ASSERT_GT(fileLength, 0.5);
    EXPECT_NEAR(note->dict().value(QStringLiteral("recordDuration")).toDouble(), fileLength, packet);
    EXPECT_NEAR(workingFolderList().value(QStringLiteral("recordDuration")).toDouble(), fileLength, packet);
    const float length = bars->totalDuration();
    EXPECT_NEAR(length, fileLength, packet);

    // Typing in the next take is stamped after the recovered one.
    click(bars->audio()->findChild<QWidget *>(QStringLiteral("recordSimple")));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the next take did not start";
    // A reopened note with audio may come up with the touch tool; the user picks the text tool.
    note->setMode(NoteMode::Text);
    SpellCheckedTextView *edit = window->page()->text();
    edit->setFocus();
    QTextCursor end = edit->textCursor();
    end.movePosition(QTextCursor::End);
    edit->setTextCursor(end);
    typeText(edit, QStringLiteral(" Stroma"));
    const qsizetype later = note->plainText().indexOf(QStringLiteral("Stroma"));
    ASSERT_GE(later, 0) << str(note->plainText());
    EXPECT_GE(note->stamps().charTimecodes.at(later), length - 0.05);
    click(bars->recorder()->findChild<QWidget *>(QStringLiteral("recordSimple")));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); }));
    EXPECT_EQ(note->audio().audioFullPaths().size(), 2);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}
