// Recording in the running application while the user types: a silent input is pointed out without
// taking the keys, a window's alert waits beside it without them, a save during a take leaves it
// recording in its one file without a gap and does not hide it behind the playback bar, and the
// note's window is never replaced under the user
// (the first web page shown in a universal note during a take, on a real X server).
#include "AppDriver.h"
#include "AppTestSupport.h"
#include "ModalWatcher.h"
#include "NotePanes.h"

#include "AudioBarsController.h"
#include "AudioControls.h"
#include "AudioQueueTestDevice.h"
#include "CAFReader.h"
#include "CAFWriter.h"
#include "HeldUnpack.h"
#include "IMA4Codec.h"
#include "KVQNote.h"
#include "LoopbackHttpServer.h"
#include "NoteAudio.h"
#include "NotePage.h"
#include "NoteStorage.h"
#include "NoteTransport.h"
#include "ProgressTextField.h"
#include "PropertyList.h"
#include "RecordingControls.h"
#include "SimpleWebView.h"
#include "SpellCheckedTextView.h"
#include "TarLibrary.h"
#include "UniversalTabbedView.h"
#include "UserDefaults.h"
#include "VolumeView.h"
#include "XvfbServer.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QToolButton>
#include <QWindow>

#include <cmath>
#include <memory>

using namespace AppTest;
using namespace acceptance;

namespace {

using AppRecordingTest = AppFixture;

// Keys as a user at the keyboard presses them: each goes to whatever window has the keyboard then.
void pressKeysAtTheKeyboard(const QString &text)
{
    for (const QChar c : text) {
        if (QWindow *focus = QGuiApplication::focusWindow())
            QTest::keyClick(focus, c.toLatin1());
    }
}

QWidget *recordButton(QWidget *bar)
{
    return bar->findChild<QWidget *>(QStringLiteral("recordSimple"));
}

// `seconds` of IMA4 silence at 16 kHz as a CAF recording (250 packets of 34 bytes a second).
bool writeSilentTake(const QString &path, int seconds)
{
    CAFWriter file;
    const int64_t packets = int64_t(seconds) * 250;
    const QByteArray silence(qsizetype(packets) * 34, '\0');
    return file.create(path, CAStreamBasicDescription::ima4(16000, 1)) &&
           file.writePackets(silence.constData(), packets) && file.finish();
}

// `count` samples of low-passed noise at 16 kHz: no stretch of half a buffer looks like any other,
// so every stretch of a take tells where in the feed it was recorded.
std::vector<int16_t> noiseSamples(size_t count)
{
    std::vector<int16_t> samples(count);
    uint32_t state = 2463534242u;
    int previous = 0;
    for (int16_t &sample : samples) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int white = int(state % 12001) - 6000;
        sample = int16_t((white + previous) / 2);
        previous = white;
    }
    return samples;
}

// The samples of an IMA4 take, decoded as the player does; empty when it cannot be read.
std::vector<int16_t> decodeTake(const QString &path)
{
    CAFReader reader;
    if (!reader.open(path) || reader.format().mFramesPerPacket != kIMA4FramesPerPacket)
        return {};
    std::vector<uint8_t> packets(size_t(reader.packetCount()) * kIMA4PacketBytes);
    if (reader.readPackets(0, reader.packetCount(), packets.data()) != reader.packetCount())
        return {};
    std::vector<int16_t> samples(size_t(reader.packetCount()) * kIMA4FramesPerPacket);
    int32_t predictor = kIMA4PredictorReset;
    for (int64_t i = 0; i < reader.packetCount(); ++i)
        DecodeIMA4Packet(samples.data() + i * kIMA4FramesPerPacket, packets.data() + i * kIMA4PacketBytes,
                         predictor);
    return samples;
}

// How well `length` samples of the take from `at` match the looping feed from `feedAt`: 1 the
// same, about 0 unrelated.
double matchAt(const std::vector<int16_t> &take, size_t at, const std::vector<int16_t> &feed, size_t feedAt,
               size_t length)
{
    double both = 0.0;
    double takeOnly = 0.0;
    double feedOnly = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double x = take[at + i];
        const double y = feed[(feedAt + i) % feed.size()];
        both += x * y;
        takeOnly += x * x;
        feedOnly += y * y;
    }
    return takeOnly > 0.0 && feedOnly > 0.0 ? both / std::sqrt(takeOnly * feedOnly) : 0.0;
}

// Follows a take of the looping feed stretch by stretch: the largest jump in the feed (samples
// skipped or repeated) between one stretch and the next; -1 when a stretch is nowhere in the feed.
// The first and last buffer (the coder settling, the padded end) are left out.
long largestJumpInTake(const std::vector<int16_t> &take, const std::vector<int16_t> &feed, size_t stretch)
{
    const size_t margin = 2 * stretch;
    if (take.size() < 2 * margin + stretch)
        return -1;
    constexpr double kSame = 0.7;
    auto findInFeed = [&](size_t at, size_t *found) {
        double best = 0.0;
        for (size_t f = 0; f < feed.size(); ++f) {
            const double match = matchAt(take, at, feed, f, stretch);
            if (match > best) {
                best = match;
                *found = f;
            }
        }
        return best >= kSame;
    };
    size_t expected = 0;
    if (!findInFeed(margin, &expected))
        return -1;
    long largest = 0;
    for (size_t at = margin + stretch; at + stretch + margin <= take.size(); at += stretch) {
        expected = (expected + stretch) % feed.size();
        if (matchAt(take, at, feed, expected, stretch) >= kSame)
            continue;
        size_t found = 0;
        if (!findInFeed(at, &found))
            return -1;
        const size_t skipped = (found + feed.size() - expected) % feed.size();
        largest = std::max(largest, long(std::min(skipped, feed.size() - skipped)));
        expected = found;
    }
    return largest;
}

