// What the user waits for when a long note is opened from outside: the real application launched
// with a note on its command line in a fresh home, until its note window is painted and settled,
// for notes of 10,000, 100,000 and 1,000,000 characters, each stamped over three hours of
// recordings (three one-hour IMA4 takes at 16 kHz mono). The time is the processor time of the
// program's whole process tree until its final picture showed (what a busy machine has to find
// for it); the counter "wall_ms" is the wall clock until then. Its anchor is a plain text editor
// (mousepad) opening the same text, launched the same way right after it.
//
// And what the user waits for when typing into such a note while recording: the notes of 100,000
// and 1,000,000 characters opened the same way, the caret put at the end of the text (Ctrl+End),
// in its middle (after a word found with Ctrl+F) or at its start (Ctrl+Home), a take started with
// Ctrl+R (the microphone is a private sound server's), then, as soon as the window shows the take
// and what changes by itself has been seen, keys typed one after another at a typist's pace (one
// every KeyIntervalMs, over several of the take's rewrites of the working folder), each timed from
// the key's press (XTest) until the window shows the typed character. The time is the median key;
// the counters "max_ms" and "keys_over_50ms" show the stalls, "record_ms" the time from Ctrl+R
// until the window showed the take. Its anchor is mousepad typing the same keys at the same place
// of the same text.
//
// Every row runs quiet (busy:0) and with twice the machine's processors kept busy by processes of
// its own (busy:16 on 8 cores), started for each run and killed by their ids after it; each row's
// label gives the machine's load meanwhile. Each program is started in a session of its own, as a
// desktop starts it, and the busy processes in another, as a build in a terminal: where the system
// shares the processors between sessions first, each competes as a program of its own.
//
// The windows are shown on an X server: the one DISPLAY names, else a private Xvfb. The clock
// stops at the first grab of the window's final picture: the grabs of the window (every 15 ms)
// must show more than one colour and then not change for SettleMs, text carets blinking aside.
// The counter "peak_rss_mib" is the launched program's peak resident memory. NOTE_LAUNCH_BENCH_SHOTS
// names a folder that keeps the last settled picture of each as a PNG; NOTE_LAUNCH_BENCH_KEYS=1
// prints each typed key's time; NOTE_LAUNCH_BENCH_NOTES names a folder that keeps the notes.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CAFWriter.h"
#include "CharacterStamps.h"
#include "DocumentController.h"
#include "IMA4Codec.h"
#include "MyDocument.h"
#include "NoteAudio.h"
#include "PrivateSoundServer.h"
#include "UserDefaults.h"

#include "DesktopProbe.h"

// Xlib last: its macros (None, Status, Bool) would clash with the Qt headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace desktop;

constexpr double kRate = 16000.0;
constexpr int kTakes = 3;
constexpr qint64 kTakeSeconds = 3600;
// How long the final picture must stand, milliseconds.
constexpr int SettleMs = 1500;
constexpr int PollMs = 15;
constexpr int TimeoutMs = 180000;
// Typing: how many keys, one every KeyIntervalMs (15 s of typing, three of the take's rewrites),
// and how long a key may take to show before it counts as lost.
constexpr int TypedKeys = 150;
constexpr int KeyIntervalMs = 100;
constexpr int KeyTimeoutMs = 20000;
// A key that has not shown in the band of rows where the keys before it showed for this long is
// looked for in the whole window (the typed line wrapped below the band): longer than any key
// takes to show where it was typed.
constexpr int BandMissMs = 20;

QTemporaryDir &work()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/note_launch_bench-XXXXXX"));
    return dir;
}

// --- the notes ---

struct Controller
{
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DocumentController> controller;

    Controller()
    {
        defaults = std::make_unique<UserDefaults>(work().filePath("defaults.ini"));
        controller = std::make_unique<DocumentController>();
        controller->setUserDefaults(defaults.get());
        controller->registerDocumentType("com.quorvane.tonequill3", {"tonequill"},
                                         [] { return new MyDocument; });
    }
};

