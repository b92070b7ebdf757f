// What the user waits for when a long note is opened from outside: the real application launched
// with a note on its command line in a fresh home, timed from the launch until its note window is
// painted and settled, for notes of 10,000, 100,000 and 1,000,000 characters, each stamped over
// three hours of recordings (three one-hour IMA4 takes at 16 kHz mono). Its anchor is a plain text
// editor (mousepad) opening the same text, launched the same way right after it.
//
// And what the user waits for when typing into such a note while recording: the notes of 100,000
// and 1,000,000 characters opened the same way, a take started with Ctrl+R (the microphone is a
// private sound server's), then keys typed one after another at a typist's pace (one every
// KeyIntervalMs, over several of the take's rewrites of the working folder), each timed from the
// key's press (XTest) until the window shows the typed character. The time is the median key; the
// counters "max_ms" and "keys_over_50ms" show the stalls. Its anchor is mousepad typing the same
// keys into the same text. The keys go where each window puts the caret (the end of the note in
// ours), and in the "AtTheStart" variant at the start of the text (Ctrl+Home first).
//
// The windows are shown on an X server: the one DISPLAY names, else a private Xvfb. The clock
// stops at the first grab of the window's final picture: the grabs of the window (every 15 ms)
// must show more than one colour and then not change for SettleMs, text carets blinking aside.
// The counter "peak_rss_mib" is the launched program's peak resident memory. NOTE_LAUNCH_BENCH_SHOTS
// names a folder that keeps the last settled picture of each as a PNG.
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

#include <dlfcn.h>

#include <algorithm>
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
#include "PrivateSoundServer.h"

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

// --- typing ---

// XTestFakeKeyEvent from the XTest library, loaded on first use (its header is not among the build's
// packages); null when the library is missing.
using FakeKeyEvent = int (*)(Display *, unsigned int, int, unsigned long);
FakeKeyEvent fakeKeyEvent()
{
    static const FakeKeyEvent function = []() -> FakeKeyEvent {
        void *library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<FakeKeyEvent>(dlsym(library, "XTestFakeKeyEvent")) : nullptr;
    }();
    return function;
}

void pressKey(Display *x, KeySym symbol, bool control = false)
{
    const FakeKeyEvent fake = fakeKeyEvent();
    const KeyCode code = XKeysymToKeycode(x, symbol);
    const KeyCode controlCode = XKeysymToKeycode(x, XK_Control_L);
    if (control)
        fake(x, controlCode, True, CurrentTime);
    fake(x, code, True, CurrentTime);
    fake(x, code, False, CurrentTime);
    if (control)
        fake(x, controlCode, False, CurrentTime);
    XFlush(x);
}