TEST_F(AppRecordingTest, SilentInputIsPointedOutWithoutTakingTheKeysOfTheTypist)
{
    // A muted microphone: the input delivers nothing but zeros.
    AudioQueueTestDevice *device = AudioQueueTestDevice::current();
    ASSERT_TRUE(device);
    device->setInput(std::vector<int16_t>(16000, 0), true, 16000, true);
    const auto restore = qScopeGuard([device] { device->setInput(toneSamples(1.0), true, 16000, true); });

    ModalWatcher watcher;
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    SpellCheckedTextView *text = window->page()->text();
    text->setFocus();

    // The user types on through the take, a key every 40 ms, while the silence is noticed.
    const QString sentence = QStringLiteral(
        "the mitochondria make energy for the cell and the ribosomes make proteins from amino acids ");
    int typed = 0;
    QTimer typist;
    typist.setInterval(40);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (typed < sentence.size())
            pressKeysAtTheKeyboard(sentence.mid(typed++, 1));
    });
    typist.start();
    ASSERT_TRUE(waitFor([&] { return typed == sentence.size(); }, 60000));
    typist.stop();

    EXPECT_TRUE(note->plainText().contains(sentence.trimmed()))
        << "typing was lost: " << str(note->plainText());
    EXPECT_TRUE(watcher.alerts.isEmpty()) << "an alert came up: " << str(watcher.alerts.join('\n'));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
    EXPECT_EQ(QApplication::focusWidget(), text) << "the page lost the keyboard";
    QWidget *notice = bars->recorder()->silenceNotice();
    ASSERT_TRUE(notice) << "the silence was not pointed out";
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->window(), window);
    const QLabel *message = notice->findChild<QLabel *>();
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().startsWith(
        QStringLiteral("WARNING: The recorded audio contains sections of complete silence.")));
    EXPECT_TRUE(bars->isRecording()) << "the take records on";

    // Ending the take takes the notice away with it.
    click(recordButton(bars->recorder()));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); }));
    EXPECT_EQ(bars->recorder()->silenceNotice(), nullptr);
}

// A lecture of two takes (10 and 15 minutes of silence, about 6 MB), "Intro" typed 10 s into the
// first and "Mitosis" 20 minutes in, in the second.
struct Lecture
{
    QString made; // the folder it was packed from
    QString path; // the note file
    int mitosis = 0;
};

bool writeLecture(const QString &folder, Lecture *lecture)
{
    lecture->made = folder + "/made";
    lecture->path = folder + "/Lecture.tonequill";
    const QString text = QStringLiteral("Intro Mitosis");
    lecture->mitosis = int(text.indexOf(QStringLiteral("Mitosis")));
    QVariantList times;
    for (int i = 0; i < text.size(); ++i)
        times << (i < lecture->mitosis ? 10.0 : 1200.0);
    return QDir().mkpath(lecture->made) && writeSilentTake(lecture->made + "/A.caf", 600) &&
           writeSilentTake(lecture->made + "/B.caf", 900) &&
           PropertyList::writeFile(lecture->made + "/N.xml",
                                   QVariantMap{{"platform", "Mac"},
                                               {"fulltext", text},
                                               {"charTimecodes", times},
                                               {"recordFileNames", QVariantList{"A.caf", "B.caf"}}}) &&
           TarLibrary::tarFolderTo(lecture->made, lecture->path);
}

KVQNoteWindow *openLecture(const Lecture &lecture)
{
    if (!delegate()->applicationOpenFile(lecture.path))
        return nullptr;
    return waitForNoteWindowOf(lecture.path, 20000);
}

} // namespace

// A note's recordings come out of its file behind the shown window; the bar says they are loading.
// Play and a click on a word meanwhile answer at once and run once the recordings are out: play
// plays them, the click seeks into the second take.
TEST_F(AppRecordingTest, PlayAndAClickOnAWordRightAfterOpeningRunOnceTheRecordingsAreOut)
{
    QTemporaryDir files;
    Lecture lecture;
    ASSERT_TRUE(writeLecture(files.path(), &lecture));
    QString why;
    {
        HeldUnpack held;
        KVQNoteWindow *window = openLecture(lecture);
        ASSERT_TRUE(window);
        KVQNote *note = window->note();
        ASSERT_TRUE(note->audio().recordingsLoading());
        EXPECT_EQ(window->bars()->audio()->timeOutText(), "Loading");
        ASSERT_TRUE(chooseMenu(window, {"Audio", "Play/Pause"}, &why)) << str(why);
        EXPECT_TRUE(note->audio().recordingsLoading()) << "the menu waited for the recordings";
        EXPECT_FALSE(note->transport()->playing());
        held.release();
        ASSERT_TRUE(
            waitFor([&] { return note->transport()->playing() && !note->transport()->paused(); }, 60000))
            << "Play did not play";
        EXPECT_NEAR(window->bars()->audio()->totalDuration(), 1500.0f, 1.0f);
        EXPECT_EQ(window->bars()->audio()->timeOutText(), "25:00");
        ASSERT_TRUE(chooseMenu(window, {"Audio", "Play/Pause"}, &why)) << str(why);
        EXPECT_TRUE(note->transport()->paused());
        closeAllNotes();
    }
    {
        HeldUnpack held;
        KVQNoteWindow *window = openLecture(lecture);
        ASSERT_TRUE(window);
        KVQNote *note = window->note();
        ASSERT_TRUE(chooseMenu(window, {"Note", "Selection Mode"}, &why)) << str(why);
        clickCharacter(window, lecture.mitosis + 2);
        EXPECT_TRUE(note->audio().recordingsLoading()) << "the click waited for the recordings";
        held.release();
        ASSERT_TRUE(waitFor([&] { return note->transport()->currentTime() > 600; }, 60000))
            << "the click did not seek into the second take: " << note->transport()->currentTime();
        EXPECT_NEAR(note->transport()->currentTime(), 1200.0, 10.0);
        EXPECT_FALSE(note->transport()->playing() && !note->transport()->paused());
        closeAllNotes();
    }
}