// One hour of a voice-like tone with a little noise, as IMA4 packets.
const std::vector<uint8_t> &hourOfPackets()
{
    static const std::vector<uint8_t> packets = [] {
        const size_t count = size_t(kRate) * kTakeSeconds / kIMA4FramesPerPacket;
        std::vector<uint8_t> out(count * kIMA4PacketBytes);
        std::vector<int16_t> samples(kIMA4FramesPerPacket);
        IMA4Encoder encoder;
        quint32 noise = 12345;
        for (size_t p = 0; p < count; ++p) {
            for (int i = 0; i < kIMA4FramesPerPacket; ++i) {
                const double t = double(p * kIMA4FramesPerPacket + size_t(i)) / kRate;
                noise = noise * 1664525u + 1013904223u;
                samples[size_t(i)] = int16_t(6000 * std::sin(2 * M_PI * 220 * t) * (0.6 + 0.4 * std::sin(t)) +
                                             double(int(noise >> 20) - 2048));
            }
            encoder.encodePacket(samples.data(), out.data() + p * kIMA4PacketBytes);
        }
        return out;
    }();
    return packets;
}

// A word found nowhere else in the notes' text.
const QString MiddleWord = QStringLiteral("zygote");

// Paragraphs of lecture notes, `characters` long, with MiddleWord in the middle.
QString lectureText(int characters)
{
    static const QStringList words =
        QStringLiteral(
            "the lecture went on about how a cell divides and why the membrane keeps its shape while "
            "proteins fold in water at body temperature so that energy flows from one step to the next")
            .split(' ');
    QString text;
    text.reserve(characters + 64);
    quint32 pick = 7;
    int inParagraph = 0;
    while (text.size() < characters) {
        pick = pick * 1103515245u + 12345u;
        text += words.at(int((pick >> 16) % quint32(words.size())));
        inParagraph += 1;
        text += inParagraph >= 60 + int((pick >> 8) % 40) ? QStringLiteral("\n") : QStringLiteral(" ");
        if (text.endsWith('\n'))
            inParagraph = 0;
    }
    // The one word the keys in the middle of the note are typed after, inside a paragraph.
    const qsizetype space = text.indexOf(QLatin1Char(' '), characters / 2);
    text.insert(space + 1, MiddleWord + QLatin1Char(' '));
    text.truncate(characters);
    return text;
}

struct NoteFiles
{
    QString note; // "Lecture N.tonequill"
    QString text; // "Lecture N.txt", the same text for the anchor
    QString name; // "Lecture N", what both windows' titles hold
};

const NoteFiles *noteFiles(int characters)
{
    static std::map<int, std::unique_ptr<NoteFiles>> made;
    std::unique_ptr<NoteFiles> &files = made[characters];
    if (files)
        return files.get();
    static Controller controller;
    auto made1 = std::make_unique<NoteFiles>();
    made1->name = QStringLiteral("Lecture %1").arg(characters);
    // NOTE_LAUNCH_BENCH_NOTES names a folder that keeps the notes between runs (made there once).
    const QString kept = qEnvironmentVariable("NOTE_LAUNCH_BENCH_NOTES");
    const QDir folder(kept.isEmpty() ? work().path() : kept);
    if (!kept.isEmpty())
        QDir().mkpath(kept);
    made1->note = folder.filePath(made1->name + QStringLiteral(".tonequill"));
    made1->text = folder.filePath(made1->name + QStringLiteral(".txt"));
    if (!kept.isEmpty() && QFileInfo::exists(made1->note) && QFileInfo::exists(made1->text)) {
        files = std::move(made1);
        return files.get();
    }

    const QString text = lectureText(characters);
    QFile plain(made1->text);
    if (!plain.open(QIODevice::WriteOnly) || plain.write(text.toUtf8()) < 0)
        return nullptr;
    plain.close();

    auto *note = new MyDocument;
    controller.controller->addDocument(note);
    note->textDocument()->setPlainText(text);
    const qsizetype n = note->plainText().size();
    const double span = double(kTakes * kTakeSeconds);
    note->stamps().seed(n, 789000000.0);
    for (qsizetype i = 0; i < n; ++i) {
        const double at = span * double(i) / double(n);
        note->stamps().charTimecodes.set(i, at);
        note->stamps().systemTimecodes.set(i, 789000000.0 + at);
    }
    const std::vector<uint8_t> &packets = hourOfPackets();
    bool ok = true;
    for (int t = 0; t < kTakes && ok; ++t) {
        const QString take = note->autoSavePath() + '/' +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".caf";
        CAFWriter writer;
        ok = writer.create(take, CAStreamBasicDescription::ima4(kRate, 1)) &&
             writer.writePackets(packets.data(), int64_t(packets.size() / kIMA4PacketBytes)) &&
             writer.finish();
        note->audio().audioFullPaths().append(take);
    }
    ok = ok &&
         note->saveToURLOfTypeForSaveOperationError(QUrl::fromLocalFile(made1->note), {}, Document::SaveAs);
    note->close();
    QCoreApplication::processEvents();
    if (!ok)
        return nullptr;
    files = std::move(made1);
    return files.get();
}