// Rows [top, top + height) of the window (all of it for height 0).
Frame grabRows(Display *x, Window window, int top, int height)
{
    if (height <= 0)
        return grab(x, window);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    top = std::clamp(top, 0, attributes.height - 1);
    height = std::min(height, attributes.height - top);
    XImage *image =
        XGetImage(x, window, 0, top, unsigned(attributes.width), unsigned(height), AllPlanes, ZPixmap);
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

// Pixels of a window that change by themselves (a blinking caret, a recording's level and time),
// one byte a pixel, row by row; empty when none were seen.
struct Mask
{
    int width = 0;
    std::vector<char> pixels;
    // Rows where more than a caret changed by itself (a running clock, a level), a few rows around
    // them included: nothing there counts, whatever pixels change next.
    std::vector<char> rows;
    bool at(int x, int y) const
    {
        if (y >= 0 && size_t(y) < rows.size() && rows[size_t(y)])
            return true;
        const size_t i = size_t(y) * size_t(width) + size_t(x);
        return width > 0 && i < pixels.size() && pixels[i];
    }
};

// What changes in the window while nothing is typed, watched for `ms`.
Mask spontaneousChanges(Display *x, Window window, int ms)
{
    const Frame first = grab(x, window);
    Mask mask;
    mask.width = first.width;
    mask.pixels.assign(size_t(first.width) * size_t(first.height), 0);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(); // the microphone's tone goes on being written
        QThread::msleep(PollMs);
        const Frame frame = grab(x, window);
        if (frame.width != first.width || frame.height != first.height)
            continue;
        for (int y = 0; y < first.height; ++y) {
            const auto *pa =
                reinterpret_cast<const quint32 *>(first.pixels.constData() + qsizetype(y) * first.stride);
            const auto *pb =
                reinterpret_cast<const quint32 *>(frame.pixels.constData() + qsizetype(y) * frame.stride);
            for (int i = 0; i < first.width; ++i)
                if ((pa[i] & 0xffffff) != (pb[i] & 0xffffff))
                    mask.pixels[size_t(y) * size_t(first.width) + size_t(i)] = 1;
        }
    }
    mask.rows.assign(size_t(first.height), 0);
    for (int y = 0; y < first.height; ++y) {
        int left = first.width, right = -1;
        for (int i = 0; i < first.width; ++i)
            if (mask.pixels[size_t(y) * size_t(first.width) + size_t(i)]) {
                left = std::min(left, i);
                right = std::max(right, i);
            }
        if (right - left > 4)
            for (int r = std::max(0, y - 4); r <= std::min(first.height - 1, y + 4); ++r)
                mask.rows[size_t(r)] = 1;
    }
    return mask;
}