// A save and a close while the recordings still come out of the note file keep every recording byte
// for byte: the typing's autosaves wait for them, the save packs them, and the close of an edited
// note saves it with them.
TEST_F(AppRecordingTest, ASaveAndACloseRightAfterOpeningKeepEveryRecording)
{
    QTemporaryDir files;
    Lecture lecture;
    ASSERT_TRUE(writeLecture(files.path(), &lecture));
    const QByteArray before = readBytes(lecture.path);
    const auto recordingsKept = [&](const QString &text) {
        const QString unpacked = files.filePath("unpacked");
        QDir(unpacked).removeRecursively();
        ASSERT_TRUE(TarLibrary::untarFileTo(lecture.path, unpacked));
        for (const char *name : {"A.caf", "B.caf"}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(readBytes(unpacked + '/' + name) == readBytes(lecture.made + '/' + name))
                << "the recording changed";
        }
        const QVariantMap saved = PropertyList::readFile(unpacked + "/N.xml").value_or(QVariant()).toMap();
        EXPECT_TRUE(saved.value("fulltext").toString().contains(text))
            << str(saved.value("fulltext").toString());
    };
    QString why;
    {
        HeldUnpack held;
        KVQNoteWindow *window = openLecture(lecture);
        ASSERT_TRUE(window);
        KVQNote *note = window->note();
        typeIntoNote(window, QStringLiteral(" cells"));
        // The typing's autosaves are held; File > Save returns once the note file holds the save.
        ASSERT_TRUE(note->audio().recordingsLoading());
        EXPECT_TRUE(readBytes(lecture.path) == before) << "the note file was written without its recordings";
        held.release();
        ASSERT_TRUE(chooseMenu(window, {"File", "Save"}, &why)) << str(why);
        ASSERT_TRUE(waitFor([&] { return !note->isDocumentEdited(); }, 60000)) << "the save did not run";
        closeAllNotes();
        recordingsKept(QStringLiteral("cells"));
    }
    {
        HeldUnpack held;
        KVQNoteWindow *window = openLecture(lecture);
        ASSERT_TRUE(window);
        KVQNote *note = window->note();
        typeIntoNote(window, QStringLiteral(" nucleus"));
        ASSERT_TRUE(note->audio().recordingsLoading());
        held.release();
        window->close(); // the window's close button
        ASSERT_TRUE(waitFor([] { return openNotes().isEmpty(); }, 60000)) << "the note did not close";
        recordingsKept(QStringLiteral("nucleus"));
    }
}

// A note file whose recording is cut short is refused as a whole when opened, with the alert that
// names it, before any window shows; nothing of it is left open.
TEST_F(AppRecordingTest, ANoteWithADamagedRecordingIsRefusedWithItsAlert)
{
    QTemporaryDir files;
    Lecture lecture;
    ASSERT_TRUE(writeLecture(files.path(), &lecture));
    QFile cut(lecture.path);
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    Alerts alerts;
    EXPECT_FALSE(delegate()->applicationOpenFile(lecture.path));
    ASSERT_EQ(alerts.messages.size(), 1);
    EXPECT_TRUE(alerts.messages.first().endsWith(
        QStringLiteral("The note \"Lecture.tonequill\" is damaged and could not be opened.")))
        << str(alerts.messages.first());
    EXPECT_TRUE(openNotes().isEmpty());
    EXPECT_TRUE(noteWindows().isEmpty());
}

TEST_F(AppRecordingTest, ANoteWindowsAlertDuringATakeWaitsBesideItWithoutTheKeys)
{
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    typeIntoNote(window, QStringLiteral("cells "));

    // A command whose answer is an alert (nothing is selected to take the font from).
    bool held = false; // a modal alert would hold the event loop here: it is closed and counted
    const QPointer<QTimer> poll = whenModal(
        [&](QWidget *modal) {
            held = true;
            modal->close();
        },
        "QMessageBox", 3000);
    // Triggered as its key would (a menu closing here leaves no window with the keyboard).
    QMenu *menu = nullptr;
    QAction *item = menuBarItem(menuBarOf(window), QStringLiteral("useSelectedFontForNewNotes:"), &menu);
    ASSERT_TRUE(item);
    item->trigger();
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<QMessageBox *>(widget); shown && shown->isVisible())
                box = shown;
        return box != nullptr;
    })) << "no alert came";
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Error: To choose a default font")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the alert holds the windows";
    // Shown without activation, the window system leaves the keyboard with the note (the offscreen
    // test platform activates every window shown, so the keys themselves are not followed here).
    EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(bars->isRecording()) << "the take records on";
    EXPECT_FALSE(held);
    box->close();
    delete poll;

    click(recordButton(bars->recorder()));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); }));
}