// --- launching ---

struct Launch
{
    double seconds = 0;    // wall clock, from the start to the final picture
    double cpuSeconds = 0; // processor time of the program's process tree until then
    double peakRss = 0;
};

// Starts `program` with `arguments` in a fresh home and times it until the window titled with
// `name` is painted and settled: the wall clock until its final picture showed, and the processor
// time its process tree had used by then (read as that picture is first seen).
std::optional<Launch> launchUntilPainted(const QString &program, const QStringList &arguments,
                                         const QString &name, const QString &shot, LoadMeter *load,
                                         QString *why)
{
    XServer &x = xserver();
    if (!x.connection) {
        *why = x.error;
        return std::nullopt;
    }
    QTemporaryDir home(work().filePath(QStringLiteral("home-XXXXXX")));
    QProcess app;
    app.setProcessEnvironment(freshHome(home.path(), x.display));
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    inSessionOfItsOwn(app);
    QElapsedTimer clock;
    clock.start();
    app.start(program, arguments);
    if (!app.waitForStarted(10000)) {
        *why = program + QStringLiteral(" did not start");
        return std::nullopt;
    }
    Window window = 0;
    Frame reference;
    qint64 referenceAt = -1;
    double referenceCpu = 0;
    std::optional<Launch> result;
    while (clock.elapsed() < TimeoutMs && app.state() == QProcess::Running) {
        const qint64 now = clock.nsecsElapsed();
        load->sample();
        if (!window)
            window = findWindow(x.connection, name);
        if (window) {
            Frame frame = grab(x.connection, window);
            if (frame.isEmpty()) {
                window = 0; // gone, or not shown any more
            } else if (isDrawn(frame) && (reference.isEmpty() || differs(reference, frame))) {
                referenceCpu = processTreeCpuSeconds(app.processId());
                reference = std::move(frame);
                referenceAt = now;
            }
        }
        if (referenceAt >= 0 && now - referenceAt >= qint64(SettleMs) * 1000000) {
            result = Launch{double(referenceAt) / 1e9, referenceCpu,
                            double(peakResidentBytes(app.processId())) / (1024 * 1024)};
            break;
        }
        QThread::msleep(PollMs);
    }
    if (!result)
        *why = app.state() == QProcess::Running
                   ? QStringLiteral("no settled window titled ") + name
                   : program + QStringLiteral(" ended before its window settled");
    saveShot(reference, shot);
    app.kill();
    app.waitForFinished(10000);
    return result;
}

// --- typing ---

