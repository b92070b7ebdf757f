// What the user waits for when a long note is opened from outside: the real application launched
// with a note on its command line in a fresh home, timed from the launch until its note window is
// painted and settled, for notes of 10,000, 100,000 and 1,000,000 characters, each stamped over
// three hours of recordings (three one-hour IMA4 takes at 16 kHz mono). Its anchor is a plain text
// editor (mousepad) opening the same text, launched the same way right after it.
//
// The windows are shown on an X server: the one DISPLAY names, else a private Xvfb. The clock
// stops at the first grab of the window's final picture: the grabs of the window (every 15 ms)
// must show more than one colour and then not change for SettleMs, text carets blinking aside.
// The counter "peak_rss_mib" is the launched program's peak resident memory. NOTE_LAUNCH_BENCH_SHOTS
// names a folder that keeps the last settled picture of each as a PNG.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>
#include <QUuid>
#include <benchmark/benchmark.h>

#include <cmath>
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
#include "UserDefaults.h"
#include "NoteAudio.h"

// Xlib last: its macros (None, Status, Bool) would clash with the Qt headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr double kRate = 16000.0;
constexpr int kTakes = 3;
constexpr qint64 kTakeSeconds = 3600;
// How long the final picture must stand, milliseconds.
constexpr int SettleMs = 1500;
constexpr int PollMs = 15;
constexpr int TimeoutMs = 180000;

QTemporaryDir &work()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/note_launch_bench-XXXXXX"));
    return dir;
}

// --- the X server ---

struct XServer
{
    QProcess server;
    QString display;
    Display *connection = nullptr;
    QString error;