TEST_F(AppRecordingTest, ATakeInAUniversalNoteKeepsItsWindowAndItsBarThroughTheSaveIntoTheSubject)
{
    ModalWatcher watcher;
    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Universal Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *universal = dynamic_cast<UniversalTabbedView *>(note->panes().suv);
    ASSERT_TRUE(universal);
    SimpleWebView *pane = universal->browser();
    const QPointer<QWindow> shownIn = window->windowHandle();
    const WId id = window->winId();
    const QPoint place = window->pos();

    // Record, then type as the user does.
    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    QTest::qWait(300); // whatever the start of the take sets off has run (nothing more is expected)
    EXPECT_EQ(window->windowHandle(), shownIn.data()) << "the note's window was replaced";
    EXPECT_EQ(window->winId(), id);
    EXPECT_EQ(window->pos(), place);
    EXPECT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
    window->page()->text()->setFocus();
    pressKeysAtTheKeyboard(QStringLiteral("Photosynthesis "));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Photosynthesis")));
    EXPECT_TRUE(pane->urlField()->text().isEmpty()) << "typing went to the address field";

    // The timed autosave brings the note into its subject; the take records on, and the bar shows it.
    ASSERT_TRUE(note->storage().saveWithoutExitingNote(MyDocument::AutosaveIntoWorkingFolder));
    ASSERT_TRUE(waitFor([&] { return note->fileURL().isLocalFile(); }, 60000))
        << "not saved into the subject";
    EXPECT_EQ(note->audio().audioFullPaths().size(), 1);
    EXPECT_TRUE(bars->isRecording());
    EXPECT_TRUE(bars->recordingBarShown()) << "a take runs behind the playback bar";
    EXPECT_EQ(window->windowHandle(), shownIn.data()) << "the note's window was replaced";
    EXPECT_EQ(window->winId(), id);
    window->page()->text()->setFocus();
    pressKeysAtTheKeyboard(QStringLiteral("makes sugar"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("makes sugar")));
    EXPECT_TRUE(pane->urlField()->text().isEmpty()) << "typing went to the address field";

    // The bar's button ends the running take.
    click(recordButton(bars->recorder()));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); })) << "the button did not end the take";
    EXPECT_FALSE(bars->recordingBarShown());
    EXPECT_EQ(note->audio().audioFullPaths().size(), 1);
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// A lecture recorded into a new note of a subject: the timed autosave that brings the note into
// the subject in the first minute writes the take as far as it went, and the take records on in its
// file, never stopped, with no stretch of the lecture left out.
TEST_F(AppRecordingTest, TheSaveThatBringsANewNoteIntoItsSubjectLeavesTheTakeRecordingWithoutAGap)
{
    AudioQueueTestDevice *device = AudioQueueTestDevice::current();
    ASSERT_TRUE(device);
    const std::vector<int16_t> lecture = noiseSamples(7 * 16000);
    device->setLiveInput(lecture);
    const auto restore = qScopeGuard([device] { device->setInput(toneSamples(1.0), true, 16000, true); });
    ModalWatcher watcher;

    const QString subject = openFirstSubjectPane();
    ASSERT_FALSE(subject.isEmpty());
    KVQNote *note = newNoteFromSubjectPane(QStringLiteral("Record Audio"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
    QSignalSpy takeChanges(note->transport(), &NoteTransport::recordingChanged);
    typeIntoNote(window, QStringLiteral("Enzymes lower the activation energy"));
    ASSERT_TRUE(waitFor([&] { return note->transport()->recordTime() > 1.5; }));

    note->storage().invokeAutosaving();
    ASSERT_TRUE(waitFor([&] { return note->fileURL().isLocalFile(); }, 60000))
        << "not saved into the subject";
    const QString draft = note->fileURL().toLocalFile();
    EXPECT_EQ(QFileInfo(QFileInfo(draft).path()).canonicalFilePath(), QFileInfo(subject).canonicalFilePath());
    const double atSave = note->transport()->recordTime();
    ASSERT_TRUE(waitFor([&] { return note->transport()->recordTime() > atSave + 1.5; }));
    EXPECT_TRUE(takeChanges.isEmpty()) << "the save stopped or restarted the take";
    click(recordButton(bars->recorder()));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); }));

    ASSERT_EQ(note->audio().audioFullPaths().size(), 1) << "the take was split";
    const QString take = note->audio().audioFullPaths().constFirst();
    const std::vector<int16_t> recorded = decodeTake(take);
    ASSERT_GT(recorded.size(), size_t((atSave + 1.5) * 16000) - 800);
    // The recorder's buffers hold 50 ms: nothing longer than half of one is missing anywhere.
    const long jump = largestJumpInTake(recorded, lecture, 400);
    ASSERT_GE(jump, 0) << "the take does not hold the lecture";
    EXPECT_LE(jump, 400) << "samples of the lecture are missing from the take";

    // The draft in the subject holds the take up to the save, under the same name.
    const QTemporaryDir unpacked;
    ASSERT_TRUE(TarLibrary::waitForPendingSave(draft));
    ASSERT_TRUE(TarLibrary::untarFileTo(draft, unpacked.path()));
    const std::vector<int16_t> saved = decodeTake(unpacked.filePath(QFileInfo(take).fileName()));
    EXPECT_GE(saved.size(), size_t(1.4 * 16000));
    EXPECT_LT(saved.size(), recorded.size());
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// The first web page of a universal note is drawn through OpenGL. On an X server the note's window
// must stay the same native window when it comes, or the window jumps and the keys typed next go
// elsewhere (the address field, and from there to a search). Run in a launch of its own on a private
// X server; the offscreen platform never replaces windows.
TEST(AppRecordingXTest, TheFirstWebPageDuringATakeKeepsTheNoteWindowAndTheKeys)
{
    XvfbServer server(QSize(1280, 1024));
    if (!server.isRunning())
        GTEST_SKIP() << "no X server: " << str(server.error());
    const QString root = makePrivateRoot();
    ASSERT_FALSE(root.isEmpty());
    const auto cleanUp = qScopeGuard([&] { QDir(root).removeRecursively(); });
    // The X and GL driver libraries are unloaded before the leak report, so what they keep until
    // the end has stacks that name no library to suppress; the same code runs with leak checks in
    // the offscreen launches of this suite.
    QString output;
    EXPECT_TRUE(launchOnX(QStringLiteral("AppRecordingXTest.DISABLED_WebPageDuringATakeOnX"), root,
                          server.display(), false, &output))
        << str(output);
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << str(output);
}