// The takes (.caf files) under folder, with their sizes.
std::map<QString, qint64> takesUnder(const QString &folder)
{
    std::map<QString, qint64> takes;
    QDirIterator it(folder, {QStringLiteral("*.caf")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        takes[it.filePath()] = it.fileInfo().size();
    }
    return takes;
}

PrivateSoundServer *soundServer(QString *why)
{
    static QString error;
    static const std::unique_ptr<PrivateSoundServer> server = [] {
        auto made = std::make_unique<PrivateSoundServer>(PrivateSoundServer::Kind::PulseAudio, 16000, 1);
        if (!made->start(&error))
            made.reset();
        return made;
    }();
    if (!server)
        *why = QStringLiteral("no private sound server: ") + error;
    return server.get();
}

struct Typing
{
    std::vector<double> keyMs; // each key's time until it showed
    double recordMs = 0;       // from Ctrl+R until the window showed the take (0: no take)
};

// Waits until the window titled `name` of the running `app` is painted and settled; 0 otherwise.
Window settledWindow(Display *x, QProcess &app, const QString &name)
{
    QElapsedTimer clock;
    clock.start();
    Window window = 0;
    Frame reference;
    qint64 referenceAt = -1;
    while (clock.elapsed() < TimeoutMs && app.state() == QProcess::Running) {
        const qint64 now = clock.elapsed();
        if (!window)
            window = findWindow(x, name);
        if (window) {
            Frame frame = grab(x, window);
            if (frame.isEmpty()) {
                window = 0;
            } else if (isDrawn(frame) && (reference.isEmpty() || differs(reference, frame))) {
                reference = std::move(frame);
                referenceAt = now;
            }
        }
        if (referenceAt >= 0 && now - referenceAt >= SettleMs)
            return window;
        QThread::msleep(PollMs);
    }
    return 0;
}

// Where the keys go: both windows are sent the same keys to put the caret there first.
enum class Where
{
    End,    // Ctrl+End
    Start,  // Ctrl+Home
    Middle, // after the one word MiddleWord in the middle of the text, found with Ctrl+F
};

const char *whereName(Where where)
{
    switch (where) {
    case Where::End:
        return "end";
    case Where::Start:
        return "start";
    case Where::Middle:
        break;
    }
    return "middle";
}

void typeText(Display *x, const QString &text)
{
    for (const QChar c : text) {
        pressKey(x, XStringToKeysym(QString(c).toLatin1().constData()));
        QThread::msleep(20);
    }
}

// Lets the program take what it was sent, `ms` milliseconds, this process's events handled (the
// microphone's tone goes on being written).
void pause(int ms, LoadMeter *load)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents();
        if (load)
            load->sample();
        QThread::msleep(10);
    }
}

// Puts the caret where the keys go.
void placeCaret(Display *x, Window window, Where where, LoadMeter *load)
{
    switch (where) {
    case Where::End:
        pressKey(x, XK_End, true);
        break;
    case Where::Start:
        pressKey(x, XK_Home, true);
        break;
    case Where::Middle:
        // Both windows find a word with Ctrl+F and select it; Escape closes the find row and gives
        // the keyboard back to the text, and the right arrow puts the caret after the word.
        pressKey(x, XK_f, true);
        pause(500, load);
        typeText(x, MiddleWord);
        pause(300, load);
        pressKey(x, XK_Return);
        pause(1000, load);
        pressKey(x, XK_Escape);
        pause(500, load);
        XSetInputFocus(x, window, RevertToParent, CurrentTime);
        pressKey(x, XK_Right);
        break;
    }
    XSync(x, False);
    pause(1000, load);
}

// Waits until the window's picture has changed from `before` by more than a caret; the time it
// took in milliseconds, nullopt when it did not within `timeoutMs`.
std::optional<double> waitForChange(Display *x, Window window, const Frame &before, int timeoutMs,
                                    LoadMeter *load)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const Frame frame = grab(x, window);
        if (!frame.isEmpty() && differs(before, frame))
            return double(clock.nsecsElapsed()) / 1e6;
        load->sample();
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return std::nullopt;
}