// The rows [top, bottom] (of the window: the frames are its rows from `top0` on) where `b` differs
// from `a` by more than a text caret, the pixels that change by themselves left out: changed pixels
// more than a few pixels across. Nullopt when it does not.
std::optional<std::pair<int, int>> changedRows(const Frame &a, const Frame &b, const Mask &mask, int top0)
{
    if (a.width != b.width || a.height != b.height || a.stride != b.stride)
        return std::pair{top0, top0 + b.height - 1};
    int left = a.width, right = -1, top = a.height, bottom = -1;
    for (int y = 0; y < a.height; ++y) {
        const char *ra = a.pixels.constData() + qsizetype(y) * a.stride;
        const char *rb = b.pixels.constData() + qsizetype(y) * b.stride;
        if (std::memcmp(ra, rb, size_t(a.width) * 4) == 0)
            continue;
        const auto *pa = reinterpret_cast<const quint32 *>(ra);
        const auto *pb = reinterpret_cast<const quint32 *>(rb);
        for (int i = 0; i < a.width; ++i) {
            if ((pa[i] & 0xffffff) != (pb[i] & 0xffffff) && !mask.at(i, top0 + y)) {
                left = std::min(left, i);
                right = std::max(right, i);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    if (bottom < 0 || right - left <= 4)
        return std::nullopt;
    return std::pair{top0 + top, top0 + bottom};
}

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

// Starts `program` with `arguments` in a fresh home, waits for its settled window titled `name`,
// starts a take with Ctrl+R when `record` (and waits until the take's file grows), then types
// TypedKeys keys and times each until the window shows it.
std::optional<Typing> typeIntoLaunched(const QString &program, const QStringList &arguments,
                                       const QString &name, bool record, bool atStart, QString *why)
{
    XServer &x = xserver();
    if (!x.connection) {
        *why = x.error;
        return std::nullopt;
    }
    if (!fakeKeyEvent()) {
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
        for (int i = 0; i < 40; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
        const std::map<QString, qint64> before = takesUnder(home.path());
        pressKey(x.connection, XK_r, true);
        QElapsedTimer clock;
        clock.start();
        bool recording = false;
        std::map<QString, qint64> last;
        while (!recording && clock.elapsed() < 20000 && app.state() == QProcess::Running) {
            QCoreApplication::processEvents();
            QThread::msleep(200);
            const std::map<QString, qint64> now = takesUnder(home.path());
            for (const auto &[path, size] : now)
                if (!before.count(path) && last.count(path) && size > last.at(path) && size > 32000)
                    recording = true;
            last = now;
        }
        if (!recording) {
            *why = QStringLiteral("the take did not start");
            return std::nullopt;
        }
        // The recording bar in place before the first key.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
    }
    if (atStart) {
        pressKey(x.connection, XK_Home, true);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
    }
    // The level and time of the take, and the caret, change by themselves; a key shows elsewhere.
    const Mask mask = spontaneousChanges(x.connection, window, 2000);

    // Words joined by full stops: a typed space can show as no more than the caret moving.
    static const QString keys = QStringLiteral("typing.while.the.lecture.is.recorded.");
    Typing typing;
    int bandTop = 0;
    int bandHeight = 0; // 0: the whole window, until the first key shows where the line is
    QElapsedTimer pace;
    pace.start();
    for (int k = 0; k < TypedKeys; ++k) {
        while (pace.elapsed() < qint64(k) * KeyIntervalMs) {
            QCoreApplication::processEvents();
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
                     QStringLiteral("lost-key-%1").arg(record ? "ours" : "anchor"));
            *why = QStringLiteral("key %1 did not show").arg(k);
            return std::nullopt;
        }
        typing.keyMs.push_back(*shown);
    }
    saveShot(grab(x.connection, window), QStringLiteral("typed-%1").arg(record ? "ours" : "anchor"));
    return typing;
}

void runTyping(benchmark::State &state, bool anchor, bool atStart)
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
        state.SetLabel("mousepad");
    }
    std::vector<double> all;
    for (auto _ : state) {
        QString why;
        const std::optional<Typing> typing = typeIntoLaunched(program, arguments, files->name, !anchor, atStart, &why);
        if (!typing) {
            message = why.toStdString();
            state.SkipWithError(message.c_str());
            break;
        }
        std::vector<double> sorted = typing->keyMs;
        std::sort(sorted.begin(), sorted.end());
        state.SetIterationTime(sorted[sorted.size() / 2] / 1000.0);
        all.insert(all.end(), sorted.begin(), sorted.end());
    }
    if (all.empty())
        return;
    state.counters["max_ms"] = *std::max_element(all.begin(), all.end());
    state.counters["keys_over_50ms"] =
        double(std::count_if(all.begin(), all.end(), [](double ms) { return ms > 50; }));
}

void BM_KeystrokeWhileRecordingInLongNoteWindow(benchmark::State &state)
{
    runTyping(state, false, false);
}

void Anchor_KeystrokeWhileRecordingInLongNoteWindow(benchmark::State &state)
{
    runTyping(state, true, false);
}

void BM_KeystrokeAtTheStartWhileRecordingInLongNoteWindow(benchmark::State &state)
{
    runTyping(state, false, true);
}

void Anchor_KeystrokeAtTheStartWhileRecordingInLongNoteWindow(benchmark::State &state)
{
    runTyping(state, true, true);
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
    for (const int characters : {100000, 1000000}) {
        benchmark::RegisterBenchmark("BM_KeystrokeWhileRecordingInLongNoteWindow",
                                     BM_KeystrokeWhileRecordingInLongNoteWindow)
            ->Arg(characters)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark("Anchor_KeystrokeWhileRecordingInLongNoteWindow",
                                     Anchor_KeystrokeWhileRecordingInLongNoteWindow)
            ->Arg(characters)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::RegisterBenchmark("BM_KeystrokeAtTheStartWhileRecordingInLongNoteWindow",
                                 BM_KeystrokeAtTheStartWhileRecordingInLongNoteWindow)
        ->Arg(1000000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("Anchor_KeystrokeAtTheStartWhileRecordingInLongNoteWindow",
                                 Anchor_KeystrokeAtTheStartWhileRecordingInLongNoteWindow)
        ->Arg(1000000)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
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