// Run only as the child above, on the X server.
TEST(AppRecordingXTest, DISABLED_WebPageDuringATakeOnX)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    LoopbackHttpServer web;
    ASSERT_TRUE(web.isListening());
    web.setPage("/a", LoopbackHttpServer::page("Leaves", "<p>photosynthesis</p>", 300));
    ModalWatcher watcher;
    ASSERT_TRUE(waitFor([] { return subjectListWindow() != nullptr; }, 60000));
    KVQNote *note = newNoteFromPicker(subjectListWindow(), QStringLiteral("Universal Note"));
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *universal = dynamic_cast<UniversalTabbedView *>(note->panes().suv);
    ASSERT_TRUE(universal);
    SimpleWebView *pane = universal->browser();
    const WId id = window->winId();

    AudioBarsController *bars = window->bars();
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";

    // The user opens a page in the pane while the take runs, then goes on typing in the note.
    QTest::mouseClick(pane->urlField(), Qt::LeftButton);
    QTest::keyClicks(pane->urlField(), web.url("/a"));
    QTest::keyClick(pane->urlField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return pane->currentURL() == web.url("/a"); }, 60000));
    QTest::qWait(1000); // the page has drawn (nothing more is expected to happen to the window)
    EXPECT_EQ(window->winId(), id) << "the note's window was replaced by a new native window";
    window->page()->text()->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    pressKeysAtTheKeyboard(QStringLiteral("Stomata"));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("Stomata"))) << str(note->plainText());
    EXPECT_EQ(pane->urlField()->text(), web.url("/a")) << "typing went to the address field";
    click(recordButton(bars->recorder()));
    EXPECT_TRUE(waitFor([&] { return !bars->isRecording(); }));
}

namespace {

// Clicks the page's text just after its end, as a user who clicks into the page to write on.
void clickThePage(KVQNoteWindow *window)
{
    SpellCheckedTextView *text = window->page()->text();
    QTextCursor end(text->document());
    end.movePosition(QTextCursor::End);
    clickInWindow(window, text->viewport()->mapToGlobal(text->cursorRect(end).center() + QPoint(20, 0)));
}

QRect inWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

QString noticeText(QWidget *notice)
{
    const QLabel *label = notice ? notice->findChild<QLabel *>() : nullptr;
    return label ? label->text() : QString();
}

} // namespace

// The user clicks the page, Record and Stop with the mouse and types between the clicks: every
// word lands in the note. The first take's stop explains the touch tool beside the bar, without
// an alert and without changing the tool.
TEST_F(AppRecordingTest, TypingBetweenClicksOnRecordAndStopIsAllKept)
{
    UserDefaults::standard().removeObjectForKey(QStringLiteral("SelectionDialog")); // the first take ever
    ModalWatcher watcher;
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioBarsController *bars = window->bars();
    SpellCheckedTextView *text = window->page()->text();
    const auto take = [&](const QString &during) {
        click(recordButton(bars->audio()));
        ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
        pressKeysAtTheKeyboard(during);
        ASSERT_TRUE(waitFor([&] { return bars->recordTime() > 0.3f; }));
        click(bars->recorder()->stopButton());
        ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); })) << "Stop did not stop";
    };

    clickThePage(window);
    pressKeysAtTheKeyboard(QStringLiteral("A1 "));
    take(QStringLiteral("B2 "));
    pressKeysAtTheKeyboard(QStringLiteral("C3 "));
    EXPECT_EQ(note->currentMode(), NoteMode::Text) << "the touch tool hint changed the tool";
    EXPECT_TRUE(noticeText(bars->takeNotice()).contains(QStringLiteral("Touch tool")))
        << "the touch tool was not explained beside the bar";
    take(QStringLiteral("D4 "));
    clickThePage(window);
    pressKeysAtTheKeyboard(QStringLiteral("E5"));

    EXPECT_EQ(note->plainText().simplified(), QStringLiteral("A1 B2 C3 D4 E5"));
    EXPECT_EQ(note->audio().audioFullPaths().size(), 2);
    EXPECT_EQ(QApplication::focusWidget(), text) << "the page lost the keyboard";
    EXPECT_TRUE(watcher.alerts.isEmpty()) << "an alert came up: " << str(watcher.alerts.join('\n'));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// No control of the bars or their notices keeps the keyboard after a click: the next key goes to
// the page.
TEST_F(AppRecordingTest, ClicksOnTheBarsAndTheirNoticesLeaveTheKeysWithThePage)
{
    UserDefaults::standard().removeObjectForKey(QStringLiteral("SelectionDialog")); // the first take ever
    ModalWatcher watcher;
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioBarsController *bars = window->bars();
    SpellCheckedTextView *text = window->page()->text();
    clickThePage(window);
    const auto clickAndType = [&](QWidget *control, const QString &word) {
        ASSERT_TRUE(control && control->isVisible());
        clickInWindow(window, control->mapToGlobal(control->rect().center()));
        pressKeysAtTheKeyboard(word);
        EXPECT_TRUE(note->plainText().contains(word)) << str(note->plainText());
        EXPECT_EQ(QApplication::focusWidget(), text);
    };

    // A take, so that the playback bar has something to play and skip through; its stop brings the
    // touch tool hint beside the bar.
    clickAndType(recordButton(bars->audio()), QStringLiteral("record "));
    ASSERT_TRUE(waitFor([&] { return bars->isRecording() && bars->recordTime() > 1.0f; }));
    clickAndType(bars->recorder()->stopButton(), QStringLiteral("stop "));
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording() && bars->totalDuration() > 0.5f; }));
    ASSERT_TRUE(bars->takeNotice());
    clickAndType(bars->takeNotice()->findChild<QToolButton *>(), QStringLiteral("dismissed "));
    EXPECT_EQ(bars->takeNotice(), nullptr);

    struct Case
    {
        const char *name;
        QWidget *control;
    };
    AudioControls *playback = bars->audio();
    const Case cases[] = {
        {"play", playback->findChild<QWidget *>(QStringLiteral("play"))},
        {"pause", playback->findChild<QWidget *>(QStringLiteral("play"))},
        {"position slider", playback->findChild<QWidget *>(QStringLiteral("position"))},
        {"back", playback->findChild<QWidget *>(QStringLiteral("rwd"))},
        {"forward", playback->findChild<QWidget *>(QStringLiteral("ffwd"))},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clickAndType(c.control, QStringLiteral("w%1 ").arg(++n));
    }
    EXPECT_TRUE(watcher.alerts.isEmpty()) << "an alert came up: " << str(watcher.alerts.join('\n'));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// A take that cannot start (the note file is locked) says why beside the bar, without an alert