// Starts `program` with `arguments` in a fresh home, waits for its settled window titled `name`,
// puts the caret `where`, starts a take with Ctrl+R when `record` (the keys come as soon as the
// window shows the recording bar and what changes by itself has been seen), then types TypedKeys
// keys and times each until the window shows it. A take must have recorded by the end.
std::optional<Typing> typeIntoLaunched(const QString &program, const QStringList &arguments,
                                       const QString &name, bool record, Where where, LoadMeter *load,
                                       QString *why)
{
    XServer &x = xserver();
    if (!x.connection) {
        *why = x.error;
        return std::nullopt;
    }
    if (!canSendInput()) {
        *why = QStringLiteral("the XTest library (libXtst.so.6) is not installed");
        return std::nullopt;
    }
    PrivateSoundServer *sound = soundServer(why);
    if (!sound)
        return std::nullopt;
    QTemporaryDir home(work().filePath(QStringLiteral("home-XXXXXX")));
    QProcessEnvironment environment = freshHome(home.path(), x.display);
    environment.insert(QStringLiteral("PULSE_SERVER"), sound->address());
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());
    inSessionOfItsOwn(app);
    app.start(program, arguments);
    const auto stop = qScopeGuard([&] {
        app.kill();
        app.waitForFinished(10000);
    });
    if (!app.waitForStarted(10000)) {
        *why = program + QStringLiteral(" did not start");
        return std::nullopt;
    }
    const Window window = settledWindow(x.connection, app, name);
    if (!window) {
        *why = QStringLiteral("no settled window titled ") + name;
        return std::nullopt;
    }
    XSetInputFocus(x.connection, window, RevertToParent, CurrentTime);
    XSync(x.connection, False);
    placeCaret(x.connection, window, where, load);

    Typing typing;
    std::map<QString, qint64> takesBefore;
    if (record) {
        // A voice-like tone for the microphone: a silent take would bring up the notice about
        // silence, which a user speaking does not see.
        std::vector<int16_t> voice(size_t(16000) * 120);
        for (size_t i = 0; i < voice.size(); ++i) {
            const double t = double(i) / 16000.0;
            voice[i] = int16_t(6000 * std::sin(2 * M_PI * 220 * t) * (0.6 + 0.4 * std::sin(3 * t)));
        }
        sound->play(voice);
        // The tone flows before the take starts (QProcess writes it as events are processed).
        pause(2000, load);
        takesBefore = takesUnder(home.path());
        const Frame before = grab(x.connection, window);
        pressKey(x.connection, XK_r, true);
        const std::optional<double> shown = waitForChange(x.connection, window, before, KeyTimeoutMs, load);
        if (!shown) {
            *why = QStringLiteral("the recording bar did not show");
            return std::nullopt;
        }
        typing.recordMs = *shown;
    }
    // The level and time of the take, and the caret, change by themselves; a key shows elsewhere.
    // A second and a bit: the take's clock moves on once.
    const ChangeMask mask = spontaneousChanges(x.connection, window, 1200);

    // Words joined by full stops: a typed space can show as no more than the caret moving.
    static const QString keys = QStringLiteral("typing.while.the.lecture.is.recorded.");
    int bandTop = 0;
    int bandHeight = 0; // 0: the whole window, until the first key shows where the line is
    QElapsedTimer pace;
    pace.start();
    for (int k = 0; k < TypedKeys; ++k) {
        while (pace.elapsed() < qint64(k) * KeyIntervalMs) {
            QCoreApplication::processEvents();
            load->sample();
            QThread::msleep(1);
        }
        const QChar c = keys.at(k % keys.size());
        const KeySym symbol =
            c == QLatin1Char('.') ? XK_period : XStringToKeysym(QString(c).toLatin1().constData());
        // The whole window before the key as well: if the key shows outside the band, it is looked
        // for against this.
        const Frame before = grab(x.connection, window);
        Frame reference = grabRows(x.connection, window, bandTop, bandHeight);
        QElapsedTimer clock;
        clock.start();
        pressKey(x.connection, symbol);
        std::optional<double> shown;
        bool whole = bandHeight == 0;
        while (!shown && clock.elapsed() < KeyTimeoutMs) {
            const Frame frame = grabRows(x.connection, window, bandTop, whole ? 0 : bandHeight);
            const qint64 at = clock.nsecsElapsed();
            if (const auto rows = changedRows(reference, frame, mask, whole ? 0 : bandTop)) {
                shown = double(at) / 1e6;
                if (whole) {
                    bandTop = std::max(0, rows->first - 24);
                    bandHeight = rows->second + 24 - bandTop;
                }
            } else if (!whole && clock.elapsed() > BandMissMs) {
                // The line moved (wrapped, scrolled): look at the whole window for this key.
                whole = true;
                reference = before;
                bandTop = 0;
            }
        }
        if (!shown) {
            saveShot(grab(x.connection, window),
                     QStringLiteral("lost-key-%1-%2").arg(record ? "ours" : "anchor", whereName(where)));
            *why = QStringLiteral("key %1 did not show").arg(k);
            return std::nullopt;
        }
        typing.keyMs.push_back(*shown);
    }
    saveShot(grab(x.connection, window),
             QStringLiteral("typed-%1-%2").arg(record ? "ours" : "anchor", whereName(where)));
    if (record) {
        // The take ran under the keys: its file is there and has grown past its first seconds.
        bool recorded = false;
        for (const auto &[path, size] : takesUnder(home.path()))
            recorded = recorded || (!takesBefore.count(path) && size > 32000);
        if (!recorded) {
            *why = QStringLiteral("the take did not record");
            return std::nullopt;
        }
    }
    return typing;
}