    XServer()
    {
        display = qEnvironmentVariable("DISPLAY");
        if (display.isEmpty()) {
            const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
            if (program.isEmpty()) {
                error = QStringLiteral("no DISPLAY and Xvfb is not installed");
                return;
            }
            // -displayfd picks a free display and writes its number once the server takes clients.
            server.start(program,
                         {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                          QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp")});
            QByteArray number;
            while (server.waitForStarted(10000) && !number.contains('\n') && server.waitForReadyRead(20000))
                number += server.readAllStandardOutput();
            number = number.trimmed();
            if (number.isEmpty()) {
                error = QStringLiteral("Xvfb did not start");
                return;
            }
            display = QStringLiteral(":") + QString::fromLatin1(number);
        }
        connection = XOpenDisplay(display.toLatin1().constData());
        if (!connection)
            error = QStringLiteral("cannot open display ") + display;
    }
    ~XServer()
    {
        if (connection)
            XCloseDisplay(connection);
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished(5000);
        }
    }
};

XServer &xserver()
{
    static XServer server;
    return server;
}

QString windowTitle(Display *x, Window window)
{
    const Atom netName = XInternAtom(x, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    QString title;
    if (XGetWindowProperty(x, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
        XFree(data);
    }
    if (title.isEmpty()) {
        char *name = nullptr;
        if (XFetchName(x, window, &name) && name) {
            title = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    return title;
}

// The shown top-level window whose title holds `name`; 0 when there is none yet.
Window findWindow(Display *x, const QString &name)
{
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = count; i-- > 0 && !found;) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.width < 100 || attributes.height < 100)
            continue;
        if (windowTitle(x, children[i]).contains(name))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

struct Frame
{
    int width = 0;
    int height = 0;
    int stride = 0;
    QByteArray pixels; // 32 bits a pixel
    bool isEmpty() const { return pixels.isEmpty(); }
};

Frame grab(Display *x, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    XImage *image = XGetImage(x, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    Frame frame;
    if (image->bits_per_pixel == 32) {
        frame.width = image->width;
        frame.height = image->height;
        frame.stride = image->bytes_per_line;
        frame.pixels = QByteArray(image->data, qsizetype(image->bytes_per_line) * image->height);
    }
    XDestroyImage(image);
    return frame;
}

// Whether the frame shows more than one colour: a window mapped but not yet drawn shows one.
bool isDrawn(const Frame &frame)
{
    const auto *p = reinterpret_cast<const quint32 *>(frame.pixels.constData());
    const qsizetype n = frame.pixels.size() / 4;
    for (qsizetype i = 1; i < n; ++i)
        if ((p[i] & 0xffffff) != (p[0] & 0xffffff))
            return true;
    return false;
}

// Whether `b` differs from `a` by more than a text caret: changed pixels spanning more than a few
// pixels across or a line and a half down.
bool differs(const Frame &a, const Frame &b)
{
    if (a.width != b.width || a.height != b.height || a.stride != b.stride)
        return true;
    int left = a.width, right = -1, top = a.height, bottom = -1;
    for (int y = 0; y < a.height; ++y) {
        const char *ra = a.pixels.constData() + qsizetype(y) * a.stride;
        const char *rb = b.pixels.constData() + qsizetype(y) * b.stride;
        if (std::memcmp(ra, rb, size_t(a.width) * 4) == 0)
            continue;
        top = std::min(top, y);
        bottom = y;
        const auto *pa = reinterpret_cast<const quint32 *>(ra);
        const auto *pb = reinterpret_cast<const quint32 *>(rb);
        for (int x = 0; x < a.width; ++x) {
            if ((pa[x] & 0xffffff) != (pb[x] & 0xffffff)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (bottom < 0)
        return false;
    return right - left > 4 || bottom - top > 40;
}

void saveShot(const Frame &frame, const QString &name)
{
    const QString folder = qEnvironmentVariable("NOTE_LAUNCH_BENCH_SHOTS");
    if (folder.isEmpty() || frame.isEmpty())
        return;
    QImage image(reinterpret_cast<const uchar *>(frame.pixels.constData()), frame.width, frame.height,
                 frame.stride, QImage::Format_RGB32);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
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

// Paragraphs of lecture notes, `characters` long.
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
    made1->note = work().filePath(made1->name + QStringLiteral(".tonequill"));
    made1->text = work().filePath(made1->name + QStringLiteral(".txt"));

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

QProcessEnvironment freshHome(const QString &home, const QString &display)
{
    const QString run = home + QStringLiteral("/run");
    QDir().mkpath(run);
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // No session bus here: the editor keeps its settings in memory rather than asking for one.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    return environment;
}

qint64 peakResidentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

struct Launch
{
    double seconds = 0;
    double peakRss = 0;
};

// Starts `program` with `arguments` in a fresh home and times it until the window titled with
// `name` is painted and settled.
std::optional<Launch> launchUntilPainted(const QString &program, const QStringList &arguments,
                                         const QString &name, const QString &shot, QString *why)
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
    std::optional<Launch> result;
    while (clock.elapsed() < TimeoutMs && app.state() == QProcess::Running) {
        const qint64 now = clock.nsecsElapsed();
        if (!window)
            window = findWindow(x.connection, name);
        if (window) {
            Frame frame = grab(x.connection, window);
            if (frame.isEmpty()) {
                window = 0; // gone, or not shown any more
            } else if (isDrawn(frame) && (reference.isEmpty() || differs(reference, frame))) {
                reference = std::move(frame);
                referenceAt = now;
            }
        }
        if (referenceAt >= 0 && now - referenceAt >= qint64(SettleMs) * 1000000) {
            result =
                Launch{double(referenceAt) / 1e9, double(peakResidentBytes(app.processId())) / (1024 * 1024)};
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
        state.SetLabel("mousepad");
    }
    double peak = 0;
    for (auto _ : state) {
        QString why;
        const std::optional<Launch> launch =
            launchUntilPainted(program, arguments, files->name,
                               QStringLiteral("%1-%2").arg(anchor ? "anchor" : "ours").arg(characters), &why);
        if (!launch) {
            message = why.toStdString();
            state.SkipWithError(message.c_str());
            break;
        }
        state.SetIterationTime(launch->seconds);
        peak = std::max(peak, launch->peakRss);
    }
    state.counters["peak_rss_mib"] = peak;
}

void BM_LaunchToPaintedNoteWindow(benchmark::State &state)
{
    run(state, false);
}

void Anchor_LaunchToPaintedNoteWindow(benchmark::State &state)
{
    run(state, true);
}

// Each size in turn, ours then its anchor, so that the two of a pair see the same load.
void registerSizes()
{
    for (const int characters : {10000, 100000, 1000000}) {
        benchmark::RegisterBenchmark("BM_LaunchToPaintedNoteWindow", BM_LaunchToPaintedNoteWindow)
            ->Arg(characters)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark("Anchor_LaunchToPaintedNoteWindow", Anchor_LaunchToPaintedNoteWindow)
            ->Arg(characters)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerSizes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