// that would take the keys, and the bar says plainly that nothing records until the user acts.
TEST_F(AppRecordingTest, ATakeThatCannotStartIsShownInTheBarWithoutTakingTheKeys)
{
    QTemporaryDir files;
    Lecture lecture;
    ASSERT_TRUE(writeLecture(files.path(), &lecture));
    ASSERT_TRUE(QFile::setPermissions(lecture.path, QFile::ReadOwner | QFile::ReadUser));
    const auto unlock =
        qScopeGuard([&] { QFile::setPermissions(lecture.path, QFile::ReadOwner | QFile::WriteOwner); });
    ModalWatcher watcher;
    KVQNoteWindow *window = openLecture(lecture);
    ASSERT_TRUE(window);
    KVQNote *note = window->note();
    ASSERT_TRUE(waitFor([&] { return !note->audio().recordingsLoading(); }, 60000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioBarsController *bars = window->bars();
    SpellCheckedTextView *text = window->page()->text();
    clickThePage(window);
    const QStringList alertsBefore = watcher.alerts;

    click(recordButton(bars->audio()));
    pressKeysAtTheKeyboard(QStringLiteral(" The lecture"));
    EXPECT_FALSE(bars->isRecording());
    EXPECT_TRUE(note->plainText().contains(QStringLiteral(" The lecture"))) << str(note->plainText());
    EXPECT_EQ(watcher.alerts, alertsBefore) << "an alert came up: " << str(watcher.alerts.join('\n'));
    EXPECT_TRUE(noticeText(bars->takeNotice()).startsWith(QStringLiteral("This note is locked")))
        << str(noticeText(bars->takeNotice()));
    QWidget *state = bars->audio()->notRecording();
    ASSERT_TRUE(state) << "the bar does not say that nothing records";
    EXPECT_TRUE(state->isVisible());
    EXPECT_EQ(qobject_cast<QLabel *>(state)->text(), QStringLiteral("Not recording"));
    EXPECT_FALSE(bars->recordingBarShown());
    QTest::qWait(200); // it stays while the user types on (nothing is expected to change)
    EXPECT_TRUE(bars->audio()->notRecording());

    // The user puts the notice away: the bar shows its time again; the keys stayed with the page.
    QWidget *ok = bars->takeNotice()->findChild<QToolButton *>();
    ASSERT_TRUE(ok);
    clickInWindow(window, ok->mapToGlobal(ok->rect().center()));
    EXPECT_EQ(bars->audio()->notRecording(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), text);
}

// A microphone slow to open holds up neither the window nor the user: the take shows at the click,
// the words typed while the input opens land on the page stamped at the take's start, and the take
// records once the input is open. Stopped while its input still opens, a take ends as an empty
// whole take and the note plays on as before.
TEST_F(AppRecordingTest, TheKeysStayWithThePageWhileTheMicrophoneIsSlowToOpen)
{
    AudioQueueTestDevice *device = AudioQueueTestDevice::current();
    ASSERT_TRUE(device);
    device->holdInputOpens(true);
    const auto release = qScopeGuard([device] { device->holdInputOpens(false); });
    ModalWatcher watcher;
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioBarsController *bars = window->bars();
    SpellCheckedTextView *text = window->page()->text();
    clickThePage(window);

    click(recordButton(bars->audio()));
    EXPECT_TRUE(bars->isRecording());
    EXPECT_TRUE(bars->recordingBarShown());
    ASSERT_TRUE(waitFor([&] { return device->heldInputOpens() == 1; })) << "the input is not opening";
    pressKeysAtTheKeyboard(QStringLiteral("early "));
    EXPECT_TRUE(note->plainText().contains(QStringLiteral("early"))) << str(note->plainText());
    EXPECT_EQ(note->transport()->recordTime(), 0.0);
    device->holdInputOpens(false);
    ASSERT_TRUE(waitFor([&] { return note->transport()->recordTime() > 0.6; })) << "the take does not record";
    pressKeysAtTheKeyboard(QStringLiteral("later "));
    click(bars->recorder()->stopButton());
    ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); }));
    const QString plain = note->plainText();
    const auto stampOf = [&](const QString &word) {
        return note->stamps().charTimecodes.at(plain.indexOf(word));
    };
    EXPECT_EQ(stampOf(QStringLiteral("early")), 0.0);
    EXPECT_GT(stampOf(QStringLiteral("later")), 0.5);
    ASSERT_EQ(note->audio().audioFullPaths().size(), 1);
    const double first = note->transport()->totalDuration();
    EXPECT_GT(first, 0.6);
    EXPECT_GE(decodeTake(note->audio().audioFullPaths().constFirst()).size(), size_t(0.6 * 16000));

    // Stopped while the input still opens.
    device->holdInputOpens(true);
    click(recordButton(bars->audio()));
    ASSERT_TRUE(waitFor([&] { return device->heldInputOpens() == 1; }));
    pressKeysAtTheKeyboard(QStringLiteral("opening "));
    click(bars->recorder()->stopButton());
    EXPECT_FALSE(bars->isRecording()) << "Stop waited for the input";
    device->holdInputOpens(false);
    ASSERT_EQ(note->audio().audioFullPaths().size(), 2);
    CAFReader empty;
    ASSERT_TRUE(empty.open(note->audio().audioFullPaths().at(1)));
    EXPECT_EQ(empty.packetCount(), 0);
    EXPECT_DOUBLE_EQ(note->transport()->totalDuration(), first);
    EXPECT_TRUE(note->transport()->playbackState().unplayablePaths.isEmpty());
    EXPECT_NEAR(note->stamps().charTimecodes.at(note->plainText().indexOf(QStringLiteral("opening"))), first,
                0.001);
    pressKeysAtTheKeyboard(QStringLiteral("end"));
    EXPECT_EQ(note->plainText().simplified(), QStringLiteral("early later opening end"));
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_TRUE(watcher.alerts.isEmpty()) << "an alert came up: " << str(watcher.alerts.join('\n'));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// No microphone: the take that began at the click ends as soon as the input says so, and the bar
// shows plainly that nothing records, with the reason beside it and no alert to take the keys.
TEST_F(AppRecordingTest, AMissingMicrophoneIsShownInTheBarWithoutTakingTheKeys)
{
    AudioQueueTestDevice *device = AudioQueueTestDevice::current();
    ASSERT_TRUE(device);
    device->setInputOpenOutcome(AudioDeviceOpening::NoDevice);
    const auto restore = qScopeGuard([device] { device->setInputOpenOutcome(AudioDeviceOpening::Opened); });
    ModalWatcher watcher;
    KVQNote *note = newNoteFromPicker(subjectList().window());
    ASSERT_TRUE(note);
    KVQNoteWindow *window = windowOf(note);
    ASSERT_TRUE(window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    AudioBarsController *bars = window->bars();
    SpellCheckedTextView *text = window->page()->text();
    clickThePage(window);

    click(recordButton(bars->audio()));
    pressKeysAtTheKeyboard(QStringLiteral("The lecture "));
    ASSERT_TRUE(waitFor([&] { return bars->audio()->notRecording() != nullptr; }))
        << "the bar does not say that nothing records";
    EXPECT_EQ(qobject_cast<QLabel *>(bars->audio()->notRecording())->text(), QStringLiteral("Not recording"));
    EXPECT_TRUE(noticeText(bars->takeNotice()).startsWith(QStringLiteral("No microphone was found")))
        << str(noticeText(bars->takeNotice()));
    EXPECT_FALSE(bars->isRecording());
    EXPECT_FALSE(bars->recordingBarShown());
    pressKeysAtTheKeyboard(QStringLiteral("begins"));
    EXPECT_EQ(note->plainText().simplified(), QStringLiteral("The lecture begins"));
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_DOUBLE_EQ(note->transport()->totalDuration(), 0.0);
    EXPECT_TRUE(watcher.alerts.isEmpty()) << "an alert came up: " << str(watcher.alerts.join('\n'));
    EXPECT_TRUE(watcher.unexpected.isEmpty()) << str(watcher.unexpected.join('\n'));
}

// The bars' notices lie in the window's own layout, between the bars and the page, which makes room
// for them: while the Touch-tool hint, the missing microphone or the silence is told, and the user
// types on, no notice covers the bars' controls, the page, the caret's line or the line typed
// before it, in the smallest window and a large one. The silence notice goes when sound comes
// back.
TEST_F(AppRecordingTest, NoticesMakeRoomAndNeverCoverTheTypingOrTheBars)
{
    AudioQueueTestDevice *device = AudioQueueTestDevice::current();
    ASSERT_TRUE(device);
    const auto restore = qScopeGuard([device] {
        device->setInput(toneSamples(1.0), true, 16000, true);
        device->setInputOpenOutcome(AudioDeviceOpening::Opened);
    });
    enum class Notice
    {
        TouchTool,
        NoMicrophone,
        Silence
    };
    struct Case
    {
        Notice notice;
        QSize size;
    };
    const Case cases[] = {{Notice::TouchTool, {605, 400}},     {Notice::NoMicrophone, {605, 400}},
                          {Notice::Silence, {605, 400}},       {Notice::TouchTool, {1090, 700}},
                          {Notice::NoMicrophone, {1090, 700}}, {Notice::Silence, {1090, 700}}};
    ModalWatcher watcher;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.notice) << " in " << c.size.width() << "x" << c.size.height());
        device->setInput(toneSamples(1.0), true, 16000, true);
        device->setInputOpenOutcome(AudioDeviceOpening::Opened);
        UserDefaults::standard().removeObjectForKey(QStringLiteral("SelectionDialog")); // the first take ever
        KVQNote *note = newNoteFromPicker(subjectList().window());
        ASSERT_TRUE(note);
        KVQNoteWindow *window = windowOf(note);
        ASSERT_TRUE(window);
        window->resize(c.size);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(waitFor([&] { return window->size() == c.size; }));
        AudioBarsController *bars = window->bars();
        SpellCheckedTextView *text = window->page()->text();
        clickThePage(window);
        // Enough lines that the caret stands at the foot of the page when the notice comes.
        for (int line = 1; line <= 30; ++line) {
            pressKeysAtTheKeyboard(QStringLiteral("line %1").arg(line));
            QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
        }

        QWidget *notice = nullptr;
        switch (c.notice) {
        case Notice::TouchTool:
            click(recordButton(bars->audio()));
            ASSERT_TRUE(waitFor([&] { return bars->isRecording() && bars->recordTime() > 0.3f; }));
            click(bars->recorder()->stopButton());
            ASSERT_TRUE(waitFor([&] { return (notice = bars->takeNotice()) != nullptr; }))
                << "no Touch-tool hint";
            break;
        case Notice::NoMicrophone:
            device->setInputOpenOutcome(AudioDeviceOpening::NoDevice);
            click(recordButton(bars->audio()));
            ASSERT_TRUE(waitFor([&] { return (notice = bars->takeNotice()) != nullptr; })) << "no notice";
            break;
        case Notice::Silence:
            device->setInput(std::vector<int16_t>(16000, 0), true, 16000, true);
            click(recordButton(bars->audio()));
            ASSERT_TRUE(waitFor([&] { return (notice = bars->recorder()->silenceNotice()) != nullptr; }))
                << "no silence notice";
            break;
        }
        pressKeysAtTheKeyboard(QStringLiteral("typed on"));
        ASSERT_TRUE(waitFor([&] { return note->plainText().contains(QStringLiteral("typed on")); }))
            << "the keys went elsewhere";
        // The layout the notice set off is over once the caret's line is back in the page.
        QScrollArea *page = window->sv();
        const QRect pageShown(page->viewport()->mapTo(window, QPoint(0, 0)), page->viewport()->size());
        const auto lineShown = [&](int linesUp) {
            QRect caret = text->cursorRect();
            caret.translate(0, -linesUp * caret.height());
            return pageShown.contains(QRect(text->viewport()->mapTo(window, caret.topLeft()), caret.size()));
        };
        EXPECT_TRUE(waitFor([&] { return lineShown(0) && lineShown(1); }, 10000))
            << "the caret's line or the line before it is out of sight";
        const QRect shown = inWindow(notice);
        EXPECT_TRUE(notice->isVisible() && shown.height() > 0) << "the notice is not shown";
        EXPECT_TRUE(window->rect().contains(shown));
        EXPECT_FALSE(shown.intersects(pageShown)) << "the notice lies over the page";
        QWidget *bar = bars->recordingBarShown() ? static_cast<QWidget *>(bars->recorder())
                                                 : static_cast<QWidget *>(bars->audio());
        for (QWidget *control : bar->findChildren<QWidget *>()) {
            if (!control->isVisible() || control->parentWidget() != bar)
                continue;
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_FALSE(shown.intersects(inWindow(control))) << "the notice covers a control of the bar";
        }
        EXPECT_EQ(QApplication::focusWidget(), text) << "the page lost the keyboard";
        if (c.notice == Notice::Silence) {
            device->setInput(toneSamples(1.0), true, 16000, true);
            EXPECT_TRUE(waitFor([&] { return bars->recorder()->silenceNotice() == nullptr; }))
                << "the silence notice stayed after the sound came back";
            EXPECT_TRUE(bars->isRecording());
        }
        if (bars->isRecording()) {
            click(bars->recorder()->stopButton());
            ASSERT_TRUE(waitFor([&] { return !bars->isRecording(); }));
        }
        closeAllNotes();
    }
    EXPECT_TRUE(watcher.alerts.isEmpty()) << "an alert came up: " << str(watcher.alerts.join('\n'));
}