// state.range(0): characters of the note; state.range(1): busy processes of our own meanwhile.
void runTyping(benchmark::State &state, bool anchor, Where where)
{
    static std::string message; // the benchmark library keeps the pointer
    const NoteFiles *files = noteFiles(int(state.range(0)));
    if (!files) {
        state.SkipWithError("the note files could not be made");
        return;
    }
    QString program = qEnvironmentVariable("NOTE_LAUNCH_BENCH_APP", QStringLiteral(TONEQUILL_APP));
    QStringList arguments{files->note};
    if (anchor) {
        program = QStandardPaths::findExecutable(QStringLiteral("mousepad"));
        if (program.isEmpty()) {
            state.SkipWithError("mousepad is not installed");
            return;
        }
        arguments = QStringList{files->text};
    }
    std::vector<double> all;
    double recordMs = 0;
    LoadMeter load;
    for (auto _ : state) {
        const BusyProcesses busy(int(state.range(1)));
        QString why;
        const std::optional<Typing> typing =
            typeIntoLaunched(program, arguments, files->name, !anchor, where, &load, &why);
        if (!typing) {
            message = why.toStdString();
            state.SkipWithError(message.c_str());
            break;
        }
        // NOTE_LAUNCH_BENCH_KEYS=1: each key's time on standard error, in the order typed.
        if (qEnvironmentVariable("NOTE_LAUNCH_BENCH_KEYS") == QLatin1String("1"))
            for (size_t k = 0; k < typing->keyMs.size(); ++k)
                std::fprintf(stderr, "key %zu %.1f ms\n", k, typing->keyMs[k]);
        std::vector<double> sorted = typing->keyMs;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted[sorted.size() / 2] / 1000.0);
        all.insert(all.end(), sorted.begin(), sorted.end());
        recordMs = std::max(recordMs, typing->recordMs);
    }
    state.SetLabel(((anchor ? QStringLiteral("mousepad, ") : QString()) + load.label()).toStdString());
    if (all.empty())
        return;
    state.counters["max_ms"] = *std::max_element(all.begin(), all.end());
    state.counters["keys_over_50ms"] =
        double(std::count_if(all.begin(), all.end(), [](double ms) { return ms > 50; }));
    if (!anchor)
        state.counters["record_ms"] = recordMs;
}

void BM_KeystrokeWhileRecordingInLongNoteWindow(benchmark::State &state)
{
    runTyping(state, false, Where::End);
}

void Anchor_KeystrokeWhileRecordingInLongNoteWindow(benchmark::State &state)
{
    runTyping(state, true, Where::End);
}

void BM_KeystrokeInTheMiddleWhileRecordingInLongNoteWindow(benchmark::State &state)
{
    runTyping(state, false, Where::Middle);
}

void Anchor_KeystrokeInTheMiddleWhileRecordingInLongNoteWindow(benchmark::State &state)
{
    runTyping(state, true, Where::Middle);
}

void BM_KeystrokeAtTheStartWhileRecordingInLongNoteWindow(benchmark::State &state)
{
    runTyping(state, false, Where::Start);
}