// The silence notice lies beside the recording bar, never over Stop, the clock or the level meter,
// and the clock and the meter never cover each other: a click on Stop stops. In an audio note and
// in a universal note, whose page column is narrow.
TEST_F(AppRecordingTest, TheSilenceNoticeLeavesStopTheClockAndTheMeterClear)
{
    AudioQueueTestDevice *device = AudioQueueTestDevice::current();
    ASSERT_TRUE(device);
    device->setInput(std::vector<int16_t>(16000, 0), true, 16000, true);
    const auto restore = qScopeGuard([device] { device->setInput(toneSamples(1.0), true, 16000, true); });
    ModalWatcher watcher;
    for (const char *kind : {"Record Audio", "Universal Note"}) {
        SCOPED_TRACE(kind);
        KVQNote *note = newNoteFromPicker(subjectList().window(), QString::fromLatin1(kind));
        ASSERT_TRUE(note);
        KVQNoteWindow *window = windowOf(note);
        ASSERT_TRUE(window);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        AudioBarsController *bars = window->bars();
        click(recordButton(bars->audio()));
        ASSERT_TRUE(waitFor([&] { return bars->isRecording(); })) << "the take did not start";
        RecordingControls *bar = bars->recorder();
        ASSERT_TRUE(waitFor([&] { return bar->silenceNotice() != nullptr; }, 60000)) << "no silence notice";
        ASSERT_TRUE(waitFor([&] { return bar->timecodeText().startsWith(QStringLiteral("Recording")); }));
        QTest::qWait(100); // the notice has followed any layout the take set off

        const QRect notice = inWindow(bar->silenceNotice());
        const QRect stop = inWindow(bar->stopButton());
        const QRect clock = inWindow(bar->timecode());
        EXPECT_FALSE(notice.intersects(stop)) << "the notice covers Stop";
        EXPECT_FALSE(notice.intersects(clock)) << "the notice covers the clock";
        if (bar->volume()->isVisible()) {
            const QRect meter = inWindow(bar->volume());
            EXPECT_FALSE(notice.intersects(meter)) << "the notice covers the level meter";
            EXPECT_FALSE(clock.intersects(meter)) << "the level meter covers the clock";
        }
        EXPECT_TRUE(window->rect().contains(notice));

        QWidget *clicked =
            clickInWindow(window, bar->stopButton()->mapToGlobal(bar->stopButton()->rect().center()));
        EXPECT_EQ(clicked, bar->stopButton()) << "the click landed on " << clicked->metaObject()->className();
        EXPECT_TRUE(waitFor([&] { return !bars->isRecording(); })) << "a click on Stop did not stop";
        closeAllNotes();
    }
}