void Anchor_KeystrokeAtTheStartWhileRecordingInLongNoteWindow(benchmark::State &state)
{
    runTyping(state, true, Where::Start);
}

// state.range(0): characters of the note; state.range(1): busy processes of our own meanwhile.
void run(benchmark::State &state, bool anchor)
{
    const int characters = int(state.range(0));
    static std::string message; // the benchmark library keeps the pointer
    const NoteFiles *files = noteFiles(characters);
    if (!files) {
        state.SkipWithError("the note files could not be made");
        return;
    }
    // NOTE_LAUNCH_BENCH_APP names another build's launcher, to compare two builds.
    QString program = qEnvironmentVariable("NOTE_LAUNCH_BENCH_APP", QStringLiteral(TONEQUILL_APP));
    QStringList arguments{files->note};
    if (anchor) {
        program = QStandardPaths::findExecutable(QStringLiteral("mousepad"));
        if (program.isEmpty()) {
            state.SkipWithError("mousepad is not installed");
            return;
        }
        arguments = QStringList{files->text};
    }
    double peak = 0;
    double wall = 0;
    LoadMeter load;
    for (auto _ : state) {
        const BusyProcesses busy(int(state.range(1)));
        QString why;
        const std::optional<Launch> launch = launchUntilPainted(
            program, arguments, files->name,
            QStringLiteral("%1-%2-%3").arg(anchor ? "anchor" : "ours").arg(characters).arg(state.range(1)),
            &load, &why);
        if (!launch) {
            message = why.toStdString();
            state.SkipWithError(message.c_str());
            break;
        }
        state.SetIterationTime(launch->cpuSeconds);
        wall = launch->seconds;
        peak = std::max(peak, launch->peakRss);
    }
    state.SetLabel(((anchor ? QStringLiteral("mousepad, ") : QString()) + load.label()).toStdString());
    state.counters["wall_ms"] = wall * 1000;
    state.counters["peak_rss_mib"] = peak;
}

void BM_LaunchCpuToPaintedNoteWindow(benchmark::State &state)
{
    run(state, false);
}

void Anchor_LaunchCpuToPaintedNoteWindow(benchmark::State &state)
{
    run(state, true);
}

// Each row in turn, ours then its anchor, so that the two of a pair see the same load: quiet (no
// busy processes of our own) and with twice the cores' busy processes.
void registerRows()
{
    const auto pair = [](const char *name, benchmark::internal::Function *ours,
                         benchmark::internal::Function *anchor, int characters, int busy) {
        for (const bool isAnchor : {false, true})
            benchmark::RegisterBenchmark((std::string(isAnchor ? "Anchor_" : "BM_") + name).c_str(),
                                         isAnchor ? anchor : ours)
                ->ArgNames({"characters", "busy"})
                ->Args({characters, busy})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    };
    const int busy = twiceTheCores();
    for (const int load : {0, busy})
        for (const int characters : {10000, 100000, 1000000})
            pair("LaunchCpuToPaintedNoteWindow", BM_LaunchCpuToPaintedNoteWindow,
                 Anchor_LaunchCpuToPaintedNoteWindow, characters, load);
    for (const int load : {0, busy}) {
        for (const int characters : {100000, 1000000}) {
            pair("KeystrokeWhileRecordingInLongNoteWindow", BM_KeystrokeWhileRecordingInLongNoteWindow,
                 Anchor_KeystrokeWhileRecordingInLongNoteWindow, characters, load);
            pair("KeystrokeInTheMiddleWhileRecordingInLongNoteWindow",
                 BM_KeystrokeInTheMiddleWhileRecordingInLongNoteWindow,
                 Anchor_KeystrokeInTheMiddleWhileRecordingInLongNoteWindow, characters, load);
        }
    }
    pair("KeystrokeAtTheStartWhileRecordingInLongNoteWindow",
         BM_KeystrokeAtTheStartWhileRecordingInLongNoteWindow,
         Anchor_KeystrokeAtTheStartWhileRecordingInLongNoteWindow, 1000000, 0);
}

} // namespace

int main(int argc, char **argv)
{
    desktop::initThreads();
    QCoreApplication app(argc, argv);
    registerRows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
